// The desktop's folder picker.
//
// Without a display no dialog is shown: it is answered at once with the folder a test set (cancelled unless
// told) and kept for the test to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"

namespace mx {

// A modal picker over owner (or the program's main window) that opens at initialFolder; the chosen folder,
// nothing when cancelled or when the caller is not on the GUI thread.
std::optional<std::wstring> ShowFolderDialog(std::wstring_view title, std::wstring_view initialFolder,
                                             Window* owner);

namespace testing {

struct FolderDialogShown {
    std::wstring title;
    std::wstring initialFolder;
};
// What the next pickers without a display answer: a folder, or nothing for Cancel.
void SetFolderDialogAnswer(std::optional<std::wstring> folder);
std::vector<FolderDialogShown> TakeFolderDialogsShown();

} // namespace testing
} // namespace mx
