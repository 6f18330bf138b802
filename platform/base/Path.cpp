/*
 * Converts between wide paths and UTF-8 file-system paths; ToFsPath tests for the null device
 * before it normalises and encodes.
 */
#include "platform/base/Path.h"

#include "platform/base/Text.h"

namespace mx {

std::wstring NormalizePath(std::wstring_view path) {
    std::wstring normalized;
    normalized.reserve(path.size());
    for (const wchar_t c : path) {
        const bool separator = c == L'/' || c == L'\\';
        if (!separator) {
            normalized.push_back(c);
        } else if (normalized.empty() || normalized.back() != L'/') {
            normalized.push_back(L'/');
        }
    }
    return normalized;
}

bool IsNullDevice(std::wstring_view path) {
    // The whole path must match, so a folder in front, as in tmp\nul, makes it an ordinary path.
    return EqualsNoCase(path, L"nul");
}

std::filesystem::path ToFsPath(std::wstring_view path) {
    if (IsNullDevice(path))
        return "/dev/null";
    return std::filesystem::path(WideToUtf8(NormalizePath(path)));
}

std::wstring FromFsPath(const std::filesystem::path& path) {
    return Utf8ToWide(path.native());
}

} // namespace mx
