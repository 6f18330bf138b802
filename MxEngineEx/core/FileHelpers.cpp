// Path texts, folders and whole files.
#include "MxEngineEx/include/FileHelpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/FileLock.h"
#include "platform/base/Path.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/process/Trash.h"

namespace {

// Path routines work on the text alone, while the folder and file routines ask the system and
// report failure through their return value. LockedFileWriter gathers bytes in a buffer and writes
// them under an exclusive lock: Open, then Write, then Close, whose result tells whether the whole
// content arrived. ReplaceFileBytes takes another way and swaps in a finished temporary file.
// WaitFileUnlocked is the reading side of the lock and shares its time limits with the writer.
constexpr std::size_t kLinePieceBytes = 16384;
constexpr std::uint64_t kUnlockWaitMs = 30000;
constexpr std::uint32_t kUnlockRetryMs = 10;

std::mutex g_programFolderMutex;
std::wstring g_programFolderForTesting;

bool IsSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

std::size_t LastSeparator(std::wstring_view path) {
    return path.find_last_of(L"\\/");
}

// Reads errno, so it has to run before a later call such as close or unlink can change it; the
// callers in this file clean up only after the message is built.
std::string SystemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked, so the pointer and the count move on by what was taken
// until nothing is left. A call interrupted by a signal is repeated. A zero count succeeds without
// touching the file.
bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

std::wstring GetProgramFolder() {
    {
        // The lock covers only the read of the override; the real folder is worked out after it is
        // released.
        std::lock_guard lock(g_programFolderMutex);
        if (!g_programFolderForTesting.empty())
            return g_programFolderForTesting;
    }
    return AddTrailingBackslash(GetFolderPart(mx::NormalizePath(mx::GetExecutablePath())));
}

void SetProgramFolderForTesting(std::wstring folder) {
    std::lock_guard lock(g_programFolderMutex);
    // An empty text removes the override, so GetProgramFolder goes back to the folder of the
    // executable.
    g_programFolderForTesting = folder.empty() ? std::wstring() : AddTrailingBackslash(folder);
}

bool CopyWholeText(std::wstring_view text, wchar_t* buffer, int size) {
    // The comparison is strict because the terminating zero needs a place: "abc" fits a size of 4
    // but not of 3.
    const bool fits = size > 0 && text.size() < static_cast<std::size_t>(size);
    if (buffer != nullptr && size > 0) {
        // A text that does not fit leaves an empty string, not a cut one, so a caller that ignores
        // the result cannot take half a path for a whole one.
        const std::size_t kept = fits ? text.size() : 0;
        std::wmemcpy(buffer, text.data(), kept);
        buffer[kept] = L'\0';
    }
    return fits && buffer != nullptr;
}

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
    // A dot before the last separator belongs to a folder name: "a.b/c" stays as it is, while
    // "a.b/c.txt" becomes "a.b/c".
    if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && dot < separator))
        return std::wstring(path);
    return std::wstring(path.substr(0, dot));
}

std::wstring GetAbsolutePath(std::wstring_view path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(mx::ToFsPath(path), error);
    if (error)
        return std::wstring(path);
    // lexically_normal works on the text only, so the path need not exist and symbolic links are
    // not followed.
    return mx::FromFsPath(absolute.lexically_normal());
}

std::wstring MakeSafeFileName(std::wstring_view text) {
    static constexpr std::wstring_view kUnsafe = L":\\/*?!%><&'\"\t\r\n\a;";
    std::wstring name(text);
    for (wchar_t& c : name) {
        if (kUnsafe.find(c) != std::wstring_view::npos)
            c = L'_';
    }
    // Runs after the replacement, when only names such as "." and ".." can still mean a folder;
    // ".." becomes "__". An empty text stays empty.
    if (!name.empty() && name.find_first_not_of(L'.') == std::wstring::npos)
        name.assign(name.size(), L'_');
    return name;
}

int GetPathType(std::wstring_view path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(mx::ToFsPath(path), error);
    // A path that cannot be examined, for example for lack of rights, counts as missing. status
    // follows symbolic links, so a link to a folder gives 2 and a broken link gives 0.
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
        // A separate error code, so that one entry whose kind cannot be read is passed over
        // instead of ending the search. Subfolders are not entered.
        std::error_code kind;
        if (entry->is_regular_file(kind) &&
            mx::EndsWithNoCase(mx::FromFsPath(entry->path().filename()), ending))
            return true;
    }
    return false;
}

bool CreateFolderPath(std::wstring_view path, FolderAccess access) {
    if (IsFolder(path))
        return true;
    // Each folder on the way: the prefixes that end before a separator, then the whole path.
    std::vector<std::wstring_view> folders;
    // Starts at 1 so that a leading separator does not yield an empty prefix. "/a//b/" gives "/a"
    // and "/a//b": the second of two separators adds nothing, and the final one leaves no
    // remainder for the step below.
    for (std::size_t at = 1; at < path.size(); ++at) {
        if (IsSeparator(path[at]) && !IsSeparator(path[at - 1]))
            folders.push_back(path.substr(0, at));
    }
    if (!path.empty() && !IsSeparator(path.back()))
        folders.push_back(path);
    for (const std::wstring_view folder : folders) {
        if (IsFolder(folder))
            continue;
        ::mkdir(mx::ToFsPath(folder).c_str(), access == FolderAccess::OwnerOnly ? 0700 : 0777);
        // The result of mkdir is not looked at; what counts is whether the folder is there now, so
        // another process making it in the meantime does no harm.
        if (!IsFolder(folder))
            return false;
    }
    // Only an empty path gets here with no folders, and it fails.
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
    const std::uint64_t start = mx::GetTickCount64();
    // Probes at least once, then every 10 ms until 30 s have passed. A true result means the lock
    // was free at the probe; it is not held for the caller, so someone else may take it
    // afterwards. An Unknown state ends the wait at once.
    for (;;) {
        switch (mx::ProbeFileLock(path)) {
        case mx::FileLockState::Free:
            return true;
        case mx::FileLockState::Unknown:
            return false;
        case mx::FileLockState::Held:
            break;
        }
        if (mx::GetTickCount64() - start >= kUnlockWaitMs)
            return false;
        mx::Sleep(kUnlockRetryMs);
    }
}

LockedFileWriter::~LockedFileWriter() {
    // The result of this Close is lost. Whoever needs to know that the content reached the disk
    // has to call Close and check it.
    if (IsOpen())
        Close();
}

bool LockedFileWriter::Fail(const std::string& what) {
    // Keeps the first error only, since later ones tend to follow from it. failed_ then stays set
    // until the next Open and makes Write refuse further bytes.
    if (!failed_)
        error_ = SystemError(what);
    failed_ = true;
    return false;
}

bool LockedFileWriter::Open(std::wstring_view path) {
    if (IsOpen())
        Close();
    failed_ = false;
    error_.clear();
    buffer_.clear();
    const std::filesystem::path file = mx::ToFsPath(path);
    // Opened without O_TRUNC on purpose: emptying the file here would destroy content that another
    // holder of the lock is still reading or writing. A new file is open to its owner only.
    fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd_ < 0)
        return Fail("cannot create " + file.string());
    // Readers probe the lock for a moment, so a refusal usually ends at the next try.
    const std::uint64_t start = mx::GetTickCount64();
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Only a lock held elsewhere is worth waiting for; another error ends the attempt at once.
        if (errno != EWOULDBLOCK || mx::GetTickCount64() - start >= kUnlockWaitMs) {
            Fail("cannot lock " + file.string());
            ::close(fd_);
            fd_ = -1;
            return false;
        }
        mx::Sleep(kUnlockRetryMs);
    }
    struct stat info {};
    // The old content goes only now that the lock is held. Targets that are not regular files are
    // not truncated.
    if (::fstat(fd_, &info) != 0 || (S_ISREG(info.st_mode) && ::ftruncate(fd_, 0) != 0)) {
        Fail("cannot empty " + file.string());
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    buffer_.reserve(kBufferBytes);
    return true;
}

bool LockedFileWriter::Flush() {
    if (!buffer_.empty() && !failed_ && !WriteAll(fd_, buffer_.data(), buffer_.size()))
        Fail("cannot write");
    // The buffer is emptied after a failure too, so bytes that could not be written are dropped
    // and not tried again.
    buffer_.clear();
    return !failed_;
}

bool LockedFileWriter::Write(const void* bytes, std::size_t count) {
    if (!IsOpen() || failed_)
        return false;
    const char* data = static_cast<const char*>(bytes);
    // Flushing first keeps the bytes in order: a block of kBufferBytes or more is written directly
    // only when nothing older waits in the buffer.
    if (buffer_.size() + count > kBufferBytes && !Flush())
        return false;
    // A block larger than the buffer goes straight to the file.
    if (count >= kBufferBytes)
        return WriteAll(fd_, data, count) || Fail("cannot write");
    buffer_.insert(buffer_.end(), data, data + count);
    return true;
}

bool LockedFileWriter::Close() {
    if (!IsOpen())
        return false;
    // The order matters: the buffer goes to the file, fsync brings the file to the disk, and close
    // gives up the lock last, so whoever waits for it finds the content complete. The descriptor
    // is closed even after a failure.
    Flush();
    if (!failed_ && ::fsync(fd_) != 0)
        Fail("cannot write to the disk");
    if (::close(fd_) != 0)
        Fail("cannot close");
    fd_ = -1;
    return !failed_;
}

bool ReplaceFileBytes(std::wstring_view path, std::string_view bytes, std::string* error) {
    const std::filesystem::path file = mx::ToFsPath(path);
    // The temporary file lies in the target's own folder because rename replaces a file in one
    // step only within one file system. Readers thus see the old content or the new, not a
    // mixture.
    std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    const auto fail = [&](const std::string& what) {
        if (error != nullptr)
            *error = SystemError(what);
        return false;
    };
    if (fd < 0)
        return fail("cannot write beside " + file.string());
    // fsync comes before the rename, so that the name does not point to content that has not
    // reached the disk.
    const bool written = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), file.c_str()) != 0) {
        // The message is built before unlink, which could change errno. The target keeps its old
        // content.
        const bool failed = fail("cannot write " + file.string());
        ::unlink(temporary.c_str());
        return failed;
    }
    return true;
}

bool IsPlainFileName(std::wstring_view text) {
    if (text.empty() || text == L"." || text == L"..")
        return false;
    for (const wchar_t c : text) {
        if (c == L'/' || c == L'\\' || c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

std::vector<std::uint8_t> ReadFileBytes(std::wstring_view path) {
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    if (!file)
        return {};
    // In one read of the size the file has (then in blocks, for what a growing file adds), not byte by
    // byte: session files of many megabytes are read whole for their uploads.
    std::vector<std::uint8_t> bytes;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(mx::ToFsPath(path), ec);
    // One byte more than the size makes the first read run into the end of the file and finish the
    // loop: for 100 bytes, 101 are asked for and 100 arrive. If the size is unknown, blocks of 1
    // MiB are used from the start.
    std::size_t kBlock = ec ? std::size_t{1} << 20 : static_cast<std::size_t>(size) + 1;
    while (file) {
        const std::size_t used = bytes.size();
        bytes.resize(used + kBlock);
        file.read(reinterpret_cast<char*>(bytes.data() + used), static_cast<std::streamsize>(kBlock));
        // Cuts off the part of the block the read did not fill; without it the result would end in
        // zero bytes.
        bytes.resize(used + static_cast<std::size_t>(file.gcount()));
        kBlock = std::size_t{1} << 20;
    }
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
        // Reached by an empty file or after a final line feed: "a\n" gives "a" and then an empty
        // entry, while "a\nb" ends below with "b".
        if (at >= text.size()) {
            lines.emplace_back();
            break;
        }
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        // A line of 20000 bytes becomes pieces of 16384 and 3616 bytes. The cut counts bytes, so
        // it can fall inside a UTF-8 character.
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
