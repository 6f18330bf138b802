// Sizing, padding, alignment and copying of the engine's arrays and images, and the rules of its rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "platform/base/System.h"
#include "platform/base/WinTypes.h"

namespace {

// Pins down the sizing rules of the arrays and images and the entry order of the rings through
// their public members, mostly by comparing exact byte counts, capacities and entry lists. The
// array and image tests check where the elements lie and which values survive a change of size.
// The ring tests fill a ring until it wraps, grows or drops entries, then read it back through
// small helpers that walk it in order. The numbers they expect follow from the growth and trimming
// rules, so changing one of those constants means working them out again. Each test builds its own
// objects, so none depends on another having run.
bool IsAligned32(const void* p) {
    return reinterpret_cast<std::uintptr_t>(p) % 32 == 0;
}

TEST(MmxArrayTest, StorageHoldsElementsPaddingAndAlignmentSlack) {
    struct Case {
        std::size_t floats;
        // The expected padding, written out as numbers rather than computed, so a changed
        // threshold shows up. The counts sit on both sides of each limit: 255 floats are 1020
        // bytes and 256 are 1024; 8191 are 32764 and 8192 are 32768.
        std::size_t padding;
    };
    // Padding by element bytes: below 1024 none, below 32768 256 bytes, from there 1024 bytes.
    const Case cases[] = {{10, 0},     {255, 0},     {256, 256},   {1000, 256},
                          {8191, 256}, {8192, 1024}, {10000, 1024}};
    for (const Case& c : cases) {
        mmx_array<float> a;
        a.SetSize(c.floats);
        EXPECT_EQ(a.size(), c.floats);
        EXPECT_EQ(a.StorageBytes(), c.floats * sizeof(float) + c.padding + 16) << c.floats << " floats";
        EXPECT_TRUE(IsAligned32(a.data()));
    }
    mmx_array<float> explicitPadding;
    explicitPadding.SetSize(10, false, 100);
    EXPECT_EQ(explicitPadding.StorageBytes(), 40u + 100u + 16u);
    mmx_array<float> negativePadding;
    negativePadding.SetSize(10000, false, -5);
    EXPECT_EQ(negativePadding.StorageBytes(), 40000u + 16u);
}

TEST(MmxArrayTest, DataIsAlignedAfterEverySizeChange) {
    mmx_array<mx::tagRGBTRIPLE> a;
    // Small steps mix calls that fit the reservation with calls that move to a new block, whose
    // start may need a different advance to reach the boundary.
    for (std::size_t n = 1; n < 3000; n += 7) {
        a.SetSize(n);
        ASSERT_TRUE(IsAligned32(a.data())) << n;
        ASSERT_EQ(a.size(), n);
    }
}

TEST(MmxArrayTest, SameCountKeepsTheElementsAndClearZeroesThem) {
    mmx_array<int> a;
    a.SetSize(5);
    std::iota(a.begin(), a.end(), 1);
    // An equal count returns before the storage is touched, so the values must survive; only clear
    // writes to them.
    a.SetSize(5);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{1, 2, 3, 4, 5}));
    a.SetSize(5, true);
    EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>(5, 0)));
}

TEST(MmxArrayTest, SizeZeroEmptiesButKeepsTheReservation) {
    mmx_array<float> a;
    a.SetSize(1000);
    const std::size_t reserved = a.ReservedBytes();
    // Kept to show that the later sizes reuse the same block. The address is only compared, never
    // read through.
    const float* block = a.data();
    a.SetSize(0);
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.ReservedBytes(), reserved);
    a.SetSize(1000);
    EXPECT_EQ(a.ReservedBytes(), reserved);
    EXPECT_EQ(a.data(), block);
    // 300 floats need 1200 + 256 + 16 = 1472 bytes, well inside the 4272 reserved, so neither the
    // block nor the aligned start moves.
    a.SetSize(300);
    EXPECT_EQ(a.ReservedBytes(), reserved);
    EXPECT_EQ(a.data(), block);
}

TEST(MmxArrayTest, GrowthReservesHalfAgainAndAddedBytesAreZero) {
    mmx_array<float> a;
    a.SetSize(1000);
    const std::size_t reserved = a.ReservedBytes();
    EXPECT_EQ(reserved, 4000u + 256u + 16u);
    // 1100 floats need 4400 + 256 + 16 = 4672 bytes, less than 1.5 times 4272, so the reservation
    // becomes 6408.
    a.SetSize(1100);
    EXPECT_EQ(a.ReservedBytes(), reserved + reserved / 2);
    // Much larger than 1.5 times: exactly what is needed.
    a.SetSize(100000);
    EXPECT_EQ(a.ReservedBytes(), 400000u + 1024u + 16u);

    // Shrinking to 4 ints keeps 16 + 16 storage bytes; the bytes added back beyond them are zero. Elements
    // from index 8 on lie past that end wherever the alignment put data.
    mmx_array<int> b;
    b.SetSize(100);
    // A nonzero fill makes old bytes visible: the reservation is kept through the shrink, so only
    // the storage's own zeroing can turn them into 0.
    std::fill(b.begin(), b.end(), -1);
    b.SetSize(4);
    b.SetSize(100);
    for (std::size_t i = 8; i < 100; ++i)
        ASSERT_EQ(b[i], 0) << i;
}

TEST(MmxArrayTest, CopiesOwnTheirElements) {
    mmx_array<int> a;
    a.SetSize(3000);
    std::iota(a.begin(), a.end(), 0);
    mmx_array<int> copy(a);
    ASSERT_EQ(copy.size(), a.size());
    EXPECT_NE(copy.data(), a.data());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), copy.begin()));
    copy[0] = 99;
    EXPECT_EQ(a[0], 0);

    mmx_array<int> assigned;
    // Starts with another size so that the assignment has to resize before it copies.
    assigned.SetSize(7);
    assigned = a;
    EXPECT_TRUE(std::equal(a.begin(), a.end(), assigned.begin(), assigned.end()));
    assigned = mmx_array<int>();
    EXPECT_EQ(assigned.data(), nullptr);
    EXPECT_EQ(assigned.size(), 0u);
}

TEST(MmxArrayTest, SizeBeyondTheAddressRangeThrowsAndKeepsTheArray) {
    mmx_array<double> a;
    a.SetSize(4);
    a[3] = 2.5;
    // The count alone exceeds what the storage can hold for 8-byte elements, so the throw comes
    // before the multiplication could overflow and before any member changes.
    EXPECT_THROW(a.SetSize(SIZE_MAX / 4), std::length_error);
    EXPECT_EQ(a.size(), 4u);
    EXPECT_EQ(a[3], 2.5);
}

// A road torn down and set up again for another size frees its planes among small blocks that stay; the
// freed planes' memory goes back to the system, not into a heap that keeps it for later requests.
TEST(MmxArrayTest, FreedLargeArraysGiveTheirMemoryBack) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    constexpr int kPlanes = 48;
    {
        // An earlier set-up's freed block, as large as a ring's.
        mmx_array<float> earlier;
        // Freeing a block this large can make a C library allocator such as glibc's raise the size
        // from which it maps blocks. Later 4 MiB requests taken from it would then land in its
        // heap, which is the situation the array's own mapping has to avoid.
        earlier.SetSize(16 * kMiB / sizeof(float), true);
    }
    const std::uint64_t before = mx::GetProcessMemoryBytes();
    ASSERT_GT(before, 0u);
    // Outlives the planes on purpose: small blocks allocated between them would pin a shared heap
    // and keep it from shrinking.
    std::vector<std::unique_ptr<int[]>> kept;
    std::uint64_t held = 0;
    {
        std::vector<mmx_array<float>> planes(kPlanes);
        for (mmx_array<float>& plane : planes) {
            // Clearing writes to all the elements, so the plane's pages are really in use when the
            // memory is measured.
            plane.SetSize(4 * kMiB / sizeof(float), true);
            kept.push_back(std::make_unique<int[]>(256));
        }
        held = mx::GetProcessMemoryBytes();
    }
    const std::uint64_t after = mx::GetProcessMemoryBytes();
    // Proves that the measurement sees the planes, without which the next check could pass for
    // nothing. The 48 planes take 192 MiB; three quarters of that, 144 MiB, leaves room for other
    // changes in the process.
    EXPECT_GE(held, before + kPlanes * 4 * kMiB * 3 / 4);
    EXPECT_LT(after, before + 16 * kMiB);
}

TEST(MmxArrayTest, MaxOfIntArrays) {
    mmx_array<int> a;
    EXPECT_EQ(a.Max(), 0);
    a.SetSize(2);
    a[0] = -5;
    a[1] = -3;
    // The search starts from the first element; starting from 0 would give 0 for an array of
    // negative values.
    EXPECT_EQ(a.Max(), -3);
    a.SetSize(37);
    std::fill(a.begin(), a.end(), -100);
    // The largest value is in the last place, so a scan that stops short would return 6 or -100.
    a[36] = 7;
    a[17] = 6;
    EXPECT_EQ(a.Max(), 7);
}

TEST(MmxArray2Test, ZeroWidthOrHeightGivesAnEmptyImage) {
    mmx_array2<unsigned char> image;
    image.SetSize(640, 480);
    for (auto [w, h] : {std::pair{0, 480}, std::pair{640, 0}, std::pair{-1, 10}}) {
        // Sized again in each round so that the empty size is always applied to an image that has
        // pixels.
        image.SetSize(640, 480);
        image.SetSize(w, h);
        EXPECT_EQ(image.data(), nullptr);
        EXPECT_EQ(image.width(), 0);
        EXPECT_EQ(image.height(), 0);
        EXPECT_EQ(image.size(), 0u);
    }
}

TEST(MmxArray2Test, ResizedImageIsAllZeroWithoutClear) {
    mmx_array2<float> image;
    image.SetSize(640, 480);
    std::fill(image.begin(), image.end(), 3.0f);
    // The smaller image fits the old reservation, where the 3.0 values still lie. They go because
    // the image is emptied first, so all its bytes count as newly added.
    image.SetSize(320, 240);
    ASSERT_EQ(image.size(), 320u * 240u);
    EXPECT_EQ(image.width(), 320);
    EXPECT_EQ(image.height(), 240);
    for (float v : image)
        ASSERT_EQ(v, 0.0f);
}

TEST(MmxArray2Test, SameSizeKeepsPixelsAndClearZeroesThem) {
    mmx_array2<short> image;
    image.SetSize(8, 4);
    image(3, 2) = 42;
    EXPECT_EQ(image[2 * 8 + 3], 42);
    image.SetSize(8, 4);
    EXPECT_EQ(image(3, 2), 42);
    image.SetSize(8, 4, true);
    EXPECT_EQ(image(3, 2), 0);
}

TEST(MmxArray2Test, CopiesKeepSizeAndPixels) {
    mmx_array2<mx::tagRGBTRIPLE> image;
    image.SetSize(16, 9);
    // The last pixel, at index 8 * 16 + 15 = 143 of 144, so a copy that is cut short would miss
    // it.
    image(15, 8) = {1, 2, 3};
    const mmx_array2<mx::tagRGBTRIPLE> copy(image);
    EXPECT_EQ(copy.width(), 16);
    EXPECT_EQ(copy.height(), 9);
    EXPECT_EQ(copy(15, 8).rgbtRed, 3);

    mmx_array2<mx::tagRGBTRIPLE> assigned;
    // 9 x 16 has the same 144 elements as 16 x 9, so the assignment must compare width and height,
    // not the element count.
    assigned.SetSize(9, 16);
    assigned = image;
    EXPECT_EQ(assigned.width(), 16);
    EXPECT_EQ(assigned.height(), 9);
    EXPECT_EQ(assigned(15, 8).rgbtGreen, 2);

    const mmx_array2<mx::tagRGBTRIPLE> empty;
    assigned = empty;
    EXPECT_EQ(assigned.data(), nullptr);
    EXPECT_EQ(assigned.width(), 0);
    const mmx_array2<mx::tagRGBTRIPLE> emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
}

// The held values from front to back. An empty ring without capacity is fine: the loop ends before
// the modulo by 0 is reached.
std::vector<float> Entries(const mmx_ring<float>& ring) {
    std::vector<float> values;
    for (std::size_t i = ring.first; i != ring.last; i = (i + 1) % ring.Capacity())
        values.push_back(ring.buf[i]);
    return values;
}

std::vector<float> Iota(int from, int count) {
    std::vector<float> values(count);
    std::iota(values.begin(), values.end(), static_cast<float>(from));
    return values;
}

TEST(MmxRingTest, GrowthKeepsFourFreeSlots) {
    struct Case {
        std::size_t capacity;
        int entriesBeforeGrowth;
        std::size_t grown;
    };
    // An addition needs capacity >= count + 4 beforehand. With 14 slots the eleventh entry still
    // fits (10 + 4), while the twelfth grows the ring to 2 * max(256, 14) = 512. 1000 slots double
    // to 2000, and a ring without slots grows at its first entry.
    const Case cases[] = {{14, 11, 512}, {1000, 997, 2000}, {0, 0, 512}};
    for (const Case& c : cases) {
        mmx_ring<float> ring;
        ring.Resize(c.capacity);
        for (int i = 0; i < c.entriesBeforeGrowth; ++i)
            ring.PushBack(static_cast<float>(i));
        EXPECT_EQ(ring.Capacity(), c.capacity);
        ring.PushBack(static_cast<float>(c.entriesBeforeGrowth));
        EXPECT_EQ(ring.Capacity(), c.grown) << "from " << c.capacity;
        EXPECT_EQ(Entries(ring), Iota(0, c.entriesBeforeGrowth + 1));
    }
}

TEST(MmxRingTest, FrontAdditionsAndBackRemovals) {
    mmx_ring<float> ring;
    ring.Resize(14);
    for (int i = 0; i < 5; ++i)
        ring.PushFront(static_cast<float>(i));
    EXPECT_EQ(Entries(ring), (std::vector<float>{4, 3, 2, 1, 0}));
    // The back holds the value that was pushed to the front first, so removal here runs in order
    // of arrival.
    EXPECT_EQ(ring.PopBack(), 0.0f);
    EXPECT_EQ(ring.PopBack(), 1.0f);
    EXPECT_EQ(ring.Count(), 3u);
    mmx_ring<float> empty;
    EXPECT_EQ(empty.PopBack(), 0.0f);
    EXPECT_EQ(empty.Count(), 0u);
}

TEST(MmxRingTest, ResizeBelowTheEntriesKeepsEveryEntry) {
    mmx_ring<float> ring;
    ring.Resize(128);
    // Entries that wrap around the end of the buffer.
    for (int i = 0; i < 20; ++i)
        ring.PushFront(static_cast<float>(19 - i));
    for (int i = 20; i < 100; ++i)
        ring.PushBack(static_cast<float>(i));
    ASSERT_EQ(Entries(ring), Iota(0, 100));
    // 20 front additions move first to 128 - 20 = 108 and 80 back additions move last to 80, so
    // the entries wrap.
    ASSERT_GT(ring.first, ring.last);

    // The entries are put back one by one into 10 slots. The eighth finds too little room (7 + 4 >
    // 10) and grows the ring to 512, so the capacity asked for is only a starting point.
    ring.Resize(10);
    EXPECT_GE(ring.Capacity(), 104u);
    EXPECT_EQ(Entries(ring), Iota(0, 100));
    ring.Resize(3000);
    EXPECT_EQ(ring.Capacity(), 3000u);
    EXPECT_EQ(Entries(ring), Iota(0, 100));
    EXPECT_EQ(ring.first, 0u);
}

TEST(MmxRingTest, CopyKeepsEntriesInOrder) {
    mmx_ring<float> dense;
    dense.Resize(64);
    // 40 entries are more than half of 64, and first ends at 24. The 10 entries further down are
    // not, and there first moves from 54 to 0 in the copy.
    for (int i = 0; i < 40; ++i)
        dense.PushFront(static_cast<float>(i));
    const mmx_ring<float> denseCopy(dense);
    // More than half full: copied as it lies.
    EXPECT_EQ(denseCopy.first, dense.first);
    EXPECT_EQ(denseCopy.Capacity(), 64u);
    EXPECT_EQ(Entries(denseCopy), Entries(dense));

    mmx_ring<float> sparse;
    sparse.Resize(64);
    for (int i = 0; i < 10; ++i)
        sparse.PushFront(static_cast<float>(i));
    const mmx_ring<float> sparseCopy(sparse);
    // Sparse: compacted to begin at index 0.
    EXPECT_EQ(sparseCopy.first, 0u);
    EXPECT_EQ(sparseCopy.Capacity(), 64u);
    EXPECT_EQ(Entries(sparseCopy), Entries(sparse));
}

using FloatRing = c_tbuf<c_tbuf_var<float>>;
using AverageRing = c_tbuf_avg<c_tbuf_var<float>>;

// Times of the held entries, newest first.
std::vector<double> Times(FloatRing& ring) {
    std::vector<double> times;
    for (std::size_t i = 0; i < ring.Count(); ++i)
        times.push_back(ring.At(i).time);
    return times;
}

std::vector<double> Descending(int from, int to) {
    std::vector<double> times;
    for (int t = from; t >= to; --t)
        times.push_back(t);
    return times;
}

TEST(TimeRingTest, WindowKeepsLessThanItsSpan) {
    FloatRing ring;
    ring.window = 10.0;
    for (int t = 0; t <= 20; ++t)
        ring.Push(t, static_cast<float>(t));
    // The span must stay below the window: 20 - 11 = 9 is kept, while 20 - 10 = 10 already drops
    // the entry at time 10.
    EXPECT_EQ(Times(ring), Descending(20, 11));
    EXPECT_EQ(ring.At(0).value, 20.0f);
}

TEST(TimeRingTest, ClockGoingBackEmptiesTheRing) {
    FloatRing ring;
    ring.window = 10.0;
    ring.Push(5.0, 1.0f);
    ring.Push(6.0, 2.0f);
    // 3 - 5 is negative, so the ring is emptied and the entry just pushed goes with it. The
    // capacity drops to 0 as well, and the next push starts again with 256 slots.
    ring.Push(3.0, 3.0f);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.Capacity(), 0u);
    ring.Push(4.0, 4.0f);
    EXPECT_EQ(Times(ring), (std::vector<double>{4.0}));
}

TEST(TimeRingTest, FullRingGrowsKeepingTimeOrder) {
    FloatRing ring;
    // Move the oldest entry away from index 0 first, so that the growth has to unwrap the entries.
    ring.window = 10.0;
    for (int t = 0; t < 200; ++t)
        ring.Push(t, 0.0f);
    // Widening the window stops the trimming. The ring now holds times 190 to 199 from index 190,
    // and 245 more pushes bring it to 255 entries, the most 256 slots can hold since one stays
    // free.
    ring.window = 1e9;
    for (int t = 200; t < 445; ++t)
        ring.Push(t, 0.0f);
    ASSERT_EQ(ring.Capacity(), 256u);
    ASSERT_EQ(ring.Count(), 255u);
    ASSERT_NE(ring.start, 0u);

    // Growth copies two pieces, the 66 entries from index 190 to the end and then the 189 from
    // index 0, before the new entry is written.
    ring.Push(445, 0.0f);
    EXPECT_EQ(ring.Capacity(), 512u);
    EXPECT_EQ(ring.Count(), 256u);
    EXPECT_EQ(Times(ring), Descending(445, 190));
}

TEST(TimeRingTest, RingAtItsLimitDropsTheOldestEntry) {
    // The first allocation is 256 entries whatever max_count says, and a lower limit must not
    // shrink it, so both limits behave alike. The ring keeps 255 entries, times 45 to 299.
    for (std::size_t maxCount : {256u, 16u}) {
        FloatRing ring;
        ring.max_count = maxCount;
        ring.window = 1e9;
        for (int t = 0; t < 300; ++t)
            ring.Push(t, static_cast<float>(t));
        EXPECT_EQ(ring.Capacity(), 256u) << "max_count " << maxCount;
        EXPECT_EQ(Times(ring), Descending(299, 45)) << "max_count " << maxCount;
        EXPECT_EQ(ring.At(0).value, 299.0f);
        EXPECT_FALSE(ring.Grow());
    }
}

TEST(TimeRingTest, GrowthDoublesThenAddsUpToMaxCount) {
    FloatRing ring;
    ring.max_count = 200000;
    std::vector<std::size_t> capacities;
    // Ends when the next size, capped at max_count, is no larger than the present one: 196608 +
    // 65536 is cut to 200000, and after that nothing is gained.
    while (ring.Grow())
        capacities.push_back(ring.Capacity());
    EXPECT_EQ(capacities, (std::vector<std::size_t>{256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536,
                                                    131072, 196608, 200000}));
}

TEST(TimeRingTest, CopyAssignmentTakesEverything) {
    FloatRing source;
    source.window = 3.0;
    source.max_count = 1000;
    for (int t = 0; t < 10; ++t)
        source.Push(t, static_cast<float>(t));
    FloatRing copy;
    copy = source;
    EXPECT_EQ(copy.max_count, 1000u);
    EXPECT_EQ(copy.window, 3.0);
    EXPECT_EQ(copy.start, source.start);
    EXPECT_EQ(Times(copy), Times(source));
}

TEST(AverageRingTest, WindowOfZeroHoldsNothing) {
    AverageRing ring;
    ring.window = 0.0;
    for (int t = 0; t < 5; ++t) {
        ring.PushAvg(t, 3.0f);
        EXPECT_EQ(ring.Count(), 0u);
        EXPECT_EQ(ring.mean, 0.0f);
        EXPECT_EQ(ring.sum, 0.0f);
    }
}

TEST(AverageRingTest, MeanOfTheEntriesWithinTheWindow) {
    AverageRing ring;
    ring.window = 5.0;
    for (int t = 0; t < 10; ++t)
        ring.PushAvg(t, static_cast<float>(t));
    // At time 9 the entry at 4 is exactly 5 old and goes, leaving 5 to 9 with sum 35 and mean 7.
    EXPECT_EQ(ring.Count(), 5u);
    EXPECT_EQ(ring.sum, 5.0f + 6 + 7 + 8 + 9);
    EXPECT_EQ(ring.mean, 7.0f);

    // A clock going back stops the trimming without emptying the ring.
    ring.PushAvg(2.0, 2.0f);
    EXPECT_EQ(ring.Count(), 6u);
    EXPECT_FLOAT_EQ(ring.mean, 37.0f / 6.0f);
}

TEST(AverageRingTest, TrimToCountKeepsTheNewest) {
    AverageRing ring;
    ring.window = 100.0;
    for (int t = 0; t < 10; ++t)
        ring.PushAvg(t, static_cast<float>(t));
    ring.TrimToCount(2);
    EXPECT_EQ(ring.Count(), 2u);
    EXPECT_EQ(ring.mean, 8.5f);
    // Asking for more entries than are held changes nothing; dropped entries do not come back.
    ring.TrimToCount(5);
    EXPECT_EQ(ring.Count(), 2u);
    ring.TrimToCount(0);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.sum, 0.0f);
    EXPECT_EQ(ring.mean, 0.0f);
}

TEST(AverageRingTest, RingAtItsLimitKeepsSumAndMeanOfTheHeldEntries) {
    AverageRing ring;
    ring.max_count = 256;
    ring.window = 1e9;
    for (int v = 1; v <= 300; ++v)
        ring.PushAvg(v, static_cast<float>(v));
    EXPECT_EQ(ring.Count(), 255u);
    // The values 46 to 300 remain, with sum 44115. Whole numbers of this size are exact in a
    // float, so the running additions and subtractions can be compared without a tolerance.
    EXPECT_EQ(ring.sum, (46.0f + 300.0f) * 255.0f / 2.0f);
    EXPECT_EQ(ring.mean, 173.0f);
}

TEST(AverageRingTest, MinMax) {
    AverageRing ring;
    float low = -99.0f;
    float high = 99.0f;
    EXPECT_FALSE(ring.MinMax(low, high));
    // The starting values lie outside the data, so they show that an empty ring leaves the outputs
    // untouched.
    EXPECT_EQ(low, -99.0f);
    EXPECT_EQ(high, 99.0f);

    ring.window = 100.0;
    ring.PushAvg(0, 3.0f);
    ring.PushAvg(1, -1.0f);
    ring.PushAvg(2, 7.0f);
    ring.PushAvg(3, 2.0f);
    EXPECT_TRUE(ring.MinMax(low, high));
    EXPECT_EQ(low, -1.0f);
    EXPECT_EQ(high, 7.0f);
}

TEST(ElementRecordTest, Layouts) {
    EXPECT_EQ(sizeof(tagFLOAT8), 32u);
    EXPECT_EQ(sizeof(Vector2<double>), 16u);
    // 8 bytes of time and 4 of value, rounded up to the alignment of double.
    EXPECT_EQ(sizeof(c_tbuf_var<float>), 16u);
    mmx_array<tagFLOAT8> lanes;
    lanes.SetSize(3, true);
    // The array aligns only its first element; the later ones stay on 32-byte boundaries because
    // the record is exactly 32 bytes.
    EXPECT_TRUE(IsAligned32(&lanes[1]));
    EXPECT_EQ(lanes[2].lane[7], 0.0f);
}

} // namespace
