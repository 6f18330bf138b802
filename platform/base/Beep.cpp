/*
 * Passes each beep to a mutex-guarded callback, or else to the terminal on stderr.
 */
#include "platform/base/Beep.h"

#include <cstdio>
#include <mutex>
#include <unistd.h>

namespace mx {

namespace {

std::mutex g_sinkLock;
BeepSink g_sink;

} // namespace

void MessageBeep(std::uint32_t type) {
    // The copy runs unlocked, so a sink may itself call SetBeepSink without deadlock.
    BeepSink sink;
    {
        std::lock_guard hold(g_sinkLock);
        sink = g_sink;
    }
    if (sink) {
        sink(type);
        return;
    }
    // A redirected stderr gets no bell byte.
    if (isatty(STDERR_FILENO) == 1) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

void SetBeepSink(BeepSink sink) {
    std::lock_guard hold(g_sinkLock);
    g_sink = std::move(sink);
}

} // namespace mx
