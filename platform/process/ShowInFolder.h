// A file manager window on a folder with some of its files selected, as the desktop's shell shows the files
// a program produced.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mx {

// Asks the desktop's file manager service (ShowItems of org.freedesktop.FileManager1 on the session bus) to
// show the files selected in their folder; when no such service answers, or no file is given, the desktop's
// opener (ShellOpen) opens folder, selecting nothing. Paths may use "\" as their separator. False (with
// *error set) when neither could be done.
bool ShowFolderItems(std::wstring_view folder, const std::vector<std::wstring>& files,
                     std::string* error = nullptr);

} // namespace mx
