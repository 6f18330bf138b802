// Source mask: picture files drawn and checked by ImageMagick, scaling onto the frame, erasing and clearing,
// and files that cannot be read or written.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "platform/base/Path.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace {

using mx::test::MagickDraw;
using mx::test::TempFolder;
using Mask = std::shared_ptr<FRAME_IMG<unsigned char>>;

// Mask rows bottom row first, as the engine holds them.
std::vector<std::vector<int>> Rows(const Mask& mask) {
    // Row 0 of the result is the bottom row, so expected tables in the tests read upside down
    // against the picture. Cells are widened to int, which makes a failed comparison print numbers
    // rather than characters, and an empty mask gives an empty vector.
    std::vector<std::vector<int>> rows;
    const mmx_array2<unsigned char>& image = *mask->GetImage();
    for (int y = 0; y < image.height(); ++y) {
        rows.emplace_back();
        for (int x = 0; x < image.width(); ++x)
            rows.back().push_back(image(x, y));
    }
    return rows;
}

// Colour counts of a picture file by ImageMagick's histogram, keyed by "#RRGGBB".
std::map<std::string, long> Histogram(const std::filesystem::path& file) {
    const mx::test::ToolRun run =
        mx::test::RunTool({mx::test::kConvert, file.string(), "-format", "%c", "histogram:info:-"});
    std::map<std::string, long> counts;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        long count = 0;
        const std::size_t hash = line.find('#');
        // A line counts only if it starts with a number and a colon and holds a '#'. Seven
        // characters keep '#' and six digits, so entries differing only in later alpha digits fall
        // under one key, which is why the count is added and not assigned.
        if (std::sscanf(line.c_str(), " %ld:", &count) == 1 && hash != std::string::npos)
            counts[line.substr(hash, 7)] += count;
    }
    return counts;
}

// Fixture that drives the masks through the engine alone. host_ supplies the engine, which the
// tests use through a plain pointer and never delete, and the files of a test live in its own
// temporary folder. No video is fed: the frame size comes from the config value.
class MaskTest : public ::testing::Test {
protected:
    void SetUp() override { engine_ = host_.CreateEngine(); }

    void SetFrameSize(int width, int height) {
        engine_->GetConfig()->PutI(MX_VAR_SIZE, width, height, 0, false);
    }
    // Wide and File name the same file in the temporary folder, once as the wide string the
    // engine's calls take and once as a path for ImageMagick and the standard library.
    std::wstring Wide(const std::string& name) const { return mx::FromFsPath(folder_.Path() / name); }
    std::filesystem::path File(const std::string& name) const { return folder_.Path() / name; }

    // A 2 x 2 file whose top row is black, white and whose bottom row is white, white.
    std::filesystem::path DrawTopLeftBlack(const std::string& name) const {
        // Three bytes a pixel, top row first: the first triple is the black top left pixel. The
        // engine holds the bottom row first, so this pixel ends up in mask row 1.
        const std::vector<unsigned char> pixels = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255};
        const std::filesystem::path path = File(name);
        // An EXPECT is needed here because the ASSERT macros return without a value, which a
        // function returning a path cannot do. A failed drawing therefore still hands back the
        // path.
        EXPECT_TRUE(MagickDraw(folder_.Path(), pixels, 2, 2, "rgb", {}, path.string()));
        return path;
    }

    TestHost host_;
    CMXEngineBase* engine_ = nullptr;
    TempFolder folder_{"mx_mask_test"};
};

TEST_F(MaskTest, TwoByTwoFileFillsTheFrameInBlocksWithTheTopRowOnTop) {
    MX_REQUIRE_IMAGEMAGICK();
    for (const char* name : {"mask.png", "mask.bmp", "mask.gif"}) {
        SetFrameSize(4, 4);
        const std::filesystem::path path = DrawTopLeftBlack(name);
        ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(path).c_str())) << name;

        // Black is stored as 255 and white as 0, and the rows are turned over: the file's white
        // bottom row comes first as {0, 0}, its top row second as {255, 0}.
        const std::vector<std::vector<int>> stored = {{0, 0}, {255, 0}};
        EXPECT_EQ(Rows(engine_->GetSrcMaskStore()), stored) << name;
        // Each stored cell covers a block of 2 x 2. Working cell (1, 3) comes from stored column 1
        // * 2 / 4 = 0 and row 3 * 2 / 4 = 1, which holds 255.
        const std::vector<std::vector<int>> working = {
            {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 0, 0}, {255, 255, 0, 0}};
        EXPECT_EQ(Rows(engine_->GetSrcMask()), working) << name;
    }
}

TEST_F(MaskTest, RebuildScalesByNearestNeighbourAndNeedsAFrame) {
    MX_REQUIRE_IMAGEMAGICK();
    SetFrameSize(3, 3);
    ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(DrawTopLeftBlack("mask.png")).c_str()));
    // Row i from stored row i * 2 / 3, column j from stored column j * 2 / 3.
    const std::vector<std::vector<int>> working = {{0, 0, 0}, {0, 0, 0}, {255, 255, 0}};
    // Three cells from two do not divide evenly. Indexes 0 and 1 both give 0, and index 2 gives 4
    // / 3 = 1, so the black pixel covers two columns but only the last row.
    EXPECT_EQ(Rows(engine_->GetSrcMask()), working);

    // An existing working mask stays as it is, whatever the frame size says.
    SetFrameSize(4, 4);
    engine_->RebuildMask();
    EXPECT_EQ(Rows(engine_->GetSrcMask()), working);

    // Without a frame the working mask is dropped, but the stored one has to survive: it is the
    // source for the rebuild at the end of this test, which loads no file.
    SetFrameSize(0, 0);
    engine_->RebuildMask();
    EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty());
    EXPECT_FALSE(engine_->GetSrcMaskStore()->IsEmpty());
    engine_->RebuildMask();
    EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty());

    SetFrameSize(4, 4);
    engine_->RebuildMask();
    EXPECT_EQ(Rows(engine_->GetSrcMask()).size(), 4u);
}

// A frame size that the road could not be set up for gets no mask, however it came into MX_VAR_SIZE: the
// mask would take whatever memory the size names.
TEST_F(MaskTest, NoMaskForAFrameSizeTheRoadCouldNotHold) {
    MX_REQUIRE_IMAGEMAGICK();
    // The profile entry must be written before RegLoad, which brings it into the engine.
    host_.WriteProfileIntEx(L"engine", L"filterRingMemory", 2);
    engine_->RegLoad();
    SetFrameSize(2000, 2000);
    // The load succeeds because the file itself is good; only the working mask is held back by the
    // frame size.
    ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(DrawTopLeftBlack("mask.png")).c_str()));
    EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty());
    // An erase can make a mask of its own when there is none, so it has to refuse this size as
    // well.
    EXPECT_FALSE(engine_->SrcMaskErase(1, 1));
    EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty());

    // Only the size changes here and nothing is loaded again, so the earlier refusal must not have
    // lasting effect.
    SetFrameSize(32, 24);
    engine_->RebuildMask();
    EXPECT_EQ(Rows(engine_->GetSrcMask()).size(), 24u) << "a size the road can hold gets its mask";
    EXPECT_TRUE(engine_->SrcMaskErase(1, 1));
}

TEST_F(MaskTest, SavedMasksReadBackInImageMagickWithTheirCounts) {
    MX_REQUIRE_IMAGEMAGICK();
    SetFrameSize(4, 4);
    // After a load the stored mask goes out, at the size of the loaded file.
    ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(DrawTopLeftBlack("mask.png")).c_str()));
    // Saving turns the values back into a picture: the one stored 255 is written black and the
    // three zeros white, so the file has the counts of the one that was loaded.
    ASSERT_TRUE(engine_->SrcMaskSave(Wide("after_load.png").c_str()));
    const mx::test::ToolRun size =
        mx::test::RunTool({mx::test::kIdentify, "-format", "%w %h", File("after_load.png").string()});
    EXPECT_EQ(size.output, "2 2");
    const std::map<std::string, long> afterLoad = Histogram(File("after_load.png"));
    EXPECT_EQ(afterLoad, (std::map<std::string, long>{{"#000000", 1}, {"#FFFFFF", 3}}));
    EXPECT_EQ(mx::test::MagickRead(File("after_load.png")).At(0, 0)[0], 0); // top left black

    // After an erase the working mask goes out, at the frame size.
    ASSERT_TRUE(engine_->SrcMaskErase(0, 3)); // top left
    for (const char* name : {"after_erase.png", "after_erase.bmp"}) {
        ASSERT_TRUE(engine_->SrcMaskSave(Wide(name).c_str())) << name;
        const mx::test::ToolRun erasedSize =
            mx::test::RunTool({mx::test::kIdentify, "-format", "%w %h", File(name).string()});
        EXPECT_EQ(erasedSize.output, "4 4") << name;
        // The expected counts are taken from the engine's own mask. Scaling made four cells of 255
        // and the erase cleared one, so this gives 3 black and 13 white pixels.
        long nonZero = 0;
        for (const std::vector<int>& row : Rows(engine_->GetSrcMask()))
            for (const int value : row)
                nonZero += value != 0;
        const std::map<std::string, long> counts = Histogram(File(name));
        EXPECT_EQ(counts, (std::map<std::string, long>{{"#000000", nonZero}, {"#FFFFFF", 16 - nonZero}}))
            << name;
        // Mask row 0 is the file's bottom row.
        const mx::test::MagickPixels pixels = mx::test::MagickRead(File(name));
        EXPECT_EQ(pixels.At(0, 0)[0], 255) << name; // erased
        EXPECT_EQ(pixels.At(1, 0)[0], 0) << name;
        EXPECT_EQ(pixels.At(1, 1)[0], 0) << name;
        EXPECT_EQ(pixels.At(1, 3)[0], 255) << name; // bottom left block of the file was white
    }
}

TEST_F(MaskTest, EraseEditsTheWorkingMaskAndDropsTheStoredOne) {
    SetFrameSize(4, 3);
    // The first erase on a frame without a mask makes an all-255 mask with a single 0.
    ASSERT_TRUE(engine_->SrcMaskErase(1, 2));
    // y = 2 is the last mask row, the top of a frame three rows high, so the erased cell appears
    // in the last list.
    const std::vector<std::vector<int>> erased = {
        {255, 255, 255, 255}, {255, 255, 255, 255}, {255, 0, 255, 255}};
    EXPECT_EQ(Rows(engine_->GetSrcMask()), erased);
    EXPECT_TRUE(engine_->GetSrcMaskStore()->IsEmpty());

    // result is what the erase must return. clears tells whether both masks must be empty
    // afterwards or the working mask must be left as it was.
    struct Case {
        int x, y;
        bool result;
        bool clears;
    };
    // The two sides of the frame behave differently: a coordinate at or past the size is refused,
    // while a negative one is a request to clear and succeeds.
    const Case cases[] = {
        {4, 0, false, false}, // x = W
        {0, 3, false, false}, // y = H
        {9, 9, false, false}, {-1, 0, true, true}, {0, -1, true, true},
    };
    for (const Case& c : cases) {
        // Brings back the same mask after a case that cleared it. The version is read after this
        // call, so that the call itself cannot count as a change.
        ASSERT_TRUE(engine_->SrcMaskErase(1, 2));
        const std::int64_t version = engine_->GetSrcMask()->version;
        EXPECT_EQ(engine_->SrcMaskErase(c.x, c.y), c.result) << c.x << "," << c.y;
        if (c.clears) {
            EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty()) << c.x << "," << c.y;
            EXPECT_TRUE(engine_->GetSrcMaskStore()->IsEmpty()) << c.x << "," << c.y;
        } else {
            EXPECT_EQ(Rows(engine_->GetSrcMask()), erased) << c.x << "," << c.y;
            // Equal cells are not enough: a refused erase must not move the version either, or the
            // mask would look changed.
            EXPECT_EQ(engine_->GetSrcMask()->version, version) << c.x << "," << c.y;
        }
    }

    // The last case left both masks empty, so this erase would have to create a mask, and a frame
    // of 0 x 0 gives it no size.
    SetFrameSize(0, 0);
    EXPECT_FALSE(engine_->SrcMaskErase(0, 0));
    EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty());
}

TEST_F(MaskTest, EraseAfterLoadEditsTheScaledMask) {
    MX_REQUIRE_IMAGEMAGICK();
    SetFrameSize(4, 4);
    ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(DrawTopLeftBlack("mask.png")).c_str()));
    ASSERT_TRUE(engine_->SrcMaskErase(0, 3));
    // The point is in frame coordinates, so one cell of the 4 x 4 mask goes to 0 and the other
    // three cells of its block keep 255.
    const std::vector<std::vector<int>> working = {
        {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 0, 0}, {0, 255, 0, 0}};
    EXPECT_EQ(Rows(engine_->GetSrcMask()), working);
    EXPECT_TRUE(engine_->GetSrcMaskStore()->IsEmpty());
}

TEST_F(MaskTest, ClearRemovesBothMasks) {
    MX_REQUIRE_IMAGEMAGICK();
    SetFrameSize(4, 4);
    ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(DrawTopLeftBlack("mask.png")).c_str()));
    // Without an argument the call clears and reports success. A null path, tried in the next
    // test, is a failure that changes nothing.
    EXPECT_TRUE(engine_->SrcMaskLoad());
    EXPECT_TRUE(engine_->GetSrcMask()->IsEmpty());
    EXPECT_TRUE(engine_->GetSrcMaskStore()->IsEmpty());
    // With neither mask present there is nothing to write, and the refused save must not leave an
    // empty file behind.
    EXPECT_FALSE(engine_->SrcMaskSave(Wide("nothing.png").c_str()));
    EXPECT_FALSE(std::filesystem::exists(File("nothing.png")));
}

TEST_F(MaskTest, UnreadableFilesLeaveBothMasksUnchanged) {
    MX_REQUIRE_IMAGEMAGICK();
    SetFrameSize(4, 4);
    ASSERT_TRUE(engine_->SrcMaskLoad(mx::FromFsPath(DrawTopLeftBlack("mask.png")).c_str()));
    const auto working = Rows(engine_->GetSrcMask());
    const auto stored = Rows(engine_->GetSrcMaskStore());
    // The versions are kept beside the cells because a failed load that wrote the same values
    // again would pass a comparison of contents.
    const std::int64_t workingVersion = engine_->GetSrcMask()->version;
    const std::int64_t storedVersion = engine_->GetSrcMaskStore()->version;

    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the engine opens the file.
    std::ofstream(File("garbage.png")) << "not a picture";
    // Starts from the good file, so the beginning is a valid PNG: 8 signature bytes and a 25-byte
    // header chunk make 33, and a cut at 40 falls 7 bytes into the next chunk. A reader has to
    // fail after it has already accepted the header.
    const std::vector<unsigned char> cut = [&] {
        std::ifstream in(File("mask.png"), std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        bytes.resize(40); // inside the chunk after the header
        return bytes;
    }();
    std::ofstream(File("cut.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(cut.size()));

    for (const std::wstring& path :
         {Wide("missing.png"), Wide("garbage.png"), Wide("cut.png"), std::wstring()}) {
        EXPECT_FALSE(engine_->SrcMaskLoad(path.c_str()));
        EXPECT_EQ(Rows(engine_->GetSrcMask()), working);
        EXPECT_EQ(Rows(engine_->GetSrcMaskStore()), stored);
        EXPECT_EQ(engine_->GetSrcMask()->version, workingVersion);
        EXPECT_EQ(engine_->GetSrcMaskStore()->version, storedVersion);
    }
    EXPECT_FALSE(engine_->SrcMaskLoad(static_cast<const wchar_t*>(nullptr)));
    EXPECT_EQ(engine_->GetSrcMaskStore()->version, storedVersion);
}

TEST_F(MaskTest, SaveRefusesEmptyPathsAndReportsWriteFailures) {
    SetFrameSize(4, 4);
    // There has to be a mask first; with none, the saves below would fail for that reason and
    // prove nothing about their paths.
    ASSERT_TRUE(engine_->SrcMaskErase(0, 0));
    EXPECT_FALSE(engine_->SrcMaskSave(L""));
    EXPECT_FALSE(engine_->SrcMaskSave(nullptr));
    EXPECT_FALSE(engine_->SrcMaskSave(Wide("missing/mask.png").c_str()));
    // The folder exists and can be written, so it is the extension that is refused here.
    EXPECT_FALSE(engine_->SrcMaskSave(Wide("mask.tif").c_str()));
    // A folder in the path that is a file.
    std::ofstream(File("file.png")) << "x";
    EXPECT_FALSE(engine_->SrcMaskSave(Wide("file.png/mask.png").c_str()));
    // Backslashes reach the same folder.
    EXPECT_TRUE(engine_->SrcMaskSave((mx::FromFsPath(folder_.Path()) + L"\\mask.bmp").c_str()));
    EXPECT_TRUE(std::filesystem::exists(File("mask.bmp")));
}

} // namespace
