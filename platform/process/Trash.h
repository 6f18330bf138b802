// Deleting a file or folder the way the desktop does: into the user's trash, from where it can be restored.
#pragma once

#include <string>
#include <string_view>

namespace mx {

// Moves the file or folder (with everything in it) to the trash of the user's desktop (the freedesktop.org
// trash under $XDG_DATA_HOME, or the trash of the path's own volume). A path may use "\" as its separator.
// False (with *error set) when the path does not exist or cannot be moved there; nothing is deleted then.
bool MoveToTrash(std::wstring_view path, std::string* error = nullptr);

} // namespace mx
