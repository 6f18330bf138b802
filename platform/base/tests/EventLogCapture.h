// The entries the event log receives while a capture lives, in place of the system log, for tests that check
// what was reported. Entries may come from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/EventLog.h"

namespace mx::test {

class EventLogCapture {
public:
    EventLogCapture() {
        SetEventSinkForTesting([this](std::string_view, EventType, std::string_view text) {
            std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
        });
    }
    ~EventLogCapture() { SetEventSinkForTesting(nullptr); }
    EventLogCapture(const EventLogCapture&) = delete;
    EventLogCapture& operator=(const EventLogCapture&) = delete;

    // The entries since the last call, in order.
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex_);
        return std::move(texts_);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> texts_;
};

} // namespace mx::test
