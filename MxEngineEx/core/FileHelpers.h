// Paths, folders and whole files as the framework handles them. Paths are wide texts; "\" and "/" both
// separate their parts, and paths these routines build use "/".
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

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
// True when the path is a folder afterwards: each missing folder on the way is made in turn; the first one
// that cannot be made ends the work with false (folders made so far stay).
bool CreateFolderPath(std::wstring_view path);
// Moves the file or folder to the user's trash; true when it went there.
bool DeleteToRecycleBin(std::wstring_view path);
// Waits until the file can be renamed (to its name with "_temp" appended and straight back), trying every
// 10 ms for at most 30 s of the current clock. False when the path does not exist, when the time runs out,
// and when the file could not be given its own name back (logged: it then keeps the "_temp" name).
bool WaitFileUnlocked(std::wstring_view path);

// The whole file; empty when it cannot be opened or read.
std::vector<std::uint8_t> ReadFileBytes(std::wstring_view path);
// The whole file read as UTF-8; empty when it cannot be opened or read.
std::wstring ReadFileText(std::wstring_view path);
// The file's lines, read in pieces of at most 16384 bytes with their trailing carriage returns and line feeds
// removed: a longer line gives several entries, and a file that is empty or ends with a line feed gives a
// last, empty entry. Empty when the file cannot be opened.
std::list<std::string> ReadTextLines(std::wstring_view path);
std::vector<std::string> ReadTextLinesVector(std::wstring_view path);
