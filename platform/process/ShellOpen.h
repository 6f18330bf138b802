// Opening a document or an address for the user with the program the desktop associates with it.
#pragma once

#include <string>
#include <string_view>

namespace mx {

// The ShellExecute counterpart for the verb "open" (an empty operation means the same): starts the desktop's
// opener ("xdg-open") with the target as its one argument and does not wait for it. A path may use "\" as
// its separator. Other verbs are refused. False (with *error set) when the opener cannot start.
bool ShellOpen(std::wstring_view operation, std::wstring_view target, std::string* error = nullptr);

// The opener program; an empty name restores "xdg-open".
void SetShellOpenerForTesting(std::string program);

} // namespace mx
