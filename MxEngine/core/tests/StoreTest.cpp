// The variable store's writes: which fields each putter stores, the previous record, the change counter, the
// notification and the raw/filtered layout of the statistics variables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

// One callback call as the host sees it. The index is the position argument of the write: Touch
// with 6 or PutStr with 4 reports that number, and the putters that take no position report 0.
struct Notice {
    int id;
    int index;
};

// The spectrum statistics answer every float write of their variables with a touch of MX_VAR_HIST_FFT_READY; only
// the notices of the written variables matter here.
void Record(void* context, int id, int index) {
    // The context is the vector registered in SetUp. Without this test, a float write to kStat
    // would record an extra notice and break the exact count that PutterMatrix asserts.
    if (id != MX_VAR_HIST_FFT_READY)
        static_cast<std::vector<Notice>*>(context)->push_back({id, index});
}

// Exact float comparison is enough because the values used here, such as 5 from (0 + 10) / 2, have
// exact binary forms.
bool Same(const tagMX_VAR& a, const tagMX_VAR& b) {
    return a.f1 == b.f1 && a.f2 == b.f2 && a.i1 == b.i1 && a.i2 == b.i2;
}

// Prints the fields in record order for failure messages. std::to_string gives six decimals, so
// two floats that Same tells apart can still print alike.
std::string Describe(const tagMX_VAR& r) {
    return "{" + std::to_string(r.f1) + ", " + std::to_string(r.f2) + ", " + std::to_string(r.i1) + ", " +
           std::to_string(r.i2) + "}";
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs with a null store.
        ASSERT_NE(host.CreateEngine(), nullptr);
        store = host.Engine()->GetConfig();
        // Registered after the engine exists, so writes made during its creation leave nothing in
        // notices.
        host.Engine()->SetCallbackOnNewVar(&Record, &notices);
    }

    // Gives a statistics variable a ten-value averaging stage, so that its filtered value differs from its
    // raw one: after this, a write of v through the chain yields (0 + v) / 2.
    void PrimeFilter(int id) {
        // The stage has to be in place before the zero below is written, since that zero must be
        // the one value it holds. A following 10 then averages to 5; dividing by the full ten
        // places would give 1.
        store->PutResultLevel(id, 4, 10.0f, 1.0f, 0, 0);
        store->PutI1(MX_FILTER_GLOBAL, 0, 0, false);
        store->PutF1(id, 0.0f, 0, false);
    }

    TestHost host;
    CMXEngineConfig* store = nullptr;
    std::vector<Notice> notices;
};

// One row of PutterMatrix: the write to make and everything it should leave behind when the record
// held kBefore.
struct PutterCase {
    const char* name;
    int id;
    // The value of MX_FILTER_GLOBAL during the write. For a statistics variable, false puts the
    // raw value in f1 and the filtered one in f2, and true swaps them; plain variables ignore it.
    bool global;
    std::function<void(CMXEngineConfig&, int id)> write;
    // The whole record, so fields the putter must leave alone are listed with their kBefore
    // values.
    tagMX_VAR expected;
    // Separate from notified: a silent write still raises the version by one, while the raw
    // putters do neither.
    bool counted;
    bool notified;
};

// PutterMatrix primes the filter by comparing with this id, so a row with another statistics id
// would run without the averaging stage.
constexpr int kStat = MX_VAR_STAT_RES_A1;  // 183, a statistics variable
constexpr int kPlain = MX_FILTER_DELTA_LO; // 22

// Four different numbers, so a swapped or wrongly overwritten field shows up.
const tagMX_VAR kBefore{1.0f, 2.0f, 3, 4};
// The 99 should reach the store only for plain variables; for kStat the second float is replaced
// by the filtered or raw form of the 10.
const tagMX_VAR kRecord{10.0f, 99.0f, 7, 8};

TEST_F(StoreTest, PutterMatrix) {
    // For kStat, writing 10 after the primed zero gives a filtered 5, hence {10, 5} with the
    // layout off and {5, 10} with it on. PutF differs: off, it stores both floats as given; on, it
    // stores only the filtered first float and leaves f2 at 2, dropping the 20.
    const std::vector<PutterCase> cases = {
        {"PutF1 stat",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutF1(id, 10, 0, true); },
         {10, 5, 3, 4},
         true,
         true},
        {"PutF1 stat global",
         kStat,
         true,
         [](CMXEngineConfig& s, int id) { s.PutF1(id, 10, 0, true); },
         {5, 10, 3, 4},
         true,
         true},
        {"PutF1 plain",
         kPlain,
         false,
         [](CMXEngineConfig& s, int id) { s.PutF1(id, 10, 0, true); },
         {10, 2, 3, 4},
         true,
         true},
        {"PutF1 plain global",
         kPlain,
         true,
         [](CMXEngineConfig& s, int id) { s.PutF1(id, 10, 0, true); },
         {10, 2, 3, 4},
         true,
         true},
        {"PutF1 silent",
         kPlain,
         false,
         [](CMXEngineConfig& s, int id) { s.PutF1(id, 10, 0, false); },
         {10, 2, 3, 4},
         true,
         false},
        {"PutF stat",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutF(id, 10, 20, 0, true); },
         {10, 20, 3, 4},
         true,
         true},
        {"PutF stat global",
         kStat,
         true,
         [](CMXEngineConfig& s, int id) { s.PutF(id, 10, 20, 0, true); },
         {5, 2, 3, 4},
         true,
         true},
        {"PutF plain global",
         kPlain,
         true,
         [](CMXEngineConfig& s, int id) { s.PutF(id, 10, 20, 0, true); },
         {10, 20, 3, 4},
         true,
         true},
        {"PutVar stat",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutVar(id, &kRecord, 0); },
         {10, 5, 7, 8},
         true,
         true},
        {"PutVar stat global",
         kStat,
         true,
         [](CMXEngineConfig& s, int id) { s.PutVar(id, &kRecord, 0); },
         {5, 10, 7, 8},
         true,
         true},
        {"PutVar plain", kPlain, false, [](CMXEngineConfig& s, int id) { s.PutVar(id, &kRecord, 0); },
         kRecord, true, true},
        {"PutVars stat",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutVars(&id, &kRecord, 1, 0); },
         {10, 5, 7, 8},
         true,
         true},
        {"PutVars plain global", kPlain, true,
         [](CMXEngineConfig& s, int id) { s.PutVars(&id, &kRecord, 1, 0); }, kRecord, true, true},
        {"PutF2 stat",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutF2(id, 10, 0, true); },
         {1, 10, 3, 4},
         true,
         true},
        {"PutI1",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutI1(id, 70, 0, true); },
         {1, 2, 70, 4},
         true,
         true},
        {"PutI2",
         kPlain,
         false,
         [](CMXEngineConfig& s, int id) { s.PutI2(id, 80, 0, true); },
         {1, 2, 3, 80},
         true,
         true},
        {"PutI",
         kPlain,
         true,
         [](CMXEngineConfig& s, int id) { s.PutI(id, 70, 80, 0, true); },
         {1, 2, 70, 80},
         true,
         true},
        {"PutPtr",
         kPlain,
         false,
         [](CMXEngineConfig& s, int id) { s.PutPtr(id, (std::int64_t{9} << 32) | 5, 0, true); },
         {1, 2, 5, 9},
         true,
         true},
        {"PutI1Silent",
         kStat,
         false,
         [](CMXEngineConfig& s, int id) { s.PutI1Silent(id, 70, 0); },
         {1, 2, 70, 4},
         true,
         false},
        {"PutI1Raw",
         kPlain,
         false,
         [](CMXEngineConfig& s, int id) { s.PutI1Raw(id, 70, 0); },
         {1, 2, 70, 4},
         false,
         false},
        {"PutI2Raw",
         kPlain,
         false,
         [](CMXEngineConfig& s, int id) { s.PutI2Raw(id, 80, 0); },
         {1, 2, 3, 80},
         false,
         false},
        {"Touch", kStat, false, [](CMXEngineConfig& s, int id) { s.Touch(id, 6, 0, true); }, kBefore, true,
         true},
    };

    for (const PutterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows have left their own values in the averaging stage, so each statistics row
        // starts it again; otherwise 10 would not average to 5.
        if (c.id == kStat)
            PrimeFilter(c.id);
        // The previous row may have left the layout on, and plain rows do not go through
        // PrimeFilter, which also turns it off.
        store->PutI1(MX_FILTER_GLOBAL, 0, 0, false);
        store->PutF(c.id, kBefore.f1, kBefore.f2, 0, false); // with the filtered layout off: no filter step
        store->PutI(c.id, kBefore.i1, kBefore.i2, 0, false);
        store->PutI1(MX_FILTER_GLOBAL, c.global ? 1 : 0, 0, false);
        // Read after the setup writes, because silent writes count too.
        const int version = store->GetVersion(c.id);
        notices.clear();

        c.write(*store, c.id);

        const tagMX_VAR now = *store->GetVar(c.id, 0);
        EXPECT_TRUE(Same(now, c.expected)) << Describe(now) << " expected " << Describe(c.expected);
        // Holds for every row, even Touch and the raw putters: each write first saves the current
        // record as the previous one.
        EXPECT_TRUE(Same(*store->GetPrevVar(c.id, 0), kBefore)) << Describe(*store->GetPrevVar(c.id, 0));
        EXPECT_EQ(store->GetVersion(c.id), version + (c.counted ? 1 : 0));
        // Fatal, because notices[0] is read next; a wrong count therefore also ends the remaining
        // rows.
        ASSERT_EQ(notices.size(), c.notified ? 1u : 0u);
        if (c.notified) {
            EXPECT_EQ(notices[0].id, c.id);
            EXPECT_EQ(notices[0].index, std::string(c.name) == "Touch" ? 6 : 0);
        }
    }
}

TEST_F(StoreTest, FloatPairWithFilteredLayoutDoesNotStepTheChainWhenOff) {
    PrimeFilter(kStat);
    EXPECT_EQ(store->GetStatLevelRaw(kStat), 0.0f);
    store->PutF(kStat, 10, 20, 0, true); // layout off: stored as given, chain untouched
    EXPECT_EQ(store->GetStatLevelRaw(kStat), 0.0f);
    // Shows that PutF added nothing to the average: (0 + 10) / 2 is 5, whereas a second 10 in the
    // chain would give about 6.67.
    store->PutF1(kStat, 10, 0, true);
    EXPECT_EQ(store->GetStatLevelRaw(kStat), 5.0f);
}

TEST_F(StoreTest, StatLevelRawOutsideTheStatisticsRangeIsZero) {
    EXPECT_EQ(store->GetStatLevelRaw(168), 0.0f);
    EXPECT_EQ(store->GetStatLevelRaw(437), 0.0f);
    // 169 is the first statistics id, so it is in range; it reads zero because nothing has been
    // written to it in this fresh engine.
    EXPECT_EQ(store->GetStatLevelRaw(169), 0.0f);
    EXPECT_TRUE(store->IsStatVar(169));
    EXPECT_TRUE(store->IsStatVar(436));
    EXPECT_FALSE(store->IsStatVar(168));
    EXPECT_FALSE(store->IsStatVar(437));
}

TEST_F(StoreTest, OtherBanksAreNotifiedToTheEngineButNotToTheHost) {
    // Notification is requested, yet bank 3 stays silent towards the host, while the same call on
    // bank 0 in PutterMatrix yields one notice.
    store->PutF1(kStat, 3.0f, 3, true);
    EXPECT_EQ(store->GetVar(kStat, 3)->f1, 3.0f);
    EXPECT_TRUE(notices.empty());
}

TEST_F(StoreTest, TextsNotifyOnlyWhenAsked) {
    const int version = store->GetVersion(MX_VAR_STAT_RES_FN03);
    store->PutStr(MX_VAR_STAT_RES_FN03, L"a1x * 2", false, 0, 0);
    // Unlike the numeric putters, a text written without notification does not raise the version,
    // though the text itself is stored.
    EXPECT_EQ(store->GetVersion(MX_VAR_STAT_RES_FN03), version);
    EXPECT_TRUE(notices.empty());
    EXPECT_STREQ(store->GetStr(MX_VAR_STAT_RES_FN03), L"a1x * 2");

    store->PutStr(MX_VAR_LOG, L"line", true, 4, 0);
    // An absolute count, so it also requires that nothing has counted on this variable since the
    // engine was created.
    EXPECT_EQ(store->GetVersion(MX_VAR_LOG), 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].index, 4);
    // A null text is accepted and reads back as an empty string.
    store->PutStr(MX_VAR_LOG, nullptr, false, 0, 0);
    EXPECT_STREQ(store->GetStr(MX_VAR_LOG), L"");
}

TEST_F(StoreTest, OutOfRangeIdsAndBanksTouchNothing) {
    // The first values past each end: ids run from 0 to 487 and banks from 0 to 10.
    const std::vector<std::pair<int, int>> bad = {{-1, 0}, {488, 0}, {100000, 0},
                                                  {5, -1}, {5, 11},  {5, 1000}};
    const tagMX_VAR r{1, 2, 3, 4};
    for (auto [id, bank] : bad) {
        SCOPED_TRACE(std::to_string(id) + "/" + std::to_string(bank));
        store->PutF1(id, 1.0f, bank, true);
        store->PutF(id, 1.0f, 2.0f, bank, true);
        store->PutI(id, 1, 2, bank, true);
        store->PutPtr(id, 7, bank, true);
        store->PutVar(id, &r, bank);
        store->PutVars(&id, &r, 1, bank);
        store->Touch(id, 0, bank, true);
        store->PutStr(id, L"x", true, 0, bank);
        EXPECT_EQ(store->GetVar(id, bank), nullptr);
        EXPECT_EQ(store->GetPrevVar(id, bank), nullptr);
        EXPECT_EQ(store->GetF1(id, bank), nullptr);
        EXPECT_EQ(store->GetI2(id, bank), nullptr);
        EXPECT_EQ(store->GetPtr(id, bank), nullptr);
        // A marker the getters must leave in place when they reject the id or bank; the null
        // second output must be tolerated as well.
        int i1 = -7;
        float f1 = -7;
        store->GetI(id, &i1, nullptr, bank);
        store->GetF(id, &f1, nullptr, bank);
        EXPECT_EQ(i1, -7);
        EXPECT_EQ(f1, -7);
    }
    // Never cleared in the loop, so this covers the writes of all the pairs.
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(store->GetVersion(-1), 0);
    EXPECT_EQ(store->GetVersion(488), 0);
    EXPECT_STREQ(store->GetStr(488), L"");
    // Null arrays, a negative count and a null record must simply return; the check is that these
    // calls do not crash.
    store->PutVars(nullptr, &r, 1, 0);
    store->PutVars(nullptr, nullptr, -3, 0);
    store->PutVar(5, nullptr, 0);
}

TEST_F(StoreTest, PointerValueIsTheTwoIntegersTogether) {
    store->PutI(MX_FACE_INFO, 0x12345678, 0x0000ABCD, 0, false);
    // i1 supplies the low 32 bits and i2 the high 32, matching the PutPtr row, where (9 << 32) | 5
    // is stored as i1 = 5 and i2 = 9.
    EXPECT_EQ(*store->GetPtr(MX_FACE_INFO, 0), 0x0000ABCD12345678LL);
    EXPECT_EQ(*store->GetModuleVar62(), *store->GetI1(MX_VAR_NFRAME, 0));
}

} // namespace
