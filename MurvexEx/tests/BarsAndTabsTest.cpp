// The menu bar and toolbars from their description files, the tab view with its core tabs, and the video
// position pane.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MurvexEx/CMurvexExToolBar.h"
#include "MurvexEx/CMurvexExVPos.h"
#include "MurvexEx/tests/support/FrameRig.h"
#include "platform/base/Text.h"
#include "platform/process/Process.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/Slider.h"

namespace {

using murvex::test::FrameRig;
using murvex::test::TestFrame;

// Binary mode keeps the bytes as given. The stream is a temporary that closes at the end of its
// statement, so the file is complete before a loader gets its path.
std::wstring WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    return mx::Utf8ToWide(path.string());
}

// Takes the direct entries only and does not go down into popups, so that a run of entries can be
// compared in one expectation.
std::vector<std::pair<int, std::wstring>> Entries(const mx::Menu& menu) {
    std::vector<std::pair<int, std::wstring>> entries;
    for (const mx::MenuItem& item : menu.Items())
        entries.emplace_back(item.id, item.text);
    return entries;
}

// One popup holds every case. Its entries end up as: 0 the command, 1 the separator, 2 the
// repeated command, 3 to 5 the cores, 6 to 105 the default sets, 106 and 107 the last two
// commands. The indices used below rest on this order.
TEST(MenuBar, ListsDuplicatesAndWhatIsNoMenuEntry) {
    FrameRig rig({}, 3);
    TestFrame& frame = rig.Create();
    rig.Start();
    const std::wstring file =
        WriteFile(rig.environment.folder / "menu.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<menu>
  <popup name="MENU_FILE">
    <item id="ID_FILE_SAVESETTINGS" name="MENU_FILE_SAVESETTINGS"/>
    <unknown id="ID_FILE_OPEN"/>
    <separator/>
    <item id="ID_FILE_SAVESETTINGS" name="no such key"/>
    <item id="ID_SETTINGS_CORES*"/>
    <item id="ID_SETTINGS_DEFAULTS*"/>
    <item id="ID_ACTION_MEASUREMENT" name="MENU_ACTION_MEASUREMENT" cname="MENU_ACTION_MEASUREMENT_STOP"/>
    <item id="ID_ACTION_PAUSE" name="MENU_ACTION_PAUSE"/>
  </popup>
</menu>)");
    CMurvexExMenu& menu = frame.Menu();
    menu.CreateFromMenu(file);
    const mx::Menu& bar = menu.Bar()->GetMenu();
    ASSERT_EQ(bar.Count(), 1u);
    // The count above is asserted, not just expected, because this line reads the first entry.
    const mx::Menu& popup = *bar.Items()[0].popup;
    ASSERT_EQ(popup.Count(), 3u + 3u + 100u + 2u)
        << "two commands, a separator, three cores, 100 default sets";
    EXPECT_EQ(popup.Items()[0].id, 44002);
    EXPECT_EQ(popup.Items()[1].kind, mx::MenuItem::Kind::Separator) << "the unknown element is skipped";
    const int duplicate = popup.Items()[2].id;
    // A command that is already in the menu gets an id of its own from the duplicate range, and
    // OriginalId leads back from it; an id that is no duplicate comes back unchanged.
    EXPECT_GE(duplicate, CMurvexExMenu::kDuplicateBase);
    EXPECT_EQ(popup.Items()[2].text, L"no such key") << "a missing key shows itself";
    EXPECT_EQ(menu.OriginalId(duplicate), 44002);
    EXPECT_EQ(menu.OriginalId(12345), 12345);
    // The entry for the cores grows into one entry per core of the rig: ids count up from 44800,
    // captions from 1.
    const auto entries = Entries(popup);
    EXPECT_EQ((std::vector<std::pair<int, std::wstring>>(entries.begin() + 3, entries.begin() + 6)),
              (std::vector<std::pair<int, std::wstring>>{{44800, L"1"}, {44801, L"2"}, {44802, L"3"}}));
    EXPECT_EQ(popup.Items()[6].text, L"*");
    EXPECT_EQ(popup.Items()[105].id, 44499);
    // 44364 is the measurement entry, the one with a cname, and 44094 the pause entry without one.
    // Index 0 stands for an id the menu does not know, so a real caption must lie above it.
    EXPECT_GT(menu.TextIndex(44364, true), 0);
    EXPECT_NE(menu.TextIndex(44364, true), menu.TextIndex(44364, false)) << "the checked caption";
    EXPECT_EQ(menu.TextIndex(44094, true), menu.TextIndex(44094, false)) << "no checked caption: the caption";
    EXPECT_EQ(menu.TextIndex(99999, false), 0);

    // The repeated entry runs the command it repeats.
    const std::vector<int> before = rig.Handed();
    // Without this check a 44002 handed over during the start could pass for the result of the
    // repeated entry.
    EXPECT_EQ(std::count(before.begin(), before.end(), 44002), 0) << "nothing before";
    EXPECT_TRUE(mx::RouteCommand(frame, duplicate));
    const std::vector<int> handed = rig.Handed();
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ(handed.back(), 44002);
}

// The same menu object loads one file after another, so each case also shows that a failed load
// leaves nothing of the menu before it.
TEST(MenuBar, AFileThatDoesNotLoadGivesAnEmptyBarAndHideShowsTheBarOnF10) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    CMurvexExMenu& menu = frame.Menu();
    // An element left open, plain text and an empty file.
    for (const std::string& text :
         {std::string("<menu><popup name='x'>"), std::string("not xml at all"), std::string()}) {
        menu.CreateFromMenu(WriteFile(rig.environment.folder / "bad.xml", text));
        EXPECT_EQ(menu.Bar()->GetMenu().Count(), 0u) << text;
        EXPECT_TRUE(menu.Commands().empty());
    }
    menu.CreateFromMenu(mx::Utf8ToWide((rig.environment.folder / "missing.xml").string()));
    EXPECT_EQ(menu.Bar()->GetMenu().Count(), 0u);
    // 2000 popups inside each other, none of them closed; the blanks take the room of 2000 closing
    // tags of eight characters. Nothing is expected of the bar here, the load only has to return.
    std::string deep = "<menu>";
    for (int i = 0; i < 2000; ++i)
        deep += "<popup name='p'>";
    deep += std::string(2000 * 8, ' ') + "</menu>";
    menu.CreateFromMenu(WriteFile(rig.environment.folder / "deep.xml", deep));
    // This load follows the failed ones, so it also shows that the menu still takes a good file
    // after them.
    menu.CreateFromMenu(
        WriteFile(rig.environment.folder / "hide.xml",
                  "<menu hide='true'><popup name='MENU_FILE'><item id='ID_APP_EXIT'/></popup></menu>"));
    EXPECT_TRUE(menu.Bar()->IsAutoHide());
    EXPECT_FALSE(menu.Bar()->IsShown());
    EXPECT_TRUE(menu.Bar()->OnKeyDown(mx::VK_F10));
    EXPECT_TRUE(menu.Bar()->IsShown());
}

// The state is set while the frame is being made, but the entry shows it only once the popup that
// holds it has opened.
TEST(MenuBar, ThePopupsOfTheEditionsMenuTakeTheFrameworksStatesAsTheyOpen) {
    FrameRig rig;
    TestFrame& frame = rig.Create([](TestFrame& f) { f.states[44364] = {1, 1, L""}; });
    rig.Start();
    mx::Menu& bar = frame.Menu().Bar()->GetMenu();
    ASSERT_GE(bar.Count(), 4u) << "the edition's menu.xml";
    mx::MenuItem* measurement = bar.Find(44364);
    ASSERT_NE(measurement, nullptr);
    // The popup is found by the command it holds, not by its place, so the edition's menu may be
    // put in another order without breaking the test.
    for (mx::MenuItem& popup : bar.Items())
        if (popup.popup && popup.popup->Find(44364) != nullptr)
            frame.Menu().Bar()->OpenPopup(*popup.popup);
    // Looked up again, so that the checks do not rest on a pointer taken before the popup opened.
    measurement = bar.Find(44364);
    EXPECT_TRUE(measurement->checked);
    EXPECT_EQ(measurement->text, L"Stop measurement") << "the checked caption";
}

// Returns a copy, and a default button when the id is not on the bar; a missing button therefore
// shows up as failed expectations on its fields.
mx::ToolButton ButtonOf(CMurvexExToolBar& bar, int id) {
    for (const mx::ToolButton& button : bar.Bar().Buttons())
        if (button.id == id)
            return button;
    return {};
}

// Both files go through the same bar object, because the second part is about what a bar keeps
// from its first load: the button size follows the new file and scale, the icon size does not.
TEST(ToolBars, SizesFromTheIconMetricsFlagsFontsAndIcons) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    // Fixed metrics make the numbers below independent of the desktop the test runs on. They are
    // set before the bar is made.
    mx::DesktopMetrics metrics;
    metrics.icon = {32, 32};
    metrics.menuFont = {-12, 400, false, false};
    mx::testing::SetDesktopMetrics(metrics);
    CMurvexExToolBar bar(frame, 41002);
    const std::wstring file = WriteFile(rig.environment.folder / "bar.xml", R"(<toolbar w="32" h="32">
  <button id="ID_FILE_OPEN" name="MENU_FILE_OPEN" img="Open" flags="big|text"/>
  <button id="ID_ACTION_PAUSE" name="MENU_ACTION_PAUSE" img="nothing" flags="TEXT" font="+2bu"/>
  <separator/>
  <button id="ID_ACTION_RESETMX" name="nokey" img="stop" font="x0.8"/>
  <button id="ID_VIDEOSETTINGS0_STOP" font="12"/>
  <whatever/>
</toolbar>)");
    ASSERT_TRUE(bar.LoadFromXml(file));
    // The icon's 32 and a margin of 6, at scale 1.
    EXPECT_EQ(bar.Bar().ButtonSize().cx, 38);
    EXPECT_EQ(bar.Bar().ButtonSize().cy, 38);
    EXPECT_EQ(bar.Bar().LockedImageSize().cx, 32);
    // Four buttons and the separator; the unknown element adds nothing.
    ASSERT_EQ(bar.Bar().Buttons().size(), 5u);
    const mx::ToolButton open = ButtonOf(bar, 0xE101);
    EXPECT_TRUE(open.showText) << "\"text\" among other flags";
    EXPECT_GE(open.image, 0) << "the icon, named in any letter case";
    // Asking for the icon by name gives the index the button already has, although the file spells
    // it with a capital letter.
    EXPECT_EQ(bar.Images()->GetIndex("open"), open.image) << "loaded once";
    const mx::ToolButton pause = ButtonOf(bar, 44094);
    EXPECT_FALSE(pause.showText) << "\"TEXT\" is not \"text\"";
    EXPECT_EQ(pause.image, -1) << "no such icon";
    ASSERT_TRUE(pause.font.has_value());
    // From the menu font's -12: "+2" makes the size 14, "b" the weight 800 and "u" the underline.
    EXPECT_EQ(pause.font->height, -14);
    EXPECT_EQ(pause.font->weight, 800);
    EXPECT_TRUE(pause.font->underline);
    EXPECT_FALSE(pause.font->italic);
    const mx::ToolButton reset = ButtonOf(bar, 44091);
    EXPECT_EQ(reset.caption, L"nokey");
    // 12 x 0.8 is 9.6, rounded to 10; the minus sign of the base stays.
    EXPECT_EQ(reset.font->height, -10);
    EXPECT_EQ(ButtonOf(bar, 44037).font->height, -12);

    // The scale changes between two loads of one bar, as when the desktop's metrics change while
    // the program runs.
    metrics.scale = 1.5;
    mx::testing::SetDesktopMetrics(metrics);
    const std::wstring second =
        WriteFile(rig.environment.folder / "bar2.xml",
                  R"(<toolbar w="16" h="16"><button id="ID_FILE_OPEN" img="open"/></toolbar>)");
    ASSERT_TRUE(bar.LoadFromXml(second));
    EXPECT_EQ(bar.Bar().ButtonSize().cx, 33) << "(16 + 6) x 1.5";
    EXPECT_EQ(bar.Bar().ImageSize().cx, 32) << "the icons keep the sizes of the first file";
    // A file that is missing fails the load and also empties the bar, so the button of the file
    // before it is gone.
    EXPECT_FALSE(bar.LoadFromXml(mx::Utf8ToWide((rig.environment.folder / "none.xml").string())));
    EXPECT_TRUE(bar.Bar().Buttons().empty());
    // The metrics hold beyond this test, so they are taken back for the tests that run after it.
    mx::testing::SetDesktopMetrics(std::nullopt);
}

// The number works on the size without its sign, and the base's sign is put back: "-3" turns -12
// into -9 and "x2" into -24. Text without a number, such as "q", keeps the base, and a huge factor
// stops at 120.
TEST(ToolBars, FontSpecifications) {
    const mx::FontSpec base{-12, 400, false, false};
    const struct {
        const char* described;
        int height;
        int weight;
        bool italic;
        bool underline;
    } cases[] = {
        {"+2bu", -14, 800, false, true},   {"x0.8", -10, 400, false, false}, {"12", -12, 400, false, false},
        {"-3i", -9, 400, true, false},     {"x2b", -24, 800, false, false},  {"q", -12, 400, false, false},
        {"x1e9", -120, 400, false, false},
    };
    for (const auto& c : cases) {
        const mx::FontSpec font = ParseFontSpec(c.described, base);
        EXPECT_EQ(font.height, c.height) << c.described;
        EXPECT_EQ(font.weight, c.weight) << c.described;
        EXPECT_EQ(font.italic, c.italic) << c.described;
        EXPECT_EQ(font.underline, c.underline) << c.described;
    }
    EXPECT_EQ(ParseFontSpec("12", {10, 400, false, false}).height, 12) << "a positive base keeps the sign";
}

// The first block has one core. The second runs twice with two cores: run 0 renames a tab and
// takes the stored name along, run 1 starts with that name in its settings.
TEST(TabView, OneCoreIsMXWithoutAStripTwoAreNumberedAndARenameIsKept) {
    {
        FrameRig rig;
        TestFrame& frame = rig.Create();
        CMurvexExView::TAB* tabs = frame.View()->Tabs();
        ASSERT_NE(tabs, nullptr);
        // The core's tab, then the edition's panes placed in the view.
        ASSERT_EQ(tabs->PageCount(), 3);
        EXPECT_EQ(tabs->PageLabel(0), L"MX");
        EXPECT_EQ(tabs->PageLabel(1), L"Video");
        EXPECT_EQ(tabs->PageLabel(2), L"H");
        EXPECT_TRUE(tabs->TabsShown()) << "more than one page";
    }
    std::wstring store;
    for (int run = 0; run < 2; ++run) {
        FrameRig rig({}, 2);
        // Each run has a rig and a store of its own, so the name is carried over by hand. It has
        // to be there before the frame makes its tabs.
        if (run == 1)
            rig.environment.Store().SetString(rig.Section(L"Settings"), L"tabName1", store);
        TestFrame& frame = rig.Create();
        rig.Start();
        CMurvexExView::TAB* tabs = frame.View()->Tabs();
        ASSERT_EQ(tabs->PageCount(), 4) << "two cores, then the edition's panes in the view";
        EXPECT_EQ(tabs->PageLabel(0), L"MX 1");
        if (run == 0) {
            EXPECT_EQ(tabs->PageLabel(1), L"MX 2");
            ASSERT_TRUE(tabs->BeginRename(1));
            // The field opens with "MX 2": the backspace takes the "2", the typed text follows "MX
            // " and the return key ends the renaming.
            mx::testing::TypeText(*tabs->RenameField(), L"\bCamera \u00E9\r");
            store = *rig.environment.Store().GetString(rig.Section(L"Settings"), L"tabName1");
            EXPECT_EQ(store, L"MX Camera \u00E9");
        } else {
            EXPECT_EQ(tabs->PageLabel(1), L"MX Camera \u00E9") << "kept for the next start";
        }
        // The current core follows the active tab; the last-tab button goes to the last tab.
        tabs->SetActivePage(0);
        EXPECT_EQ(rig.app.CurrentCoreIndex(), 0);
        // Pages 0 and 1 are the cores and 2 and 3 the panes, so the last tab belongs to no core
        // and core 0 stays current.
        mx::testing::Click(tabs->NavigationButton(mx::Notebook::Navigate::Last));
        EXPECT_EQ(tabs->GetActivePage(), 3) << "the edition's last pane in the view";
        EXPECT_EQ(rig.app.CurrentCoreIndex(), 0) << "a pane's tab is no core's";
        mx::testing::Click(tabs->NavigationButton(mx::Notebook::Navigate::Forward));
        EXPECT_EQ(tabs->GetActivePage(), 3) << "forward on the last tab does nothing";
        tabs->SetActivePage(1);
        // Going to a core's tab after a pane's makes that core current again; from here one step
        // back reaches core 0.
        EXPECT_EQ(rig.app.CurrentCoreIndex(), 1);
        mx::testing::Click(tabs->NavigationButton(mx::Notebook::Navigate::Back));
        EXPECT_EQ(rig.app.CurrentCoreIndex(), 0);
    }
}

// Seconds are rounded to the nearest millisecond: 12.3456 gives 12345.6 and so 12346, while
// 1.23449 gives 1234.49 and so 1234. Negative values and NaN become 0, and what is too large for
// an int becomes the largest int, since converting such a float directly is undefined.
TEST(VideoPosition, LengthsAndPositionsBecomeWholeMillisecondsAndOddValuesAreNoVideoOrTheEnd) {
    const struct {
        float seconds;
        int milliseconds;
    } cases[] = {{12.3456f, 12346},
                 {1.23449f, 1234},
                 {0.0f, 0},
                 {-3.0f, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), std::numeric_limits<int>::max()},
                 {1e30f, std::numeric_limits<int>::max()}};
    for (const auto& c : cases)
        EXPECT_EQ(CMurvexExVPos::Milliseconds(c.seconds), c.milliseconds) << c.seconds;
}

// No file is opened, so the framework has no length to give. The shape part needs no video either:
// 400 x 40 lays the pane out lengthwise, 40 x 300 upright.
TEST(VideoPosition, WithoutAVideoThePaneIsDisabledAndItsShapeTurnsTheSlider) {
    FrameRig rig;
    TestFrame& frame = rig.Create();
    rig.Start();
    CMurvexExVPos pane(&frame.Panes(), L"vpos");
    ASSERT_TRUE(pane.Create(&frame, {0, 0, 400, 40}));
    // Lets the pane's tick run once, so that it has asked the framework before its controls are
    // checked.
    rig.Advance(100);
    mx::Slider& slider = pane.PositionSlider();
    EXPECT_FALSE(slider.IsEnabled()) << "no video";
    EXPECT_FALSE(pane.StateButton().IsEnabled());
    EXPECT_EQ(pane.StateButton().Text(), L"0.000");
    EXPECT_FALSE(slider.IsVertical());
    EXPECT_EQ(pane.StateButton().ClientRect().right, 100) << "a wide pane: the button at the right end";

    // Press and release at one point are the shortest drag; if the slider took it, a position
    // would be pending afterwards.
    mx::testing::InjectMouse(slider, {mx::MouseAction::LeftDown, {20, 10}});
    mx::testing::InjectMouse(slider, {mx::MouseAction::LeftUp, {20, 10}});
    EXPECT_EQ(pane.Pending(), CMurvexExVPos::kNoPending) << "a disabled slider takes no drag";

    pane.Move({0, 0, 40, 300});
    EXPECT_TRUE(slider.IsVertical()) << "a tall pane";
    // Upright, the button's height is checked instead of its width, which is the pane's 40.
    EXPECT_EQ(pane.StateButton().ClientRect().bottom, 40);
    // The pane's window goes while the frame it was created in still exists.
    pane.Destroy();
}

// A clip the core's framework plays: the pane takes its length and position from the framework, a release of
// the slider moves the video there, and the button turns play state 0 into 2 and 2 into 1.
TEST(VideoPosition, AClipsLengthPositionAndPlayStateComeFromTheFrameworkAndGoBackToIt) {
    FrameRig rig;
    // The letter outside ASCII takes the path through the conversions between UTF-8 and wide text
    // as well.
    const std::filesystem::path clip = rig.environment.folder / "clip ü.avi";
    std::string output;
    // A test picture of four seconds at 25 frames a second. The clip is made on the spot, and
    // without ffmpeg the test is skipped, not failed.
    if (mx::RunAndRead({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                        "-t", "4", "-c:v", "mjpeg", clip.string()},
                       output, 60000) != 0)
        GTEST_SKIP() << "ffmpeg is needed: " << output;
    TestFrame& frame = rig.Create();
    rig.Start();
    CoreRecord& core = *rig.app.CurrentCore();
    // Both lambdas read from the framework, not from the pane, so the pane is compared with a
    // source of its own.
    const auto seconds = [&](int id) { return core.framework.GetVar(id, 0, mx::VT_R4, 1).fltVal(); };
    const auto state = [&] {
        return core.framework.GetVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::VT_INT, 1).intVal();
    };
    CMurvexExVPos pane(&frame.Panes(), L"vpos");
    ASSERT_TRUE(pane.Create(&frame, {0, 0, 400, 40}));
    rig.app.OpenDocumentInCore(core.index, mx::Utf8ToWide(clip.string()));
    // The player opens the file on its own threads, in real time; the frame's clock is the rig's.
    for (int wait = 0; wait < 500 && seconds(MX_INFO_TIME_VIDEO_LEN) <= 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rig.Advance(100);
    }
    const float length = seconds(MX_INFO_TIME_VIDEO_LEN);
    // A hard stop: without a length the slider stays disabled and nothing below could mean
    // anything.
    ASSERT_NEAR(length, 4.0f, 0.1f) << "the framework gives the clip's length";
    // One more tick, as the length may have come in after the pane last asked.
    rig.Advance(100);
    mx::Slider& slider = pane.PositionSlider();
    EXPECT_TRUE(slider.IsEnabled());
    EXPECT_TRUE(pane.StateButton().IsEnabled());
    EXPECT_EQ(slider.RangeMax(), CMurvexExVPos::Milliseconds(length));

    // A known state to start from, because opening the clip may have left another one.
    ASSERT_TRUE(core.framework.PutVar(MX_INFO_TIME_VIDEO_STATE, 0, mx::Variant::Int(mx::VT_I4, 0), 1));
    EXPECT_EQ(state(), 0);
    // From 0 the first click gives 2 and the second gives 1; the button counts as checked in state
    // 2 only.
    for (const int next : {2, 1}) {
        mx::testing::Click(pane.StateButton());
        EXPECT_EQ(state(), next);
        EXPECT_EQ(pane.IsButtonChecked(), next == 2);
    }

    // Held, the video stays where the slider was let go.
    mx::testing::Click(pane.StateButton());
    // The loop ended in state 1, so this click brought back 2. The position can be compared only
    // while the video is held.
    ASSERT_EQ(state(), 2);
    // Setting the position does not tell the parent, so the message a finished drag would send is
    // sent by hand, with the slider's handle in lParam.
    slider.SetPos(2500);
    mx::SendMessage(pane.Handle(), mx::WM_HSCROLL, mx::MAKEWPARAM(mx::TB_ENDTRACK, 0),
                    reinterpret_cast<mx::LPARAM>(slider.Handle()));
    // The release only notes the position; the pane hands it to the framework at its next tick and
    // then has nothing pending.
    EXPECT_EQ(pane.Pending(), 2500);
    rig.Advance(100);
    EXPECT_EQ(pane.Pending(), CMurvexExVPos::kNoPending);
    // The pane follows the framework's position at its own next tick.
    const auto settled = [&] {
        // Both sides must agree with 2.5 s within a tenth of a second: the framework in seconds,
        // the slider in milliseconds.
        return std::abs(seconds(MX_INFO_TIME_VIDEO_POS) - 2.5f) <= 0.1f &&
               std::abs(slider.GetPos() - 2500) <= 100;
    };
    for (int wait = 0; wait < 300 && !settled(); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        rig.Advance(100);
    }
    // The same limits as in the wait, now as expectations of their own, so that a wait that ran
    // out shows which side is off.
    EXPECT_NEAR(seconds(MX_INFO_TIME_VIDEO_POS), 2.5f, 0.1f);
    EXPECT_NEAR(slider.GetPos(), 2500, 100);
    // The button shows seconds with three decimals taken from the rounded milliseconds: 2500 reads
    // "2.500".
    EXPECT_EQ(pane.StateButton().Text(),
              mx::FormatCW(L"%0.3f", CMurvexExVPos::Milliseconds(seconds(MX_INFO_TIME_VIDEO_POS)) / 1000.0));
    pane.Destroy();
}

} // namespace
