// Showing a finished report to the user: the desktop's opener starts the file's default application.
#pragma once

#include <functional>
#include <string>

#include "platform/process/ShellOpen.h"

namespace xl {

using ShowFileHook = std::function<bool(const std::wstring& path)>;

// Hands the path to the desktop's opener as its one argument and does not wait for it.
inline bool ShowFileOnDesktop(const std::wstring& path) {
    return mx::ShellOpen(L"open", path);
}

} // namespace xl
