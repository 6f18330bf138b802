// The state of the automatic measurement start.
// Placeholder: the automatic start comes with the sessions subsystem; until then only its state is kept.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/base/Clock.h"

class CMxExApp;

struct CMxExAutoStart {
    explicit CMxExAutoStart(CMxExApp* hub) : app(hub) {}

    // One step of the automatic start, on the main window's 20 ms timer.
    void Step() {}

    CMxExApp* const app;
    std::atomic<int> bAutoStart{0};
    int pending = -1;
    // 40 s in the past, so that the first automatic action is due at once.
    std::uint64_t lastTick = mx::GetTickCount64() - 40000;
    int count = 0;
    std::wstring text;
};
