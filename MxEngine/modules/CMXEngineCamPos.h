// Camera position: steadies the grey source picture vertically. One column (a tenth of the width in) of every
// frame is kept in a ring of the last 20 frames; from the 22nd frame on, the new column is matched against
// the average of the 19 others over shifts of -32 .. 31 rows, and the picture's rows are moved in place so
// that it lines up with them again.
//
// Frames of 66 rows or fewer leave no rows to match over: they are not moved. A frame of another height than
// the ones in the ring starts the ring afresh.
#pragma once

#include <array>

#include "MxEngine/base/mmx_array.h"

class CMXEngineCamPos {
public:
    static constexpr int kProfiles = 20;
    static constexpr int kLargestShift = 32;

    CMXEngineCamPos() = default;
    virtual ~CMXEngineCamPos() = default;

    // An 8-bit picture of width bytes per row and height rows, moved in place.
    void Process(unsigned char* image, int width, int height);
    // Rows the last frame was moved by (positive: towards row 0).
    int Shift() const { return shift_; }

private:
    int shift_ = 0;
    int frames_ = 0;
    int height_ = 0;
    // Profiles 0 .. 19 are the ring of sampled columns, profile 20 their average.
    std::array<mmx_array<int>, kProfiles + 1> profiles_;
};
