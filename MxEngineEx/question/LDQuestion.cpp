// The question record's flag test.
#include "MxEngineEx/question/LDQuestion.h"

#include "platform/base/Text.h"

namespace {

// With bars on both sides a name matches whole words alone: "rnd2" is found in "|clr|rnd2|" but
// not in "|rnd20|". The flags text must carry its outer bars.
bool HasBarredWord(std::string_view flags, std::string_view name) {
    std::string word = "|";
    word += name;
    word += '|';
    return flags.find(word) != std::string_view::npos;
}

} // namespace

bool LDQuestion::HasFlag(std::string_view name) const {
    return HasBarredWord(flags, name);
}

bool HasFlagText(std::wstring_view flags, std::string_view name) {
    return HasBarredWord(mx::WideToUtf8(flags), name);
}
