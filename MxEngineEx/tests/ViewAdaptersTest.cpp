// The chart adapters of the framework: the statistics listener's events, the statistics objects' host
// functions, the "statx" and "PE" texts, the static histogram strip's windowed sums, and the graph window's
// pushes, settings and variables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/FrameworkEvents.h"
#include "MxEngineEx/tests/support/MemoryReg.h"
#include "MxEngineEx/views/CMxExStat.h"
#include "MxEngineEx/views/CMxHist.h"
#include "charts/MXGraph/CMxGraphDX.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/CWndHistFrame.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;

// A session database that writes down what it is asked.
class RecordingDatabase : public CMxEngineExDatabaseInterface {
public:
    // Answers from a flag that a test may also set by hand, so a session can look open without a
    // recorded start.
    bool IsStarted() override { return open; }
    bool StartSession(const wchar_t*, const wchar_t*) override {
        calls.push_back(L"start");
        return open = true;
    }
    bool StopSession(bool) override {
        calls.push_back(L"stop");
        open = false;
        return true;
    }
    bool WriteFile(const wchar_t* kind, const void*, unsigned, bool) override {
        calls.push_back(std::wstring(L"write ") + kind);
        return true;
    }
    bool CloseFile(const wchar_t* kind, bool, bool wait) override {
        // The wait flag goes into the text, so a test can tell a close that waits from one that
        // does not; the other flag is dropped.
        calls.push_back(std::wstring(L"close ") + kind + (wait ? L" wait" : L""));
        return true;
    }
    bool open = false;
    std::vector<std::wstring> calls;
};

// The destructor body runs before the members go, so the window system is stopped while the host
// window, the facade and its hub still exist. The manual clock is declared first and therefore
// outlives the other members. A derived fixture's destructor runs earlier still, with the window
// system up.
class Adapters : public ::testing::Test {
protected:
    Adapters() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        EXPECT_TRUE(host.CreateTopLevel(L"host", {0, 0, 640, 480}));
    }
    ~Adapters() override {
        // A test may have set this flag; it is cleared here, while the facade that owns the hub is
        // still alive.
        hub.started.store(false);
        mx::StopWindowSystem();
    }

    // Items of the time window's result list, as the statistics objects read them.
    static tagHIST_ITEM Item(double time, float m, int marker) {
        // The fractions are sums of powers of two (0.25, 0.0625, 12.5, 1234.5), so float and
        // double hold them exactly and the exported texts can be compared digit by digit.
        tagHIST_ITEM item;
        item.t0 = time;
        item.M = m;
        item.S = 0.25f;
        item.D = 0.0625f;
        item.vMin = 0.5f;
        item.vMax = 1.5f;
        item.xMax = 7;
        item.xMaxA = 14;
        item.cFPS = 12.5f;
        item.mFPS = 25.0f;
        item.nq = 3;
        item.tSys = 1234.5;
        item.id = 128;
        item.tag = L"hist\u00e9";
        item.nGroup = 2;
        item.cMarker = marker;
        return item;
    }
    // Replaces the time window's results and creates the windows on first use, so a test can call
    // it again on the same object. The ASSERT inside leaves this helper alone, not the calling
    // test.
    void SetResults(CMxStatHist& histogram, HistBlock items) {
        if (histogram.GetWindow(L"T") == nullptr) {
            ASSERT_TRUE(histogram.Create(host.Handle(), 100, false, "statHist"));
        }
        CWndHistFrame& time = *StatHistBase(histogram).t;
        // The result list is shared data of the window, so it is swapped under the window's own
        // lock.
        std::lock_guard guard(time.dataLock);
        // The list becomes exactly one block. With no items that is one empty block, not an empty
        // list.
        time.results = {std::move(items)};
    }

    mx::test::ManualClockScope clock;
    mx::test::ProbeWindow host{"host"};
    CMxEngineEx21 facade{0, 0};
    // Bound to the facade's hub, so it must stay declared after the facade.
    CMxExApp& hub = *facade.Hub();
};

// ---- the statistics listener ----

TEST_F(Adapters, StatisticsEventsRaiseTheLimitEventsWhileAQuestionTestRunsAndOnceAfter) {
    hub.started.store(true);
    FrameworkEvents heard;
    // Returns the limit events raised since the last call, in order. Take empties the record,
    // which is why each expectation below sees the events of its own step and no earlier ones.
    const auto ids = [&heard] {
        std::vector<int> raised;
        for (const auto& [id, index] : heard.Take())
            if (id >= 10038 && id <= 10043) {
                raised.push_back(id);
                EXPECT_EQ(index, 200) << "the event's id";
            }
        return raised;
    };
    hub.stat.OnNewVar(168, 0);
    hub.stat.OnNewVar(313, 0);
    EXPECT_TRUE(ids().empty()) << "not a statistics variable";
    hub.stat.OnNewVar(200, 0);
    EXPECT_THAT(ids(), ElementsAre(10038));

    // The flag is read when the next variable arrives. The calls below walk through a running test
    // (six events), the first update after it (the same six again) and the idle state (10038
    // alone), so the listener has to remember that a test was running.
    hub.engine.PutI1(MX_VAR_LD_STARTED, 1);
    hub.stat.OnNewVar(200, 0);
    EXPECT_THAT(ids(), ElementsAre(10038, 10038, 10040, 10042, 10041, 10043));
    hub.engine.PutI1(MX_VAR_LD_STARTED, 0);
    hub.stat.OnNewVar(200, 0);
    EXPECT_THAT(ids(), ElementsAre(10038, 10038, 10040, 10042, 10041, 10043)) << "once more after the test";
    hub.stat.OnNewVar(200, 0);
    EXPECT_THAT(ids(), ElementsAre(10038));
}

// ---- the exported texts ----

TEST_F(Adapters, TheStatxTextListsEveryItemInItsOrderWithPointsWhateverTheLocale) {
    CMxStatHist& first = hub.stat.adapters[0];
    SetResults(first, {Item(1.0, 2.5f, 0x4040FF), Item(2.0, 3.0f, -1)});
    const char* before = std::setlocale(LC_ALL, nullptr);
    // Copied into a string because the next setlocale call may overwrite the text the pointer
    // refers to.
    const std::string previous = before != nullptr ? before : "C";
    // German writes a decimal comma, so a number formatted through the C locale would show up as
    // 2,5 in the text.
    const bool german = std::setlocale(LC_ALL, "de_DE.utf8") != nullptr;
    std::vector<char> buffer(1 << 16);
    const int length = WriteStatXml(first, buffer.data(), static_cast<int>(buffer.size()));
    // Restored before the first assertion, since a failed ASSERT leaves the test and would carry
    // the German locale into the tests after it.
    std::setlocale(LC_ALL, previous.c_str());
    const std::string xml(buffer.data());
    // The returned length does not count the terminating zero.
    ASSERT_EQ(static_cast<int>(xml.size()), length);
    if (!german)
        ADD_FAILURE() << "the de_DE.utf8 locale is missing (tools/setup.sh makes it)";

    EXPECT_EQ(xml.substr(0, 21), "<statx>\n\t<item>\n\t\t<po") << "no declaration, a tab a level";
    std::vector<std::string> names;
    // Two tabs before the bracket select the fields of an item; the item elements have one tab and
    // the root none.
    const std::regex element("\t\t<([A-Za-z0-9]+)>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    // Two items of 18 fields each.
    ASSERT_EQ(names.size(), 36u);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 18),
              (std::vector<std::string>{"posL", "posV", "t0", "M", "S", "D", "vMin", "vMax", "xMax", "xMaxA",
                                        "fps", "fpsMax", "nq", "id", "tag", "nGroup", "cMarker", "tSys"}));
    // Sixteen decimals are written even where the value needs one.
    EXPECT_NE(xml.find("<M>2.5000000000000000</M>"), std::string::npos);
    EXPECT_NE(xml.find("<tSys>1234.5000000000000000</tSys>"), std::string::npos);
    // The wide é (U+00E9) leaves as its two UTF-8 bytes.
    EXPECT_NE(xml.find("<tag>hist\xC3\xA9</tag>"), std::string::npos);
    // The marker colour is written as a decimal number: 0x4040FF is 64 * 65536 + 64 * 256 + 255 =
    // 4210943.
    EXPECT_NE(xml.find("<cMarker>4210943</cMarker>"), std::string::npos);
    EXPECT_NE(xml.find("<posV>1</posV>"), std::string::npos);
    mx::test::TempFolder folder;
    std::ofstream(folder / "statx.xml") << xml;
    // xmllint exits with 0 when the text is well-formed; it has to be on the path for this check
    // to pass.
    EXPECT_EQ(std::system(("xmllint --noout " + (folder / "statx.xml").string()).c_str()), 0);

    EXPECT_EQ(WriteStatXml(first, nullptr, 10), length) << "the length alone";
    char small[16];
    // A buffer that is too small gets 15 characters and the terminating zero, while the result is
    // still the full length. A caller can compare the two to notice the cut.
    EXPECT_EQ(WriteStatXml(first, small, 16), length);
    EXPECT_EQ(std::string(small), xml.substr(0, 15));
    SetResults(hub.stat.adapters[1], {});
    EXPECT_EQ(WriteStatXml(hub.stat.adapters[1], buffer.data(), 100), 10);
    EXPECT_STREQ(buffer.data(), "<statx />\n") << "no items: the empty root alone";
}

// Marker colours hold red in the lowest byte, while the text puts red first: 0x4040FF becomes
// #FF4040, and 0x40FF40 reads the same both ways. The item at 0.5 comes before the first green
// marker, so the text has no record of it.
TEST_F(Adapters, ThePeTextGivesEachMarkerBlockItsColourAndTheRecordsTheirValues) {
    CMxExStatHist& first = hub.stat.adapters[0];
    // The blocks begin with the first green marker; a red one follows.
    SetResults(first, {Item(0.5, 1.0f, 0x4040FF), Item(1.0, 2.0f, 0x40FF40), Item(2.0, 3.0f, 0x40FF40),
                       Item(3.0, 4.0f, 0x4040FF)});
    std::vector<char> buffer(4096);
    const int length = first.GetPulsmarkXML(buffer.data(), static_cast<int>(buffer.size()));
    const std::string xml(buffer.data());
    ASSERT_EQ(static_cast<int>(xml.size()), length);
    const std::regex block("<BLOCK color=\"(#[0-9A-F]{6})\">");
    std::vector<std::string> colours;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), block); it != std::sregex_iterator(); ++it)
        colours.push_back((*it)[1]);
    // The two green items in a row share one block, so three records give two colours.
    EXPECT_THAT(colours, ElementsAre("#40FF40", "#FF4040")) << xml;
    const std::regex record("<item I=\"([^\"]+)\" E=\"([^\"]+)\" t=\"([^\"]+)\" />");
    std::vector<std::string> times;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), record); it != std::sregex_iterator(); ++it)
        times.push_back((*it)[3]);
    EXPECT_THAT(times, ElementsAre("1", "2", "3")) << xml;
    // The first record has M = 2.0 and mFPS = 25, so E is 2 / 25 = 0.08.
    EXPECT_NE(xml.find("E=\"0.08\""), std::string::npos) << "E = M / mFPS: " << xml;

    char small[16];
    EXPECT_EQ(first.GetPulsmarkXML(small, 16), length);
    EXPECT_EQ(std::string(small), xml.substr(0, 15));
    // Unlike WriteStatXml, a null buffer does not ask for the length here: the result is 0.
    EXPECT_EQ(first.GetPulsmarkXML(nullptr, 100), 0);
    EXPECT_EQ(first.GetPulsmarkXML(small, 0), 0);
    SetResults(first, {});
    // A mark in the buffer proves that the call writes the terminating zero itself when there is
    // nothing to export.
    small[0] = 'x';
    EXPECT_EQ(first.GetPulsmarkXML(small, 16), 0);
    EXPECT_EQ(small[0], '\0');
    EXPECT_EQ(facade.GetStat(0)->GetPulsmarkXML(small, 16), 0) << "the hosts' statistics interface";
}

TEST(StatisticsTexts, DurationsHexAndFits) {
    // Seconds are rounded to whole ones first: 59.6 becomes 60 and carries into the minute,
    // 86399.4 stays just under a day. Hours and days appear when they are reached: 90061 is 86400
    // + 3600 + 60 + 1, one of each unit.
    const std::pair<double, const wchar_t*> durations[] = {
        {59.6, L"01:00"}, {3725, L"01:02:05"}, {90061, L"1:01:01:01"}, {0, L"00:00"}, {86399.4, L"23:59:59"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;

    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once.
    EXPECT_EQ(BytesFromHex(L"00ff7A"), std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(BytesFromHex(L"0G1"), std::string("\x00", 1))
        << "a pair that is not hex is 0, the odd digit goes";
    EXPECT_EQ(BytesFromHex(L""), "");
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(HexOfBytes(bytes, 3), L"00AB7F");

    // The width limits: 400 * 720 / 1280 = 225 rows, and the 175 left over are halved to 87.5, cut
    // to 87.
    const mx::RECT fitted = AspectFit(mx::RECT{0, 0, 400, 400}, 1280, 720);
    EXPECT_EQ(fitted.top, 87);
    EXPECT_EQ(fitted.bottom - fitted.top, 225);
    // Here the height limits: 100 * 1280 / 720 = 177.7 is cut to 177, and (400 - 177) / 2 = 111.5
    // to 111.
    const mx::RECT narrow = AspectFit(mx::RECT{0, 0, 400, 100}, 1280, 720);
    EXPECT_EQ(narrow.left, 111);
    EXPECT_EQ(narrow.right - narrow.left, 177);
    EXPECT_EQ(AspectFit(mx::RECT{10, 20, 50, 60}, 0, 5).bottom, 60) << "no width: the whole height";
    const mx::SIZE size = AspectFit(400, 100, 1280, 720);
    EXPECT_EQ(size.cx, 177);
    EXPECT_EQ(size.cy, 100);

    EXPECT_TRUE(DigitsOnly(L"0123"));
    EXPECT_FALSE(DigitsOnly(L"12a"));
    EXPECT_FALSE(DigitsOnly(L""));
    EXPECT_FALSE(DigitsOnly(nullptr));
}

// ---- the statistics objects' host functions ----

TEST_F(Adapters, TheHostFunctionsReachTheSessionTheLanguageAndTheVariables) {
    RecordingDatabase database;
    database.Connect(&facade);
    CMxExStatHist& window = hub.stat.adapters[3];
    // With both flags set, one call yields a write and then a close that does not wait; the
    // separate CloseFile below is the one that waits.
    EXPECT_TRUE(window.WriteFile(L"HIST_H", "x", 1, true, true));
    window.CloseFile(L"HIST_T");
    window.SaveAsImage(0);
    EXPECT_THAT(database.calls,
                ElementsAre(L"write HIST_H", L"close HIST_H", L"close HIST_T wait", L"start", L"stop"))
        << "a picture without a session gets one of its own";
    database.calls.clear();
    // Set directly, so no start is recorded and an empty list proves that SaveAsImage neither
    // started nor stopped a session.
    database.open = true;
    window.SaveAsImage(0);
    EXPECT_TRUE(database.calls.empty()) << "an open session stays open";
    // The database is a local and goes before the fixture's facade, so it is disconnected while
    // both exist.
    database.Connect(nullptr);

    wchar_t text[8] = L"keep";
    // A key that is not found returns false and leaves the caller's buffer as it was.
    EXPECT_FALSE(window.GetLang(L"NO_SUCH_KEY_ANYWHERE", text, 8));
    EXPECT_STREQ(text, L"keep");
    hub.language.Init(L"murvex");
    const wchar_t* full = hub.lang.load()->Get(L"AMCAP_DLG_AUDIO_CAP_FILTER", nullptr);
    ASSERT_NE(full, nullptr);
    ASSERT_TRUE(window.GetLang(L"AMCAP_DLG_AUDIO_CAP_FILTER", text, 8));
    // Eight places hold at most seven characters and the terminating zero; a longer text is cut
    // and still counts as found.
    EXPECT_EQ(std::wstring(text), std::wstring(full).substr(0, 7));

    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 3), 1);
    hub.engine.PutI1(MX_VAR_N0, 25);
    EXPECT_EQ(window.GetI1(MX_VAR_N0, 0), 25);
    EXPECT_EQ(window.GetI1(10002, 0), 3);
    EXPECT_EQ(window.GetI1(488, 0), 0) << "past the engine's store";
    hub.engine.PutF1(MX_VAR_FPSOUTR, 12.5f);
    EXPECT_FLOAT_EQ(window.GetF1(MX_VAR_FPSOUTR, 0), 12.5f);
}

TEST_F(Adapters, ARightClickBesideTheHistogramsOffersTheHistogramWindowsCurves) {
    // Empties the record of shown menus, so that menus from earlier tests are not counted here.
    mx::testing::TakePopupMenusShown();
    CMxExStatHist& window = hub.stat.adapters[3];
    mx::POINT point{50, 60};
    window.OnRClick(-1, &point);
    EXPECT_TRUE(mx::testing::TakePopupMenusShown().empty()) << "no windows yet";

    ASSERT_TRUE(window.Create(host.Handle(), 200, false, "statHistHT"));
    window.OnRClick(0, &point);
    EXPECT_TRUE(mx::testing::TakePopupMenusShown().empty()) << "a row of the chart";
    // The choice is set before the click, because the menu is answered within the OnRClick call;
    // it goes back to 0 at once so that later menus are not answered with it.
    mx::testing::SetPopupMenuChoice(44362);
    hub.stat.adapters[0].OnRClick(-1000, &point);
    mx::testing::SetPopupMenuChoice(0);
    const std::vector<mx::testing::PopupMenuShown> shown = mx::testing::TakePopupMenusShown();
    ASSERT_EQ(shown.size(), 1u) << "any object's click shows the histogram window's menu";
    ASSERT_EQ(shown[0].items.size(), 2u);
    EXPECT_EQ(shown[0].items[0].text, L"R");
    EXPECT_EQ(shown[0].items[1].id, 44362);
    EXPECT_EQ(shown[0].flags, mx::TPM_RIGHTBUTTON);
    EXPECT_EQ(shown[0].owner, window.GetWindow(L"H"));
    EXPECT_EQ(shown[0].point.x, 50);
    // The command is still waiting in the message queue, so the view reports the state the menu
    // was built from. This has to be read before the messages are processed.
    const bool greenBefore = mx::SendMessage(shown[0].owner, 1125, 44362) != 0;
    EXPECT_EQ(shown[0].items[1].checked, greenBefore);
    mx::ProcessPendingMessages();
    EXPECT_NE(mx::SendMessage(shown[0].owner, 1125, 44362) != 0, greenBefore)
        << "the H view took the command";
}

// ---- the static histogram strip ----

// Histograms whose bins all hold the number of the read, their scale too.
class CountingHist : public CMxHist {
public:
    using CMxHist::CMxHist;
    int reads = 0;
    std::vector<int> variables;

protected:
    // Since read number n fills the bins with n, a sum tells which reads were still in the window.
    int ReadHistogram(int variable, int* bins, float* scale) override {
        variables.push_back(variable);
        ++reads;
        std::fill(bins, bins + 256, reads);
        *scale = static_cast<float>(reads);
        return 1;
    }
};

TEST_F(Adapters, AWindowedItemShowsTheSumOfItsWindowAndItsMeanScale) {
    CountingHist strip(&hub);
    std::vector<unsigned> bins(256);
    float scale = 0;
    for (int n = 0; n < 10; ++n) {
        // The clock moves after each update, so read n happens at (n - 1) * 200 ms. The last one
        // is at 1800, and a window of 1000 ms reaches back to 800, the time of read 5.
        strip.OnHistUpdate(0, 150, bins.data(), &scale, 1000);
        clock.clock.AdvanceMs(200);
    }
    // Reads 5 to 10: the oldest one exactly 1000 ms old stays.
    EXPECT_EQ(bins[0], 5u + 6 + 7 + 8 + 9 + 10);
    EXPECT_EQ(bins[255], bins[0]);
    // The six scales 5 to 10 add up to 45, and 45 / 6 = 7.5: the bins are summed, the scale is
    // averaged.
    EXPECT_FLOAT_EQ(scale, 7.5f);

    // It is now 2000 ms. Read 10 was taken at 1800, outside a window of 100 ms, so read 11 stands
    // alone.
    strip.OnHistUpdate(0, 150, bins.data(), &scale, 100);
    EXPECT_EQ(bins[0], 11u) << "a shorter window trims the shared list to the newest";
    strip.OnHistUpdate(0, 150, bins.data(), &scale, 0);
    EXPECT_EQ(bins[0], 12u) << "no window: the histogram itself";

    const int named = CMxExSymbols::Tag2Id("histN2", false);
    strip.OnHistUpdate(0, named, bins.data(), &scale, 0);
    // The tag's id is translated before the read, so the reader receives the engine's variable; a
    // plain engine number such as 150 passes through unchanged.
    EXPECT_EQ(strip.variables.back(), MX_VAR_HIST_F_B0);
    EXPECT_EQ(strip.EngineVariable(CMxExSymbols::Tag2Id("histF2", false)), MX_VAR_STAT_RES_A1X);
    EXPECT_EQ(strip.EngineVariable(150), 150);
}

TEST_F(Adapters, TheSecondGroupBridgesTheGapsOfSparseHistograms) {
    CMxHist strip(&hub);
    const struct {
        int n0;
        int frames;
        int group;
        int step;
    } cases[] = {{10, 20, 2, 26},  {25, 10, 2, 26},  {0, 20, 2, 0},
                 {200, 200, 2, 0}, {127, 127, 2, 3}, {10, 10, 1, 0}};
    for (const auto& c : cases) {
        hub.engine.PutI1(MX_VAR_N0, c.n0);
        hub.engine.PutI1(MX_VAR_NFRAME, c.frames);
        // The smaller of the two counts decides: 10 with 20 and 25 with 10 both give 26. A count
        // of 0, counts of 200 and the first group give no step.
        EXPECT_EQ(strip.GetMinStep(c.group, 0), c.step) << c.n0 << " " << c.frames << " group " << c.group;
    }
    CMxEngineExBaseInterface& base = *hub.base.load();
    EXPECT_EQ(strip.GetWndColor(6), base.GetWndColor(6));
}

// ---- the graph window ----

// The graph's store, which the window keeps to itself.
struct StoreAccess : CMxGraphBase {
    using CMxGraphBase::Store;
};
CMxGraphDX& StoreOf(CMxGraphBase& graph) {
    // Naming the member through StoreAccess passes the access check, yet the pointer's type
    // belongs to CMxGraphBase, so it can be applied to any graph without a cast.
    return *(graph.*(&StoreAccess::Store))();
}

// Copies the newest sample out of the store. The result is empty both when the graph does not
// exist and when its channel has no sample yet.
std::optional<GraphSample> LastSample(CMxGraphBase& graph, int id, int channel) {
    std::optional<GraphSample> sample;
    StoreOf(graph).ReadGraph(id, [&](const tagITEM& item) { sample = item.channels[channel].lastSample; });
    return sample;
}

class Graphs : public Adapters {
protected:
    Graphs() {
        reg.Connect(&facade);
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
        hub.frame = std::make_unique<CMxExFrame>(&hub);
        Shown(hub.frame->graph);
    }
    ~Graphs() override {
        // The frame goes first, while the registry is still connected and the base fixture has not
        // yet stopped the window system.
        hub.frame.reset();
        reg.Connect(nullptr);
    }
    // Gives a strip a parent and two graphs with both channels on. Graphs are added before they
    // are enabled or tagged, and MX_VAR_FPSOUTR stays without a tag, which the settings test
    // relies on.
    void Shown(CMxGraph& graph) {
        graph.CreateDX();
        graph.SetParent(&host);
        graph.Show(mx::SW_SHOW);
        for (const int id : {MX_VAR_N0, MX_VAR_FPSOUTR}) {
            graph.AddGraph(id, 0);
            graph.Enable(id, true, 0);
            graph.Enable(id, true, 1);
        }
        graph.SetTag(MX_VAR_N0, L"n\u00fcll");
    }

    MemoryReg reg;
};

TEST_F(Graphs, AVariableWithAGraphIsPushedOnTheHubsClock) {
    CMxGraph& graph = hub.frame->graph;
    hub.timer.Reset();
    clock.clock.AdvanceMs(2500);
    hub.engine.PutI1(MX_VAR_N0, 25);
    graph.OnNewVar(MX_VAR_N0, 0);
    const std::optional<GraphSample> sample = LastSample(graph, MX_VAR_N0, 0);
    ASSERT_TRUE(sample.has_value());
    EXPECT_FLOAT_EQ(sample->value, 25.0f);
    EXPECT_FALSE(LastSample(graph, MX_VAR_N0, 1).has_value()) << "a core's own values are channel 0";

    hub.stopping.store(true);
    // Storing the value pushes nothing by itself; OnNewVar does, so a sample of 50 would mean that
    // the stopped hub was ignored.
    hub.engine.PutI1(MX_VAR_N0, 50);
    graph.OnNewVar(MX_VAR_N0, 0);
    hub.stopping.store(false);
    EXPECT_FLOAT_EQ(LastSample(graph, MX_VAR_N0, 0)->value, 25.0f) << "nothing while the hub is stopped";
}

TEST_F(Graphs, TheFirstChildCoreIsTheParentsSecondCurveAndTheOthersAreNot) {
    CMxEngineEx21 first(1, 0);
    CMxEngineEx21 second(2, 0);
    first.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    second.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 2), 1);
    first.Hub()->SetParent(&hub);
    second.Hub()->SetParent(&hub);
    // The children's frames get no graphs and are never shown, which is what sends the first
    // child's values to the parent's strip.
    first.Hub()->frame = std::make_unique<CMxExFrame>(first.Hub());
    second.Hub()->frame = std::make_unique<CMxExFrame>(second.Hub());

    first.Hub()->engine.PutI1(MX_VAR_N0, 30);
    first.Hub()->frame->graph.OnNewVar(MX_VAR_N0, 0);
    const std::optional<GraphSample> pushed = LastSample(hub.frame->graph, MX_VAR_N0, 1);
    ASSERT_TRUE(pushed.has_value()) << "without a graph of its own the child draws into its parent's";
    EXPECT_FLOAT_EQ(pushed->value, 30.0f);
    EXPECT_FALSE(LastSample(hub.frame->graph, MX_VAR_N0, 0).has_value());

    second.Hub()->engine.PutI1(MX_VAR_N0, 40);
    second.Hub()->frame->graph.OnNewVar(MX_VAR_N0, 0);
    EXPECT_FLOAT_EQ(LastSample(hub.frame->graph, MX_VAR_N0, 1)->value, 30.0f) << "core 2 pushes nothing";
    first.Hub()->frame->graph.OnNewVar(MX_VAR_STATE_VAR, 0);
    EXPECT_FALSE(StoreOf(hub.frame->graph).ReadGraph(MX_VAR_STATE_VAR, [](const tagITEM&) {}))
        << "a variable without a graph is left alone";
    // Each frame holds a pointer to its own hub, so both are released while the child cores and
    // the parent still exist.
    first.Hub()->frame.reset();
    second.Hub()->frame.reset();
}

TEST_F(Graphs, TheGraphsSettingsLiveUnderTheirTagsAndLoadBack) {
    CMxGraph& graph = hub.frame->graph;
    // The last argument turns automatic scaling off, which is stored as auto = 0 next to the two
    // limits.
    graph.SetMinMax(MX_VAR_N0, -2.5f, 7.25f, false);
    graph.SetDiffMode(MX_VAR_N0, true);
    graph.SetDiffPeriod(MX_VAR_N0, 12.5);
    // Channel 1 is stored as flt and channel 0 as enabled, so switching one off leaves the other
    // at 1.
    graph.Enable(MX_VAR_N0, false, 1);
    graph.SetPeriod(45.0);
    graph.SaveSettings(0);
    const std::wstring group = L"0\\Graph\\n\u00fcll";
    EXPECT_EQ(reg.Integer(group, L"enabled"), 1);
    EXPECT_EQ(reg.Integer(group, L"auto"), 0);
    EXPECT_EQ(reg.Text(group, L"min"), L"-2.5");
    EXPECT_EQ(reg.Text(group, L"max"), L"7.25");
    EXPECT_EQ(reg.Integer(group, L"diff"), 1);
    EXPECT_EQ(reg.Text(group, L"diff_t"), L"12.5");
    EXPECT_EQ(reg.Integer(group, L"flt"), 0);
    EXPECT_EQ(reg.Text(L"0\\Graph", L"period"), L"45");
    EXPECT_EQ(reg.Integer(L"0\\Graph\\", L"enabled"), 1)
        << "a graph without a tag: the group and a backslash";

    // A fresh strip with the same graphs takes the settings back, and announces the period.
    FrameworkEvents heard;
    // The new frame replaces the old one, so the reference named graph is dead from here on and
    // the strip has to be fetched again.
    hub.frame = std::make_unique<CMxExFrame>(&hub);
    CMxGraph& loaded = hub.frame->graph;
    // The tag names the group the settings are read from, so the graphs and the tag must be in
    // place before loading. Channel 1 is switched on here, so finding it off later proves that the
    // stored value was applied.
    Shown(loaded);
    loaded.AddGraph(MX_VAR_NFRAME, 0); // nothing stored: it keeps its settings
    loaded.LoadSettings(-1);
    float minimum = 0;
    float maximum = 0;
    // The result tells whether scaling is automatic; the limits come back through the pointers,
    // which may be null as in the call further down.
    EXPECT_FALSE(loaded.GetMinMax(MX_VAR_N0, &minimum, &maximum));
    EXPECT_FLOAT_EQ(minimum, -2.5f);
    EXPECT_FLOAT_EQ(maximum, 7.25f);
    EXPECT_TRUE(loaded.GetDiffMode(MX_VAR_N0));
    EXPECT_DOUBLE_EQ(loaded.GetDiffPeriod(MX_VAR_N0), 12.5);
    EXPECT_FALSE(loaded.IsEnabled(MX_VAR_N0, 1));
    EXPECT_DOUBLE_EQ(loaded.GetPeriod(), 45.0);
    EXPECT_TRUE(loaded.GetMinMax(MX_VAR_NFRAME, nullptr, nullptr));
    bool announced = false;
    for (const auto& [id, index] : heard.Take())
        announced |= id == 10029;
    EXPECT_TRUE(announced);
}

TEST_F(Graphs, TheGraphVariablesReadAndSetTheStripAndSaveIt) {
    CMxExVar& variables = hub.Var();
    const auto put = [&](int number, int index, mx::Variant value) {
        variables.PutVar(number, index, value, 1);
    };
    put(10021, MX_VAR_N0, mx::Variant::Int(mx::VT_INT, 0));
    EXPECT_EQ(VariantToInt(variables.GetVar(10021, MX_VAR_N0, mx::VT_INT, 1)), 0);
    EXPECT_EQ(reg.Integer(L"0\\Graph\\n\u00fcll", L"flt"), 0) << "saved at once";
    // 10022 and 10023 are the limits and 10025 is automatic scaling. The index names the graph's
    // variable, and each value is read back through the same number.
    put(10022, MX_VAR_N0, mx::Variant::Float(-1.0f));
    put(10023, MX_VAR_N0, mx::Variant::Float(3.0f));
    put(10025, MX_VAR_N0, mx::Variant::Int(mx::VT_INT, 0));
    EXPECT_FLOAT_EQ(VariantToFloat(variables.GetVar(10022, MX_VAR_N0, mx::VT_R4, 1)), -1.0f);
    EXPECT_FLOAT_EQ(VariantToFloat(variables.GetVar(10023, MX_VAR_N0, mx::VT_R4, 1)), 3.0f);
    EXPECT_EQ(VariantToInt(variables.GetVar(10025, MX_VAR_N0, mx::VT_INT, 1)), 0);
    // 10024 switches the difference mode and 10030 sets its period, which is saved as the text 4
    // without decimals.
    put(10024, MX_VAR_N0, mx::Variant::Int(mx::VT_INT, 1));
    put(10030, MX_VAR_N0, mx::Variant::Float(4.0f));
    EXPECT_EQ(VariantToInt(variables.GetVar(10024, MX_VAR_N0, mx::VT_INT, 1)), 1);
    EXPECT_FLOAT_EQ(VariantToFloat(variables.GetVar(10030, MX_VAR_N0, mx::VT_R4, 1)), 4.0f);
    EXPECT_EQ(reg.Text(L"0\\Graph\\n\u00fcll", L"diff_t"), L"4");
    // The period belongs to the whole strip, so the index is 0 and the value is saved in the Graph
    // group itself, not under a tag.
    put(10029, 0, mx::Variant::Float(95.0f));
    EXPECT_FLOAT_EQ(VariantToFloat(variables.GetVar(10029, 0, mx::VT_R4, 1)), 95.0f);
    EXPECT_EQ(reg.Text(L"0\\Graph", L"period"), L"95");

    put(10032, 0, mx::Variant::Int(mx::VT_INT, 1));
    EXPECT_FALSE(hub.frame->graph.IsEnabled(MX_VAR_N0, 0)) << "hide all";
    EXPECT_FALSE(hub.frame->graph.IsEnabled(MX_VAR_FPSOUTR, 0));
    // Writing 1 acts as a command and is not kept: the variable reads 0 although the graphs are
    // now hidden.
    EXPECT_EQ(VariantToInt(variables.GetVar(10032, 0, mx::VT_INT, 1)), 0);
}

} // namespace
