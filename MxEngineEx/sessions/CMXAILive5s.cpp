// The live client's choice of configuration by name.
#include "MxEngineEx/sessions/CMXAILive5s.h"

#include "platform/base/Text.h"
#include <algorithm>

void CMXAILive5s::SelectConfigNamed(const std::wstring& name) {
    const auto same = [&name](const Config& config) { return mx::EqualsNoCase(config.name, name); };
    const auto found = std::find_if(configs_.begin(), configs_.end(), same);
    current_ =
        found != configs_.end() ? static_cast<int>(found - configs_.begin()) : (configs_.empty() ? -1 : 0);
}
