// The frame-rate meter: a ring of millisecond ticks (mx::GetTickCount64) over the window MX_VAR_FPS_PERIOD
// (seconds, f1 of bank 0; 10 s when it is 0 or not a positive number), read again on every frame.
//
//   CStatFPS(engine)    inactive until the first AddFrame or Reset.
//   Reset()             starts the meter afresh: no frames, rate 0.
//   AddFrame() -> rate  records one frame now and returns GetFPS(); the first call on an inactive meter only
//                       starts it (Reset) and returns 0.
//   GetFPS() -> rate    frames per second over the ticks inside the window, measured up to now, so the rate
//                       falls while no frames arrive; 0 with fewer than two ticks or no time between them.
//
// The ring holds the newest 8191 ticks: when more frames than that fall inside the window, the rate is that
// of the newest 8191 frames. Not locked: the frame road serialises the calls of one meter.
#pragma once

#include <array>
#include <cstdint>

class CMXEngineBaseRef;

class CStatFPS {
public:
    explicit CStatFPS(CMXEngineBaseRef* engine);
    virtual ~CStatFPS() = default;

    void Reset();
    float AddFrame();
    float GetFPS();

private:
    static constexpr int kRing = 8192;

    std::uint64_t WindowMs() const;

    CMXEngineBaseRef* engine_;
    std::array<std::uint64_t, kRing> ticks_{};
    std::uint64_t count_ = 0;
    int head_ = 0; // newest tick
    int tail_ = 0; // oldest tick inside the window
    int started_ = 0;
};
