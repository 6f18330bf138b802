// The face module over a stub face library and the test custom face library: detector preparation and gating,
// the library's boxes in stored rows, face slots and body rectangles, the macro values, the published
// records, the custom face road and its folder rule, timed rectangles and the drawing.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/tests/support/StubFaceLibrary.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using facetest::Box;
using facetest::StubFaceLibrary;

// Runs the face module on an engine from TestHost, over a stub face library whose boxes each test
// chooses, and on a clock moved by hand. Submit searches a frame and its boxes go to the tracker;
// UpdateSlots turns the tracks into slots with face, body and macro values; CollectFaceStates
// publishes the slots and DrawFaces draws them. UpdateSlots therefore has to run after a change of
// tracks or settings before a slot is read. The custom face tests replace the stub's search by a
// library that an XML file names.
constexpr int kW = 640;
constexpr int kH = 480;

bool Same(const mx::RECT& a, const mx::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Text(const mx::RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

class FaceModule : public ::testing::Test {
protected:
    void SetUp() override {
        engine = host.CreateEngine();
        ASSERT_NE(engine, nullptr);
        store = engine->GetConfig();
        // The defaults come first, since the size and the settings of the single tests are written
        // over them.
        store->SetDefaults();
        store->PutI(MX_VAR_SIZE, kW, kH, 0, false);
        face = std::make_shared<CMXEngineFace>(engine);
    }
    // The module goes while the engine, the stub library and the clock still exist.
    void TearDown() override { face.reset(); }

    // One synchronous pass on this thread over a blank frame.
    bool Detect(int width = kW, int height = kH) {
        // The pixels do not matter to the stub, which reports the boxes in library.faces. The
        // buffer is a member, so it outlives the call.
        frame.assign(static_cast<std::size_t>(width) * height, 0);
        return face->Submit(frame.data(), width, height, true);
    }

    std::vector<mx::RECT> Tracks() {
        std::vector<mx::RECT> rects;
        // A track without a face comes back as an all-zero rectangle, so the tests can index the
        // list even when nothing was found.
        face->Tracker().GetRects(rects, nullptr);
        return rects;
    }

    // First of the members, so the manual clock is in place before the engine and the module are
    // made and goes last. The stub and its scope come before the host for the same reason.
    mx::test::ManualClockScope time;
    StubFaceLibrary library;
    facetest::FaceLibraryScope scope{&library};
    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
    std::shared_ptr<CMXEngineFace> face;
    std::vector<unsigned char> frame;
};

TEST_F(FaceModule, TheLibrarysBoxBecomesStoredRowsWithABodyBelowIt) {
    library.faces = {{100, 50, 90, 90, 0}, {10, 100, 30, 38, 0}};
    ASSERT_TRUE(Detect());
    const std::vector<mx::RECT> tracks = Tracks();
    // Stored rows count from the bottom: the box ends at row 50 + 90 = 140 from the top, and 479 -
    // 140 = 339. The height grows by a third, 90 to 120, which gives 459. The columns stay as they
    // are.
    EXPECT_TRUE(Same(tracks[0], {100, 339, 190, 459})) << Text(tracks[0]);
    // 479 - 138 = 341, and the height 38 grows to 50, which gives 391.
    EXPECT_TRUE(Same(tracks[1], {10, 341, 40, 391})) << Text(tracks[1]);
    face->UpdateSlots();
    const FaceSlot large = face->Slot(0);
    EXPECT_TRUE(large.present);
    EXPECT_TRUE(Same(large.face, {100, 339, 190, 459}));
    // The body reaches 112 columns to each side of the face's middle, 145, and from row 0 up to
    // the lower edge of the face.
    EXPECT_TRUE(Same(large.body, {33, 0, 257, 339})) << Text(large.body);
    // 30 wide and 50 high: narrower than three quarters of its height, so no body.
    const FaceSlot narrow = face->Slot(1);
    EXPECT_TRUE(Same(narrow.face, {10, 341, 40, 391}));
    EXPECT_TRUE(Same(narrow.body, {}));
    EXPECT_FALSE(face->Slot(10).present);
    // The index -1 names no slot of its own; with these two faces it gives the one in slot 0.
    EXPECT_TRUE(Same(face->GetFaceRect(-1), {100, 339, 190, 459}));
    EXPECT_FALSE(face->IsEmpty(-1));
    EXPECT_TRUE(face->IsEmpty(2));
    // MX_MACRO_FACE 2: faces without bodies.
    store->PutI1(MX_MACRO_FACE, 2, 0, false);
    // The setting alone does not change a slot; the body goes when the slots are worked out again.
    face->UpdateSlots();
    EXPECT_TRUE(Same(face->Slot(0).body, {}));
    // Reset empties the slots and the tracker together, without another UpdateSlots.
    face->Reset();
    EXPECT_TRUE(face->IsEmpty(-1));
    EXPECT_TRUE(Same(Tracks()[0], {}));
}

TEST_F(FaceModule, FacesBeyondTheFrameAreClippedAndEmptyBoxesDropped) {
    library.faces = {{-50, -50, 2000, 2000, 0}, {300, 200, 0, 0, 0}};
    ASSERT_TRUE(Detect());
    face->UpdateSlots();
    const FaceSlot s = face->Slot(0);
    // The box would reach from -50 to 1950; what remains ends at the last column and the last row,
    // 639 and 479.
    EXPECT_TRUE(Same(s.face, {0, 0, kW - 1, kH - 1})) << Text(s.face);
    // The box without width and height takes no slot, not even an empty one between others.
    EXPECT_TRUE(face->IsEmpty(1));
}

TEST_F(FaceModule, FramesOutsideTheSizeLimitsAreNotSearched) {
    library.faces = {{100, 50, 90, 90, 0}};
    struct Case {
        int width, height;
        bool searched;
    };
    // Both sides must be above 64: 65 x 65 is searched, while 64 on either side is not. 65536 is
    // too wide.
    for (const Case c :
         {Case{64, 480, false}, Case{640, 64, false}, Case{65, 65, true}, Case{65536, 65, false}}) {
        const int before = library.log.processed.load();
        // No buffer is made for the very wide frame. Submit gets the one left from the case
        // before, which is much smaller than the size it is told, so the refusal has to come
        // before the pixels are read.
        if (c.width <= 4096)
            Detect(c.width, c.height);
        else
            EXPECT_FALSE(face->Submit(frame.data(), c.width, c.height, true));
        // The counter runs on over all cases, so only its growth tells whether this frame was
        // searched.
        EXPECT_EQ(library.log.processed.load() > before, c.searched) << c.width << "x" << c.height;
    }
    EXPECT_FALSE(face->Submit(nullptr, kW, kH, true));
}

TEST_F(FaceModule, StoppedOrHeldTheModuleRefuses) {
    library.faces = {{100, 50, 90, 90, 0}};
    face->Hold();
    EXPECT_FALSE(Detect());
    face->Release();
    EXPECT_TRUE(Detect());
    // This stop lies in the config store and is taken back there; the one by RequestStop comes
    // last, as nothing in this test lifts it.
    store->PutI1(MX_VAR_STOP_RQST, 1, 0, false);
    EXPECT_FALSE(Detect());
    store->PutI1(MX_VAR_STOP_RQST, 0, 0, false);
    face->RequestStop();
    EXPECT_FALSE(Detect());
    // A refused frame must not leave the module marked as busy.
    EXPECT_FALSE(face->IsBusy());
}

TEST_F(FaceModule, MinimumFaceSizeOfTheLibraryDetector) {
    struct Case {
        int setting;
        int expected;
    };
    // The expected sizes fit a negative setting read as a percentage of the frame height and a cap
    // of 50: -10 gives 48 of 480 rows, -20 would give 96 and is cut to 50, as is 200. A setting of
    // 30 is taken as it is.
    for (const Case c : {Case{-10, 48}, Case{200, 50}, Case{30, 30}, Case{-20, 50}}) {
        store->PutI1(MX_FACE_QUALITY_SIZE_MIN, c.setting, 0, false);
        // Emptied for each case, so the first entry belongs to the setting just written.
        library.log.minSizes.clear();
        Detect();
        ASSERT_FALSE(library.log.minSizes.empty()) << c.setting;
        EXPECT_EQ(library.log.minSizes.front(), c.expected) << c.setting;
    }
    // An unchanged configuration is not applied again.
    library.log.minSizes.clear();
    Detect();
    EXPECT_TRUE(library.log.minSizes.empty());
}

TEST_F(FaceModule, RelativeCascadePathsCountFromTheRootFolder) {
    store->PutStr(MX_VAR_ROOT_PATH, L"/opt/murvex/", false, 0, 0);
    store->PutStr(MX_FACE_PATH, L".\\ocv\\ms_face.xml", false, 0, 0);
    store->PutStr(MX_FACE_PATH2, L"/data/profile.xml", false, 0, 0);
    store->PutI1(MX_VAR_N0, -1, 0, false); // both detectors every pass
    Detect();
    std::lock_guard hold(library.log.lock);
    ASSERT_EQ(library.log.paths.size(), 2u);
    // The leading dot and backslash are dropped, the other backslash becomes a slash, and the root
    // folder goes in front. The absolute second path stays as it was.
    EXPECT_EQ(library.log.paths[0], L"/opt/murvex/ocv/ms_face.xml");
    EXPECT_EQ(library.log.paths[1], L"/data/profile.xml");
}

TEST_F(FaceModule, ARefusedCascadeIsLoggedOnceAndFindsNothing) {
    std::vector<std::string> log;
    mx::SetEventSinkForTesting(
        [&](std::string_view, mx::EventType, std::string_view text) { log.emplace_back(text); });
    library.faces = {{100, 50, 90, 90, 0}};
    store->PutStr(MX_FACE_PATH, L"/data/cascade.txt", false, 0, 0); // the stub refuses all but .xml
    // An empty second path leaves the refused cascade as the only one, so the single log line must
    // be about it.
    store->PutStr(MX_FACE_PATH2, L"", false, 0, 0);
    EXPECT_FALSE(Detect());
    // The second pass meets the same path again and finds nothing either, but must not add a line.
    EXPECT_FALSE(Detect());
    // The sink writes to a local vector, so it is taken out before the vector is read and before
    // it ends.
    mx::SetEventSinkForTesting({});
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("/data/cascade.txt"), std::string::npos);
}

TEST_F(FaceModule, TheSecondDetectorRestsWhileTheFirstKeepsFindingFaces) {
    library.faces = {{100, 50, 90, 90, 0}};
    store->PutI1(MX_VAR_N0, 100, 0, false);
    store->PutI1(MX_VAR_NFRAME, 500, 0, false);
    // First pass: the first detector found nothing yet within 100 frames, so both run.
    Detect();
    EXPECT_EQ(library.log.made.load(), 2);
    EXPECT_EQ(library.log.processed.load(), 2);
    // Detected directly, the first detector's success is not recorded, so the second keeps running; the
    // faces are counted once per detector that ran.
    const std::vector<mx::RECT> tracks = Tracks();
    EXPECT_NE(tracks[0].left, tracks[0].right);
    // A second path equal to the first: one detector only.
    store->PutStr(MX_FACE_PATH2, store->GetStr(MX_FACE_PATH), false, 0, 0);
    const int before = library.log.processed.load();
    Detect();
    EXPECT_EQ(library.log.processed.load(), before + 1);
}

TEST_F(FaceModule, DetectionOnTheModulesThreadsFindsTheFace) {
    library.faces = {{100, 50, 90, 90, 0}};
    time.clock.AdvanceMs(0);
    mx::SetClock(nullptr); // the detection thread waits on events and real time here
    frame.assign(static_cast<std::size_t>(kW) * kH, 0);
    // With false the call hands the frame over and returns at once; the result turns up in the
    // tracker later, which is why the loop below polls for it.
    ASSERT_TRUE(face->Submit(frame.data(), kW, kH, false));
    bool found = false;
    // Stops at the first match and gives up after 2000 looks with a millisecond's sleep between
    // them, so a lost face fails the test instead of hanging it.
    for (int i = 0; i < 2000 && !found; ++i) {
        std::vector<mx::RECT> rects;
        face->Tracker().GetRects(rects, nullptr);
        found = Same(rects[0], {100, 339, 190, 459});
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(found);
    // The order matters: the thread is asked to end, its end is awaited, the module is destroyed,
    // and only then does the manual clock come back, so no pass sees the clock change under it.
    face->RequestShutdown();
    EXPECT_TRUE(face->WaitDetectionEnd(mx::INFINITE));
    face.reset();
    mx::SetClock(&time.clock);
}

TEST_F(FaceModule, TimedRectanglesStandInForTheLibraryUntilTheyExpire) {
    library.faces = {{100, 50, 90, 90, 0}};
    // Centre, side, lifetime in milliseconds and key. Half the side goes to each direction: 320 -
    // 50 = 270 to 370, and 240 - 50 = 190 to 290. The rows are not turned over as those of the
    // library's boxes are.
    face->SetTimedRect(320, 240, 100, 1000, 5);
    Detect();
    EXPECT_EQ(library.log.processed.load(), 0);
    // One key for each track, so the array must hold kTracks of them.
    int keys[CMXFaceTracker::kTracks] = {};
    std::vector<mx::RECT> rects;
    face->Tracker().GetRects(rects, keys);
    EXPECT_TRUE(Same(rects[0], {270, 190, 370, 290}));
    EXPECT_EQ(keys[0], 5);
    // Expired, it stays until the next SetTimedRect takes it away.
    time.clock.AdvanceMs(1001);
    Detect();
    // Still no search by the library: an expired rectangle keeps its place until the next
    // SetTimedRect.
    EXPECT_EQ(library.log.processed.load(), 0);
    face->SetTimedRect(10, 10, 4, 0, 6);
    // A lifetime of 0 is over once the clock has moved on by a millisecond.
    time.clock.AdvanceMs(1);
    face->SetTimedRect(10, 10, 4, 0, 7); // takes 6 away too: both expired
    face->SetTimedRect(10, 10, 4, 0, 8);
    time.clock.AdvanceMs(1);
    face->SetTimedRect(10, 10, 4, 5000, 9);
    Detect();
    EXPECT_EQ(library.log.processed.load(), 0);
}

// The host's centres and sides at the ends of the int range: the square's corners are kept in range, in
// order, and the tracker takes it.
TEST_F(FaceModule, TimedRectanglesAtTheEndsOfTheIntRange) {
    const int most = std::numeric_limits<int>::max();
    const int least = std::numeric_limits<int>::min();
    const struct {
        int x, y, side;
    } cases[] = {{most, most, most}, {least, least, most}, {least, most, least}, {0, 0, least}, {most, 0, 2}};
    // A new key for each case, so no rectangle can be taken for the one before it.
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.side));
        face->Tracker().Clear();
        face->SetTimedRect(c.x, c.y, c.side, 1000, ++id);
        Detect();
        std::vector<mx::RECT> rects;
        face->Tracker().GetRects(rects, nullptr);
        ASSERT_FALSE(rects.empty());
        // Halved as an int, then widened, so that the sums and differences below cannot overflow.
        const long long half = c.side / 2;
        // For a centre and a side of 2147483647 the half is 1073741823; the right edge would pass
        // the end of the range and is held at 2147483647.
        const auto kept = [](long long v) { return std::clamp<long long>(v, INT32_MIN, INT32_MAX); };
        EXPECT_TRUE(Same(rects[0],
                         {static_cast<mx::LONG>(kept(c.x - half)), static_cast<mx::LONG>(kept(c.y - half)),
                          static_cast<mx::LONG>(kept(c.x + half)), static_cast<mx::LONG>(kept(c.y + half))}))
            << Text(rects[0]);
        face->SetTimedRect(0, 0, 0, 0, id); // expires, and goes with the next one
    }
}

TEST_F(FaceModule, DetectInRectLooksForAFaceTouchingTheArea) {
    library.faces = {{100, 50, 90, 90, 0}};
    std::vector<unsigned char> colour(static_cast<std::size_t>(kW) * kH * 3, 0);
    colour[0] = 200; // B
    colour[1] = 50;  // G
    colour[2] = 90;  // R
    // The area starts at column 190 and row 459, the very corner where the face 100, 339, 190, 459
    // ends, so a shared corner is enough.
    EXPECT_TRUE(face->DetectInRect(colour.data(), kW, kH, 24, {190, 459, 300, 470}));
    {
        // The lock is held for this block alone, so the next DetectInRect runs without it.
        std::lock_guard hold(library.log.lock);
        ASSERT_FALSE(library.log.lastPicture.empty());
        EXPECT_EQ(library.log.lastPicture[0], 100);
    }
    // One column further right the area no longer touches the face.
    EXPECT_FALSE(face->DetectInRect(colour.data(), kW, kH, 24, {191, 0, 300, 100}));
    // The area is the whole frame here, so the refusal is due to the 16 bits per pixel.
    EXPECT_FALSE(face->DetectInRect(colour.data(), kW, kH, 16, {0, 0, kW, kH}));
    EXPECT_FALSE(face->DetectInRect(nullptr, kW, kH, 8, {0, 0, kW, kH}));
}

// ---- macro values ----

class FaceMacro : public FaceModule {
protected:
    void SetUp() override {
        // The base class makes the engine, the store and the module that the lines below rely on.
        FaceModule::SetUp();
        store->PutI1(MX_MACRO_ENABLE, 1, 0, false);
        store->PutI1(MX_MACRO_LEVEL_L, 150, 0, false);
        store->PutF1(MX_MACRO_LEVEL_S, 5.0f, 0, false);
        store->PutI1(MX_MACRO_FACE, 2, 0, false); // faces only: the area is the face's
        Detect();                                 // no face: the frame size is known now
        // One frame through the road's hand-over: the frame copy that the records point at, and the murvex
        // image. The pass it starts on the detection thread finds nothing.
        ASSERT_TRUE(face->Submit(frame.data(), kW, kH, false));
        // The limit runs on real time, since the fixture's own clock stands still unless a test
        // moves it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((library.log.processed.load() < 2 || face->IsBusy()) &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
        // The tests write tracks and the image from their own thread, so the pass on the detection
        // thread has to be over before they start.
        ASSERT_FALSE(face->IsBusy());
    }

    // The tracker sees face r; count pixels of it hold the murvex value v, every other pixel 0.
    void Prepare(const mx::RECT& r, int count, std::int16_t v, int key = 0) {
        face->Tracker().Add(0, r, key);
        std::int16_t* image = face->BeginMurvexWrite(kW, kH);
        ASSERT_NE(image, nullptr);
        // Cleared as a whole, so the pixels of an earlier Prepare cannot count towards this one.
        std::fill_n(image, kW * kH, std::int16_t{0});
        // n runs on from row to row: 1,200 pixels in a face 200 wide fill its first six rows.
        for (int y = r.top, n = 0; y < r.bottom && n < count; ++y)
            for (int x = r.left; x < r.right && n < count; ++x, ++n)
                image[y * kW + x] = v;
        // Closes the write that BeginMurvexWrite opened, before UpdateSlots reads the image.
        face->EndMurvexWrite();
    }
};

TEST_F(FaceMacro, TheWorkedExample) {
    // A = 200 x 100 = 20,000 pixels, 1,200 of them at 200: threshold 1,000, mean 200.
    Prepare({100, 100, 300, 200}, 1200, 200);
    face->UpdateSlots();
    const FaceSlot s = face->Slot(0);
    EXPECT_TRUE(s.selected);
    // The mean's height above the level of 150, as a share of what lies between it and 255: (200 -
    // 150) / (255 - 150).
    EXPECT_DOUBLE_EQ(s.levelPart, 50.0 / 105.0);
    // The pixels beyond the threshold, as a share of those that count: (1,200 - 1,000) / 1,200.
    // The threshold is 5 percent of the area.
    EXPECT_DOUBLE_EQ(s.sharePart, 200.0 / 1200.0);
    EXPECT_DOUBLE_EQ(s.areaPercent, 6.0);
    // The mean of the two parts, about 0.476 and 0.167, which gives 0.321.
    EXPECT_DOUBLE_EQ(s.macro, (50.0 / 105.0 + 200.0 / 1200.0) * 0.5);
    EXPECT_EQ(s.histogram[200], 1200);
    // The histogram takes in every pixel of the face, also the 18,800 that are 0.
    EXPECT_EQ(s.histogram[0], 20000 - 1200);
    EXPECT_FLOAT_EQ(face->GetFaceInfo(), static_cast<float>(s.macro));
    EXPECT_FLOAT_EQ(store->F1(MX_VAR_STAT_RES_P13), static_cast<float>(50.0 / 105.0));
    EXPECT_FLOAT_EQ(store->F1(MX_VAR_STAT_RES_P15), 6.0f);
}

TEST_F(FaceMacro, OverlapWithAnotherFaceLowersTheMacro) {
    Prepare({100, 100, 300, 200}, 1200, 200, 1);
    face->Tracker().Add(0, {250, 150, 350, 250}, 2); // 50 x 50 in common
    face->UpdateSlots();
    const FaceSlot s = face->Slot(0);
    // The macro is multiplied by area / (area + shared area). The faces share columns 250 to 300
    // and rows 150 to 200, so 20,000 / 22,500 lowers 0.321 to about 0.286.
    EXPECT_DOUBLE_EQ(s.macro, (50.0 / 105.0 + 200.0 / 1200.0) * 0.5 * 20000.0 / 22500.0);
}

TEST_F(FaceMacro, EdgeSettings) {
    Prepare({100, 100, 300, 200}, 1200, 200);
    // Level 255: nothing counts.
    store->PutI1(MX_MACRO_LEVEL_L, 255, 0, false);
    face->UpdateSlots();
    EXPECT_EQ(face->Slot(0).macro, 0.0);
    // Macro switched off: -1, and P13..P15 0.
    store->PutI1(MX_MACRO_LEVEL_L, 150, 0, false);
    store->PutI1(MX_MACRO_ENABLE, 0, 0, false);
    face->UpdateSlots();
    // -1 keeps a macro that is switched off apart from one that found nothing, which is 0.
    EXPECT_EQ(face->Slot(0).macro, -1.0);
    EXPECT_EQ(face->GetFaceInfo(), -1.0f);
    EXPECT_EQ(store->F1(MX_VAR_STAT_RES_P13), 0.0f);
    EXPECT_EQ(store->F1(MX_VAR_STAT_RES_P15), 0.0f);
    // A face under 1/1024 of the frame counts for nothing.
    store->PutI1(MX_MACRO_ENABLE, 1, 0, false);
    // Without the large face the small one is the only candidate.
    face->Tracker().Clear();
    // 15 x 15 = 225 pixels, and 640 x 480 / 1024 = 300 would be needed. 200 of them are at the
    // high value, so the 0 comes from the size alone.
    Prepare({10, 10, 25, 25}, 200, 200);
    face->UpdateSlots();
    EXPECT_EQ(face->Slot(0).macro, 0.0);
}

TEST_F(FaceMacro, WithSeveralGroupsAPresentFaceIsSelected) {
    face->SetGroupCount(10);
    face->Tracker().Clear();
    // Detections keep off track 0 now.
    face->Tracker().Add(1, {100, 100, 300, 200}, 0);
    Prepare({100, 100, 300, 200}, 1200, 200);
    face->Tracker().Add(1, {100, 100, 300, 200}, 0);
    face->UpdateSlots();
    EXPECT_FALSE(face->Slot(0).present);
    EXPECT_TRUE(face->Slot(1).present);
    EXPECT_TRUE(face->Slot(1).selected);
    // Slot 10 holds no face, so it cannot be the selected one.
    EXPECT_FALSE(face->Slot(10).selected);
    EXPECT_GT(face->GetFaceInfo(), 0.0f);
    // Slot 0 is empty here, so a value above 0 must come from the face in slot 1.
    EXPECT_GT(store->F1(MX_VAR_STAT_RES_P13), 0.0f);
}

// ---- published records ----

struct FaceEvent {
    int id;
    bool published; // the engine answered for the record
    bool null;
    int slot;
    int faces;
};

struct Listener {
    CMXEngineConfig* store = nullptr;
    std::vector<FaceEvent> events;
    // Static, because the engine calls a plain function; the listener itself comes back through
    // the context pointer.
    static void OnNewVar(void* context, int id, int) {
        auto* self = static_cast<Listener*>(context);
        if (id != MX_FACE_INFO && id != MX_FACE_INFO_DETECT)
            return;
        // The store holds the address of the record as an integer, so it is turned back into a
        // pointer for the comparison only.
        const auto* written = reinterpret_cast<const tagMX_FACE_INFO_DATA*>(*self->store->GetPtr(id, 0));
        const tagMX_FACE_INFO_DATA* record = CMXEngineFace::PublishedRecord(id);
        // The -2 stays when the engine does not answer for the address. It cannot be mistaken for
        // a record, where -1 marks the summary and 0 and up a face.
        FaceEvent e{id, record != nullptr && record == written, written == nullptr, -2, -2};
        // The fields are read only through a record that the engine confirmed, so a foreign
        // address is compared but never followed.
        if (e.published) {
            e.slot = record->slot;
            e.faces = record->faces;
        }
        self->events.push_back(e);
    }
};

TEST_F(FaceMacro, OneSummaryEventThenOnePerFaceThenNull) {
    Listener listener{store, {}};
    engine->SetCallbackOnNewVar(&Listener::OnNewVar, &listener);
    Prepare({100, 100, 300, 200}, 1200, 200);
    // A second face apart from the first, so the summary has to count two and two face records
    // follow it.
    face->Tracker().Add(0, {400, 300, 500, 400}, 0);
    face->UpdateSlots();
    face->CollectFaceStates(true);
    ASSERT_EQ(listener.events.size(), 4u);
    EXPECT_EQ(listener.events[0].id, MX_FACE_INFO);
    EXPECT_TRUE(listener.events[0].published);
    EXPECT_EQ(listener.events[0].slot, -1);
    EXPECT_EQ(listener.events[0].faces, 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(listener.events[i].id, MX_FACE_INFO_DETECT);
        EXPECT_TRUE(listener.events[i].published);
        // The face records come in the order of their slots, 0 and then 1.
        EXPECT_EQ(listener.events[i].slot, i - 1);
    }
    EXPECT_EQ(listener.events[3].id, MX_FACE_INFO_DETECT);
    EXPECT_TRUE(listener.events[3].null);
    // Published once per marked pass.
    face->CollectFaceStates(true);
    EXPECT_EQ(listener.events.size(), 4u);
    // An address written by someone else is not a record the engine answers for.
    int forged = 0;
    // Written with notification, so the listener hears of it as a fifth event, but the address is
    // that of a local int.
    store->PutPtr(MX_FACE_INFO, reinterpret_cast<std::int64_t>(&forged), 0, true);
    ASSERT_EQ(listener.events.size(), 5u);
    EXPECT_FALSE(listener.events[4].published);
    EXPECT_FALSE(listener.events[4].null);
    EXPECT_EQ(CMXEngineFace::PublishedRecord(MX_FACE_INFO), nullptr);
    // Taken out with the same function and context it was added with, since the listener ends with
    // this test.
    engine->RemoveCallbackOnNewVar(&Listener::OnNewVar, &listener);
}

// ---- drawing ----

TEST_F(FaceMacro, DrawsTheSelectedFace) {
    Prepare({100, 100, 300, 200}, 1200, 200);
    face->UpdateSlots();
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(kW) * kH, 0);
    store->PutI1(MX_FACE_DRAW, 0, 0, false);
    face->DrawFaces(picture.data(), kW, kH);
    // With drawing switched off not a single pixel may change.
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 0u), kW * kH);
    store->PutI1(MX_FACE_DRAW, 1, 0, false);
    // The limit from which the state counts as critical; the 0.9 written further down lies above
    // it.
    store->PutF1(MX_VAR_STATE_CRITICAL, 0.6f, 0, false);
    store->PutF1(MX_VAR_STATE_CUSTOMER_LEV, 0.0f, 0, false);
    face->DrawFaces(picture.data(), kW, kH);
    // Macro about 0.32: the normal colour, two pixels wide on every side.
    const auto at = [&](int x, int y) { return picture[static_cast<std::size_t>(y) * kW + x]; };
    EXPECT_EQ(at(150, 100), 0x40E040u);
    EXPECT_EQ(at(150, 101), 0x40E040u);
    // The line takes rows 100 and 101 and ends there.
    EXPECT_EQ(at(150, 102), 0u);
    EXPECT_EQ(at(100, 150), 0x40E040u);
    // The right edge is drawn on column 300 itself, although Prepare fills the columns only up to
    // 299.
    EXPECT_EQ(at(300, 150), 0x40E040u);
    EXPECT_EQ(at(150, 150), 0u);
    // A critical state draws it thick in red.
    store->PutF1(MX_VAR_STATE_VAR, 0.9f, 0, false);
    // Cleared, so that what is found now comes from the second drawing.
    std::fill(picture.begin(), picture.end(), 0u);
    face->DrawFaces(picture.data(), kW, kH);
    // The thick line reaches beyond the face on the outside, row 99, and further in than the thin
    // one, row 102.
    EXPECT_EQ(at(150, 99), 0xFF0000u);
    EXPECT_EQ(at(150, 102), 0xFF0000u);
    // Pictures too small to hold an outline get none.
    std::uint32_t one = 0;
    // The buffer is one pixel long, so an outline would be written past its end.
    face->DrawFaces(&one, 1, 1);
    EXPECT_EQ(one, 0u);
}

// ---- custom face road ----

class CustomFace : public FaceModule {
protected:
    void SetUp() override {
        FaceModule::SetUp();
        // An array and not a literal, because mkdtemp writes the folder's name over the X's in
        // place.
        char folderTemplate[] = "/tmp/customface-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        mx::SetEventSinkForTesting([this](std::string_view, mx::EventType, std::string_view text) {
            // Messages can come from another thread than the one that reads the log, so both sides
            // take the lock.
            std::lock_guard hold(logLock);
            log.emplace_back(text);
        });
        // These limits let through one of the three widths that the test library reports.
        store->PutI1(MX_FACE_QUALITY_SIZE_MIN, 50, 0, false);
        store->PutI1(MX_FACE_QUALITY_SIZE_MAX, 250, 0, false);
    }
    void TearDown() override {
        // The module goes first, while its messages still have somewhere to go. Then the sink,
        // which points to this fixture, is taken out, and the folder is removed last.
        face.reset();
        mx::SetEventSinkForTesting({});
        std::filesystem::remove_all(folder);
    }

    // A custom face file naming dll; set as the first detector's path.
    std::wstring UseCustomFile(const std::string& dll, const std::string& name = "custom.xml") {
        // A test that needs several files passes different names, so each module meets a path of
        // its own.
        const std::filesystem::path file = folder / name;
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n<!-- test -->\n<custom_face dll=\"" << dll
                            << "\"/>\n";
        const std::wstring path = mx::FromFsPath(file);
        store->PutStr(MX_FACE_PATH, path.c_str(), false, 0, 0);
        return path;
    }

    // A frame whose first byte tells the test library what to do; the second row starts with 77.
    bool DetectMode(unsigned char mode) {
        frame.assign(static_cast<std::size_t>(kW) * kH, 0);
        frame[0] = mode;
        // The first pixel of the second row; its value comes back as the key of the face.
        frame[kW] = 77;
        return face->Submit(frame.data(), kW, kH, true);
    }

    bool Logged(const std::string& part) {
        std::lock_guard hold(logLock);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    static std::filesystem::path EngineFolderLibrary() {
        // The address of an engine function leads to the binary that contains it, and so to the
        // folder in which custom libraries are looked for.
        return mx::ToFsPath(mx::GetModuleFolder(reinterpret_cast<const void*>(&IsCustomFaceFile))) /
               "libMxTestCustomFace.so";
    }

    std::filesystem::path folder;
    std::mutex logLock;
    std::vector<std::string> log;
};

TEST_F(CustomFace, RecognisesCustomFaceFiles) {
    const std::wstring custom = UseCustomFile("MxTestCustomFace.dll");
    EXPECT_TRUE(IsCustomFaceFile(custom));
    std::ofstream(folder / "cascade.xml") << "<opencv_storage><cascade/></opencv_storage>\n";
    // A real cascade is XML as well, so it is the custom_face element that decides. A file that
    // does not exist is simply not a custom one.
    EXPECT_FALSE(IsCustomFaceFile(mx::FromFsPath(folder / "cascade.xml")));
    EXPECT_FALSE(IsCustomFaceFile(mx::FromFsPath(folder / "missing.xml")));
}

TEST_F(CustomFace, ALibraryBesideTheEngineIsUsed) {
    // Without the library in its place the checks below would fail for a reason that has nothing
    // to do with the module.
    ASSERT_TRUE(std::filesystem::exists(EngineFolderLibrary())) << EngineFolderLibrary();
    library.faces = {{100, 50, 90, 90, 0}}; // a cascade that would find another face
    UseCustomFile("MxTestCustomFace.dll");
    ASSERT_TRUE(DetectMode(0));
    EXPECT_EQ(library.log.processed.load(), 0) << "a custom function wins over the library detectors";
    int keys[CMXFaceTracker::kTracks] = {};
    std::vector<mx::RECT> rects;
    face->Tracker().GetRects(rects, keys);
    // Widths 100, 30 and 300 against the limits 50..250: the first alone, unchanged; its key is the byte that
    // starts the frame's second row, so rows reach the library in the frame's own order.
    EXPECT_TRUE(Same(rects[0], {100, 200, 200, 320})) << Text(rects[0]);
    EXPECT_EQ(keys[0], 77);
    EXPECT_TRUE(Same(rects[1], {}));
    // Claiming more faces than it had room for counts only the room.
    face->Tracker().Clear();
    ASSERT_TRUE(DetectMode(1));
    face->Tracker().GetRects(rects, keys);
    int tracked = 0;
    for (const mx::RECT& r : rects)
        tracked += r.left != r.right;
    EXPECT_EQ(tracked, CMXFaceTracker::kTracks);
    EXPECT_FALSE(DetectMode(2));
}

TEST_F(CustomFace, TheCustomFileOfTheSecondPathWinsToo) {
    library.faces = {{100, 50, 90, 90, 0}};
    UseCustomFile("MxTestCustomFace.dll");
    // The custom path is copied to the second place before the first is overwritten; the other way
    // round it would be lost.
    store->PutStr(MX_FACE_PATH2, store->GetStr(MX_FACE_PATH), false, 0, 0);
    store->PutStr(MX_FACE_PATH, L"/data/ms_face.xml", false, 0, 0);
    ASSERT_TRUE(DetectMode(0));
    // This box is the test library's own. The stub's face would have given 100, 339, 190, 459.
    EXPECT_TRUE(Same(Tracks()[0], {100, 200, 200, 320}));
}

TEST_F(CustomFace, LibrariesFromAnywhereElseAreRefused) {
    ASSERT_TRUE(std::filesystem::exists(EngineFolderLibrary()));
    // The same library in another folder, so a refusal can only be due to where it lies.
    std::filesystem::copy_file(EngineFolderLibrary(), folder / "libMxTestCustomFace.so");
    // A link inside the engine's folder that leads to the copy outside it: the file it leads to
    // decides, not the place of the link. The name of the temporary folder in it keeps runs side
    // by side apart.
    std::filesystem::create_symlink(folder / "libMxTestCustomFace.so",
                                    EngineFolderLibrary().parent_path() /
                                        ("libMxTestLinked" + folder.filename().string() + ".so"));
    struct Case {
        std::string dll;
        bool used;
    };
    // Leaves the engine's folder and comes back into it by name. The path ends inside, so it is
    // accepted, just as the one through sub is.
    const std::string escape =
        "../" + EngineFolderLibrary().parent_path().filename().string() + "/MxTestCustomFace.dll";
    const Case cases[] = {
        {(folder / "libMxTestCustomFace.so").string(), false},
        {(folder / "MxTestCustomFace.dll").string(), false},
        {"../MxTestCustomFace.dll", false},
        {"sub/../MxTestCustomFace.dll", true},
        {escape, true},
        {"MxTestLinked" + folder.filename().string() + ".dll", false},
        {EngineFolderLibrary().string(), true},
        {"", false},
        {"libNoSuchLibrary.so", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new module for each case, so neither a loaded library nor a track is left over from
        // the one before.
        face = std::make_shared<CMXEngineFace>(engine);
        UseCustomFile(c.dll, "custom" + std::to_string(n++) + ".xml");
        DetectMode(0);
        const mx::RECT r = Tracks()[0];
        // The stub has no faces in this test, so this box appears only when the test library
        // really ran.
        EXPECT_EQ(Same(r, {100, 200, 200, 320}), c.used) << c.dll;
    }
    // The link lies in the engine's folder, which TearDown does not clean, so it is removed here.
    std::filesystem::remove(EngineFolderLibrary().parent_path() /
                            ("libMxTestLinked" + folder.filename().string() + ".so"));
    // Three ways to fail have three messages: a library in the wrong place, an empty name, and one
    // that cannot be loaded.
    EXPECT_TRUE(Logged("refused"));
    EXPECT_TRUE(Logged("names no library"));
    EXPECT_TRUE(Logged("does not load"));
}

TEST_F(CustomFace, BrokenFilesGiveNoFunction) {
    // The tag is never closed, so the file names a library that exists but cannot be parsed.
    std::ofstream(folder / "broken.xml") << "<custom_face dll=\"MxTestCustomFace.dll\"\n";
    store->PutStr(MX_FACE_PATH, mx::FromFsPath(folder / "broken.xml").c_str(), false, 0, 0);
    EXPECT_FALSE(DetectMode(0));
    EXPECT_TRUE(Logged("not readable as XML"));
    // A library without the export: libCvBridge.so lies beside the engine.
    face = std::make_shared<CMXEngineFace>(engine);
    // This library is found and loads, so the message must be about the function it does not
    // export.
    UseCustomFile("CvBridge.dll");
    EXPECT_FALSE(DetectMode(0));
    EXPECT_TRUE(Logged("has no custom_face_detect"));
}

} // namespace
