// The automatic measurement start: with automatic capture on, a measurement starts by itself once video comes
// in (a played file after ten frames, a camera after 200 frames and ten seconds without a measurement), and,
// with test type 1, ends ten seconds after the last face was seen. The main window's 20 ms timer steps it.
#pragma once

#include <atomic>
#include <cstdint>

class CMxExApp;

class CMxExAutoStart {
public:
    explicit CMxExAutoStart(CMxExApp* hub);

    // One step; nothing while automatic capture is off or no frame came since the last step.
    void Step();

    // The setting "bAutoStart" (framework variable 10098).
    std::atomic<int> bAutoStart{0};

private:
    CMxExApp* const app;
    int lastFrameCount_ = -1;
    // The reference of the ten-second waits.
    std::uint64_t lastTick_;
};
