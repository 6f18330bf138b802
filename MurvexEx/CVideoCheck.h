// The camera time-out watch of one core: when neither the core's count of input frames nor its video time
// has moved for more than 20 seconds while a document is open, it reports "camera timeout [document]" as an
// error to the event log (and so to the text log) and, with the core's camera lock on, stops the capture
// window and opens the same document again ten seconds later. The main frame's 100 ms timer runs it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class CAMCapWnd;

class CVideoCheck {
public:
    // The watch starts now (the injectable clock's ticks): nothing is compared in its first ten seconds.
    explicit CVideoCheck(int core);

    // One pass, on the GUI thread: nothing while the shell is not ready or closing, or the core is not
    // started or has no capture window.
    void Check();
    // The pass with the core's capture window.
    void Check(CAMCapWnd& window);

private:
    const int core_;
    std::uint64_t lastChange_;
    double lastVideoTime_ = -1.0;
    long long lastFrames_ = -1;
    // Not empty while a reopening is due.
    std::wstring stoppedDocument_;
    std::uint64_t stopTime_ = 0;
    // The last report while the camera stays frozen with the lock off.
    std::optional<std::uint64_t> lastReport_;
};
