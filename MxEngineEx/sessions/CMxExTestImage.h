// The synthetic test image of the video source, with its parameters (framework variables 10186 to 10211).
// Placeholder: the pattern's drawing and its settings come with the sessions subsystem; until then the image
// draws nothing, while its parameters are kept and its test mode switches it on.
#pragma once

#include "MxEngineEx/include/HelperRoutines.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"

class CMxExTestImage {
public:
    bool IsEnabled() { return VariantToInt(parameters.GetValue(MX_INFO_TEST_MODE)) != 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Makes the image buffer for the size; false (the old size kept) when it cannot be made.
    bool Resize(int width, int height) {
        width_ = width;
        height_ = height;
        return true;
    }
    // Draws the moving test pattern of the current frame.
    void Render() {}
    // Copies the newest whole picture over a camera frame of its size and 24 bits per pixel while test mode
    // is on; false (the frame untouched) otherwise. Placeholder: nothing is drawn yet, so nothing is copied.
    bool CopyOnto(unsigned char*, int, int, int) { return false; }
    // The parameters in the core's settings group "Settings". Placeholder: they are kept only.
    void SaveAll() {}
    void LoadAll() {}

    // Read and written by the variable access under the store's own lock.
    InfoValueStore parameters;

private:
    int width_ = 0;
    int height_ = 0;
};
