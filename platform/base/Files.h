// What the system asks of files beyond reading and writing them: access rights, the facts of a path whose
// last element is not followed when it is a link, whole reads of a file of the user's own, and programs on
// the search path. Paths come with "\" or "/" alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mx {

// Whether this user may add and remove entries in the folder.
bool CanWriteFolder(std::wstring_view folder);
// Whether the path is a regular file this user may run.
bool IsExecutableFile(std::wstring_view path);
// The first executable file of the name in the folders of $PATH, empty when there is none.
std::wstring FindProgramOnPath(std::wstring_view name);

enum class PathKind {
    Missing,
    File, // a regular file
    Folder,
    Other, // a link, a device, a pipe or a socket
};

struct PathFacts {
    PathKind kind = PathKind::Missing;
    bool ownedByUser = false;      // by the effective user
    bool othersHaveRights = false; // the group or others hold any right
};

// The facts of the path itself: a link is not followed.
PathFacts LookAtPath(std::wstring_view path);

enum class OwnFileRead {
    Read,
    Unreadable,        // gone, a link, or a read failed
    NotOwnRegularFile, // the file opened is no regular file of the effective user's
    TooLarge,          // larger than the caller allows
};

// The whole of a regular file of this user's own into bytes. The file is opened without following a link and
// checked once open, so the file read is the file checked.
OwnFileRead ReadOwnFile(std::wstring_view path, std::size_t maxBytes, std::vector<char>& bytes);

} // namespace mx
