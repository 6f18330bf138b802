// Paths, folders and whole files as the framework handles them. Paths are wide texts; "\" and "/" both
// separate their parts, and paths these routines build use "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

// The folder of the running program, ending with "/": the folders the system reads ("excel") and writes
// ("database") and the libraries it loads by name for a single call lie beside it.
std::wstring GetProgramFolder();
// Tests stand a folder of their own in; an empty text gives the program's back.
void SetProgramFolderForTesting(std::wstring folder);

// Copies the text and its terminator into buffer when both fit in size characters; otherwise the buffer (when
// there is one) is left empty and the answer is false, so that a path is never used cut short.
bool CopyWholeText(std::wstring_view text, wchar_t* buffer, int size);

// The path with "/" appended when it is not empty and does not end in a separator.
std::wstring AddTrailingBackslash(std::wstring_view path);
// The path up to and including its last separator; empty when it has none.
std::wstring GetFolderPart(std::wstring_view path);
// The part after the last separator; the whole path when it has none.
std::wstring GetFileNamePart(std::wstring_view path);
// The path without everything from its last "." on, when that "." lies in the last part.
std::wstring RemoveExtension(std::wstring_view path);
// The path made absolute against the current folder, with "." and ".." resolved.
std::wstring GetAbsolutePath(std::wstring_view path);
// The text as a name within a folder: each of : \ / * ? ! % > < & ' " tab, carriage return, line feed,
// bell (7) and ; becomes "_", and a name made only of dots ("." or "..") has its dots made "_", so that the
// name never stands for its folder or the folder above.
std::wstring MakeSafeFileName(std::wstring_view text);

// 0 when the path does not exist, 2 for a folder, 1 for anything else.
int GetPathType(std::wstring_view path);
// Trailing separators removed, true when the path is a folder.
bool IsFolder(std::wstring_view path);
// Whether the folder holds a regular file whose name ends with ending, the case of letters aside.
bool HoldsFileEndingWith(std::wstring_view folder, std::wstring_view ending);
// Who may enter the folders CreateFolderPath makes: everyone the user's file mask allows, or the owner alone
// (for folders that hold persons' data).
enum class FolderAccess { Shared, OwnerOnly };
// True when the path is a folder afterwards: each missing folder on the way is made in turn; the first one
// that cannot be made ends the work with false (folders made so far stay). Folders that exist keep their
// access.
bool CreateFolderPath(std::wstring_view path, FolderAccess access = FolderAccess::Shared);
// Moves the file or folder to the user's trash; true when it went there.
bool DeleteToRecycleBin(std::wstring_view path);
// Waits until no writer holds the file's advisory lock (the lock LockedFileWriter holds from opening to
// closing, and that the workbook engine probes in the same way), trying every 10 ms for at most 30 s of the
// current clock. The file is never moved or renamed. True once it is free; false when the path does not
// exist, cannot be opened to probe, or the time runs out.
bool WaitFileUnlocked(std::wstring_view path);

// A file written under an exclusive advisory lock (flock) from its opening to its closing, through a buffer
// of 32768 bytes, and made durable (fsync) before the lock goes: whoever waits for the lock to be free finds
// the file whole. A file it creates may be read and written by its owner alone.
class LockedFileWriter {
public:
    static constexpr std::size_t kBufferBytes = 32768;

    LockedFileWriter() = default;
    // Closes a file still open.
    ~LockedFileWriter();
    LockedFileWriter(const LockedFileWriter&) = delete;
    LockedFileWriter& operator=(const LockedFileWriter&) = delete;

    // Creates the file, or opens an existing one and empties it once its lock is held (another holder is
    // waited for, at most 30 s of the current clock). False, with the reason in Error(), when it cannot.
    bool Open(std::wstring_view path);
    bool IsOpen() const { return fd_ >= 0; }
    // Appends the bytes; false once anything could not be written (what follows is then dropped).
    bool Write(const void* bytes, std::size_t count);
    // Writes what is buffered, waits until it is on the disk and closes the file, which frees the lock. True
    // when every byte written reached the file.
    bool Close();
    const std::string& Error() const { return error_; }

private:
    bool Flush();
    bool Fail(const std::string& what);

    int fd_ = -1;
    bool failed_ = false;
    std::string error_;
    std::vector<char> buffer_;
};

// Writes the whole file anew so that a reader finds either the old file or the new one, never a part: the
// bytes go to a temporary file beside it (owner read/write only), which then takes the file's name. False
// (with *error set) when that fails; the old file then stays as it was.
bool ReplaceFileBytes(std::wstring_view path, std::string_view bytes, std::string* error = nullptr);

// Whether the text is a plain file name: not empty, without separators or control characters, and not "." or
// "..", so that joined to a folder it names a file in that folder.
bool IsPlainFileName(std::wstring_view text);

// The whole file; empty when it cannot be opened or read.
std::vector<std::uint8_t> ReadFileBytes(std::wstring_view path);
// The whole file read as UTF-8; empty when it cannot be opened or read.
std::wstring ReadFileText(std::wstring_view path);
// The file's lines, read in pieces of at most 16384 bytes with their trailing carriage returns and line feeds
// removed: a longer line gives several entries, and a file that is empty or ends with a line feed gives a
// last, empty entry. Empty when the file cannot be opened.
std::list<std::string> ReadTextLines(std::wstring_view path);
std::vector<std::string> ReadTextLinesVector(std::wstring_view path);
