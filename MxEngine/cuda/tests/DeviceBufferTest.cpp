// Device arrays and the GPU build's frame images over host memory standing in for the device: sizing, freeing
// and the versioned copies between the two sides.
#include <gtest/gtest.h>

#include <algorithm>

#include "MxEngine/cuda/FRAME_IMG_cuda.h"
#include "MxEngine/cuda/mmx_array_cuda.h"
#include "MxEngine/cuda/tests/support/FakeCudaRuntime.h"

namespace {

// Exercises the device arrays first, then FRAME_IMG_cuda, which pairs a host image with a device
// copy. The fake runtime counts live allocations, uploads and downloads, so the tests see when
// memory is freed and when pixels really move. A side that was written must be marked newer, the
// host by raising version and the device by MarkDeviceChanged; the next access from the other side
// then copies once.
TEST(DeviceArray, ResizingFreesTheOldBuffer) {
    FakeCudaRuntime runtime;
    {
        // The inner scope ends the arrays' lives before the last count, so their destructors are
        // tested too.
        mmx_array_cuda<float> array;
        ASSERT_TRUE(array.SetSize(100));
        ASSERT_TRUE(array.SetSize(200));
        EXPECT_EQ(array.size(), 200u);
        EXPECT_EQ(runtime.LiveAllocations(), 1u);
        ASSERT_TRUE(array.SetSize(0));
        EXPECT_TRUE(array.empty());
        EXPECT_EQ(runtime.LiveAllocations(), 0u);
        mmx_array2_cuda<short> image;
        ASSERT_TRUE(image.SetSize(640, 480));
        // Both shapes hold 307200 elements, so the base array's count comparison alone would see
        // no change; the two-dimensional array compares width and height and frees first.
        ASSERT_TRUE(image.SetSize(480, 640)); // the same count, another shape
        EXPECT_EQ(image.width(), 480);
        EXPECT_EQ(runtime.LiveAllocations(), 1u);
    }
    EXPECT_EQ(runtime.LiveAllocations(), 0u);
}

TEST(DeviceArray, FailedAllocationLeavesItEmpty) {
    FakeCudaRuntime runtime;
    // In bytes: 10 x 10 floats take 400 and fit, 100 x 100 take 40000 and fail. The old buffer
    // goes before the attempt, so nothing is left afterwards.
    runtime.memoryLimit = 1000;
    mmx_array2_cuda<float> image;
    ASSERT_TRUE(image.SetSize(10, 10));
    EXPECT_FALSE(image.SetSize(100, 100));
    EXPECT_TRUE(image.empty());
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(runtime.LiveAllocations(), 0u);
    image.Clear(); // nothing to clear, nothing happens
}

class FrameImageCuda : public ::testing::Test {
protected:
    // Must stay above image: members are destroyed in reverse order, so the image gives its device
    // memory back while the runtime still exists.
    FakeCudaRuntime runtime;
    FRAME_IMG_cuda<float> image;

    // The qualified call goes to the base class, reading the host pixels without the device-aware
    // GetImage.
    float* Host() { return image.FRAME_IMG<float>::GetImage()->data(); }
    // Plays the part of a kernel: takes the device pointer, writes every pixel, then marks the
    // device newer. Without the mark the host would keep its old pixels.
    void FillDevice(float value) {
        float* device = image.OnDevice();
        std::fill(device, device + image.Width() * image.Height(), value);
        image.MarkDeviceChanged();
    }
};

TEST_F(FrameImageCuda, MadeAndReadAtOnceCopiesNothing) {
    EXPECT_EQ(image.GetImage()->data(), nullptr);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(runtime.uploads + runtime.downloads, 0);
}

TEST_F(FrameImageCuda, DeviceChangesReachTheHostOnceAndHostChangesTheDevice) {
    image.SetSize(4, 3, true);
    FillDevice(7.0f);
    EXPECT_EQ((*image.GetImage())(3, 2), 7.0f);
    image.GetImage();
    EXPECT_EQ(runtime.downloads, 1);

    (*image.GetImage())(1, 1) = 2.0f;
    // Writing through the host image is not noticed by itself; the raised version is what makes
    // OnDevice upload.
    ++image.version;
    EXPECT_EQ(image.OnDevice()[4 + 1], 2.0f);
    image.OnDevice();
    EXPECT_EQ(runtime.uploads, 1);
}

TEST_F(FrameImageCuda, NeitherDirectionOverwritesTheNewerSide) {
    image.SetSize(4, 3, true);
    FillDevice(5.0f);
    image.Sync(true); // the device is newer: nothing goes up
    EXPECT_EQ(runtime.uploads, 0);
    image.SetSize(4, 3); // the same size, no clearing: still the device's pixels
    EXPECT_EQ((*image.GetImage())(0, 0), 5.0f);

    (*image.GetImage())(0, 0) = 1.0f;
    ++image.version;
    image.Sync(false); // the host is newer: nothing comes down
    EXPECT_EQ(Host()[0], 1.0f);
}

TEST_F(FrameImageCuda, ClearIsTheDevicesAndFreeLeavesBothInStep) {
    image.SetSize(4, 3, true);
    (*image.GetImage())(2, 2) = 9.0f;
    ++image.version;
    // The host's 9 has not been uploaded yet, and the clear must still win over it.
    image.Clear();
    EXPECT_EQ((*image.GetImage())(2, 2), 0.0f);

    image.Free();
    EXPECT_TRUE(image.IsEmpty());
    const int copies = runtime.uploads + runtime.downloads;
    image.Sync(true);
    image.Sync(false);
    EXPECT_EQ(runtime.uploads + runtime.downloads, copies);
}

TEST_F(FrameImageCuda, ReshapingReallocatesBothSides) {
    image.SetSize(640, 480, true);
    image.SetSize(480, 640, true);
    EXPECT_EQ(image.Width(), 480);
    EXPECT_EQ(image.Height(), 640);
    EXPECT_EQ(image.GetImage()->width(), 480);
    EXPECT_EQ(runtime.LiveAllocations(), 1u);
}

TEST_F(FrameImageCuda, DeviceMemoryThatCouldNotBeHadReadsAsEmpty) {
    runtime.memoryLimit = 16;
    // 8 x 8 floats need 256 bytes against a limit of 16, so only the host side gets its memory.
    image.SetSize(8, 8, true);
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_TRUE(image.DeviceMissing());
    EXPECT_EQ(image.OnDevice(), nullptr);
    (*image.GetImage())(1, 1) = 3.0f; // the host keeps its pixels
    ++image.version;
    EXPECT_EQ((*image.GetImage())(1, 1), 3.0f);
}

} // namespace
