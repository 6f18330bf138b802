// Cutting a text at its separators.
#include "MxEngineEx/core/SplitString.h"

std::vector<std::wstring> SplitString(std::wstring text, std::wstring_view separator) {
    std::vector<std::wstring> parts;
    parts.reserve(text.size() / 16);
    // An empty separator would be found at the front for ever.
    while (!text.empty() && !separator.empty()) {
        const std::size_t at = text.find(separator);
        if (at == std::wstring::npos)
            break;
        parts.push_back(text.substr(0, at));
        text.erase(0, at + separator.size());
        if (text.empty())
            parts.emplace_back();
    }
    if (!text.empty())
        parts.push_back(std::move(text));
    return parts;
}
