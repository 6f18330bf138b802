// Whether a file name or address begins or ends with a text in any letter case (".zip", ".wmv", "rtsp://").
#pragma once

#include <cwctype>
#include <string_view>

inline bool StartsWithNoCase(std::wstring_view text, std::wstring_view start) {
    if (text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i)
        if (std::towlower(text[i]) != std::towlower(start[i]))
            return false;
    return true;
}

inline bool EndsWithNoCase(std::wstring_view text, std::wstring_view ending) {
    return text.size() >= ending.size() && StartsWithNoCase(text.substr(text.size() - ending.size()), ending);
}
