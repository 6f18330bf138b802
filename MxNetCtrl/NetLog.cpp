/*
 * Writes warnings to the event log and limits how often each kind appears. A call looks up its
 * format in a process-wide table under a mutex, and is either counted and dropped or let through
 * with the count so far. Formatting and writing happen after the mutex is released, so a slow log
 * does not block other threads at the table.
 */
#include "MxNetCtrl/NetLog.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"

namespace mxnet {

namespace {

constexpr std::uint64_t kReasonIntervalMs = 1000;

struct Reason {
    std::uint64_t writtenMs = 0;
    bool written = false;
    unsigned heldBack = 0;
};

// Reasons by their format text: each call site passes its own literal.
struct Reasons {
    std::mutex mutex;
    // The key is the pointer, not the characters, so a format must have a lasting address of its
    // own.
    std::unordered_map<const char*, Reason> byFormat;
};

Reasons& LogReasons() {
    static Reasons* reasons = new Reasons; // written to by every module's threads until the process ends
    return *reasons;
}

} // namespace

void NetLog(const char* format, ...) {
    unsigned heldBack = 0;
    {
        Reasons& reasons = LogReasons();
        const std::uint64_t now = mx::GetTickCount64();
        std::lock_guard lock(reasons.mutex);
        Reason& reason = reasons.byFormat[format];
        // The written flag covers the first entry: at tick 400 a fresh record would give 400 - 0 <
        // 1000 and be held back without it.
        if (reason.written && now - reason.writtenMs < kReasonIntervalMs) {
            ++reason.heldBack;
            return;
        }
        reason.written = true;
        reason.writtenMs = now;
        heldBack = std::exchange(reason.heldBack, 0);
    }
    va_list args;
    va_start(args, format);
    std::string entry = mx::FormatCV(format, args);
    va_end(args);
    if (heldBack != 0)
        entry += mx::FormatC(" (%u more of this kind since the last entry)", heldBack);
    mx::ReportEvent("MxNetCtrl", mx::EventType::Warning, entry);
}

} // namespace mxnet
