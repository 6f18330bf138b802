// The framework main window on the headless window system: the grid of result windows, the source mask
// editor's disc, the overlay picture with its loader, paint and tooltip, the colour test's whitening, the end
// of a question's video, and the relax pictures.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/video/CMxWndVideo.h"
#include "platform/video/tests/TestClip.h"

namespace {

using namespace CMxEngineExNS;

bool SameRect(const mx::RECT& a, const mx::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Three images in 640 x 480 go into a 2 x 2 grid: its 320 x 240 cells hold a 4:3 frame exactly,
// while one row or one column of three would shrink the tiles to about 213 x 160. Each tile is
// then drawn in by 2 on all sides, which gives {2, 2, 318, 238} for the first.
TEST(TileGrid, ResultImagesTakeTheirCellsInTheGridWithTheLargestTiles) {
    // The cells are not filled in the order of the bits: SRC_A takes the first, SRC_B the second
    // and MX0_A the third, though MX0_A has the lower bit of the last two.
    constexpr int kThree = MX_RESULT_SRC_A | MX_RESULT_MX0_A | MX_RESULT_SRC_B;
    struct Case {
        const char* label;
        int flag;
        int modes;
        mx::RECT client;
        int frameWidth, frameHeight;
        // An all-zero rectangle stands for an image that gets no tile.
        mx::RECT tile;
    };
    // In the wide client a 640 x 480 tile leaves (800 - 640) / 2 = 80 at each side, so with the
    // inset of 2 it runs from 82 to 718. Two images in 1280 x 480 get cells 640 wide, and the
    // second starts at 640 + 2 = 642.
    const Case cases[] = {
        {"first of three: top-left", MX_RESULT_SRC_A, kThree, {0, 0, 640, 480}, 640, 480, {2, 2, 318, 238}},
        {"second of three: SRC_B comes before MX0_A",
         MX_RESULT_SRC_B,
         kThree,
         {0, 0, 640, 480},
         640,
         480,
         {322, 2, 638, 238}},
        {"third of three: bottom-left",
         MX_RESULT_MX0_A,
         kThree,
         {0, 0, 640, 480},
         640,
         480,
         {2, 242, 318, 478}},
        {"one image fills the client",
         MX_RESULT_SRC_0,
         MX_RESULT_SRC_0,
         {0, 0, 640, 480},
         640,
         480,
         {2, 2, 638, 478}},
        {"a wide client centres a narrower tile",
         MX_RESULT_SRC_0,
         MX_RESULT_SRC_0,
         {0, 0, 800, 480},
         640,
         480,
         {82, 2, 718, 478}},
        {"two side by side",
         MX_RESULT_MX0_B,
         MX_RESULT_SRC_A | MX_RESULT_MX0_B,
         {0, 0, 1280, 480},
         640,
         480,
         {642, 2, 1278, 478}},
        {"an empty client counts as 320 x 240",
         MX_RESULT_SRC_A,
         MX_RESULT_SRC_A,
         {0, 0, 0, 0},
         640,
         480,
         {2, 2, 318, 238}},
        {"no frame size: the cell",
         MX_RESULT_SRC_A,
         MX_RESULT_SRC_A,
         {0, 0, 300, 100},
         0,
         0,
         {2, 2, 298, 98}},
        {"not selected", MX_RESULT_MX1_A, kThree, {0, 0, 640, 480}, 640, 480, {0, 0, 0, 0}},
        {"selected without a cell",
         0x400000,
         0x400000 | MX_RESULT_SRC_A,
         {0, 0, 640, 480},
         640,
         480,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const mx::RECT got = TileRect(c.flag, c.modes, c.client, c.frameWidth, c.frameHeight);
        EXPECT_TRUE(SameRect(got, c.tile))
            << c.label << ": " << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
}

TEST(MaskEditor, TheDiscIsClippedAtTheImageBorder) {
    // The centre is 50 away from the nearest border and the disc reaches only 16, so nothing is
    // clipped and this count can serve as the measure for the corner below.
    const std::size_t whole = MaskEraseDisc(50, 50, 100, 100).size();
    EXPECT_EQ(whole, 797u) << "the points within 16 of the centre";
    const std::vector<mx::POINT> corner = MaskEraseDisc(0, 0, 100, 100);
    // The two axes hold 4 * 16 + 1 = 65 points, so each open quarter has (797 - 65) / 4 = 183. The
    // corner keeps one quarter and two half axes that share the centre, 16 + 16 + 1 = 33, together
    // 216.
    EXPECT_EQ(corner.size(), (whole - 65) / 4 + 33) << "a quarter and its two half axes";
    // With the centre in the last column the disc reaches left to 99 - 16 = 83 and is cut at the
    // right and upper borders.
    for (const mx::POINT& p : MaskEraseDisc(99, 0, 100, 40)) {
        EXPECT_GE(p.x, 83);
        EXPECT_LT(p.x, 100);
        EXPECT_GE(p.y, 0);
    }
    // The disc would begin at 200 - 16 = 184, beyond the last column and row, so no point is left.
    // A centre outside the image is valid input.
    EXPECT_TRUE(MaskEraseDisc(200, 200, 100, 100).empty());
}

TEST(ColourTest, AnsweredColoursAreWhitenedFromTheirFirstRowOn) {
    mx::Image picture;
    ASSERT_TRUE(picture.Create(4, 3, 24));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            std::uint8_t* p = picture.Row(y) + 3 * x;
            p[0] = x < 2 ? 10 : 200; // two colours: (10, 20, 30) and (200, 20, 30), stored B, G, R
            p[1] = 20;
            p[2] = 30;
        }
    }
    CMxExColourTest test;
    // Colours are given in the order of the stored bytes, blue first. This one is near the
    // picture's first colour but not equal to it, so the test also needs the match to allow a
    // tolerance.
    test.colours[0] = {12, 22, 25}; // squared distance 4 + 4 + 25 = 33 from the first
    test.colours[1] = {200, 20, 30};
    // The only mark that differs from -1 is entry 0. Colour 1 matches the right-hand pixels
    // exactly and must still be left alone.
    test.marks.fill(-1);
    test.marks[0] = 0;
    // With 2 here the whitening begins at y = 1: the row y = 0 keeps its colours, and y = 1 and y
    // = 2 are changed.
    test.startRow = 2;
    WhitenAnsweredColours(picture, test);
    // ColourAt takes x before y, and mx::RGB takes red first, so the stored bytes 10, 20, 30 read
    // as RGB(30, 20, 10).
    EXPECT_EQ(mx::test::ColourAt(picture, 0, 0), mx::RGB(30, 20, 10)) << "above the first row";
    EXPECT_EQ(mx::test::ColourAt(picture, 0, 1), mx::RGB(255, 255, 255));
    EXPECT_EQ(mx::test::ColourAt(picture, 1, 2), mx::RGB(255, 255, 255));
    EXPECT_EQ(mx::test::ColourAt(picture, 3, 2), mx::RGB(30, 20, 200)) << "not answered";
}

// A video ends at exactly its length, past length plus margin, or at the position -2. With length
// 10 and margin 0.5 the limit is 10.5, so 10.4 plays on and 10.6 ends. A length of 0 gives no end
// by position: 1 is past 0 and still plays on.
TEST(QuestionVideo, TheVideoEndsAtItsLengthOrPastItsMargin) {
    struct Case {
        double position, length, margin;
        bool end;
    };
    const Case cases[] = {{-2, 10, 0, true},     {10, 10, 0, true}, {10.4, 10, 0.5, false},
                          {10.6, 10, 0.5, true}, {5, 10, 0, false}, {1, 0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(IsQuestionVideoEnd(c.position, c.length, c.margin), c.end)
            << c.position << " of " << c.length;
}

// Runs one framework core with its main window at 640 x 480, the client size from which the tests
// reckon their tiles and pictures. Tests change the engine or ask for a picture, then let time
// pass with Advance or Load so that timers and the loader do their work before anything is
// checked.
class Frame : public HeadlessCore {
protected:
    Frame() {
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
        // A constructor cannot hold an ASSERT, which returns a value-less return from its
        // function, so this is an EXPECT.
        EXPECT_NE(Start(facade), nullptr);
        window = hub.frame.get();
        window->Move({0, 0, 640, 480});
        window->Show(mx::SW_SHOW);
        Advance(400); // past the start-up hold and the first housekeeping tick
        // The question window's first load takes the (empty) picture away, through the picture loader.
        Advance(200);
        // Finishes any loading left from the start, so that a test begins with no request under
        // way.
        Load();
    }
    // The framework is stopped before the members go, while the folder with the pictures still
    // exists. The check skips the stop when the hub holds no frame any more.
    ~Frame() override {
        if (hub.frame)
            facade.Stop();
    }

    // Waits (in real time) for the picture loader that the relayout timer started.
    void Load() {
        // The relayout timer has to fire first, or there would be no loader to wait for. The
        // second Advance gives the window time to take over what the loader brought.
        Advance(100);
        WaitForThePictureLoader(hub);
        Advance(200);
    }
    // Writes a picture of one colour into the test's folder and returns its path. The extension in
    // the name sets the format, and a second call with the same name replaces the file.
    std::filesystem::path Picture(const char* name, int width, int height, mx::COLORREF colour) {
        const mx::Image picture = mx::test::Canvas(width, height, colour);
        std::string error;
        EXPECT_TRUE(picture.Save((folder / name).wstring(), error)) << error;
        return folder / name;
    }

    // The hub belongs to the facade, so the facade must be declared before the reference that is
    // bound to it.
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    // Not owned: the hub's frame holds the window, and this pointer must not be used once the
    // window has been closed.
    CMxExFrame* window = nullptr;
    mx::test::TempFolder folder;
};

// A mode alone makes no windows. They appear at the relayout after the engine has a frame size,
// and go at the relayout after their bit is cleared.
TEST_F(Frame, EachSelectedResultGetsAWindowInItsTileOnceTheEngineHasAFrameSize) {
    CMxExEngine& engine = hub.engine;
    engine.PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A | MX_RESULT_MX0_A | MX_RESULT_SRC_B);
    // The test hands the window the notice for each variable itself. The window does its layout
    // later, on a timer, which is why an Advance follows each time.
    window->OnNewVar(MX_MODE_RESULT, 0);
    Advance(200);
    EXPECT_EQ(window->ResultWindow(0), nullptr) << "no frame size yet";

    engine.PutI(MX_VAR_SIZE, 640, 480);
    window->OnNewVar(MX_VAR_SIZE, 0);
    Advance(200);
    // Result windows are looked up by bit number, not by their place in the grid: bit 8 sits in
    // the second cell and bit 1 in the third. The tiles are those that TileRect gives for the same
    // three images.
    for (const auto& [bit, tile] :
         {std::pair{0, mx::RECT{2, 2, 318, 238}}, std::pair{8, mx::RECT{322, 2, 638, 238}},
          std::pair{1, mx::RECT{2, 242, 318, 478}}}) {
        CMxExWndResult* result = window->ResultWindow(bit);
        ASSERT_NE(result, nullptr) << bit;
        const mx::RECT screen = result->WindowRect();
        // Window rectangles are in screen coordinates while the tiles are relative to the frame's
        // client area, so the corner is converted before it is compared. The width needs no
        // conversion.
        const mx::POINT topLeft = window->ScreenToClient({screen.left, screen.top});
        EXPECT_EQ(topLeft.x, tile.left) << bit;
        EXPECT_EQ(topLeft.y, tile.top) << bit;
        EXPECT_EQ(screen.right - screen.left, tile.right - tile.left) << bit;
        EXPECT_TRUE(result->IsVisible()) << bit;
    }

    // Deselected: its window goes at the next relayout.
    engine.PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A);
    window->OnNewVar(MX_MODE_RESULT, 0);
    Advance(200);
    // The window with bit 0 stays, which shows that the relayout removes only what is no longer
    // selected.
    EXPECT_EQ(window->ResultWindow(8), nullptr);
    EXPECT_NE(window->ResultWindow(0), nullptr);
}

TEST_F(Frame, TheThermalTileFollowsTheCaptureWindowAtTheNextFrame) {
    CMxExEngine& engine = hub.engine;
    engine.PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A);
    TestCapWnd capture;
    capture.Change([](TestCapWnd::Answers& answers) { answers.thermal = true; });
    // The hub works with the address of a local object, so it has to be taken back at the end of
    // the test.
    hub.video.SetCapWndForTesting(&capture);
    window->OnNewVar(MX_VAR_NFRAME, 0);
    // Nobody selected this bit: at a frame notice the window itself adds 0x8000 to the mode while
    // the capture window reports a thermal image, and takes it out again when that stops. The
    // other bits stay as they were.
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), MX_RESULT_SRC_A | 0x8000);
    capture.Change([](TestCapWnd::Answers& answers) { answers.thermal = false; });
    window->OnNewVar(MX_VAR_NFRAME, 0);
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), MX_RESULT_SRC_A);
    // The capture window is destroyed at the end of this test, but the fixture stops the framework
    // only afterwards. Without this the hub would still hold its address then.
    hub.video.SetCapWndForTesting(nullptr);
}

TEST_F(Frame, APictureIsShownOverTheResultsScaledToItsProportions) {
    hub.engine.PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A);
    // The engine needs a frame size, or there would be no result window for the picture to hide.
    hub.engine.PutI(MX_VAR_SIZE, 64, 48);
    window->OnNewVar(MX_VAR_SIZE, 0);
    Advance(200);
    ASSERT_NE(window->ResultWindow(0), nullptr);

    const std::filesystem::path red = Picture("red.png", 200, 100, mx::RGB(255, 0, 0));
    window->ShowPicture(red.wstring(), 0);
    // ShowPicture only records the request. The file is read by the loader, so nothing is on the
    // screen before Load returns.
    Load();
    ASSERT_TRUE(window->IsOverlayShown());
    EXPECT_FALSE(window->ResultWindow(0)->IsVisible()) << "hidden under the picture";
    const mx::Image& shown = window->Picture();
    const mx::COLORREF background = hub.defaultBase.GetWndColor(6);
    // 640 x 480 holds 640 x 320 of a 2:1 picture, centred.
    EXPECT_EQ(mx::test::ColourAt(shown, 320, 79), background);
    // The picture is scaled by 3.2 to 640 x 320, which leaves (480 - 320) / 2 = 80 rows above and
    // below. It covers the rows 80 to 399, so 79 and 400 show the background.
    EXPECT_EQ(mx::test::ColourAt(shown, 320, 80), mx::RGB(255, 0, 0));
    EXPECT_EQ(mx::test::ColourAt(shown, 320, 399), mx::RGB(255, 0, 0));
    EXPECT_EQ(mx::test::ColourAt(shown, 320, 400), background);

    // The same path again is not read again.
    Picture("red.png", 200, 100, mx::RGB(0, 0, 255));
    window->ShowPicture(red.wstring(), 0);
    Load();
    // Forces a paint at once. Without it the window could still hold the old pixels, and the check
    // below would pass even if the file had been read again.
    window->RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    EXPECT_EQ(mx::test::ColourAt(window->Picture(), 320, 240), mx::RGB(255, 0, 0));

    // This path leaves no request waiting, whereas the empty path below takes the picture away and
    // brings the results back.
    window->ShowPicture(L"~", 0);
    EXPECT_FALSE(window->overlay.IsPending());
    window->ShowPicture(L"", 0);
    Load();
    EXPECT_FALSE(window->IsOverlayShown());
    EXPECT_TRUE(window->ResultWindow(0)->IsVisible()) << "the results are back";
}

// The end of the display time does not remove the picture. It only asks for a relayout, in which
// another part of the framework may choose what comes next.
TEST_F(Frame, ADisplayTimeAsksForOneRelayoutAndThePictureStays) {
    window->ShowPicture(Picture("p.bmp", 20, 20, mx::RGB(0, 255, 0)).wstring(), 5000);
    Load();
    // Loading asks for relayouts too, so the count starts afresh here.
    window->relayoutCount.store(0);
    // Load runs 200 after the loading, so 200 + 4700 = 4900 is still short of the 5000 asked for,
    // and the 500 below go past it.
    Advance(4700);
    EXPECT_EQ(window->relayoutCount.load(), 0);
    Advance(500);
    EXPECT_TRUE(window->IsOverlayShown()) << "it stays";
    EXPECT_EQ(window->relayoutCount.load(), 0) << "the relayout came and went";
    // The count is 0 both before the request and after it was served, so it cannot show that the
    // time ran out. This call does: the one report was already used up while the time passed.
    EXPECT_FALSE(window->overlay.DisplayTimeOver()) << "only once";
}

// A picture that fails keeps its path, so that the same request does not read it again and again.
// A video that fails clears its path. Each of the four failures must leave one entry in the log.
TEST_F(Frame, PicturesThatCannotBeShownLeaveNoOverlayAndSayWhy) {
    mx::test::EventLogCapture log;
    std::ofstream(folder / "broken.png") << "not a picture";
    window->ShowPicture((folder / "broken.png").wstring(), 0);
    Load();
    EXPECT_FALSE(window->IsOverlayShown());
    EXPECT_EQ(window->overlay.ShownPath(), (folder / "broken.png").wstring()) << "not tried again";
    // A video that is missing, or whose file holds no video, leaves no overlay and no path.
    std::ofstream(folder / "broken.avi") << "not a video either";
    // The first file was never written and the second holds only text, so both ways of failing are
    // covered. The upper-case extension must still be taken for a video.
    for (const char* video : {"clip.MP4", "broken.avi"}) {
        window->ShowPicture((folder / video).wstring(), 0);
        Load();
        EXPECT_FALSE(window->IsOverlayShown()) << video;
        EXPECT_EQ(window->overlay.Video(), nullptr) << video;
        EXPECT_EQ(window->overlay.ShownPath(), L"") << video;
    }
    // A picture the cache holds is taken from there, read again when its file changed: here to garbage.
    const std::filesystem::path cached = Picture("cached.png", 20, 20, mx::RGB(0, 0, 255));
    // Puts the good picture into the cache before the file is spoilt. If the cache were trusted
    // without looking at the file, the old picture would be shown and no fourth report written.
    ASSERT_NE(ImageCacheGet(cached.wstring()), nullptr);
    std::ofstream(cached) << "no longer a picture";
    window->ShowPicture(cached.wstring(), 0);
    Load();
    EXPECT_FALSE(window->IsOverlayShown());
    const std::vector<std::string> reports = log.Take();
    // The reports come in the order of the requests: broken.png, clip.MP4, broken.avi, cached.png.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_THAT(reports[1],
                ::testing::HasSubstr("the video cannot be shown: " + (folder / "clip.MP4").string()));
    EXPECT_THAT(reports[2],
                ::testing::HasSubstr("the video cannot be shown: " + (folder / "broken.avi").string()));
    EXPECT_THAT(reports[3], ::testing::HasSubstr("cannot load"));
}

// The question window's current question, of that text length and answer code, with the test switched on
// (the window drops questions left without it).
void AskQuestion(CMxExLD& ld, double textLength, int answerCode) {
    // The switch is atomic and is set outside the lock. The questions and the answer code are
    // changed together under the lock, so that no reader sees the new question with the old
    // answer.
    ld.textSwitch.store(1);
    std::lock_guard lock(ld.window.lock);
    // Replaces whatever was there by a single question, so that it is the current one.
    ld.window.set.questions.assign(1, LDQuestion{});
    ld.window.set.questions.front().textLength = textLength;
    // With -1 the question is still open, and only an open one can be moved on by the end of its
    // video.
    ld.window.answerCode = answerCode;
}

// A question's video plays over the result windows in a video window of the whole client area; its pictures
// change with the frames, and its end moves the question test on once.
TEST_F(Frame, AVideoPlaysOverTheResultsAndItsEndMovesTheQuestionTestOnOnce) {
    hub.engine.PutI1(MX_MODE_RESULT, MX_RESULT_SRC_A);
    hub.engine.PutI(MX_VAR_SIZE, 64, 48);
    window->OnNewVar(MX_VAR_SIZE, 0);
    Advance(200);
    ASSERT_NE(window->ResultWindow(0), nullptr);
    // The text length of 0.5 serves as the margin after the video's length, and the question is
    // left unanswered so that the end has something to move on.
    AskQuestion(hub.ld, 0.5, -1);
    // The name holds a two-byte UTF-8 letter and an upper-case extension, so the path must survive
    // the way to wide text and into the video player.
    const std::filesystem::path clip = folder / "Frage-\xC3\xA9.AVI";
    ASSERT_TRUE(mx::test::MakeClip(clip, 25, mx::test::ClipKind::MotionJpegAvi));

    window->ShowPicture(mx::FromFsPath(clip), 0);
    Load();
    ASSERT_TRUE(window->IsOverlayShown());
    const CMxWndVideo* video = window->overlay.Video();
    ASSERT_NE(video, nullptr);
    EXPECT_TRUE(video->IsVisible());
    // Unlike a picture, which keeps its proportions within the overlay, the video's window takes
    // the whole 640 x 480 client area, whatever the clip's size.
    EXPECT_EQ(video->ClientRect().right, 640);
    EXPECT_EQ(video->ClientRect().bottom, 480);
    EXPECT_FALSE(window->ResultWindow(0)->IsVisible()) << "hidden under the video";
    EXPECT_EQ(window->overlay.ShownPath(), mx::FromFsPath(clip));

    std::set<std::uint64_t> shown;
    std::vector<int> commands;
    // The video plays in real time, not by the test's clock, so the loop sleeps and pumps messages
    // itself. The limit of 20 seconds ends the test when no command comes.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (commands.empty() && std::chrono::steady_clock::now() < patience) {
        mx::ProcessPendingMessages();
        // A set keeps each different picture once, so its size tells how often the shown picture
        // really changed.
        shown.insert(mx::test::PictureFingerprint(video->Picture()));
        // CommandsHanded gives out each command a single time and empties its list, so what it
        // returns has to be collected over the rounds.
        for (int command : hub.ld.CommandsHanded())
            commands.push_back(command);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(shown.size(), 5u) << "the window's pictures follow the frames";
    // Time passes after the end: the notice came once.
    for (int round = 0; round < 60; ++round) {
        mx::ProcessPendingMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Picks up whatever came in the 60 rounds of at least 5 ms after the end. A repeated notice
    // would add a second 47001 to the list and fail the check below.
    for (int command : hub.ld.CommandsHanded())
        commands.push_back(command);
    EXPECT_THAT(commands, ::testing::ElementsAre(47001));
    EXPECT_TRUE(window->IsOverlayShown()) << "the last picture stays until another request";

    window->ShowPicture(L"", 0);
    Load();
    EXPECT_FALSE(window->IsOverlayShown());
    // Taking the video away also destroys its window, so the pointer read earlier in this test is
    // no longer valid here.
    EXPECT_EQ(window->overlay.Video(), nullptr);
    EXPECT_TRUE(window->ResultWindow(0)->IsVisible()) << "the results are back";
}

TEST_F(Frame, ATooltipNeedsItsModeAndAHint) {
    window->ShowPicture(Picture("p.png", 20, 20, mx::RGB(0, 255, 0)).wstring(), 0);
    Load();
    // An id of -1 means that there is no tool at that point. A shown picture is not enough for a
    // tooltip, since the text has to come from the question test.
    EXPECT_EQ(window->OnToolHitTest({320, 240}).id, -1) << "the question test gives no hint";
    window->overlay.toolTipsMode.store(0);
    EXPECT_EQ(window->OnToolHitTest({321, 240}).id, -1);
}

TEST_F(Frame, TheTooltipModeAndTheOverlayAreFrameworkVariables) {
    // Reads through the facade as a host would, to show that the variable and the overlay's own
    // field agree.
    const auto read = [&](int number) { return VariantToInt(facade.GetVar(number, 0, mx::VT_INT, 1)); };
    // The overlay knows only the modes 0 and 2, and the variable reads back as 0 or 1. Writing 5
    // therefore stores 2 and reads as 1.
    for (const auto& [written, mode] : {std::pair{0, 0}, {1, 2}, {5, 2}, {0, 0}}) {
        facade.PutVar(10051, 0, mx::Variant::Int(mx::VT_INT, written), 1);
        EXPECT_EQ(window->overlay.toolTipsMode.load(), mode) << written;
        EXPECT_EQ(read(10051), mode != 0 ? 1 : 0) << written;
    }
    EXPECT_EQ(read(10090), 0);
    window->ShowPicture(Picture("p.png", 20, 20, mx::RGB(0, 255, 0)).wstring(), 0);
    Load();
    EXPECT_EQ(read(10090), 1) << "a picture is shown";
}

// Feeds positions to the overlay directly, without a video, to check when a question is moved on.
TEST_F(Frame, TheEndOfAQuestionsVideoMovesTheQuestionTestOn) {
    CMxExPictureOverlay& overlay = window->overlay;
    // The position is at the video's end, but without a question there is nothing to move on and
    // no command may be sent.
    overlay.OnVideoPosition(10.0, 10.0);
    EXPECT_TRUE(hub.ld.CommandsHanded().empty()) << "no question left";
    struct Case {
        double position, length;
        int answerCode;
        bool ends;
        const char* what;
    };
    // The margin comes from the question's text length, 0.5, so the limit is 10.5. Reaching
    // exactly 10.0 counts as the end, 10.4 does not, and 10.6 does again. An answered question
    // stays where it is even at the video's end.
    for (const Case& c :
         {Case{10.0, 10.0, 1, false, "answered"}, Case{9.0, 10.0, -1, false, "still playing"},
          Case{10.4, 10.0, -1, false, "within the question's text length"},
          Case{10.0, 10.0, -1, true, "at its length"}, Case{10.6, 10.0, -1, true, "past its text length"},
          Case{-2.0, 0.0, -1, true, "the player's end"}}) {
        // Sets the question up anew for each case, so that no case depends on what the one before
        // did to it.
        AskQuestion(hub.ld, 0.5, c.answerCode);
        overlay.OnVideoPosition(c.position, c.length);
        // Reading the list also empties it, so each case sees only its own command.
        EXPECT_EQ(hub.ld.CommandsHanded(), c.ends ? std::vector<int>{47001} : std::vector<int>{}) << c.what;
    }
}

TEST_F(Frame, ClosingAsksTheEngineToStop) {
    // The message is only queued here. The Advance below lets the window handle it.
    mx::PostMessage(window->Handle(), mx::WM_CLOSE);
    Advance(10);
    // Closing the window does not stop the engine directly: it leaves two requests in the engine's
    // variables, one to skip the filters and one to stop.
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_SKIP), 1);
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_STOP_RQST), 1);
    EXPECT_EQ(hub.mainWindowDestroyed.load(), 1);
    EXPECT_EQ(facade.GetWindow(), nullptr);
    // The window is gone, but the framework itself still has to be stopped, and the test does it
    // here itself.
    facade.Stop();
}

// A pass shows each picture of the folder once, in an order the test does not rely on, and a new
// pass begins when the old one is used up.
TEST_F(Frame, RelaxPicturesOneAfterAnotherOncePerPass) {
    const std::filesystem::path relax = folder / "Relax";
    std::filesystem::create_directory(relax);
    {
        // The folder is handed over with its closing slash. With no pictures in it ShowNext
        // reports false instead of asking for anything.
        CMxExRelax empty(&hub, relax.wstring() + L"/");
        EXPECT_FALSE(empty.ShowNext());
    }
    for (const char* name : {"a.png", "b.JPG", "c.bmp", "d.jpeg", "e.txt"})
        std::ofstream(relax / name) << "x";
    // A folder with a picture's extension must not be counted. Together with d.jpeg and e.txt,
    // which are left out too, this makes three of the six entries, and b.JPG shows that case does
    // not matter.
    std::filesystem::create_directory(relax / "sub.png");
    CMxExRelax three(&hub, relax.wstring() + L"/");
    EXPECT_EQ(three.Pictures().size(), 3u);
    std::vector<std::wstring> pass;
    for (int i = 0; i < 3; ++i) {
        three.Tick();
        Load();
        // The files hold only an "x" and cannot be decoded, but the overlay keeps the path of a
        // picture that failed, so the path still tells which file was asked for.
        pass.push_back(window->overlay.ShownPath());
        // One millisecond past the display time, so that the next Tick is due.
        clock.clock.AdvanceMs(CMxExRelax::kShowMs + 1);
    }
    // Sorted because the order within a pass is left open. A picture shown twice would push
    // another one out and fail the comparison.
    std::sort(pass.begin(), pass.end());
    EXPECT_EQ(pass, (std::vector<std::wstring>{(relax / "a.png").wstring(), (relax / "b.JPG").wstring(),
                                               (relax / "c.bmp").wstring()}))
        << "each once";
    // Clearing asks for the empty picture, which also needs a Load to take effect.
    three.Clear();
    Load();
    EXPECT_EQ(window->overlay.ShownPath(), L"");

    std::filesystem::remove_all(relax);
    std::filesystem::create_directory(relax);
    std::ofstream(relax / "photo.PNG") << "x";
    CMxExRelax one(&hub, relax.wstring() + L"/");
    // With a single picture the pass is empty after each showing, so it has to be refilled for the
    // same picture to come again.
    EXPECT_TRUE(one.ShowNext()) << "the pass refills at once";
    Load();
    const std::wstring first = window->overlay.ShownPath();
    EXPECT_EQ(first, (relax / "photo.PNG").wstring());
    one.Tick();
    // The ShowNext above started the display time, so a Tick right after it must not make a
    // request.
    EXPECT_FALSE(window->overlay.IsPending()) << "not before 5 s";
    clock.clock.AdvanceMs(CMxExRelax::kShowMs + 1);
    one.Tick();
    // The same path is asked for again here, which is accepted as a new request.
    EXPECT_TRUE(window->overlay.IsPending()) << "shown again";
}

} // namespace
