// Paths: the system writes them with "\" or "/"; every file-system call goes through these conversions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mx {

// "\" becomes "/", runs of separators collapse to one (a leading "//" too). Nothing else changes.
std::wstring NormalizePath(std::wstring_view path);
// The name the system gives the null device, "nul" in any letter case: what is written to it goes nowhere.
bool IsNullDevice(std::wstring_view path);
// The normalised path as a file-system path (UTF-8); the null device's name is /dev/null.
std::filesystem::path ToFsPath(std::wstring_view path);
std::wstring FromFsPath(const std::filesystem::path& path);

} // namespace mx
