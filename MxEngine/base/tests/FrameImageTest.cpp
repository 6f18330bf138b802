// Frame images, the queued source image, the source slot record and the median of a value list.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "platform/base/WinTypes.h"

namespace {

// Checks how a frame image's version counter, emptiness and size move together with the storage
// behind GetImage(), then the objects that own such images, and finally a median over a list of
// integers. The frame tests run a sequence of calls on one frame, and the expected versions build
// on the calls before them, so adding or moving a SetSize, Clear or Free shifts the later numbers.
// The median test is a table whose rows give the input, the result and what the call leaves in the
// list.
TEST(FrameImageTest, MadeEmpty) {
    FRAME_IMG<float> frame;
    EXPECT_EQ(frame.frameNumber, 0);
    EXPECT_EQ(frame.version, 0);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.Width(), 0);
    EXPECT_EQ(frame.Height(), 0);
    ASSERT_NE(frame.GetImage(), nullptr);
    EXPECT_EQ(frame.GetImage()->data(), nullptr);
}

TEST(FrameImageTest, EveryChangeRaisesTheVersion) {
    FRAME_IMG<unsigned char> frame;
    frame.SetSize(64, 48, false, 4 * 64);
    EXPECT_EQ(frame.version, 1);
    EXPECT_FALSE(frame.IsEmpty());
    EXPECT_EQ(frame.Width(), 64);
    EXPECT_EQ(frame.Height(), 48);
    // For one-byte pixels this is 3072 + 256 + 16 = 3344 bytes: the pixels, the 4 * 64 extra bytes
    // passed to SetSize, and 16 more.
    EXPECT_EQ(frame.GetImage()->StorageBytes(), 64u * 48u + 4u * 64u + 16u);

    std::fill(frame.GetImage()->begin(), frame.GetImage()->end(), 9);
    // Sync has no device side to move pixels to or from.
    frame.Sync(true);
    frame.Sync(false);
    EXPECT_EQ(frame.version, 1);
    EXPECT_EQ((*frame.GetImage())(63, 47), 9);

    frame.Clear();
    EXPECT_EQ(frame.version, 2);
    for (unsigned char pixel : *frame.GetImage())
        ASSERT_EQ(pixel, 0);

    // Same element count, other shape: a new image.
    frame.SetSize(48, 64);
    EXPECT_EQ(frame.version, 3);
    EXPECT_EQ(frame.Width(), 48);
    EXPECT_EQ(frame.Height(), 64);
}

TEST(FrameImageTest, FreeEmptiesButKeepsTheStorageReserved) {
    FRAME_IMG<mx::tagRGBTRIPLE> frame;
    frame.SetSize(640, 480, true, 0);
    const std::size_t reserved = frame.GetImage()->ReservedBytes();
    frame.Free();
    // SetSize made it 1, so Free counts as a change of its own.
    EXPECT_EQ(frame.version, 2);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.Width(), 0);
    EXPECT_EQ(frame.Height(), 0);
    EXPECT_EQ(frame.GetImage()->size(), 0u);
    EXPECT_EQ(frame.GetImage()->ReservedBytes(), reserved);
    // Clearing an empty image changes nothing but the version.
    frame.Clear();
    EXPECT_EQ(frame.version, 3);
    EXPECT_TRUE(frame.IsEmpty());
}

TEST(FrameImageTest, SourceImageAndSlotAreMadeWithTheirOwnEmptyImages) {
    SRC_IMG<unsigned char> source;
    EXPECT_EQ(source.time, 0u);
    ASSERT_NE(source.floatFrame, nullptr);
    ASSERT_NE(source.byteFrame, nullptr);
    EXPECT_TRUE(source.floatFrame->IsEmpty());
    EXPECT_TRUE(source.byteFrame->IsEmpty());

    MXSourceSlot first;
    MXSourceSlot second;
    ASSERT_NE(first.floatPlanes, nullptr);
    ASSERT_NE(first.shortPlanes, nullptr);
    EXPECT_TRUE(first.floatPlanes->IsEmpty());
    EXPECT_TRUE(first.shortPlanes->IsEmpty());
    // Slots must not share planes, or writing one slot's pixels would change the other's.
    EXPECT_NE(first.floatPlanes, second.floatPlanes);
    EXPECT_NE(first.shortPlanes, second.shortPlanes);
}

TEST(IntListMedian9Test, MedianOfTheNewestNine) {
    struct Case {
        std::list<int> values;
        int median;
        std::list<int> kept;
    };
    // An even count gives the int mean of the two middle values: 1, 3, 5, 9 gives (3 + 5) / 2 = 4,
    // and -4, -3 gives -7 / 2 = -3, cut toward zero. The last row would overflow if the sum were
    // formed in 32 bits.
    const std::vector<Case> cases = {
        {{5, 1, 9, 3}, 4, {5, 1, 9, 3}},
        {{7}, 7, {7}},
        {{3, 1, 2}, 2, {3, 1, 2}},
        {{-3, -4}, -3, {-3, -4}},
        {{}, 0, {}},
        // The two oldest (100 and 200) are dropped: the median of 1..9 is 5.
        {{100, 200, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 5, {9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{2147483647, 2147483647}, 2147483647, {2147483647, 2147483647}},
    };
    // Taken by copy because the call trims the list it is given and the table is const.
    for (Case c : cases) {
        EXPECT_EQ(IntListMedian9(c.values), c.median);
        EXPECT_EQ(c.values, c.kept);
    }
}

} // namespace
