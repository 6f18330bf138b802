// The result images' buffers registered with the engine, the key bursts that make database items, and the
// statistics results of the time histogram's peaks.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace CMxEngineExNS;

// Each test puts the selection and the size into the engine and then calls OnNewVar itself, so it
// decides which event the images see. A slot's index is the bit number of its flag: 0x4000 is 2 to
// the 14th, slot 14.
class ResultImages : public ::testing::Test {
protected:
    void Select(int flags, int width, int height) {
        engine.PutI1(MX_MODE_RESULT, flags);
        engine.PutI(MX_VAR_SIZE, width, height);
    }
    // Answers what the engine itself has on record for a flag, not what the slot holds. The
    // pointer starts as null and is handed out only when the caller gives somewhere to put it.
    bool Registered(int bit, void** buffer = nullptr) {
        void* pixels = nullptr;
        int width = 0;
        int height = 0;
        const bool known = engine.GetResultPtr(bit, &pixels, &width, &height);
        if (buffer != nullptr)
            *buffer = pixels;
        return known;
    }

    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxExEngine& engine = hub.engine;
    CMxExImgResult& images = hub.imgResult;
};

TEST_F(ResultImages, EachSelectedImageGetsABufferOfTheFrameSize) {
    Select(MX_RESULT_SRC_A | MX_RESULT_MX0_B | 0x4000 | 0x8000, 64, 48);
    images.OnNewVar(MX_VAR_SIZE, 0);
    EXPECT_EQ(images.SlotAt(0).pixels.size(), 64u * 48);
    EXPECT_EQ(images.SlotAt(9).width, 64);
    EXPECT_TRUE(images.SlotAt(14).pixels.empty()) << "0x4000 keeps no pixels";
    EXPECT_EQ(images.SlotAt(15).pixels.size(), 640u * 480) << "the thermal image";
    void* buffer = nullptr;
    EXPECT_TRUE(Registered(MX_RESULT_SRC_A, &buffer));
    EXPECT_EQ(buffer, images.SlotAt(0).pixels.data());
    EXPECT_FALSE(Registered(0x4000)) << "registered without a buffer";
    const int changes = hub.resultChanges.load();
    // One change for each selected flag, 0x4000 included although it has no buffer.
    EXPECT_EQ(changes, 4);

    // A deselected image gives its buffer up.
    Select(MX_RESULT_MX0_B, 64, 48);
    images.OnNewVar(MX_MODE_RESULT, 0);
    EXPECT_TRUE(images.SlotAt(0).pixels.empty());
    EXPECT_FALSE(Registered(MX_RESULT_SRC_A));
    EXPECT_TRUE(Registered(MX_RESULT_MX0_B));
    // Three flags were deselected, but 0x4000 had no buffer to give up, so only slots 0 and 15
    // count; slot 9 is registered anew. The total goes from 4 to 7.
    EXPECT_EQ(hub.resultChanges.load(), changes + 2 + 1) << "two given up, one registered again";
}

TEST_F(ResultImages, AnUnchangedSelectionIgnoresEvent14ButEvent3AlwaysRefreshes) {
    Select(MX_RESULT_SRC_A, 32, 24);
    images.OnNewVar(MX_MODE_RESULT, 0);
    const int changes = hub.resultChanges.load();
    images.OnNewVar(MX_MODE_RESULT, 0);
    EXPECT_EQ(hub.resultChanges.load(), changes);
    images.OnNewVar(MX_VAR_SIZE, 0);
    EXPECT_EQ(hub.resultChanges.load(), changes + 1);
    // The size changes here without an event of its own, so the next MX_MODE_RESULT event has to
    // find it by comparing sizes as well as flags.
    engine.PutI(MX_VAR_SIZE, 16, 12);
    images.OnNewVar(MX_MODE_RESULT, 0);
    EXPECT_EQ(images.SlotAt(0).pixels.size(), 16u * 12) << "a new size counts as a change";
    images.OnNewVar(MX_VAR_NFRAME, 0);
    EXPECT_EQ(hub.resultChanges.load(), changes + 2);
}

// Feeds key messages to PreTranslateMessage with times of the test's own. The time in each message
// spaces the keys out, so no test has to wait in real time.
class KeyBursts : public ::testing::Test {
protected:
    KeyBursts() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(window.CreateTopLevel(L"window", {0, 0, 100, 100}));
    }
    // This body runs before the members are destroyed, so the window system stops while the window
    // and the facade still exist.
    ~KeyBursts() override { mx::StopWindowSystem(); }

    // Types the keys ms apart, then the ending key; answers whether the ending key was consumed.
    int Type(const std::string& keys, mx::DWORD ms, mx::WPARAM end = mx::VK_TAB) {
        for (const char key : keys) {
            time += ms;
            mx::MSG message{nullptr, mx::WM_KEYDOWN, static_cast<mx::WPARAM>(key), 0, time, {0, 0}};
            EXPECT_EQ(facade.PreTranslateMessage(&message), 0);
        }
        time += ms;
        mx::MSG ending{nullptr, mx::WM_KEYDOWN, end, 0, time, {0, 0}};
        return facade.PreTranslateMessage(&ending);
    }
    // The one item the database was asked to make since the last look, or empty.
    std::wstring NewItem() {
        // Taking the list empties it, so a name seen here is not counted again by the next look.
        const std::vector<std::wstring> made = std::exchange(items.made, {});
        EXPECT_LE(made.size(), 1u);
        return made.empty() ? L"" : made.back();
    }

    // The items the hub asks the database to make.
    struct ItemLog : CMxEngineExDatabaseInterface {
        using CMxEngineExDatabaseInterface::CMxEngineExDatabaseInterface;
        int NewItem(const wchar_t* name) override {
            made.emplace_back(name);
            return 0;
        }
        std::vector<std::wstring> made;
    };

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow window{"window"};
    CMxEngineEx21 facade{0, 0};
    ItemLog items{&facade};
    mx::DWORD time = 1000;
};

TEST_F(KeyBursts, AFastBurstEndedByTabOrEnterNamesANewItem) {
    struct Case {
        const char* label;
        std::string keys;
        mx::DWORD gapMs;
        mx::WPARAM end;
        int consumed;
        std::wstring item;
    };
    // Row two spans 49 ms from first to last letter and 56 ms to Enter, and still counts all
    // eight: the 50 ms run back from the newest letter, not from the ending key. Row three has
    // letters at 10 to 80 ms; 80 - 50 = 30 keeps the third and drops the first two. Five keys are
    // too few, while the six left in row three are enough.
    const Case cases[] = {
        {"eight keys within 50 ms and Tab", "AB12CD34", 5, mx::VK_TAB, 1, L"AB12CD34"},
        {"eight keys 7 ms apart and Enter", "ZYXWVUTS", 7, mx::VK_RETURN, 1, L"ZYXWVUTS"},
        {"only the keys within 50 ms of the newest", "AB12CD34", 10, mx::VK_TAB, 1, L"12CD34"},
        {"five keys and Enter", "12345", 5, mx::VK_RETURN, 0, L""},
        {"keys typed by hand", "HANDTYPED", 120, mx::VK_TAB, 0, L""},
        {"an ending key alone", "", 5, mx::VK_RETURN, 0, L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Type(c.keys, c.gapMs, c.end), c.consumed) << c.label;
        EXPECT_EQ(NewItem(), c.item) << c.label;
    }
    // The keys within 50 ms of the newest count: a slow start is left out.
    Type("", 0, mx::VK_TAB);
    time += 500;
    for (const char key : std::string("SLOW")) {
        time += 200;
        mx::MSG message{nullptr, mx::WM_KEYDOWN, static_cast<mx::WPARAM>(key), 0, time, {0, 0}};
        facade.PreTranslateMessage(&message);
    }
    time += 60;
    // The last slow key lies 60 + 5 + 25 = 90 ms before the newest of these six, so none of SLOW
    // is within the 50 ms.
    EXPECT_EQ(Type("QUICK1", 5), 1);
    EXPECT_EQ(NewItem(), L"QUICK1");
    // A second ending key finds no burst left.
    EXPECT_EQ(Type("", 5), 0);
    EXPECT_EQ(NewItem(), L"");
}

TEST_F(KeyBursts, NothingIsCollectedInATextFieldOrDuringAMeasurement) {
    mx::test::ProbeWindow edit{"edit"};
    edit.className = L"Edit";
    ASSERT_TRUE(edit.Create(&window, {0, 0, 50, 20}));
    edit.SetFocus();
    EXPECT_EQ(Type("ABCDEFGH", 5), 0);
    EXPECT_EQ(NewItem(), L"");
    // The focus leaves the text field first, so the next refusal can only come from the
    // measurement.
    window.SetFocus();
    facade.Hub()->measure.stateWord.store(12345); // running since then
    EXPECT_EQ(Type("ABCDEFGH", 5), 0);
    EXPECT_EQ(NewItem(), L"");
    // The same keys with the same focus now make an item, so the state word alone had held them
    // back.
    facade.Hub()->measure.stateWord.store(-2);
    EXPECT_EQ(Type("ABCDEFGH", 5), 1);
    mx::MSG other{nullptr, mx::WM_COMMAND, mx::VK_TAB, 0, time, {0, 0}};
    EXPECT_EQ(facade.PreTranslateMessage(&other), 0);
}

class HistStatistics : public ::testing::Test {
protected:
    HistStatistics() { EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless)); }
    ~HistStatistics() override { mx::StopWindowSystem(); }

    float Value(int id) { return VariantToFloat(hub.Var().GetVar(id, 0, mx::VT_R4, 1)); }
    // A peak of the time histogram at a time, with E = m / 10 and I = (10 - 5 s) / 10.
    static tagHIST_ITEM Peak(double time, float m, float s) {
        tagHIST_ITEM item;
        item.t0 = time;
        item.M = m;
        item.S = s;
        item.cFPS = item.mFPS = 10.0f;
        item.cMarker = -1;
        return item;
    }
    // The time window's result list, whose records are the peaks.
    void SetPeaks(HistBlock peaks) {
        CWndHistFrame& time = *StatHistBase(adapter).t;
        std::lock_guard guard(time.dataLock);
        time.results = {std::move(peaks)};
    }

    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxStatHist& adapter = hub.stat.adapters[4];
};

TEST_F(HistStatistics, ThePeaksWithinTheFilterDepthGiveTheResults) {
    hub.engine.PutF1(MX_FILTER_DPT, 5.0f);
    adapter.Start(true, true, 0.0, -1.0);
    // (E, I): the first peak lies more than 5 s before the last.
    SetPeaks({Peak(0.0, 1.0f, 1.6f), Peak(3.0, 2.0f, 1.0f),
              Peak(6.0, 3.0f, 0.8f)}); // (0.1, 0.2) (0.2, 0.5) (0.3, 0.6)
    EXPECT_TRUE(hub.UpdateHistStatistics());
    EXPECT_EQ(adapter.GetMaxT(), 20.0) << "4 x the depth";
    // The depth reaches back to 6 - 5 = 1 s, so the peaks at 3 s and 6 s count. The one at 0 s
    // would have brought in I = 0.2 and E = 0.1.
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_II1), 0.5f);
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_II2), 0.6f);
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_IE1), 0.2f);
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_IE2), 0.3f);
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_IP), 0.3f);
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_P29), 0.8f / 3.5f) << "the last peak's spread S / (M + 0.5)";
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_P30), (1.3f / 3) / (0.2f + 1.3f / 3 + 0.4f + 0.2f))
        << "its ratio over the peaks of its block";
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_SAT), (0.6f - 0.5f - (0.3f - 0.2f) + 1) * 0.5f);
    // The value is the span between the largest and the smallest I - E kept from the updates, so
    // it needs two of them to leave 0.
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_DP5), 0) << "one difference so far";

    // Each update adds the difference of its last peak only: 0.9 - 0.3 = 0.6. The peak at 7 s,
    // with 0.4 - 0.3 = 0.1, would otherwise widen the span to 0.5.
    SetPeaks({Peak(7.0, 3.0f, 1.2f), Peak(9.0, 3.0f, 0.2f)}); // (0.3, 0.4) (0.3, 0.9)
    EXPECT_TRUE(hub.UpdateHistStatistics());
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_DP5), 0.6f - 0.3f) << "differences 0.3 (at 6 s) and 0.6 (at 9 s)";
    // The depth now starts at 20 - 5 = 15 s, so the differences from 6 s and 9 s go and 0.9 stands
    // alone.
    SetPeaks({Peak(20.0, 0.0f, 0.2f)});
    EXPECT_TRUE(hub.UpdateHistStatistics());
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_DP5), 0) << "the older differences left the depth";
}

TEST_F(HistStatistics, WithoutDataTheResultsAreClearedOnce) {
    // A value put in by hand shows whether the update writes to the result: the first call without
    // data overwrites it with 0, the second leaves it as it is.
    hub.Var().PutVarFloat(MX_VAR_STAT_RES_IP, 4.0f);
    EXPECT_FALSE(hub.UpdateHistStatistics()) << "the adapter is not started";
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_IP), 0);
    hub.Var().PutVarFloat(MX_VAR_STAT_RES_IP, 4.0f);
    EXPECT_FALSE(hub.UpdateHistStatistics());
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_IP), 4) << "cleared on the first only";

    adapter.Start(true, true, 0.0, -1.0);
    SetPeaks({Peak(1.0, 1.0f, 0.8f)}); // (0.1, 0.6)
    hub.engine.PutI1(MX_FILTER_CONTOUR, 4);
    EXPECT_FALSE(hub.UpdateHistStatistics()) << "ten contour sources";
    EXPECT_EQ(adapter.GetMaxT(), 10.0) << "at least 10 s";
    hub.engine.PutI1(MX_FILTER_CONTOUR, 0);
    EXPECT_TRUE(hub.UpdateHistStatistics());
    EXPECT_FLOAT_EQ(Value(MX_VAR_STAT_RES_IP), 0.5f);
}

} // namespace
