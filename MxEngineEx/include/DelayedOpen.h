// Opening a produced file for the user a little later, on a thread of its own: after a thread it depends on
// has ended (a pointer that becomes null) and a delay.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/base/WinTypes.h"

// What a delayed open waits for: not null while the thread it depends on runs, null once that thread has
// ended. The opener's thread holds a share of it, so the cell lives as long as anyone reads it, whenever its
// maker (a hub that stopped and went) lets go of it.
using DelayedOpenWait = std::shared_ptr<const std::atomic<void*>>;

// Starts the thread and returns at once. While *waitFor (when given) is not null the thread sleeps in 50 ms
// steps; then it sleeps delayMs and opens file with the operation ("open" or empty) through the desktop's
// opener. A cell that everyone else let go of before it became null can no longer become null: the open is
// then given up and reported. Texts are cut to 260 characters. The window is the owner the system's shell
// would use; the opener here needs none.
void ShellExecuteDelayed(DelayedOpenWait waitFor, std::uint32_t delayMs, mx::HWND window,
                         const wchar_t* operation, const wchar_t* file);

// Delayed opens started and not yet done, in the whole process; the hub's Stop waits for them.
int PendingDelayedOpens();
