// The advisory lock (flock) by which the system's writers mark a file that they are still writing, as a
// reader looks at it: taken for a moment without waiting and let go at once.
#pragma once

#include <string_view>

namespace mx {

enum class FileLockState {
    Free,    // nobody holds it
    Held,    // a writer holds it
    Unknown, // the file cannot be opened to look, or its file system cannot tell
};

FileLockState ProbeFileLock(std::wstring_view path);

} // namespace mx
