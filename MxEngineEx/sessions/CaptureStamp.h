// The levels a capture prints into its pictures: the triggering level on the bottom line and, unless the
// engine runs a macro, the T, S and A values above it, in red (0x4040FF) on a transparent background, an
// eighth of the picture's height high.
#pragma once

#include <array>

#include "platform/image/Image.h"

// The values to print, each already times 100 where the capture scales them.
struct CaptureLevelTexts {
    double level = 0.0;
    bool withValues = true;      // false while a macro runs: only the level line
    std::array<double, 3> tsa{}; // T, S and A, printed "T=%0.2f", "S=%0.2f", "A=%0.2f"
};

// Prints the texts into a 32-bit picture; a picture of any other depth, or too low for a line, stays as it
// is.
void StampLevels(mx::Image& picture, const CaptureLevelTexts& texts);
