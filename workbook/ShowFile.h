// Showing a finished report to the user: the desktop's opener program starts the file's default application.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace xl {

// Starts "xdg-open" (found on PATH) with the path as its only argument, detached from the caller, so that
// neither a shell nor a program that stays open can hold up the calling thread. True when it was started.
bool ShowFileOnDesktop(std::wstring_view path);

using ShowFileHook = std::function<bool(const std::wstring& path)>;

} // namespace xl
