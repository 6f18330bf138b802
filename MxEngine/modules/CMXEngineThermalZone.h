// The thermal zone statistic: a rectangle of each thermal camera frame, set by MX_VAR_THERMAL_POS (centre)
// and MX_VAR_THERMAL_SIZE (size), both fractions of the frame, is measured and marked on the frame.
//
// CalcThermalZoneStat takes a 32-bit frame (blue, green, red, fourth byte per pixel) whose green byte encodes
// the temperature, with the level at the middle of the camera's scale and the span of the scale. It collects
// the green bytes of the zone, marks the zone with a checkerboard (every second pixel, shifted by one on
// every other row, gets its blue byte inverted and its red byte cleared: that is how the host sees the zone),
// and puts into bank 0
//   MX_VAR_STAT_RES_P43  the mean of the middle third of the sorted samples, as a temperature;
//   MX_VAR_STAT_RES_P44  the smallest sample and MX_VAR_STAT_RES_P45 the largest, as temperatures;
//   MX_VAR_STAT_RES_P46  the spread (sample standard deviation) of the middle third, converted likewise.
// A middle third of one sample has a spread of 0; an empty middle third (one sample in the zone) publishes
// no mean; an empty zone publishes nothing. Frames of another depth, without pixels, or with temperatures
// that are not numbers are refused (false) and left as they are.
#pragma once

#include "MxEngine/base/mmx_array.h"
#include "platform/base/WinTypes.h"

class CMXEngineBaseRef;

class CMXEngineThermalZone {
public:
    explicit CMXEngineThermalZone(CMXEngineBaseRef* engine);
    virtual ~CMXEngineThermalZone() = default;

    // The zone in the last frame's size: left, top inclusive, right, bottom exclusive, inside the frame.
    mx::RECT GetZone() const;
    bool CalcThermalZoneStat(std::uint32_t* pixels, int width, int height, int bitsPerPixel, double level,
                             double span);

private:
    CMXEngineBaseRef* engine_;
    mmx_array2<unsigned char> samples_;
    int width_ = 0;
    int height_ = 0;
};
