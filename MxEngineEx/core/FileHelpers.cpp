// Path texts, folders and whole files.
#include "MxEngineEx/core/FileHelpers.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/process/Trash.h"

namespace {

constexpr std::size_t kLinePieceBytes = 16384;
constexpr std::uint64_t kUnlockWaitMs = 30000;
constexpr std::uint32_t kUnlockRetryMs = 10;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::size_t LastSeparator(std::wstring_view path) {
    return path.find_last_of(L"\\/");
}

} // namespace

std::wstring AddTrailingBackslash(std::wstring_view path) {
    std::wstring result(path);
    if (!result.empty() && !IsSeparator(result.back()))
        result += L'/';
    return result;
}

std::wstring GetFolderPart(std::wstring_view path) {
    const std::size_t separator = LastSeparator(path);
    return separator == std::wstring_view::npos ? std::wstring()
                                                : std::wstring(path.substr(0, separator + 1));
}

std::wstring GetFileNamePart(std::wstring_view path) {
    const std::size_t separator = LastSeparator(path);
    return std::wstring(separator == std::wstring_view::npos ? path : path.substr(separator + 1));
}

std::wstring RemoveExtension(std::wstring_view path) {
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t separator = LastSeparator(path);
    if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && dot < separator))
        return std::wstring(path);
    return std::wstring(path.substr(0, dot));
}

std::wstring GetAbsolutePath(std::wstring_view path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(mx::ToFsPath(path), error);
    if (error)
        return std::wstring(path);
    return mx::FromFsPath(absolute.lexically_normal());
}

std::wstring MakeSafeFileName(std::wstring_view text) {
    static constexpr std::wstring_view kUnsafe = L":\\/*?!%><&'\"\t\r\n\a;";
    std::wstring name(text);
    for (wchar_t& c : name) {
        if (kUnsafe.find(c) != std::wstring_view::npos)
            c = L'_';
    }
    if (!name.empty() && name.find_first_not_of(L'.') == std::wstring::npos)
        name.assign(name.size(), L'_');
    return name;
}

int GetPathType(std::wstring_view path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(mx::ToFsPath(path), error);
    if (error || !std::filesystem::exists(status))
        return 0;
    return std::filesystem::is_directory(status) ? 2 : 1;
}

bool IsFolder(std::wstring_view path) {
    std::wstring_view trimmed = path;
    while (!trimmed.empty() && IsSeparator(trimmed.back()))
        trimmed.remove_suffix(1);
    // The root is all separators.
    if (trimmed.empty() && !path.empty())
        trimmed = path.substr(0, 1);
    return !trimmed.empty() && GetPathType(trimmed) == 2;
}

bool HoldsFileEndingWith(std::wstring_view folder, std::wstring_view ending) {
    std::error_code error;
    for (std::filesystem::directory_iterator entry(mx::ToFsPath(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code kind;
        if (entry->is_regular_file(kind) &&
            mx::EndsWithNoCase(mx::FromFsPath(entry->path().filename()), ending))
            return true;
    }
    return false;
}

bool CreateFolderPath(std::wstring_view path) {
    if (IsFolder(path))
        return true;
    // Each folder on the way: the prefixes that end before a separator, then the whole path.
    std::vector<std::wstring_view> folders;
    for (std::size_t at = 1; at < path.size(); ++at) {
        if (IsSeparator(path[at]) && !IsSeparator(path[at - 1]))
            folders.push_back(path.substr(0, at));
    }
    if (!path.empty() && !IsSeparator(path.back()))
        folders.push_back(path);
    for (const std::wstring_view folder : folders) {
        if (IsFolder(folder))
            continue;
        std::error_code error;
        std::filesystem::create_directory(mx::ToFsPath(folder), error);
        if (!IsFolder(folder))
            return false;
    }
    return !folders.empty();
}

bool DeleteToRecycleBin(std::wstring_view path) {
    std::string error;
    if (mx::MoveToTrash(path, &error))
        return true;
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                    "cannot move " + mx::WideToUtf8(path) + " to the trash: " + error);
    return false;
}

bool WaitFileUnlocked(std::wstring_view path) {
    if (GetPathType(path) == 0)
        return false;
    const std::filesystem::path file = mx::ToFsPath(path);
    std::filesystem::path temporary = file;
    temporary += "_temp";
    const std::uint64_t start = mx::GetTickCount64();
    do {
        if (std::rename(file.c_str(), temporary.c_str()) == 0) {
            if (std::rename(temporary.c_str(), file.c_str()) == 0)
                return true;
            mx::ReportEvent("MxEngineEx", mx::EventType::Error,
                            "the file " + file.string() + " could not get its name back and is now " +
                                temporary.string());
            return false;
        }
        mx::Sleep(kUnlockRetryMs);
    } while (mx::GetTickCount64() - start < kUnlockWaitMs);
    return false;
}

std::vector<std::uint8_t> ReadFileBytes(std::wstring_view path) {
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    if (!file)
        return {};
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return {};
    return bytes;
}

std::wstring ReadFileText(std::wstring_view path) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    return mx::Utf8ToWide(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::list<std::string> ReadTextLines(std::wstring_view path) {
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    if (!file)
        return {};
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::list<std::string> lines;
    std::size_t at = 0;
    while (true) {
        if (at >= text.size()) {
            lines.emplace_back();
            break;
        }
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        end = std::min(end, at + kLinePieceBytes);
        std::string piece = text.substr(at, end - at);
        const bool endsLine = piece.back() == '\n';
        at = end;
        while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r'))
            piece.pop_back();
        lines.push_back(std::move(piece));
        if (!endsLine && at >= text.size())
            break;
    }
    return lines;
}

std::vector<std::string> ReadTextLinesVector(std::wstring_view path) {
    std::list<std::string> lines = ReadTextLines(path);
    return {std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end())};
}
