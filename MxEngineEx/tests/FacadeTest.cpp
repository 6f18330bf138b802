// The facade: variable routing, the statistics adapters' aliases, the hub's clock, the parts it hands out and
// the stored current document.
#include "MxEngineEx/include/CMxEngineEx21.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;

// Stands in for the variable object: records which side each read and write reached.
class StandInVar : public CMxExVar {
public:
    explicit StandInVar(CMxExApp* hub) : CMxExVar(hub) {}

    // The overrides note their arguments as text and answer differently by side: reads give 1 for
    // the engine and 2 for the framework, writes give true and false. A test can thus tell from
    // the result which side answered, and that the facade handed the answer back.
    mx::Variant GetEngineVar(int number, mx::VARTYPE type, int which) override {
        calls.push_back("engine get " + std::to_string(number) + " " + std::to_string(type) + " " +
                        std::to_string(which));
        return mx::Variant::Int(mx::VT_I4, 1);
    }
    bool PutEngineVar(int number, int index, const mx::Variant&, int which) override {
        calls.push_back("engine put " + std::to_string(number) + " " + std::to_string(index) + " " +
                        std::to_string(which));
        return true;
    }
    mx::Variant GetInfoVar(int number, int index, mx::VARTYPE type, int which) override {
        calls.push_back("framework get " + std::to_string(number) + " " + std::to_string(index) + " " +
                        std::to_string(type) + " " + std::to_string(which));
        return mx::Variant::Int(mx::VT_I4, 2);
    }
    // Unlike the engine's write, this one takes no final selector; the facade's PutVar is given
    // one, but it does not get this far.
    bool PutInfoVar(int number, int index, const mx::Variant&) override {
        calls.push_back("framework put " + std::to_string(number) + " " + std::to_string(index));
        return false;
    }

    std::vector<std::string> calls;
};

TEST(Facade, NumbersAbove488TakenAsUnsignedAreFrameworkVariables) {
    CMxEngineEx21 facade(0, 0);
    auto standIn = std::make_unique<StandInVar>(facade.Hub());
    // Taken before the move, after which standIn is empty. The hub owns the object, so the pointer
    // is good while the hub keeps it.
    StandInVar* var = standIn.get();
    facade.Hub()->ReplaceVarForTesting(std::move(standIn));

    // 488 is the last number on the engine side and 489 the first on the other. Compared as
    // unsigned, -1 becomes 4294967295 and INT_MIN 2147483648, both far above 488, so negative
    // numbers land on the framework side.
    const struct {
        int number;
        bool framework;
    } cases[] = {{0, false},    {487, false}, {488, false},   {489, true},
                 {10002, true}, {-1, true},   {INT_MIN, true}};
    for (const auto& c : cases) {
        var->calls.clear();
        const COleVariant read = facade.GetVar(c.number, 7, mx::VT_R4, 2);
        const bool written = facade.PutVar(c.number, 7, mx::Variant::Float(1.0f), 2);
        const std::string n = std::to_string(c.number);
        if (c.framework) {
            EXPECT_THAT(var->calls,
                        ElementsAre("framework get " + n + " 7 4 2", "framework put " + n + " 7"));
            EXPECT_EQ(read.lVal(), 2);
            EXPECT_FALSE(written);
        } else {
            // The engine side takes no index on reads.
            EXPECT_THAT(var->calls, ElementsAre("engine get " + n + " 4 2", "engine put " + n + " 7 2"));
            EXPECT_EQ(read.lVal(), 1);
            EXPECT_TRUE(written);
        }
    }
}

TEST(Facade, NumbersNoVariableHasReadEmptyAndNullArgumentsAreHarmless) {
    CMxEngineEx21 facade(0, 0);
    // 488 still goes to the engine side, but no variable has that number: the read comes back
    // empty and the write is refused. -7 gives the same empty read from the framework side.
    EXPECT_EQ(facade.GetVar(488, 0, mx::VT_I4, 1).vt(), mx::VT_EMPTY);
    EXPECT_FALSE(facade.PutVar(488, 0, mx::Variant::Int(mx::VT_I4, 1), 1));
    EXPECT_EQ(facade.GetVar(-7, 0, mx::VT_I4, 1).vt(), mx::VT_EMPTY);
    EXPECT_FALSE(facade.PutVar(12, 0, mx::Variant(), 1));
    // Neither null nor the facade itself is taken as a parent, so none is set afterwards.
    facade.SetParent(nullptr);
    facade.SetParent(&facade);
    EXPECT_EQ(facade.Hub()->Parent(), nullptr);
    EXPECT_EQ(facade.Id2Tag(123456), nullptr);
    CMxEngineExBaseInterface base(nullptr);
    base.Connect(nullptr);
    CMxEngineExRegInterface reg(nullptr);
    // An interface built with no facade registers nowhere, and the hub's default stays in place.
    EXPECT_EQ(facade.GetReg(), &facade.Hub()->defaultReg);
    EXPECT_EQ(facade.GetEngineCore()->CreateFaceEngine(L"/no/such/cascade.xml"), nullptr);
}

TEST(Facade, StatisticsAdaptersAnswerToTheirAliases) {
    CMxEngineEx21 facade(0, 0);
    std::array<CMxExStatHist, 5>& adapters = facade.Hub()->stat.adapters;
    // Adapters 3 and 4 answer to two numbers each, their own and a negative one: -1 leads to 3 and
    // -2 to 4.
    const std::pair<int, int> aliases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 3}, {3, 3}, {-2, 4}, {4, 4}};
    for (const auto& [index, adapter] : aliases)
        EXPECT_EQ(facade.GetStat(index), &adapters[static_cast<std::size_t>(adapter)].statInterface) << index;
    EXPECT_EQ(facade.GetStat(3), facade.GetStat(-1));
    // 5 and -3 lie just outside the range. The extremes matter for the arithmetic: an alias worked
    // out as 2 - index would overflow for INT_MIN if the range were not checked first.
    for (int outside : {5, -3, INT_MIN, INT_MAX})
        EXPECT_EQ(facade.GetStat(outside), nullptr) << outside;
    EXPECT_EQ(facade.GetStat(0)->MsgID(), 1125);
}

TEST(Facade, TheHubsClockCountsMicrosecondsFromItsReset) {
    // Set before the facade is built, so that the hub's timer takes its start from this clock, and
    // gone only after the facade.
    mx::test::ManualClockScope clock;
    CMxEngineEx21 facade(0, 0);
    EXPECT_EQ(facade.GetTimeMKS(), 0u);
    unsigned long long last = 0;
    // The steps run from one microsecond to an hour, 3600000000, which no longer fits a signed
    // 32-bit number. Each must be added exactly, so a rounding error that builds up would be seen.
    for (std::int64_t step : {1LL, 999LL, 250000LL, 3600000000LL}) {
        clock.clock.Advance(std::chrono::microseconds(step));
        const unsigned long long now = facade.GetTimeMKS();
        EXPECT_EQ(now, last + static_cast<unsigned long long>(step));
        last = now;
    }
    facade.Hub()->timer.Reset();
    EXPECT_EQ(facade.GetTimeMKS(), 0u);
}

// A counter with a nanosecond frequency would overflow 64 bits after two and a half hours if it were
// multiplied by a million first.
TEST(Facade, TheClockStaysRightAfterHoursOnAFineCounter) {
    // Just the counter and its frequency matter here; the wait merely asks its condition once and
    // returns.
    class NanosecondClock : public mx::Clock {
    public:
        std::uint64_t TickMs() override { return 0; }
        std::int64_t PerfCounter() override { return now; }
        std::int64_t PerfFrequency() override { return 1000000000; }
        std::int64_t LocalFileTime() override { return 0; }
        void SleepFor(std::chrono::microseconds) override {}
        bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::uint32_t,
                     const std::function<bool()>& pred) override {
            return pred();
        }
        std::int64_t now = 0;
    } clock;
    // The timer below must start on this clock at count 0. The clock is taken away again at the
    // end, before this local object goes.
    mx::SetClock(&clock);
    CMXTimer timer;
    // 30 hours are 1.08e14 counts; times a million that is 1.08e20, past the 9.2e18 a signed
    // 64-bit number holds. The odd 123456789 ns must come out as 123456 microseconds: the rest is
    // cut off, not rounded up.
    clock.now = 30LL * 3600 * 1000000000 + 123456789;
    EXPECT_EQ(timer.GetTimeMKS(), 30LL * 3600 * 1000000 + 123456);
    mx::SetClock(nullptr);
}

TEST(Facade, PartsThatComeWithStartAreAbsentBefore) {
    CMxEngineEx21 facade(0, 0);
    EXPECT_EQ(facade.GetVersion(12), 1u);
    EXPECT_TRUE(facade.CanEdit(12));
    EXPECT_TRUE(facade.CanEdit("MX_VAR_N0"));
    EXPECT_FALSE(facade.IsStarted());
    // Callers have to expect null for these four until the hub is started. The engine and the core
    // are members of the hub and there from the beginning.
    EXPECT_EQ(facade.GetHist(), nullptr);
    EXPECT_EQ(facade.GetGraph(), nullptr);
    EXPECT_EQ(facade.GetVideo(), nullptr);
    EXPECT_EQ(facade.GetWindow(), nullptr);
    EXPECT_EQ(facade.OpenDocument(L"anything.avi"), 0);
    EXPECT_EQ(facade.GetEngine(), &facade.Hub()->engine);
    EXPECT_EQ(facade.GetEngineCore(), &facade.Hub()->engineCore);
    EXPECT_EQ(facade.GetLDW()->GetWindow(), nullptr);
    EXPECT_STREQ(facade.GetConfigBase(), L"config_ZAR_ZQ");
    EXPECT_EQ(facade.Tag2Id(nullptr, false), -1);
}

TEST(Facade, OneFacadeOwnsOneHubAndCannotBeCopied) {
    // Checked while compiling, so a class that becomes copyable breaks the build. The facade hands
    // out the addresses of such objects, for example the hub's default registry object, and a copy
    // would not be the one it knows.
    static_assert(!std::is_copy_constructible_v<CMxEngineEx21>);
    static_assert(!std::is_copy_assignable_v<CMxEngineEx21>);
    static_assert(!std::is_copy_constructible_v<CMxEngineExBaseInterface>);
    static_assert(!std::is_copy_assignable_v<CMxEngineExDatabaseInterface>);
    static_assert(!std::is_copy_constructible_v<CMxEngineExRegInterface>);
    static_assert(!std::is_copy_constructible_v<CMxEngineExLangInterface>);
    static_assert(!std::is_copy_constructible_v<CMxEngineExAutoCaptureInterface>);
    static_assert(!std::is_copy_constructible_v<CMxEngineExMeasureInterface>);
    static_assert(!std::is_copy_constructible_v<CMxEngineCore>);
    SUCCEED();
}

TEST(Facade, TheCurrentDocumentIsTheCoresStoredDocument) {
    mx::test::TempFolder folder;
    std::string error;
    // Declared before the registry host that uses its pointer, so it outlives the host.
    auto store = mx::SettingsStore::Open(folder / "registry.db", mx::StoreAccess::ReadWrite, &error);
    ASSERT_NE(store, nullptr) << error;
    CMxEngineEx21 facade(1, 0);
    TestHostReg reg(1, store.get());
    reg.Connect(&facade);

    wchar_t buffer[16];
    // With no stored document the call fails but still leaves an empty, terminated text in the
    // buffer.
    EXPECT_FALSE(facade.GetCurrentDocument(buffer, 16));
    EXPECT_STREQ(buffer, L"");
    reg.WriteProfileStringEx(L"1\\Settings0", L"Document", L"/videos/first take.avi");
    // Read from the store itself to show where the relative key ends up: below a fixed root in
    // front of the key that was passed.
    EXPECT_EQ(store->GetString(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\1\\Settings0", L"Document"),
              L"/videos/first take.avi");
    EXPECT_TRUE(facade.GetCurrentDocument(buffer, 16));
    // 15 characters and the terminator fill the 16 places. The shortened text still counts as
    // success; a null buffer does not, though a document is stored.
    EXPECT_STREQ(buffer, L"/videos/first t");
    EXPECT_FALSE(facade.GetCurrentDocument(nullptr, 16));
}

} // namespace
