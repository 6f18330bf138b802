// The desktop's open and save dialogs, with filters given as the system's filter texts: "description|
// patterns|description|patterns|...|", the patterns of one entry separated by ";", blanks around either
// separator ignored.
//
// Without a display no dialog is shown: it is answered at once with the path a test set (cancelled unless
// told) and kept for the test to read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowTypes.h"

namespace mx {

// Dialog flags as the system's dialogs take them; the layer's dialogs always look the desktop's way.
constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_EXPLORER = 0x00080000;
constexpr DWORD OFN_ENABLESIZING = 0x00800000;

struct FileFilter {
    std::wstring description;
    std::vector<std::wstring> patterns;
};

// The entries of a filter text in order; an entry without patterns, or a trailing description alone, is left
// out.
std::vector<FileFilter> ParseFileFilter(std::wstring_view filter);

enum class FileDialogKind { Open, Save };

// A modal dialog over owner (or the program's main window); the chosen path, nothing when cancelled or when
// the caller is not on the GUI thread. OFN_FILEMUSTEXIST (open) and OFN_PATHMUSTEXIST (save) make the
// dialog refuse a name that does not exist, or a folder that does not.
std::optional<std::wstring> ShowFileDialog(FileDialogKind kind, std::wstring_view filter, DWORD flags,
                                           Window* owner);

namespace testing {

struct FileDialogShown {
    FileDialogKind kind;
    std::vector<FileFilter> filters;
    DWORD flags;
};
// What the next dialogs without a display answer: a path, or nothing for Cancel.
void SetFileDialogAnswer(std::optional<std::wstring> path);
std::vector<FileDialogShown> TakeFileDialogsShown();

} // namespace testing
} // namespace mx
