// Where the capture strip window puts its pictures: side by side in a row, or one under the other in a
// column when the window is narrower than the video frame's shape, each cell of the frame's aspect ratio and
// 5 pixels apart.
#pragma once

struct CaptureStripLayout {
    bool column = false;
    int width = 0; // of one cell
    int height = 0;
    int stepX = 0; // from one cell's top-left corner to the next
    int stepY = 0;
    // False when nothing is painted: no entries, no frame size, or cells of no size.
    bool Paints() const { return width > 0 && height > 0; }
};

// The layout of count pictures of a frameWidth x frameHeight video in a windowWidth x windowHeight window.
CaptureStripLayout LayOutCaptureStrip(int count, int windowWidth, int windowHeight, int frameWidth,
                                      int frameHeight);
