// The engine object: primary engine, slot order, thread count, result buffers, change notification and the
// in-call counter across Stop and Start.
#include <gtest/gtest.h>

#include <vector>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineResults.h"
#include "platform/base/System.h"

namespace {

// Collects what a callback was told, one (id, index) pair per call in order of arrival. Its
// address is the context given at registration, so two of these tell apart registrations that
// share a function.
struct Calls {
    std::vector<std::pair<int, int>> seen;
};

// The context must be the address of a live Calls, as the cast is unchecked.
void Count(void* context, int id, int index) {
    static_cast<Calls*>(context)->seen.emplace_back(id, index);
}
// Records just as Count does, but gives the tests a second function to register with the same
// context.
void CountOther(void* context, int id, int index) {
    Count(context, id, index);
}

// The primary engine belongs to the whole process, so an engine left over from an earlier test
// would take that place; the count of 0 is asserted first for that reason.
TEST(EngineObjectTest, FirstEngineIsPrimaryAndStaysTheInstanceUntilItGoes) {
    ASSERT_EQ(CMXEngineBaseCPU::InstanceCount(), 0);
    TestHost first;
    TestHost second;
    CMXEngineBase* a = first.CreateEngine();
    CMXEngineBase* b = second.CreateEngine();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(CMXEngineBaseCPU::InstanceCount(), 2);
    EXPECT_EQ(a->GetInstance(), a);
    EXPECT_EQ(b->GetInstance(), a);
    EXPECT_EQ(b->GetInstanceCore(), a->GetCore());
    // The start variable tells the two apart from creation on: 1 in the primary engine's store, 0
    // in the second's.
    EXPECT_EQ(*a->GetConfig()->GetI2(MX_VAR_ENGINE_START, 0), 1);
    EXPECT_EQ(*b->GetConfig()->GetI2(MX_VAR_ENGINE_START, 0), 0);

    // The primary goes first while the second lives on. The second is not promoted: both of its
    // instance getters turn null.
    first.DestroyEngine();
    EXPECT_EQ(b->GetInstance(), nullptr); // never a destroyed engine
    EXPECT_EQ(b->GetInstanceCore(), nullptr);
    second.DestroyEngine();
    EXPECT_EQ(CMXEngineBaseCPU::InstanceCount(), 0);

    // With the count back at 0, the next engine created takes the primary place again.
    TestHost third;
    CMXEngineBase* c = third.CreateEngine();
    EXPECT_EQ(c->GetInstance(), c);
}

// The small slots answer through the interface pointer (their positions are SlotOrderTest's).
TEST(EngineObjectTest, SlotsAnswerThroughTheInterface) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetStatRate1def(183), 1.0f);                                            // 7
    EXPECT_EQ(e->GetStatRate2def(183), 2.0f);                                            // 8
    EXPECT_FALSE(e->IsBusy());                                                           // 27
    EXPECT_EQ(e->GetSourceVar(0), -1);                                                   // 45
    EXPECT_EQ(e->GetSourceVars(nullptr), 0);                                             // 46
    EXPECT_TRUE(e->IsHistAvailable());                                                   // 106
    // Compared with the stored variable rather than a fixed value, so the check holds whichever
    // default the store has.
    EXPECT_TRUE(e->IsFaceEnabled() == (*e->GetConfig()->GetI1(MX_FACE_ENABLE, 0) != 0)); // 107
    EXPECT_FALSE(e->Reserved114());                                                      // 114
    // Creating an engine does not start it; that takes a separate Start.
    EXPECT_FALSE(e->IsStarted());                                                        // 116
    EXPECT_EQ(e->GetHost(), &host);                                                      // 136
    EXPECT_EQ(e->GetFpsTurbo(), 1);                                                      // 156
    // The arguments after the value are the bank and whether to notify. The getter follows the
    // store even when the write is silent.
    e->GetConfig()->PutI1(MX_VAR_FPS_TURBO, 3, 0, false);
    EXPECT_EQ(e->GetFpsTurbo(), 3);
    EXPECT_EQ(e->GetConfig()->GetEngine(), e);      // 123 and the store's owner
    EXPECT_EQ(e->GetLockCell(), e->GetLockCell2()); // 135 and 126 share the lock flag
    EXPECT_NE(e->GetStateCell1(), e->GetStateCell2());
    EXPECT_EQ(*e->GetResultVer(), 1);
    EXPECT_NE(e->GetResultObject(), nullptr);
    EXPECT_NE(e->GetCore(), nullptr);
    EXPECT_NE(e->GetAudio(), nullptr);
    EXPECT_TRUE(e->GetSrcGrey()->IsEmpty());
    EXPECT_TRUE(e->GetSrcColour()->IsEmpty());
    EXPECT_TRUE(e->GetSrcMask()->IsEmpty());
    EXPECT_TRUE(e->GetSrcMaskStore()->IsEmpty());

    float pulse[256];
    // Filled with 9 beforehand, so the zeros below can only come from the call, which has to write
    // all 256 values even without a spectrum.
    std::fill(std::begin(pulse), std::end(pulse), 9.0f);
    e->GetStatPulseHR(pulse, true); // 155: no 512-point spectrum yet
    for (float v : pulse)
        EXPECT_EQ(v, 0.0f);

    // 84, 85: skip while fewer frames than MX_FILTER_NSKIP; flat while both main integrals are tiny.
    e->GetConfig()->PutI1(MX_FILTER_NSKIP, 20, 0, false);
    // No frame has been fed yet, so the frame count is below the 20 just stored.
    EXPECT_TRUE(e->ShouldSkipFrame());
    EXPECT_TRUE(e->IsSignalFlat());
    // Raising one of the two integrals to 0.5 is enough to end the flat state.
    e->GetConfig()->PutF1(MX_VAR_STAT_INTEGR0A, 0.5f, 0, false);
    EXPECT_FALSE(e->IsSignalFlat());
}

TEST(EngineObjectTest, PaletteFollowsTheColourScale) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    const mx::RGBQUAD* p = e->GetPal();
    struct Entry {
        int index, blue, green, red;
    };
    // Entry 0 is black; the others sit at the ends of five ramps of 51 entries in which one
    // channel moves by about 5 per entry. Red falls from 250 at 1 to 0 at 51, green rises to 255
    // at 102, blue is gone at 153, red is full at 204 and green is gone at 255. Entry 101 is 251,
    // not the 250 that an even step from 5 at entry 52 would give.
    for (const Entry& x : std::vector<Entry>{{0, 0, 0, 0},
                                             {1, 255, 0, 250},
                                             {51, 255, 0, 0},
                                             {52, 255, 5, 0},
                                             {101, 255, 251, 0},
                                             {102, 255, 255, 0},
                                             {153, 0, 255, 0},
                                             {154, 0, 255, 5},
                                             {204, 0, 255, 255},
                                             {205, 0, 250, 255},
                                             {255, 0, 0, 255}}) {
        SCOPED_TRACE(x.index);
        EXPECT_EQ(p[x.index].rgbBlue, x.blue);
        EXPECT_EQ(p[x.index].rgbGreen, x.green);
        EXPECT_EQ(p[x.index].rgbRed, x.red);
        EXPECT_EQ(p[x.index].rgbReserved, 0);
    }
}

TEST(EngineObjectTest, ThreadCountRule) {
    struct Case {
        int limit, hint, expected;
    };
    // With 24 processors and neither limit nor hint, the count stops at 16. A stored limit of 32
    // is taken as it is, even above the processor count, and a limit of 1 wins over a hint of 8.
    // Limits of 33 and -5 count as unset; then a hint of 4 is followed, while 20 still ends at 16.
    mx::SetProcessorCountForTesting(24);
    for (const Case& c : std::vector<Case>{
             {0, -1, 16}, {32, -1, 32}, {33, -1, 16}, {0, 4, 4}, {33, 20, 16}, {1, 8, 1}, {-5, 0, 16}}) {
        SCOPED_TRACE(std::to_string(c.limit) + "/" + std::to_string(c.hint));
        TestHost host;
        CMXEngineBaseRef* e = host.CreateEngine(c.hint);
        // The limit is stored after construction, so the count has to follow the store and not
        // only the hint the engine was created with.
        e->GetConfig()->PutI1(MX_VAR_THREADS_MAX, c.limit, 0, false);
        EXPECT_EQ(e->GetThreadCount(), c.expected);
    }
    // Below 16 processors the count is the processor count itself.
    mx::SetProcessorCountForTesting(2);
    TestHost host;
    EXPECT_EQ(host.CreateEngine(-1)->GetThreadCount(), 2);
    // The override outlives this test's objects, so it is put back to 0 to keep the 2 from later
    // tests.
    mx::SetProcessorCountForTesting(0);
}

TEST(EngineObjectTest, ResultBuffersMatchTheFrameSize) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    // Starts as a non-null pointer to show that a refused request also clears it.
    void* pixels = &host;
    int w = -1, h = -1;
    EXPECT_FALSE(e->GetResultPtr(MX_RESULT_MX0_A, &pixels, &w, &h));
    EXPECT_EQ(pixels, nullptr);

    e->GetConfig()->PutI(MX_VAR_SIZE, 4, 3, 0, false);
    std::vector<std::uint32_t> buffer(12);
    // The buffer's 12 pixels match the 4 by 3 frame. The engine keeps the caller's pointer, so the
    // buffer must outlive its registration; a new registration takes the result version from 1 to
    // 0.
    EXPECT_TRUE(e->SetResultPtr(MX_RESULT_MX0_A, buffer.data(), 4, 3, true));
    EXPECT_EQ(*e->GetResultVer(), 0);
    EXPECT_TRUE(e->GetResultPtr(MX_RESULT_MX0_A, &pixels, &w, &h));
    EXPECT_EQ(pixels, buffer.data());
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);

    *e->GetResultVer() = 5;
    EXPECT_TRUE(e->SetResultPtr(MX_RESULT_MX0_A, buffer.data(), 4, 3, true));
    EXPECT_EQ(*e->GetResultVer(), 5); // same registration: nothing touched

    // The registered 4 by 3 buffer no longer fits the frame, so it is withheld. The three output
    // pointers may be null.
    e->GetConfig()->PutI(MX_VAR_SIZE, 8, 6, 0, false);
    EXPECT_FALSE(e->GetResultPtr(MX_RESULT_MX0_A, nullptr, nullptr, nullptr));
    // The same registration answers true at once, whatever the frame size now is.
    EXPECT_TRUE(e->SetResultPtr(MX_RESULT_MX0_A, buffer.data(), 4, 3, false));
    std::vector<std::uint32_t> larger(48);
    EXPECT_TRUE(e->SetResultPtr(MX_RESULT_MX0_A, larger.data(), 8, 6, false));
    // A null buffer answers false yet still drops the 8 by 6 registration, as the next request
    // finds nothing. That request sits left of the && so that pixels is written before it is
    // compared.
    EXPECT_FALSE(e->SetResultPtr(MX_RESULT_MX0_A, nullptr, 8, 6, true));
    EXPECT_TRUE(e->GetResultPtr(MX_RESULT_MX0_A, &pixels, nullptr, nullptr) == false && pixels == nullptr);
}

// A registration is the pair of function and context. Of the four calls below, the second repeats
// the first and adds nothing, so one write reaches calls twice and other once.
TEST(EngineObjectTest, CallbacksAreHeldOncePerPairAndOnlyForBankZero) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    Calls calls, other;
    e->SetCallbackOnNewVar(&Count, &calls);
    e->SetCallbackOnNewVar(&Count, &calls);
    e->SetCallbackOnNewVar(&CountOther, &calls);
    e->SetCallbackOnNewVar(&Count, &other);
    e->GetConfig()->PutF1(MX_VAR_K, 2.0f, 0, true);
    EXPECT_EQ(calls.seen.size(), 2u); // Count and CountOther
    EXPECT_EQ(other.seen.size(), 1u);

    e->RemoveCallbackOnNewVar(&CountOther, &calls);
    e->RemoveCallbackOnNewVar(&CountOther, &other); // not registered: nothing changes
    calls.seen.clear();
    other.seen.clear();
    e->GetConfig()->PutF1(MX_VAR_K, 3.0f, 0, true);
    e->GetConfig()->PutF1(MX_VAR_K, 3.0f, 3, true);         // bank 3: no callback
    e->GetConfig()->PutI1(MX_VAR_ENGINE_START, 1, 0, true); // id 0 is never reported
    ASSERT_EQ(calls.seen.size(), 1u);
    EXPECT_EQ(calls.seen[0], std::make_pair(int(MX_VAR_K), 0));
    // Removing CountOther with this context left the Count registration with the same context in
    // place.
    EXPECT_EQ(other.seen.size(), 1u);
}

TEST(EngineObjectTest, NothingIsReportedWhileStarting) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    Calls calls;
    e->SetCallbackOnNewVar(&Count, &calls);
    e->Start(); // writes every default with notification
    EXPECT_TRUE(calls.seen.empty());
    // Reporting resumes once Start has returned, with the registration made before it still held.
    e->GetConfig()->PutI1(MX_VAR_K, 1, 0, true);
    EXPECT_EQ(calls.seen.size(), 1u);
}

TEST(EngineObjectTest, ANotifiedStopRequestLatchesTheStopAndAZeroWrittenBackDoesNot) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    e->Start();
    EXPECT_EQ(*e->GetStateCell1(), 0);
    EXPECT_EQ(*e->GetStateCell2(), 0);
    // A silent write changes the variable only; the two state cells follow the notification, not
    // the stored value.
    e->GetConfig()->PutI1(MX_VAR_STOP_RQST, 1, 0, false);
    EXPECT_EQ(*e->GetStateCell1(), 0);
    // A host that writes the variable's value back, 0, leaves the engine running.
    e->GetConfig()->PutI1(MX_VAR_STOP_RQST, 0, 0, true);
    EXPECT_EQ(*e->GetStateCell1(), 0);
    EXPECT_EQ(*e->GetStateCell2(), 0);
    // A non-zero value written with notification sets both cells.
    e->GetConfig()->PutI1(MX_VAR_STOP_RQST, 1, 0, true);
    EXPECT_EQ(*e->GetStateCell1(), 1);
    EXPECT_EQ(*e->GetStateCell2(), 1);
    // Once latched, only a start lets go.
    e->GetConfig()->PutI1(MX_VAR_STOP_RQST, 0, 0, true);
    EXPECT_EQ(*e->GetStateCell1(), 1);
    e->Start();
    EXPECT_EQ(*e->GetStateCell1(), 0);
    EXPECT_EQ(*e->GetStateCell2(), 0);
}

// Stop holds one count of the in-call counter, which makes the engine read as busy, and Start
// gives it back. Were the second Stop to hold another, the single Start after it would leave the
// engine busy.
TEST(EngineObjectTest, StopRefusesWorkAndStartGivesTheCounterBack) {
    TestHost host;
    CMXEngineBaseRef* e = host.CreateEngine();
    e->Start();
    EXPECT_FALSE(e->IsBusy());
    e->Stop(true);
    EXPECT_TRUE(e->IsBusy());
    e->Stop(true); // a second stop holds nothing more
    e->Start();
    EXPECT_FALSE(e->IsBusy());
    // A Start with no Stop before it has no count to give back and must leave the engine idle.
    e->Start();
    EXPECT_FALSE(e->IsBusy());
}

} // namespace
