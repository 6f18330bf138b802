// Font files registered for this process only (fontconfig application fonts): text of the process can use
// their faces, other programs never see them. Every holder that needs a file adds it and removes it again;
// the file is registered with fontconfig once, at its first addition, and unregistered at its last removal.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mx {

// Registers the font file (a path with "\" or "/") for the process, or counts one more holder of a file that
// is registered already, and returns the family name of its first face. A file that is missing or holds no
// font gives an empty name, registers nothing and counts no holder.
std::wstring AddPrivateFont(std::wstring_view path);
// One holder fewer; the last one unregisters the file. A file that was never added is left alone.
void RemovePrivateFont(std::wstring_view path);

// The files fontconfig holds as the process's own fonts now, for tests.
std::vector<std::wstring> RegisteredPrivateFontFiles();

} // namespace mx
