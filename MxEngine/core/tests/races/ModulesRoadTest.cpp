// The analysis modules on the engine's frame road: faces from a stub face library through the hand-over, the
// slots, the best face group, the published records and the modules' lifecycle; the correlation module's
// passes per frame and a listener that restarts it from its own announcement; the per-pixel frequency road;
// the virtual position step of one group and of face mode's groups. Synchronous and asynchronous roads. The
// face tracker's window and hand-over run on a step clock that moves one frame period per frame, so a slow
// frame (a loaded machine, the thread sanitizer) does not age a face out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/StepClock.h"
#include "MxEngine/modules/CMXEngineFace.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "MxEngine/modules/StatLineSet.h"
#include "MxEngine/tests/support/StubFaceLibrary.h"

namespace {

using roadtest::RoadEngine;
using roadtest::RoadSettings;

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kFaceContour = 4;
// The frames' own period (Run's time stamps).
constexpr std::chrono::milliseconds kFramePeriod{40};

// The stub's box (x 20, y 10, 40 x 40) in stored rows of a 128 x 96 frame.
constexpr mx::RECT kStoredFace{20, 45, 60, 95};

// Which bank the face mode's results of ids 169-312 live in, with the default settings: a group pass writes
// them into the banks of the groups (bank 0 takes the best group's), or does once the group's period
// statistic has ended a period, or bank 0 alone has them.
enum class Bank { Group, GroupPeriods, Zero };

Bank FaceModeBank(int id) {
    const std::pair<int, int> groupResults[] = {
        {169, 172}, // critical level, state, its reference and previous value
        {174, 182}, // the state's source, the integrals, the frame-pair sum and A1X
        {186, 188}, // A2, A3, A4X
        {190, 192}, // F1X, F1D, F1
        {195, 199}, // F2 .. F5
        {204, 214}, // S1 .. S7, P1 .. P4
        {216, 229}, // P7A .. P6F (spread and asymmetry values), P8A .. P12F
        {233, 236}, // P16 .. P19
        {241, 242}, // P24, P25
        {245, 245}, // P28
        {278, 281}, // C1, C1X, C2, C2X of the frame-pair step
        {306, 312}, // the derived P6 .. P12
    };
    for (const auto& [first, last] : groupResults)
        if (first <= id && id <= last)
            return Bank::Group;
    // F6 .. F9: the period statistic of the group's F1X.
    if (MX_VAR_STAT_RES_F6 <= id && id <= MX_VAR_STAT_RES_F9)
        return Bank::GroupPeriods;
    return Bank::Zero;
}

bool Same(const mx::RECT& a, const mx::RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

struct FaceEvents {
    explicit FaceEvents(CMXEngineBase* e) : engine(e) {}
    CMXEngineBase* engine;
    std::mutex lock;
    // 0: summary, 1: per face, 2: the closing null; -1: an event the engine did not answer for.
    std::vector<int> kinds;
    static void OnNewVar(void* context, int id, int) {
        auto* self = static_cast<FaceEvents*>(context);
        if (id != MX_FACE_INFO && id != MX_FACE_INFO_DETECT)
            return;
        const tagMX_FACE_INFO_DATA* record = self->engine->GetFaceInfoRecord(id);
        const void* written = reinterpret_cast<void*>(*self->engine->GetConfig()->GetPtr(id, 0));
        int kind = -1;
        if (id == MX_FACE_INFO && record != nullptr && record == written && record->slot == -1)
            kind = 0;
        else if (id == MX_FACE_INFO_DETECT && record != nullptr && record == written && record->slot >= 0)
            kind = 1;
        else if (id == MX_FACE_INFO_DETECT && written == nullptr && record == nullptr)
            kind = 2;
        std::lock_guard hold(self->lock);
        self->kinds.push_back(kind);
    }
};

enum class Time { Real, Stepped };

class ModulesRoad : public ::testing::Test {
protected:
    explicit ModulesRoad(bool synchronous = true, Time time = Time::Real)
        : steps(time == Time::Stepped ? std::make_unique<mx::test::StepClockScope>() : nullptr),
          road(Settings(synchronous)) {}

    static RoadSettings Settings(bool synchronous) {
        RoadSettings s;
        s.synchronous = synchronous;
        s.threads = 3;
        return s;
    }

    // Frames first .. first + count - 1; how many were emitted.
    int Run(int first, int count) {
        int emitted = 0;
        for (int i = first; i < first + count; ++i) {
            const int before = road.I1(MX_VAR_NFRAME);
            road.Feed(roadtest::MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 0.04 * (i + 1));
            emitted += road.I1(MX_VAR_NFRAME) != before;
            if (steps)
                steps->clock.Advance(kFramePeriod);
        }
        return emitted;
    }

    std::shared_ptr<CMXEngineFace> Face() {
        CMXEngineProcCore* core = road.engine->GetCore();
        mx::CritSecLock hold(core->coreLock);
        return core->faceMain;
    }

    facetest::StubFaceLibrary library;
    facetest::FaceLibraryScope scope{&library};
    // Made before the engine and let go after it, so that none of its threads waits on a clock that is gone.
    std::unique_ptr<mx::test::StepClockScope> steps;
    RoadEngine road;
};

// The face tests: time moves by one frame period per frame.
class ModulesRoadFaces : public ModulesRoad {
protected:
    ModulesRoadFaces() : ModulesRoad(true, Time::Stepped) {}
};

TEST_F(ModulesRoadFaces, AFaceIsFoundTrackedAndPublished) {
    library.faces = {{20, 10, 40, 40, 0}};
    FaceEvents events(road.engine);
    road.engine->SetCallbackOnNewVar(&FaceEvents::OnNewVar, &events);
    ASSERT_GT(Run(0, 20), 10);
    road.engine->RemoveCallbackOnNewVar(&FaceEvents::OnNewVar, &events);
    const std::shared_ptr<CMXEngineFace> face = Face();
    ASSERT_TRUE(face);
    EXPECT_TRUE(Same(face->GetFaceRect(0), kStoredFace));
    EXPECT_FALSE(face->IsEmpty(-1));
    // Every publication: the summary, the face, then the closing null; nothing the engine did not answer for.
    std::lock_guard hold(events.lock);
    ASSERT_GE(events.kinds.size(), 3u);
    ASSERT_EQ(events.kinds.size() % 3, 0u);
    for (std::size_t i = 0; i < events.kinds.size(); i += 3) {
        EXPECT_EQ(events.kinds[i], 0) << i;
        EXPECT_EQ(events.kinds[i + 1], 1) << i;
        EXPECT_EQ(events.kinds[i + 2], 2) << i;
    }
    // The variable keeps no address of a record once its listeners have had it.
    EXPECT_EQ(*road.store->GetPtr(MX_FACE_INFO, 0), 0);
    // The face contrast of the largest face.
    EXPECT_GT(road.F1(MX_VAR_STAT_RES_P31), 0.0f);
}

// The workers write slot 0's B result rows into the face module's murvex image while the emission holds it;
// the face module's macro values are counted from that image.
TEST_F(ModulesRoadFaces, TheAuraRowsOfSlotZerosBHalfFillTheMurvexImage) {
    library.faces = {{20, 10, 40, 40, 0}};
    ASSERT_GT(Run(0, 20), 10);
    const std::shared_ptr<CMXEngineFace> face = Face();
    ASSERT_TRUE(face);
    const std::vector<MXSourceSlot>& slots = *road.engine->GetImagesMX();
    ASSERT_FALSE(slots.empty());
    const float* bResult = slots[0].floatPlanes->GetImage()->data() + 3 * kWidth * kHeight;
    const CMXEngineFace::MurvexWrite murvex(face, kWidth, kHeight);
    ASSERT_NE(murvex.Rows(), nullptr);
    int differing = 0;
    int nonZero = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        differing += murvex.Rows()[i] != static_cast<std::int16_t>(std::nearbyint(bResult[i]));
        nonZero += murvex.Rows()[i] != 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(nonZero, 0);
}

// The synchronous face mode: every emitted frame waits for its own detection pass, however late the detection
// thread takes the frame (it copies a 640 x 480 frame first) and however long the pass takes.
TEST_F(ModulesRoadFaces, InTheSynchronousFaceModeEveryEmittedFrameHasItsOwnPass) {
    constexpr int kW = 640;
    constexpr int kH = 480;
    library.faces = {{200, 100, 120, 120, 0}};
    road.store->PutStr(MX_FACE_PATH2, L"", false, 0, 0); // one detector: one Process a pass
    const auto run = [&](int first, int count) {
        int emitted = 0;
        for (int i = first; i < first + count; ++i) {
            const int before = road.I1(MX_VAR_NFRAME);
            road.Feed(roadtest::MovingWaves(kW, kH, i), kW, kH, 8, 0.04 * (i + 1));
            emitted += road.I1(MX_VAR_NFRAME) != before;
            steps->clock.Advance(kFramePeriod);
        }
        return emitted;
    };
    ASSERT_GT(run(0, 10), 4);
    ASSERT_NE(road.I1(MX_FACE_MODE_SYNC), 0);
    ASSERT_TRUE(Face());
    library.log.processMs.store(20); // longer than the rest of a frame
    const int passes = library.log.processed.load();
    const int emitted = run(10, 30);
    ASSERT_EQ(emitted, 30);
    EXPECT_EQ(library.log.processed.load() - passes, emitted);
}

// A listener of the face records that calls back into the engine's face slots.
struct FaceCaller {
    CMXEngineBase* engine;
    std::atomic<int> calls{0};
    static void OnNewVar(void* context, int id, int) {
        auto* self = static_cast<FaceCaller*>(context);
        if (id != MX_FACE_INFO || self->calls.fetch_add(1) >= 3)
            return;
        self->engine->TriggerFace();
        self->engine->Sync(true, 0);
    }
};

TEST_F(ModulesRoad, AListenerOfTheFaceRecordsMayCallTheFaceSlots) {
    library.faces = {{20, 10, 40, 40, 0}};
    FaceCaller listener{road.engine};
    road.engine->SetCallbackOnNewVar(&FaceCaller::OnNewVar, &listener);
    auto frames = std::async(std::launch::async, [&] { return Run(0, 20); });
    ASSERT_EQ(frames.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    road.engine->RemoveCallbackOnNewVar(&FaceCaller::OnNewVar, &listener);
    EXPECT_GT(frames.get(), 10);
    EXPECT_GE(listener.calls.load(), 1);
}

TEST_F(ModulesRoadFaces, FaceModeFollowsTheFaceWithItsGroupAndCopiesItIntoBankZero) {
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    library.faces = {};
    ASSERT_GT(Run(0, 12), 0);
    // No face: no best group, and bank 0's group results read 0.
    EXPECT_EQ(road.I1(MX_FACE_MAX), -1);
    for (int id = 169; id <= 312; ++id) {
        if (FaceModeBank(id) == Bank::Group) {
            ASSERT_EQ(road.F1(id), 0.0f) << id;
        }
    }
    library.faces = {{20, 10, 40, 40, 0}};
    // A new module sees the library's faces from now on.
    road.engine->ProcessFrame(nullptr, 0, 0, 0, 0.0, 0);
    ASSERT_GT(Run(12, 30), 0);
    const std::shared_ptr<CMXEngineFace> face = Face();
    ASSERT_TRUE(face);
    // Track 0 is kept off in face mode: the face follows group 1.
    EXPECT_TRUE(face->IsEmpty(0));
    EXPECT_FALSE(face->IsEmpty(1));
    EXPECT_EQ(road.I1(MX_FACE_MAX), 1);
    int differing = 0;
    for (int id = 169; id <= 312; ++id)
        differing += road.F1(id) != 0.0f;
    EXPECT_GT(differing, 10) << "bank 0 holds group 1's statistics";
}

// Face mode with two faces: bank 0 takes from the best group just what the group passes write into the
// group banks, and keeps its own results, which no group bank receives (the zone statistics, the face
// contrast, the thermal zone, A1 and A4, ...). Before face mode every group bank holds a mark that no pass
// writes: an id that no pass wrote still shows it there, and a copy of it would show it in bank 0.
TEST_F(ModulesRoadFaces, FaceModeCopiesOnlyTheGroupResultsIntoBankZero) {
    constexpr float kMark = 777.0f;
    for (int g = 1; g < MX_BANK_CNT; ++g)
        for (int id = 169; id <= 312; ++id)
            road.store->GetVar(id, g)->f1 = kMark; // not a write: nothing takes it for a result
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    road.store->PutF(MX_VAR_THERMAL_POS, 0.5f, 0.5f, 0, false);
    road.store->PutF(MX_VAR_THERMAL_SIZE, 0.2f, 0.2f, 0, false);
    library.faces = {{20, 10, 40, 40, 0}, {76, 30, 40, 40, 0}};
    ASSERT_GT(Run(0, 40), 30);
    std::vector<std::uint32_t> thermal(static_cast<std::size_t>(kWidth) * kHeight, 0x00406080u);
    ASSERT_TRUE(road.engine->AddThermal(thermal.data(), kWidth, kHeight, 32, 30.0, 10.0));
    const float p43 = road.F1(MX_VAR_STAT_RES_P43);
    ASSERT_NE(p43, 0.0f);
    ASSERT_EQ(Run(40, 1), 1);
    const int best = road.I1(MX_FACE_MAX);
    ASSERT_GE(best, 1);
    for (int id = 169; id <= 312; ++id) {
        SCOPED_TRACE("id " + std::to_string(id));
        int written = 0;
        for (int g = 1; g < MX_BANK_CNT; ++g)
            written += road.F1(id, g) != kMark;
        const Bank bank = FaceModeBank(id);
        if (bank == Bank::Group || (bank == Bank::GroupPeriods && written > 0)) {
            EXPECT_GT(written, 0) << "no group pass wrote it";
            EXPECT_EQ(road.F1(id), road.F1(id, best));
        } else {
            EXPECT_EQ(written, 0) << "a group pass wrote it";
            EXPECT_NE(road.F1(id), kMark) << "copied into bank 0";
        }
    }
    // The face contrast of the largest face, and the thermal zone of two frames ago.
    EXPECT_GT(road.F1(MX_VAR_STAT_RES_P31), 0.0f);
    ASSERT_EQ(Run(41, 1), 1);
    EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P43), p43);
}

// Face mode (several groups: the faces keep off track 0): a present face is selected with the macros off as
// with them on, so that MX_FACE_DRAW 1 draws it; with the macros on its parts are published, with them off
// they read 0.
TEST_F(ModulesRoadFaces, FaceModeSelectsAPresentFaceWithTheMacrosOffAndOn) {
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    road.store->PutI1(MX_FACE_DRAW, 1, 0, false);
    road.store->PutI1(MX_MACRO_LEVEL_L, 0, 0, false); // every murvex value counts
    library.faces = {{20, 10, 40, 40, 0}};
    for (const int macro : {0, 1}) {
        SCOPED_TRACE("macros " + std::to_string(macro));
        road.store->PutI1(MX_MACRO_ENABLE, macro, 0, false);
        ASSERT_GT(Run(macro * 20, 20), 10);
        const std::shared_ptr<CMXEngineFace> face = Face();
        ASSERT_TRUE(face);
        int selected = -1;
        for (int slot = 0; slot < CMXEngineFace::kSlots; ++slot) {
            const FaceSlot s = face->Slot(slot);
            if (s.selected && s.present)
                selected = slot;
        }
        EXPECT_EQ(selected, 1);
        std::vector<std::uint32_t> picture(static_cast<std::size_t>(kWidth) * kHeight, 0);
        face->DrawFaces(picture.data(), kWidth, kHeight);
        EXPECT_GT(std::count_if(picture.begin(), picture.end(), [](std::uint32_t p) { return p != 0; }), 0);
        if (macro != 0)
            EXPECT_GT(road.F1(MX_VAR_STAT_RES_P15), 0.0f);
        else
            EXPECT_EQ(road.F1(MX_VAR_STAT_RES_P15), 0.0f);
    }
}

// Back from face mode to one group, the face groups' sets are cleared once, in the main sets and in the
// published ones, and then left alone: nothing writes them.
TEST_F(ModulesRoadFaces, LeavingFaceModeClearsTheFaceGroupsSets) {
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    library.faces = {{20, 10, 40, 40, 0}};
    ASSERT_GT(Run(0, 20), 0);
    const auto holdsValues = [](const StatLineSet& set) {
        bool any = false;
        for (const float v : set.integrals)
            any = any || v != 0.0f;
        for (const AuraStatBlock* half : {&set.a, &set.b})
            for (const mmx_array<int>* bins : {&half->rowsByColour, &half->values})
                any = any || std::any_of(bins->begin(), bins->end(), [](int n) { return n != 0; });
        return any;
    };
    const auto faceGroupsHoldValues = [&](const std::vector<StatLineSetGroup>& sets) {
        bool any = false;
        for (const StatLineSetGroup& group : sets)
            for (int g = 1; g < MX_BANK_CNT; ++g)
                any = any || holdsValues(group[static_cast<std::size_t>(g)]);
        return any;
    };
    ASSERT_TRUE(faceGroupsHoldValues(*road.engine->GetMainStatSets()));
    road.store->PutI1(MX_FILTER_CONTOUR, 0, 0, false);
    ASSERT_GT(Run(20, 10), 0);
    EXPECT_TRUE(holdsValues((*road.engine->GetMainStatSets())[0][0]));
    EXPECT_FALSE(faceGroupsHoldValues(*road.engine->GetMainStatSets()));
    EXPECT_FALSE(faceGroupsHoldValues(*road.engine->GetAuraStatSets()));
}

TEST_F(ModulesRoadFaces, TheFaceModulesAreHeldAndReleased) {
    library.faces = {{20, 10, 40, 40, 0}};
    ASSERT_GT(Run(0, 10), 0);
    ASSERT_TRUE(Face());
    // Slot 119 makes the second module; a no-source frame lets both go.
    std::vector<unsigned char> picture(static_cast<std::size_t>(kWidth) * kHeight, 0);
    EXPECT_TRUE(road.engine->CheckFaceInRect(picture.data(), kWidth, kHeight, 8, {0, 0, kWidth, kHeight}));
    EXPECT_TRUE(road.engine->GetCore()->faceSecond);
    road.engine->ProcessFrame(nullptr, 0, 0, 0, 0.0, 0);
    EXPECT_FALSE(Face());
    EXPECT_FALSE(road.engine->GetCore()->faceSecond);
    ASSERT_GT(Run(10, 10), 0);
    ASSERT_TRUE(Face());
    road.engine->Sync(true, 0);
    // Timed rectangles stand in for the library while they last.
    road.engine->SetFaceParams(64, 48, 20, 60000, 3);
    ASSERT_GT(Run(20, 10), 0);
    bool timed = false;
    for (int slot = 0; slot < CMXEngineFace::kSlots; ++slot)
        timed = timed || Same(Face()->GetFaceRect(slot), {54, 38, 74, 58});
    EXPECT_TRUE(timed);
    road.engine->Stop(false);
    EXPECT_FALSE(Face());
}

TEST_F(ModulesRoad, CorrelationPassesRunWithTheFrames) {
    road.store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.05f, 0, false); // N = 64
    road.store->PutI1(MX_VAR_CORRELATION_ENABLE, 1, 0, true);
    const auto start = std::chrono::steady_clock::now();
    int frame = 0;
    int count = -1;
    // The histories fill in real time: one sample a millisecond.
    while (count != 64 && std::chrono::steady_clock::now() - start < std::chrono::seconds(20)) {
        Run(frame++, 1);
        road.engine->GetCorrelation(MX_VAR_STAT_RES_F1X, MX_VAR_STAT_RES_F1X, nullptr, &count, 0);
    }
    EXPECT_EQ(count, 64);
    const float self =
        road.engine->GetCorrelation(MX_VAR_STAT_RES_F1X, MX_VAR_STAT_RES_F1X, nullptr, nullptr, 0);
    EXPECT_TRUE(self == 0.0f || std::fabs(self - 1.0f) < 1e-5f) << self;
}

struct Restarter {
    CMXEngineConfig* store;
    std::atomic<int> seen{0};
    static void OnNewVar(void* context, int id, int) {
        auto* self = static_cast<Restarter*>(context);
        if (id == MX_VAR_CORRELATION_VALUE && self->seen.fetch_add(1) < 3)
            self->store->PutF1(MX_VAR_CORRELATION_TSHIFT1, 0.001f * static_cast<float>(self->seen.load()), 0,
                               true);
    }
};

TEST_F(ModulesRoad, AListenerRestartingTheCorrelationFromItsAnnouncementHoldsNoFrameUp) {
    road.store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.05f, 0, false);
    road.store->PutI1(MX_VAR_CORRELATION_ENABLE, 1, 0, true);
    Restarter listener{road.store};
    road.engine->SetCallbackOnNewVar(&Restarter::OnNewVar, &listener);
    auto frames = std::async(std::launch::async, [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0;
             listener.seen.load() < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10);
             ++i)
            Run(i, 1);
    });
    ASSERT_EQ(frames.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    road.engine->RemoveCallbackOnNewVar(&Restarter::OnNewVar, &listener);
    EXPECT_GE(listener.seen.load(), 4);
}

TEST_F(ModulesRoad, ThePerPixelFrequencyRoadFillsTheResultPlanes) {
    road.store->PutI1(MX_FILTER_DISABLE_PROCF, 0, 0, true);
    road.store->PutI1(MX_VAR_N0_RQST, 8, 0, false); // D = 8
    ASSERT_GT(Run(0, 40), 20);
    const CMXEngineProcF& procF = *road.engine->GetCore()->procF;
    EXPECT_EQ(procF.Depth(), 8);
    const float* a = road.Plane(0, 2);
    int set = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_TRUE(a[i] >= 0.0f && a[i] <= 255.0f) << i;
        set += a[i] > 0.0f;
    }
    EXPECT_GT(set, kWidth * kHeight / 2);
    // Back to the frame-pair road: the next frame clears the module.
    road.store->PutI1(MX_FILTER_DISABLE_PROCF, 1, 0, true);
    ASSERT_GT(Run(40, 5), 0);
}

TEST_F(ModulesRoadFaces, VirtualPositionOfOneGroupAndOfFaceModesGroups) {
    library.faces = {{20, 10, 40, 40, 0}};
    road.store->PutI1(MX_VIRTUAL_POS_ENABLE, 1, 0, false);
    road.store->PutI(MX_VIRTUAL_POS_SIZE, 100, 100, 0, false);
    road.store->PutF1(MX_VIRTUAL_POS_INTEGR_LEVEL, 0.0f, 0, false);
    ASSERT_GT(Run(0, 20), 10);
    EXPECT_GE(road.I1(MX_VIRTUAL_POS_POS), 0);
    EXPECT_LT(road.I1(MX_VIRTUAL_POS_POS), 100);
    road.store->PutI1(MX_VIRTUAL_POS_ENABLE, 2, 0, false);
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    ASSERT_GT(Run(20, 20), 0);
}

class ModulesRoadAsynchronous : public ModulesRoad {
protected:
    ModulesRoadAsynchronous() : ModulesRoad(false) {}
};

TEST_F(ModulesRoadAsynchronous, FacesCorrelationAndFrequencyBesideThePacingThread) {
    library.faces = {{20, 10, 40, 40, 0}};
    road.store->PutF1(MX_VAR_CORRELATION_TSTAT, 0.05f, 0, false);
    road.store->PutI1(MX_VAR_CORRELATION_ENABLE, 1, 0, true);
    road.store->PutI1(MX_VIRTUAL_POS_ENABLE, 1, 0, false);
    const auto feed = [&](int first, int count) {
        for (int i = first; i < first + count; ++i) {
            road.Feed(roadtest::MovingWaves(kWidth, kHeight, i), kWidth, kHeight, 8, 0.04 * (i + 1));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    feed(0, 60);
    road.store->PutI1(MX_FILTER_CONTOUR, kFaceContour, 0, false);
    feed(60, 60);
    road.store->PutI1(MX_FILTER_DISABLE_PROCF, 0, 0, true);
    feed(120, 60);
    road.engine->Stop(false);
    EXPECT_GT(road.I1(MX_VAR_NFRAME), 0);
    EXPECT_FALSE(Face());
}

} // namespace
