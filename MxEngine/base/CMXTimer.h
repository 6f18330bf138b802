// Seconds on the high-resolution counter, from a zero point that Reset moves.
#pragma once

#include <cstdint>

class CMXTimer {
public:
    // Reads the counter frequency, then Reset(0).
    CMXTimer();
    virtual ~CMXTimer() = default;

    // GetTime() returns -offset now and 0 after offset seconds.
    void Reset(double offset = 0.0);
    // Seconds since the zero point.
    double GetTime() const;
    // Local wall-clock time of the last Reset, milliseconds since 1970-01-01 00:00 local time.
    std::int64_t WallMs() const { return wallMs_; }

private:
    double frequency_ = 0.0;
    double start_ = 0.0;
    std::int64_t wallMs_ = 0;
};
