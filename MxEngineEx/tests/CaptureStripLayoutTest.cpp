// The capture strip's layout for the window and frame shapes an operator's pane gives it.
#include <gtest/gtest.h>

#include "MxEngineEx/sessions/CaptureStripLayout.h"

namespace {

TEST(CaptureStripLayout, RowOrColumnByTheWindowsShape) {
    struct Case {
        int count, windowWidth, windowHeight, frameWidth, frameHeight;
        bool column;
        int width, height, stepX, stepY;
    };
    const Case cases[] = {
        {3, 300, 100, 640, 480, false, 95, 71, 100, 0},
        {3, 100, 300, 640, 480, true, 100, 75, 0, 80}, // the cell would be wider than the window
        {3, 200, 300, 640, 480, true, 126, 95, 0, 100},
        {1, 640, 480, 640, 480, false, 635, 476, 640, 0}, // exactly the frame's shape: a row
        {2, 300, 40, 640, 480, false, 53, 40, 58, 0},     // the cell would be higher than the window
    };
    for (const Case& c : cases) {
        const CaptureStripLayout layout =
            LayOutCaptureStrip(c.count, c.windowWidth, c.windowHeight, c.frameWidth, c.frameHeight);
        EXPECT_EQ(layout.column, c.column) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(layout.width, c.width) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(layout.height, c.height) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(layout.stepX, c.stepX) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_EQ(layout.stepY, c.stepY) << c.windowWidth << "x" << c.windowHeight;
        EXPECT_TRUE(layout.Paints());
    }
}

TEST(CaptureStripLayout, NothingToPaint) {
    EXPECT_FALSE(LayOutCaptureStrip(3, 300, 100, 0, 0).Paints()) << "no frame size";
    EXPECT_FALSE(LayOutCaptureStrip(0, 300, 100, 640, 480).Paints()) << "no entries";
    EXPECT_FALSE(LayOutCaptureStrip(100, 300, 100, 640, 480).Paints()) << "cells of no size";
    EXPECT_FALSE(LayOutCaptureStrip(3, 0, 0, 640, 480).Paints()) << "a window of no size";
}

} // namespace
