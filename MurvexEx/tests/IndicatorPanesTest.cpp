// The indicator panes: what each shows of its variables, and the quality test pane on a real core.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "MurvexEx/CMurvexExAIV.h"
#include "MurvexEx/CMurvexExIndicatorPanes.h"
#include "MurvexEx/CMurvexExOverview.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;

// Gives the settings one record to start from. The tests read values[0] after a Show call, and an
// empty list would have no element there.
CColorProcress::Settings OneSegment() {
    CColorProcress::Settings settings;
    settings.values.assign(1, CColorProcress::ValueRecord{0, 100, 0});
    return settings;
}

TEST(IndicatorPanes, StateValueInPercentAgainstTheCriticalLevel) {
    struct Case {
        float state;
        mx::COLORREF bar;
        const wchar_t* caption;
    };
    // The critical level is 0.4 in each case. Reaching it gives red, reaching half of it (0.20)
    // gives yellow, and 0.19 is already green, so both limits belong to the higher band. A state
    // that is not a number comes out as green and 0%.
    for (const Case& c : {Case{0.40f, 0xE0, L"40%"}, Case{0.20f, 0xE0E0, L"20%"}, Case{0.19f, 0xE000, L"19%"},
                          Case{std::nanf(""), 0xE000, L"0%"}}) {
        CColorProcress::Settings settings = OneSegment();
        CMurvexExSV::Show(settings, c.state, 0.4f);
        EXPECT_EQ(settings.barColour, c.bar) << c.state;
        EXPECT_EQ(settings.fixedText, c.caption) << c.state;
    }
}

TEST(IndicatorPanes, TheQuestionResultAndItsVerdict) {
    CColorProcress::Settings settings = OneSegment();
    // The percentage is cut, not rounded: 0.756 shows as 75%, where rounding would give 76%.
    CMurvexExLDR::Show(settings, 0.756f, L"");
    EXPECT_EQ(settings.fixedText, L"75%");
    EXPECT_EQ(settings.barColour, 0xE0u);
    EXPECT_EQ(settings.backgroundColour, 0xFFFFFFu);
    // A verdict takes the place of the percentage: with 0.5 passed in, the caption is the
    // verdict's text and not 50%.
    for (const auto& [verdict, colour] : std::vector<std::pair<std::wstring, mx::COLORREF>>{
             {L"NDI", 0xE000}, {L"DI", 0xE0}, {L"INC", 0xE0E0}}) {
        CMurvexExLDR::Show(settings, 0.5f, verdict);
        EXPECT_EQ(settings.fixedText, verdict);
        EXPECT_EQ(settings.backgroundColour, colour) << mx::WideToUtf8(verdict);
        EXPECT_EQ(settings.barColour, colour);
        EXPECT_EQ(settings.values[0].maximum, 0.0f) << "one block of the verdict's colour";
    }
    // The last verdict left these settings with a maximum of 0, so Show has to set the range
    // itself and not rely on what it finds.
    CMurvexExLDR::Show(settings, 0.1f, L"");
    EXPECT_EQ(settings.values[0].maximum, 100.0f) << "the range comes back";
}

TEST(IndicatorPanes, TheCollectionWindowEmptiesAsItFills) {
    struct Case {
        float elapsed, length, maximum, value;
    };
    // The value is what is left of the window: 3 of 5 leaves 2, and 7 of 5 stops at 0 instead of
    // going to -2. A length of 0 gives a full bar of 5.
    for (const Case& c : {Case{0, 0, 5, 5}, Case{3, 5, 5, 2}, Case{5, 5, 5, 0}, Case{7, 5, 5, 0}}) {
        CColorProcress::Settings settings = OneSegment();
        CMurvexExAIT::Show(settings, c.elapsed, c.length);
        EXPECT_EQ(settings.values[0].maximum, c.maximum) << c.elapsed << " of " << c.length;
        EXPECT_EQ(settings.values[0].value, c.value) << c.elapsed << " of " << c.length;
    }
}

// Panes under a bare top-level frame, for what needs no engine. The panes are locals of the test
// body, so they are gone before TearDown destroys their parent and stops the window system.
class QualityPane : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here skips the test body, so no pane is created without a window system
        // or a parent.
        ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        ASSERT_TRUE(frame.CreateTopLevel(L"frame", {0, 0, 600, 400}));
    }
    void TearDown() override {
        frame.Destroy();
        mx::StopWindowSystem();
    }
    // A quality pane of the flags, with no core.
    std::unique_ptr<CMurvexExQT> Pane(const char* flags) {
        auto pane = std::make_unique<CMurvexExQT>(&pack, L"Q", 1);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(pane->Create(&frame, {0, 0, 300, 60}));
        // The document ends with this helper, so its node is valid for the LoadConfig call and
        // must not be kept by the pane.
        pugi::xml_document document;
        document.append_child("qt").append_attribute("flags") = flags;
        pane->LoadConfig(document.document_element());
        return pane;
    }
    mx::Window frame;
    CPropertiesPack pack;
};

TEST_F(QualityPane, HeaderErrorLinesAndProgressCaptions) {
    auto header = Pane("qthdr");
    // Type 2 comes first, so the step to type 0 also shows that the error line goes away again.
    for (const auto& [type, lines] :
         std::vector<std::pair<int, std::wstring>>{{2, L"QT\nError 2"}, {0, L"QT"}, {6, L"QT"}}) {
        header->SetQuality(50, type);
        EXPECT_EQ(header->Indicator().Current().extraText, lines) << type;
    }
    struct Case {
        const char* flags;
        float progress;
        const wchar_t* caption;
    };
    // Of a length of 30, progress 0.2 is 6 elapsed for "time" and 30 - 6 = 24 left for "rtime";
    // with neither flag it is a percentage. At exactly 0 and exactly 1 the caption is empty.
    for (const Case& c :
         {Case{"noqtw|time", 0.2f, L"6"}, Case{"noqtw|rtime", 0.2f, L"24"}, Case{"noqtw", 0.2f, L"20%"},
          Case{"noqtw|time", 0.0f, L""}, Case{"noqtw|time", 1.0f, L""}}) {
        auto pane = Pane(c.flags);
        EXPECT_EQ(pane->Mode(), 0) << "noqtw ignores the switch";
        EXPECT_EQ(pane->Indicator().Current().extraText, L"T,s");
        pane->ShowProgress(c.progress, 30);
        EXPECT_EQ(pane->Indicator().Current().fixedText, c.caption) << c.flags << " " << c.progress;
    }
    // "rev" turns the bar round: 0.3 is drawn as 100 - 30 = 70.
    auto reversed = Pane("rev");
    reversed->ShowProgress(0.3f, 30);
    EXPECT_FLOAT_EQ(reversed->Indicator().Current().values[0].value, 70.0f);
}

TEST(QualityPaneOnACore, TheQualityBandsColourTheBar) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    CoreRecord& core = *rig.app.m_cores[0];
    // Set before the pane attaches to the core, since its mode is expected to be on right after
    // AttachCoreWindow.
    core.framework.PutVar(MX_INFO_QTEST, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
    const std::filesystem::path file = rig.environment.folder / "qt.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Load reads it. Two qt elements make the lookup by role choose between them.
    std::ofstream(file, std::ios::binary)
        << R"(<pack><qt id="ID_QT1" tab="q"/><qt id="ID_QT2" tab="r"/></pack>)";
    // The frame came up with the edition's panes; the first qt asked for here is this file's.
    frame.Panes().DeleteAll();
    ASSERT_TRUE(frame.Panes().Load(mx::Utf8ToWide(file.string()).c_str()));
    auto* pane = dynamic_cast<CMurvexExQT*>(frame.Panes().PaneWithRole(CMurvexExPropPack::Role::QualityTest));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane, frame.Panes().FindPane(L"ID_QT1")) << "the first qt pane";
    pane->Move({0, 0, 300, 60});
    pane->AttachCoreWindow();
    EXPECT_NE(pane->Mode(), 0);
    // One value from inside each band: red below, yellow in the middle, green above. The exact
    // limits are not pinned here.
    for (const auto& [quality, colour] :
         std::vector<std::pair<float, mx::COLORREF>>{{49.9f, 0xE0}, {65.0f, 0xE0E0}, {80.0f, 0xE000}}) {
        pane->SetQuality(quality, 0);
        // The colour is read from the painted picture, so the indicator must be marked for
        // painting and the queued messages run before the pixel is looked at.
        pane->Indicator().Invalidate(true);
        mx::ProcessPendingMessages();
        EXPECT_EQ(mx::test::ColourAt(pane->Indicator().Picture(), 2, 2), colour) << quality;
    }
}

TEST(AiValuePane, RowsOrColumnsPerModelAndValuesUpToTheEndMark) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    // The models' values come from the live AI client, which the test has none of: the pane reads them here.
    class ThreeModels : public CMurvexExAIV {
    public:
        using CMurvexExAIV::CMurvexExAIV;
        // A value that was never put reads as 0, so a test lists just the ones it cares about.
        float Read(int id, int index) override {
            const auto found = values.find({id, index});
            return found != values.end() ? found->second : 0.0f;
        }
        // Model 1's name has a percent sign and a letter outside ASCII; the empty names of the
        // others make the caption fall back to "AI".
        std::wstring ModelName(int model) override { return model == 1 ? L"50% ü" : L""; }
        // Index -1 is filled from the start because the layout loop below asks for indicators 0 to
        // 2 before any other value is put.
        std::map<std::pair<int, int>, float> values{{{MX_INFO_AI_P37, -1}, 3.0f}};
    };
    // Declared after the rig, so it is destroyed before the frame it is a child of.
    ThreeModels aiv(&frame.Panes(), L"ID_AIV");
    ASSERT_TRUE(aiv.Create(&frame, {0, 0, 300, 90}));
    CMurvexExAIV* pane = &aiv;
    const auto put = [&](int id, int index, float value) { aiv.values[{id, index}] = value; };
    struct Case {
        mx::RECT pane;
        std::vector<std::array<int, 4>> cells;
    };
    // A wide pane stacks the models: 90 / 3 gives rows 30 apart, each 28 high. A tall pane sets
    // them side by side, 30 wide and touching. In both layouts a cell ends 2 pixels above its
    // share, hence 298 of 300.
    for (const Case& c : {Case{{0, 0, 300, 90}, {{0, 0, 300, 28}, {0, 30, 300, 58}, {0, 60, 300, 88}}},
                          Case{{0, 0, 90, 300}, {{0, 0, 30, 298}, {30, 0, 60, 298}, {60, 0, 90, 298}}}}) {
        pane->Move(c.pane);
        pane->AttachCoreWindow();
        for (int k = 0; k < 3; ++k) {
            const mx::RECT outer = pane->WindowRect();
            const mx::RECT cell = pane->IndicatorOf(k)->WindowRect();
            // Measured from the pane's own corner, so the place of the frame on the screen does
            // not matter.
            EXPECT_EQ((std::array<int, 4>{cell.left - outer.left, cell.top - outer.top,
                                          cell.right - outer.left, cell.bottom - outer.top}),
                      c.cells[k])
                << k;
        }
    }
    put(MX_VAR_STAT_RES_P39, 0, 10);
    put(MX_VAR_STAT_RES_P42, 0, 0.5f);
    put(MX_INFO_AI_CFG_RANGE, 0, 20);
    put(MX_INFO_AI_CFG_RANGE, 1, 80);
    for (int k = 0; k < 3; ++k)
        put(MX_INFO_AI_P38, k, -1);
    put(MX_INFO_AI_P37, 0, 0.5f);
    put(MX_INFO_AI_P37, 1, 0.37f);
    put(MX_INFO_AI_P37, 2, CMurvexExAIV::kNoMoreModels);
    // The puts above change nothing but the map; this call makes the pane read them back through
    // Read.
    pane->UpdateValues();
    const CColorProcress::Settings first = pane->IndicatorOf(0)->Current();
    EXPECT_FLOAT_EQ(first.values[0].value, 50.0f) << "0.5 of 20 to 80";
    // A value equal to the threshold already counts as reached: 0.5 colours the bar, while 0.37
    // below gives a white bar on green.
    EXPECT_EQ(first.barColour, 0x4040E0u) << "at the threshold";
    EXPECT_EQ(first.valueFormat, L"AI=%0.2f");
    const CColorProcress::Settings second = pane->IndicatorOf(1)->Current();
    EXPECT_EQ(second.barColour, 0xFFFFFFu);
    EXPECT_EQ(second.backgroundColour, 0x40FF40u) << "below the threshold";
    // valueFormat is a printf format, so a percent sign in a name has to be doubled. With 0.37
    // this one prints "50% ü=0.37"; undoubled, the sign would start a conversion of its own.
    EXPECT_EQ(second.valueFormat, L"50%% ü=%0.2f") << "the name is text of the caption, not of the format";
    EXPECT_EQ(pane->IndicatorOf(2)->Current().valueFormat, L"AI=%0.2f") << "-1000 stops the walk";
    EXPECT_FLOAT_EQ(pane->IndicatorOf(2)->Current().values[0].maximum, 100.0f);
}

TEST(QualityPaneOnACore, ButtonsTakeSquaresBesideTheIndicatorAndTheirClickIsTheFramesCommand) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    const std::filesystem::path file = rig.environment.folder / "buttons.xml";
    // "btn" is button 0 and "btn2" is button 2. Leaving out "btn1" shows that a gap keeps its
    // number instead of moving later buttons up. The third button also names an unknown command.
    std::ofstream(file, std::ios::binary)
        << R"(<pack><qt id="ID_QT" tab="q" btn="ID_VIEW_OVERVIEW/ld.ico/lock.ico" btn2="ID_NO_SUCH/broken.ico"/></pack>)";
    ASSERT_TRUE(frame.Panes().Load(mx::Utf8ToWide(file.string()).c_str()));
    auto* pane = dynamic_cast<CMurvexExQT*>(frame.Panes().FindPane(L"ID_QT"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(pane->Button(0), nullptr);
    EXPECT_EQ(pane->Button(1), nullptr) << "btn1 is missing: an empty entry";
    ASSERT_NE(pane->Button(2), nullptr) << "a broken icon still makes the button";
    // At 60 high the buttons cover 0 to 60 and 60 to 120, and the indicator starts at 120: the
    // empty entry takes no room.
    pane->Move({0, 0, 300, 60});
    pane->AttachCoreWindow();
    const mx::RECT outer = pane->WindowRect();
    const mx::RECT first = pane->Button(0)->WindowRect();
    const mx::RECT second = pane->Button(2)->WindowRect();
    EXPECT_EQ(first.left - outer.left, 0);
    EXPECT_EQ(first.right - first.left, 60) << "squares of the pane's height";
    EXPECT_EQ(second.left, first.right) << "next to each other without a gap";
    EXPECT_EQ(pane->Indicator().WindowRect().left, second.right) << "the indicator takes the rest";

    // Checked before the click, so that an overview found afterwards can only come from it.
    EXPECT_EQ(CMurvexExOverview::Instance(), nullptr);
    // A click is the press and the release together, both inside the button's 60 x 60 square.
    mx::testing::InjectMouse(*pane->Button(0), {mx::MouseAction::LeftDown, {5, 5}, 0, 0});
    mx::testing::InjectMouse(*pane->Button(0), {mx::MouseAction::LeftUp, {5, 5}, 0, 0});
    EXPECT_TRUE(pane->Button(0)->IsChecked());
    EXPECT_NE(CMurvexExOverview::Instance(), nullptr) << "the click ran the frame's command";
    // The overview is reached through a static Instance(), so it is closed here and not left for
    // the tests that expect none.
    CMurvexExOverview::Close();
}

} // namespace
