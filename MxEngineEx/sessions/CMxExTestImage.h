// The synthetic test image of the video source.
// Placeholder: the test image comes with the sessions subsystem; until then it is never enabled.
#pragma once

class CMxExTestImage {
public:
    bool IsEnabled() const { return false; }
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

private:
    int width_ = 0;
    int height_ = 0;
};
