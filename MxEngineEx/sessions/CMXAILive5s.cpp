// The live client's choice of configuration by name.
#include "MxEngineEx/sessions/CMXAILive5s.h"

#include <algorithm>
#include <cwctype>

void CMXAILive5s::SelectConfigNamed(const std::wstring& name) {
    const auto same = [&name](const Config& config) {
        return config.name.size() == name.size() &&
               std::equal(name.begin(), name.end(), config.name.begin(), [](wchar_t a, wchar_t b) {
                   return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
               });
    };
    const auto found = std::find_if(configs_.begin(), configs_.end(), same);
    current_ =
        found != configs_.end() ? static_cast<int>(found - configs_.begin()) : (configs_.empty() ? -1 : 0);
}
