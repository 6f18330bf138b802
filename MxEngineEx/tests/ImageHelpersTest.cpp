// Picture copies, crops, in-memory encodings and the picture cache.
#include "MxEngineEx/include/ImageHelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/image/tests/support/EncodingSignature.h"

namespace {

using mx::test::TempFolder;

// Each pixel's bytes tell where it came from: blue = x, green = y.
mx::Image Numbered(int width, int height, int bits) {
    mx::Image image;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot stand in a
    // function that returns a picture.
    EXPECT_TRUE(image.Create(width, height, bits));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Goes through Row for each line instead of counting on from the first one, so the
            // layout of the lines in memory does not matter.
            std::uint8_t* p = image.Row(y) + x * (bits / 8);
            if (bits == 8) {
                // One byte has to carry both coordinates, so 8-bit pictures must be narrower than
                // 10 pixels to stay unambiguous: x 3 in row 1 gives 13.
                p[0] = static_cast<std::uint8_t>(10 * y + x);
            } else {
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
            }
        }
    }
    return image;
}

TEST(ImageHelpers, CloneCopiesAndAnEmptySourceEmpties) {
    const mx::Image source = Numbered(5, 3, 24);
    mx::Image target;
    ImageClone(source, target);
    ASSERT_EQ(target.Width(), 5);
    // Byte 3 x 4 is the blue of pixel 4, so the value read back is its x.
    EXPECT_EQ(target.Row(2)[3 * 4], 4);
    // The target still holds the 5 x 3 picture, so this shows that an empty source clears it
    // instead of leaving the old content.
    ImageClone(mx::Image(), target);
    EXPECT_TRUE(target.IsNull());
}

TEST(ImageHelpers, CropsAreClampedToThePictureAndStretchedByNearestPixels) {
    const mx::Image source = Numbered(8, 4, 24);
    // Passed in and changed: the call writes the clamped edges back. Here left and top rise to 0,
    // right falls to 8, and bottom stays at 3, inside the picture.
    mx::RECT rectangle{-5, -2, 20, 3};
    mx::Image target;
    ASSERT_TRUE(ImageCropScaled(source, rectangle, target, 0.5));
    EXPECT_EQ(rectangle.left, 0);
    EXPECT_EQ(rectangle.top, 0);
    EXPECT_EQ(rectangle.right, 8);
    EXPECT_EQ(rectangle.bottom, 3);
    // The width follows the same rule as the height: 8 x 0.5 + 0.5 = 4.5, truncated to 4.
    ASSERT_EQ(target.Width(), 4);
    ASSERT_EQ(target.Height(), 2); // 3 x 0.5 + 0.5, truncated
    EXPECT_EQ(target.BitsPerPixel(), 24);
    EXPECT_EQ(target.Row(1)[3 * 3 + 0], 6) << "x from 3 x 8 / 4";
    EXPECT_EQ(target.Row(1)[3 * 3 + 1], 1) << "y from 1 x 3 / 2";

    // Enlarged, an 8-bit picture keeps its palette.
    mx::Image grey = Numbered(4, 2, 8);
    // Entry 13 belongs to the pixel at x 3 of row 1, which lies outside the crop below. Finding it
    // in the target shows that the palette is taken over whole and not just for the colours in
    // use.
    grey.Palette()[13] = mx::RGBQUAD{1, 2, 3, 0};
    // Right and bottom are exclusive, so this is 2 x 1 pixels with the values 11 and 12; doubled,
    // it becomes 4 x 2.
    mx::RECT part{1, 1, 3, 2};
    ASSERT_TRUE(ImageCropScaled(grey, part, target, 2.0));
    ASSERT_EQ(target.Width(), 4);
    ASSERT_EQ(target.Height(), 2);
    // Target pixel (0, 0) comes from source (1, 1): 10 x 1 + 1.
    EXPECT_EQ(target.Row(0)[0], 11);
    // Target x 3 maps to 3 x 2 / 4 = 1 within the crop and row 1 to 1 x 1 / 2 = 0, which is source
    // (2, 1), value 12.
    EXPECT_EQ(target.Row(1)[3], 12);
    EXPECT_EQ(target.Palette()[13].rgbGreen, 2);

    // Nothing is left of this rectangle after clamping. That is a failure, as are a scale of 0 and
    // an empty source.
    mx::RECT outside{10, 10, 20, 20};
    EXPECT_FALSE(ImageCropScaled(source, outside, target, 1.0));
    mx::RECT whole{0, 0, 8, 4};
    EXPECT_FALSE(ImageCropScaled(source, whole, target, 0.0));
    EXPECT_FALSE(ImageCropScaled(mx::Image(), whole, target, 1.0));
}

TEST(ImageHelpers, PicturesEncodeInMemoryByExtension) {
    const mx::Image picture = Numbered(7, 5, 24);
    // The ending after the last dot chooses the format, in either case of letters, and a bare
    // "png" works like an ending. "jpeg" and "tif" fall back to BMP. A dot in a folder name does
    // not count, so "/x.y/photo" has no ending and fails like "photo".
    const std::pair<const wchar_t*, const char*> names[] = {
        {L"png", "PNG"},       {L"JPG", "JPEG"},      {L"a\\b\\photo.PNG", "PNG"}, {L"photo.jpeg", "BMP"},
        {L"photo.gif", "GIF"}, {L"photo.tif", "BMP"}, {L"/x.y/photo", "nothing"},  {L"photo", "nothing"},
    };
    for (const auto& [name, format] : names) {
        std::vector<std::uint8_t> bytes;
        // The return value and the bytes are checked separately: a refused name has to return
        // false and also leave nothing that looks like a picture.
        EXPECT_EQ(ImageSaveToMemoryByExt(picture, bytes, name), std::string(format) != "nothing") << name;
        EXPECT_EQ(mx::test::EncodingSignature(bytes), format) << name;
    }
}

class PictureCache : public ::testing::Test {
protected:
    // The cache outlives a single test, so it is emptied before each one as well as after it.
    PictureCache() { ImageCacheTrim(0); }
    ~PictureCache() override {
        // Loaders are joined before the trim, since one still running could add its picture
        // afterwards. Both calls precede the removal of the folder, because members are destroyed
        // after the destructor's body.
        ImageCacheJoinLoaders();
        ImageCacheTrim(0);
    }

    // Writes a picture 2 pixels high whose width tells the tests which file, or which version of a
    // file, they were given. An existing file of that name is replaced.
    std::wstring Write(const char* name, int width) {
        std::string error;
        const std::filesystem::path path = folder / name;
        EXPECT_TRUE(Numbered(width, 2, 24).Save(path.wstring(), error)) << error;
        return path.wstring();
    }

    TempFolder folder;
};

TEST_F(PictureCache, AFileIsLoadedOnceAndAgainWhenItChanges) {
    const std::wstring path = Write("a.png", 3);
    const SharedImage first = ImageCacheGet(path);
    ASSERT_NE(first, nullptr);
    // The same pointer, not just an equal picture, is what shows that the file was not read again.
    EXPECT_EQ(ImageCacheGet(path), first);
    Write("a.png", 5);
    const SharedImage second = ImageCacheGet(path);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->Width(), 5);
    EXPECT_EQ(first->Width(), 3) << "the old holder keeps its picture";
    EXPECT_EQ(ImageCacheGet((folder / "missing.png").wstring()), nullptr);
    // The cache held a picture for this path until now; a file that no longer exists is not
    // answered from memory.
    std::filesystem::remove(path);
    EXPECT_EQ(ImageCacheGet(path), nullptr) << "a file that is gone";
}

TEST_F(PictureCache, TrimmingDropsThePicturesLoadedFirstWhateverIsUsedMost) {
    // The manual clock gives the three loads distinct times, 0, 5 and 10 ms after the start, so
    // their order by age is certain.
    mx::test::ManualClockScope clock;
    const std::wstring a = Write("a.png", 1);
    const std::wstring b = Write("b.png", 2);
    const std::wstring c = Write("c.png", 3);
    const SharedImage kept = ImageCacheGet(a);
    clock.clock.AdvanceMs(5);
    ImageCacheGet(b);
    clock.clock.AdvanceMs(5);
    ImageCacheGet(c);
    for (int i = 0; i < 5; ++i)
        ImageCacheGet(a); // hits do not make a picture younger
    // Keeps two of the three pictures. The one loaded first goes although it was asked for most
    // often.
    ImageCacheTrim(2);
    const SharedImage again = ImageCacheGet(a);
    // The old picture is still held by kept, so the new one cannot have been given the same
    // address; different pointers do prove a second load.
    EXPECT_NE(again, kept) << "a was dropped and loaded anew";
    EXPECT_EQ(kept->Width(), 1);
    ImageCacheTrim(0);
    EXPECT_EQ(again->Width(), 1) << "holders keep their pictures";
}

TEST_F(PictureCache, BackgroundLoadsAreWaitedFor) {
    const std::wstring a = Write("a.png", 4);
    ImageCachePrefetch(a);
    // A second request for a path whose first load may still be running must do no harm.
    ImageCachePrefetch(a);
    // The second argument asks for a load in progress to be waited for, so the picture is there
    // however far the loader had come.
    const SharedImage picture = ImageCacheGet(a, true);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 4);
    const std::wstring b = Write("b.png", 6);
    ImageCachePrefetch(b);
    ImageCacheJoinLoaders();
    // After the join the picture has to be in the cache already, which is why the result is used
    // without a check for null.
    EXPECT_EQ(ImageCacheGet(b, false)->Width(), 6);
}

} // namespace
