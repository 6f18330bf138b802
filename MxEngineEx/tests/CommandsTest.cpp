// The command dispatcher on a started core of the headless window system, with a test capture window: the
// two menu events around every command, the families' edges, the settings lock, and the commands' actions
// and state rules as the user sees them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExControlFile.h"
#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/FrameworkEvents.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/MemoryReg.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/process/tests/RecordingOpener.h"
#include "platform/settings/SettingsStore.h"
#include "platform/window/FileDialog.h"
#include "platform/window/PopupMenu.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;

// Every command fires this event twice. The first carries the command id, the second the id plus
// 65536, so 44094 is reported as 44094 and then as 109630.
constexpr int kMenuEvent = 10141;

// One reply of GetMenuState. The two numbers are more than flags: enabled is 1, 0 for a disabled
// item or -1 for an item that is absent, and checked can go above 1, as item 44317 does with 2 and
// 3.
struct MenuAnswer {
    bool known;
    int enabled;
    int checked;
    std::wstring text;
};

class Commands : public HeadlessCore {
protected:
    // The order matters: the settings and the core number 0 are in place before Start reads them,
    // while the database folder and the capture window are swapped in on the started core. Taking
    // the events at the end drops what the start itself fired, so a test sees only its own.
    Commands() {
        reg.Connect(&facade);
        facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
        EXPECT_NE(Start(facade), nullptr);
        hub.database.SetBasePath(folder.Path().wstring().data());
        hub.video.SetCapWndForTesting(&capture);
        Advance(400); // past the start-up hold
        events.Take(0);
    }
    ~Commands() override {
        // The dialog answer and the menu choice are set through free functions and not through
        // this object, so they would outlive it and reach the next test.
        mx::testing::SetFileDialogAnswer(std::nullopt);
        mx::testing::SetPopupMenuChoice(0);
        // The capture window is a member declared after the facade and is therefore destroyed
        // before it. The hub has to let go of it while it still exists.
        hub.video.SetCapWndForTesting(nullptr);
        // A core whose start failed has no main window and is not stopped.
        if (hub.frame)
            facade.Stop();
        // This comes last in the body because the members, and with them the temporary folder, are
        // destroyed right after it, and a writer still running would lose its files.
        SettleSessionWrites();
    }

    // The sessions' data-write threads wait on the test's clock: it moves on until they have ended.
    void SettleSessionWrites() {
        // Each turn gives the threads 100 ms of test time and 1 ms of real time to use it. The
        // loop gives up after 2000 turns, which is 200 s on the test's clock, so a stuck writer
        // cannot hang the run.
        for (int n = 0; n < 2000 && CMxExDB::RunningDataWrites() != 0; ++n) {
            clock.clock.AdvanceMs(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // GetMenuState with the outputs as a caller sets them first.
    MenuAnswer State(int id, bool withText = true) {
        // Both numbers start at 0, so for an unknown id the answer looks like a disabled,
        // unchecked item; only the known field tells the two apart.
        MenuAnswer answer{false, 0, 0, L""};
        wchar_t text[256] = L"";
        // Without text the dispatcher gets a null pointer, and the answer's text stays empty.
        answer.known = hub.menu.GetMenuState(id, answer.enabled, answer.checked, withText ? text : nullptr);
        answer.text = text;
        return answer;
    }
    void Answers(const TestCapWnd::Answers& answers) { capture.Set(answers); }
    // The lock is kept in the core's own settings group, whose name RegCoreGroup builds from
    // "Settings". The commands see it as variable 10057.
    void SetCameraLock(int on) {
        wchar_t group[64];
        reg.RegCoreGroup(L"Settings", group, 64);
        reg.WriteProfileIntEx(group, L"cameraLock", on);
    }

    mx::test::TempFolder folder;
    // The facade has to stand before the hub, which is a reference obtained from it; members are
    // initialised in the order of their declaration.
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    MemoryReg reg;
    TestCapWnd capture;
    FrameworkEvents events;
};

// The second facade is never started. Its dispatcher refuses the command and the query, leaves the
// caller's output at 5 and announces nothing.
TEST_F(Commands, NothingRunsBeforeTheMainWindowExists) {
    CMxEngineEx21 other(1, 0);
    FrameworkEvents heard;
    int enabled = 5;
    int checked = 6;
    EXPECT_FALSE(other.OnMenu(44364));
    EXPECT_FALSE(other.GetMenuState(44364, enabled, checked, nullptr));
    EXPECT_EQ(enabled, 5);
    EXPECT_TRUE(heard.Take(kMenuEvent).empty());
}

// Runs each known id once with the actions mostly locked away, and checks that the return value
// and the pair of events do not depend on whether the action ran.
TEST_F(Commands, EveryCommandIsAnnouncedBeforeAndAfterItsActionAlsoWhenTheActionIsSkipped) {
    // Every command id the dispatcher knows, by family and single id.
    std::vector<int> ids;
    // Both ends of a pair belong to the family, so 44009 to 44024 stands for 16 ids.
    for (const auto& [first, last] : std::vector<std::pair<int, int>>{{44009, 44024},
                                                                      {44608, 44624},
                                                                      {44625, 44634},
                                                                      {44720, 44735},
                                                                      {44900, 44999},
                                                                      {44250, 44263},
                                                                      {44340, 44359},
                                                                      {44500, 44599},
                                                                      {47100, 47119},
                                                                      {44100, 44119},
                                                                      {44301, 44336},
                                                                      {44400, 44498},
                                                                      {44800, 44899}})
        for (int id = first; id <= last; ++id)
            ids.push_back(id);
    for (int id : {44005, 44036, 44037, 44038, 44039, 44040, 44041, 44042, 44043, 44060, 44061, 44378,
                   44607, 44006, 44045, 44062, 44090, 44091, 44093, 44094, 44095, 44096, 44097, 44098,
                   44099, 44363, 44364, 44365, 44366, 44367, 44368, 44369, 44370, 44375, 44376, 44377,
                   57607, 57609, 44002, 44003, 44044, 44046, 44047, 44048, 44049, 44050, 44051, 44052,
                   44053, 44054, 44055, 44337, 44338, 44371, 44372, 44373, 44391, 44606})
        ids.push_back(id);
    // Locked settings and a locked camera skip most actions; a child core would skip the device ones.
    SetCameraLock(1);
    reg.locked = true;
    mx::test::RecordingOpener opener; // the results folder goes nowhere
    // The Unix command "true" does nothing and reports success, so an action that opens something
    // through the shell ends without a visible program.
    mx::SetShellOpenerForTesting("true");
    // Some actions wait for the session's writer, which runs on the test's clock.
    WhileTheClockMoves([&] {
        for (const int id : ids) {
            // A failed ASSERT leaves only the lambda: the remaining ids are skipped, but the
            // checks of the unknown ids below still run.
            ASSERT_TRUE(hub.menu.OnMenu(id)) << id;
            // The comparison is exact, so a command that fired a second menu command on the way
            // would fail here.
            ASSERT_EQ(events.Take(kMenuEvent), (std::vector<int>{id, id + 65536})) << id;
            EXPECT_TRUE(State(id).known) << id;
        }
    });

    // Unknown: the history buttons, the event ids, the gaps between families.
    for (const int id : {44361, 44362, 44200, 44202, 44001, 44025, 44499 + 101, 47120, 57608}) {
        // Several of these sit directly beside a family or a single id: 44025 follows 44024, 47120
        // follows 47119, 44499 + 101 is 44600, one past 44599, and 57608 lies between the known
        // 57607 and 57609.
        EXPECT_FALSE(hub.menu.OnMenu(id)) << id;
        int enabled = 7;
        int checked = 9;
        wchar_t text[256] = L"keep";
        EXPECT_FALSE(hub.menu.GetMenuState(id, enabled, checked, text)) << id;
        EXPECT_EQ(enabled, 7);
        EXPECT_EQ(checked, 9);
        EXPECT_STREQ(text, L"keep");
    }
    EXPECT_TRUE(events.Take(kMenuEvent).empty());
}

// Neighbouring families share no id: cores 0 to 99 take 44800 to 44899, and video devices 0 to 99
// begin with the very next id. An offset wrong by one would turn core 99 into a device.
TEST_F(Commands, TheFamiliesMeetAtTheirEdges) {
    TestCapWnd::Answers answers;
    answers.videoDevices[0] = L"Kamera \u00fc";
    answers.videoDevice = 0;
    Answers(answers);
    const MenuAnswer device = State(44900);
    EXPECT_EQ(device.text, L"Kamera \u00fc") << "44900 is video device 0";
    EXPECT_EQ(device.enabled, 1);
    EXPECT_EQ(device.checked, 1);
    EXPECT_EQ(State(44901).enabled, -1) << "an empty slot is absent";

    // Variable 10002 holds the core number, and the checked item follows it: 99 checks 44800 + 99
    // = 44899, and 5 moves the mark to 44805.
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 99), 1);
    EXPECT_EQ(State(44899).checked, 1) << "44899 is core 99";
    EXPECT_EQ(State(44800).checked, 0);
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 5), 1);
    EXPECT_EQ(State(44805).checked, 1);
    EXPECT_EQ(State(44899).checked, 0);

    std::vector<CMXAILive5s::Config> configs(20);
    // Twenty configurations fill the whole family from 47100 to 47119, so 19 tests its last id.
    for (int n = 0; n < 20; ++n)
        configs[static_cast<std::size_t>(n)].name = L"cfg" + std::to_wstring(n);
    hub.liveAI->SetConfigs(configs);
    for (const int n : {12, 19}) {
        ASSERT_TRUE(hub.menu.OnMenu(47100 + n));
        EXPECT_EQ(State(47100 + n).checked, 1) << n;
        // The lock is taken only after the dispatcher has returned and is released at the end of
        // each pass, so no command runs while the test holds it.
        std::lock_guard lock(hub.liveAI->Lock());
        EXPECT_EQ(hub.liveAI->ConfigIndex(), n);
    }
}

// A locked command still counts as handled: OnMenu returns true and both events are fired, but the
// engine's value does not move.
TEST_F(Commands, LockedSettingsStopTheCommandsWhoseItemsTheyDisable) {
    reg.locked = true;
    EXPECT_EQ(State(44094).enabled, 0);
    ASSERT_TRUE(hub.menu.OnMenu(44094));
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 0) << "skipped while locked";
    EXPECT_EQ(events.Take(kMenuEvent), (std::vector<int>{44094, 44094 + 65536}));
    hub.engine.PutI1(MX_VAR_LD_ENABLE, 1);
    ASSERT_TRUE(hub.menu.OnMenu(44093));
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_STARTED), -1) << "the LD period switch has no lock rule";

    reg.locked = false;
    // The command toggles the pause. It goes from 0 to 1 here, and the same command from the
    // control file below brings it back to 0.
    ASSERT_TRUE(hub.menu.OnMenu(44094));
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 1);

    // The control file's commands go through the same dispatcher.
    const std::filesystem::path file = folder / "ctl.xml";
    std::ofstream(file) << "<mx_set><command id=\"44094\"/></mx_set>";
    TestHostBase host({L"/control_file", file.wstring()});
    host.Connect(&facade);
    CMxExControlFile control(&hub);
    EXPECT_EQ(control.Poll(), CMxExControlFile::Result::Done);
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 0);
    // The local host ends with this test while the facade lives on in the fixture, so the hub's
    // own base is connected in its place.
    hub.defaultBase.Connect(&facade);
}

TEST_F(Commands, TheAudioThresholdStepsAndTheAudioSwitch) {
    // Item 7 sets the threshold to 0.2 and is labelled 20, and item 6 is labelled 15: the caption
    // shows the threshold in percent.
    ASSERT_TRUE(hub.menu.OnMenu(44720 + 7));
    EXPECT_FLOAT_EQ(hub.engine.GetF1(MX_VAR_AUDIO_TH), 0.2f);
    const MenuAnswer step = State(44720 + 7);
    EXPECT_EQ(step.checked, 1);
    EXPECT_EQ(step.text, L"20");
    EXPECT_EQ(State(44720 + 6).checked, 0);
    EXPECT_EQ(State(44720 + 6).text, L"15");

    TestCapWnd::Answers answers;
    answers.audioDevices[1] = L"Mikrofon";
    answers.audioDevice = 1;
    Answers(answers);
    EXPECT_EQ(State(44625).enabled, -1) << "empty slot";
    EXPECT_EQ(State(44626).checked, 1);
    EXPECT_EQ(State(44626).text, L"Mikrofon");

    // The capture's sound starts switched off.
    EXPECT_EQ(State(44607).checked, 1);
    ASSERT_TRUE(hub.menu.OnMenu(44607));
    EXPECT_EQ(State(44607).checked, 0) << "audio on";
    ASSERT_TRUE(hub.menu.OnMenu(44607));
    EXPECT_EQ(State(44607).checked, 1) << "twice: as it was";
    ASSERT_TRUE(hub.menu.OnMenu(44607));
    ASSERT_TRUE(hub.menu.OnMenu(44626));
    EXPECT_EQ(State(44607).checked, 0) << "choosing a device switches the audio on";
    // The capture window is told only about the chosen device, by its slot number; the presses of
    // 44607 left no call on it.
    EXPECT_THAT(capture.Calls(), ElementsAre("audio 1"));
}

// The low two bits hold the rotation, and 4 and 8 are the mirrors. 44041 and 44042 set 1 or 2 when
// no rotation is set and clear the rotation otherwise: 4 becomes 5, while 9, which is 8 + 1,
// becomes 8 under 44042. 44061 and 44060 flip only the bits 4 and 8, so 1 becomes 9.
TEST_F(Commands, RotationsTurnTheLowBitsAndKeepTheMirrors) {
    struct Case {
        int before;
        int command;
        int after;
    };
    const Case cases[] = {{0, 44041, 1}, {1, 44041, 0}, {4, 44041, 5}, {5, 44041, 4}, {0, 44042, 2},
                          {2, 44042, 0}, {9, 44042, 8}, {4, 44061, 0}, {1, 44060, 9}, {8, 44060, 0}};
    for (const Case& c : cases) {
        // Only the rotation is replaced; the other answers of the capture window stay as they are.
        capture.Change([&](TestCapWnd::Answers& answers) { answers.rotation = c.before; });
        ASSERT_TRUE(hub.menu.OnMenu(c.command));
        EXPECT_EQ(capture.GetRotate(), c.after) << c.before << " with " << c.command;
    }
    capture.Change([](TestCapWnd::Answers& answers) { answers.rotation = 5; });
    EXPECT_EQ(State(44041).checked, 1);
    EXPECT_EQ(State(44042).checked, 0);
    EXPECT_EQ(State(44061).checked, 1);
    EXPECT_EQ(State(44060).checked, 0);
}

// The command only arranges the opening, and a timer carries it out later. Nothing may have opened
// after 100 ms, it must have happened by 300 ms, and the following 400 ms show that the timer does
// not repeat.
TEST_F(Commands, AChosenDeviceOpensOnceTheOldSourceHasStopped) {
    TestCapWnd::Answers answers;
    answers.videoDevices[3] = L"USB";
    Answers(answers);
    ASSERT_TRUE(hub.menu.OnMenu(44900 + 3));
    events.Take(0);
    Advance(100);
    EXPECT_TRUE(events.Take(44200).empty()) << "not yet";
    Advance(200);
    EXPECT_EQ(events.Take(44200), (std::vector<int>{0, 0})) << "opened by timer 4, then the menus refreshed";
    Advance(400);
    EXPECT_TRUE(events.Take(44200).empty()) << "once";

    SetCameraLock(1);
    // Makes sure the written lock has reached the variable; otherwise the missing events below
    // would prove nothing about it.
    ASSERT_EQ(hub.menu.VarInt(10057), 1);
    ASSERT_TRUE(hub.menu.OnMenu(44900 + 3));
    Advance(400);
    EXPECT_TRUE(events.Take(44200).empty()) << "the camera is locked";
    // Absence goes before the lock: a named device is merely disabled with 0, while an empty slot
    // keeps its -1.
    EXPECT_EQ(State(44903).enabled, 0);
    EXPECT_EQ(State(44904).enabled, -1) << "an empty slot stays absent";
}

TEST_F(Commands, AnyCameraLeavesTheSystemsOwnCameraAloneWhenItIsTheOnlyOne) {
    TestCapWnd::Answers answers;
    answers.videoDevices[0] = L"MXDevice virtual";
    Answers(answers);
    hub.StoreDocument(L"/videos/a.avi");
    ASSERT_TRUE(hub.menu.OnMenu(44040));
    // The events are taken without moving the clock, so this command acts at once, unlike the
    // choice of a single device, which waits for a timer.
    EXPECT_TRUE(events.Take(44200).empty()) << "nothing opened";
    EXPECT_EQ(hub.CurrentDocument(), L"") << "the stored document is cleared";

    answers.videoDevices[1] = L"Webcam";
    Answers(answers);
    ASSERT_TRUE(hub.menu.OnMenu(44040));
    EXPECT_EQ(events.Take(44200), (std::vector<int>{0, 0})) << "device 1 opened, then the menus refreshed";
}

TEST_F(Commands, TheDeviceListOffersTheNamedDevices) {
    TestCapWnd::Answers answers;
    answers.videoDevices[0] = L"A";
    answers.videoDevices[99] = L"Z";
    answers.videoDevice = 99;
    Answers(answers);
    // Drops menus recorded earlier, so that the single entry expected below belongs to this
    // command.
    mx::testing::TakePopupMenusShown();
    mx::testing::SetPopupMenuChoice(44999);
    ASSERT_TRUE(hub.menu.OnMenu(44378));
    const std::vector<mx::testing::PopupMenuShown> shown = mx::testing::TakePopupMenusShown();
    ASSERT_EQ(shown.size(), 1u);
    // Devices 0 and 99 have names, and the 98 empty slots between them are left out. An item's id
    // still comes from its slot and not from its place in the menu, so the second entry is 44999.
    ASSERT_EQ(shown[0].items.size(), 2u);
    EXPECT_EQ(shown[0].items[0].id, 44900);
    EXPECT_FALSE(shown[0].items[0].checked);
    EXPECT_EQ(shown[0].items[1].id, 44999);
    EXPECT_TRUE(shown[0].items[1].checked);
    // Without a main window of the host the dispatcher takes the choice itself.
    EXPECT_EQ(events.Take(kMenuEvent), (std::vector<int>{44378, 44999, 44999 + 65536, 44378 + 65536}));

    answers.capturing = true;
    answers.captureFile = L"/s/a.avi";
    Answers(answers);
    ASSERT_TRUE(hub.menu.OnMenu(44378));
    EXPECT_TRUE(mx::testing::TakePopupMenusShown().empty()) << "no devices while recording";
    EXPECT_EQ(State(44378).enabled, 0);
    EXPECT_EQ(State(44005).checked, 1) << "recording";
}

// Video and audio dialogs share one numbering of positions, counted from 44009 and from 44608. The
// audio dialog at position 2 is therefore enabled as 44610, while 44011 has no caption.
TEST_F(Commands, DialogCaptionsAreTranslatedAndEachPositionBelongsToOneKind) {
    TestCapWnd::Answers answers;
    answers.videoDialogs[0] = L"Own Settings...";
    answers.audioDialogs[2] = L"Audio Capture Filter...";
    Answers(answers);
    EXPECT_EQ(State(44009).text, L"Own Settings...") << "not a known caption";
    EXPECT_EQ(State(44009).enabled, 1);
    EXPECT_EQ(State(44009 + 2).text, L"") << "an audio dialog's position";
    EXPECT_EQ(State(44608 + 2).enabled, 1);
    const std::wstring translated = hub.menu.Lang(L"AMCAP_DLG_AUDIO_CAP_FILTER");
    EXPECT_FALSE(translated.empty());
    EXPECT_EQ(State(44608 + 2).text, translated) << "in the current language";
    EXPECT_EQ(State(44608 + 16).enabled, 0) << "position 16 never exists";
    ASSERT_TRUE(hub.menu.OnMenu(44608 + 2));
    // Position 5 is empty: the command counts as handled, but no dialog call reaches the capture
    // window.
    ASSERT_TRUE(hub.menu.OnMenu(44009 + 5)); // no dialog there
    EXPECT_THAT(capture.Calls(), ElementsAre("dialog 2"));
}

TEST_F(Commands, AVideoFileOpensWithItsOptionsAndCancelStopsTheSource) {
    hub.StoreDocument(L"/videos/old.avi");
    // Empties the record of dialogs, so that exactly one is left to count after the command.
    mx::testing::TakeFileDialogsShown();
    ASSERT_TRUE(hub.menu.OnMenu(44039));
    const std::vector<mx::testing::FileDialogShown> shown = mx::testing::TakeFileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, mx::FileDialogKind::Open);
    EXPECT_NE(shown[0].flags & mx::OFN_FILEMUSTEXIST, 0u);
    const std::vector<mx::FileFilter> filters =
        mx::ParseFileFilter(hub.menu.Lang(L"STR_FILE_FILTER_AVI_ZIP"));
    // Has to stop the test when it fails, because the first filter is read by index below.
    ASSERT_FALSE(filters.empty()) << "the language's filter";
    ASSERT_EQ(shown[0].filters.size(), filters.size());
    EXPECT_EQ(shown[0].filters[0].patterns, filters[0].patterns);
    EXPECT_EQ(hub.CurrentDocument(), L"") << "cancelled: the source stops, the document is forgotten";
}

// A measurement can start once a preview runs and the video time has reached 15 s; 15.0 itself is
// enough. The turbo value 3 lifts the time limit, which is why the time is set back to 3 s before
// it is tried.
TEST_F(Commands, TheMeasurementItemsFollowTheVideoTimeTheFastSettingAndARunningMeasurement) {
    EXPECT_EQ(State(44364).enabled, 0) << "nothing previews";
    TestCapWnd::Answers answers;
    answers.previewing = true;
    Answers(answers);
    hub.video.lastVideoTime.store(14.9);
    EXPECT_EQ(State(44364).enabled, 0) << "the first 15 s";
    hub.video.lastVideoTime.store(15.0);
    EXPECT_EQ(State(44364).enabled, 1);
    hub.video.lastVideoTime.store(3.0);
    hub.Var().PutVar(MX_VAR_FPS_TURBO, 0, mx::Variant::Int(mx::VT_INT, 3), 1);
    EXPECT_EQ(State(44364).enabled, 1) << "turbo mode measures at once";

    // A running 30 s measurement with fast measurement on.
    ASSERT_TRUE(hub.menu.OnMenu(44368));
    // The running measurement is only imitated through these fields. The period is in
    // microseconds, so 30000000 is 30 s and belongs to item 44365; the other length, 44366, is
    // disabled meanwhile, and the general item 44364 is checked as well.
    hub.measure.periodMks.store(30000000);
    hub.measure.stateWord.store(0);
    const MenuAnswer first = State(44365);
    EXPECT_EQ(first.enabled, 1);
    EXPECT_EQ(first.checked, 1);
    const MenuAnswer second = State(44366);
    EXPECT_EQ(second.enabled, 0);
    EXPECT_EQ(second.checked, 0);
    EXPECT_EQ(State(44364).checked, 1);
    hub.measure.completionCount.store(1);
    EXPECT_EQ(State(44365).enabled, 0) << "while it is being finished";
    // Nothing was really started that could end by itself, so the fields are put back by hand,
    // with -1 for no measurement.
    hub.measure.completionCount.store(0);
    hub.measure.stateWord.store(-1);
}

// Two resets 100 ms apart count as a double click and set the graph's period to the file's
// duration, here 95 s in place of 20 s.
TEST_F(Commands, ADoubleClickOnTheResetTimerMakesTheGraphPageAsLongAsTheFile) {
    hub.frame->graph.CreateDX();
    hub.frame->graph.SetPeriod(20.0);
    TestCapWnd::Answers answers;
    answers.duration = 95.0;
    Answers(answers);
    ASSERT_TRUE(hub.menu.OnMenu(44090));
    Advance(100);
    ASSERT_TRUE(hub.menu.OnMenu(44090));
    EXPECT_DOUBLE_EQ(hub.frame->graph.GetPeriod(), 95.0);

    answers.duration = 200000.0;
    Answers(answers);
    // A full second separates the next click from the last pair, so it counts as a first click and
    // leaves the period alone.
    Advance(1000);
    ASSERT_TRUE(hub.menu.OnMenu(44090));
    EXPECT_DOUBLE_EQ(hub.frame->graph.GetPeriod(), 95.0) << "a single click";
    Advance(100);
    ASSERT_TRUE(hub.menu.OnMenu(44090));
    // The period is capped at 86400 s, which is 24 * 60 * 60, though the file claims 200000 s.
    EXPECT_DOUBLE_EQ(hub.frame->graph.GetPeriod(), 86400.0) << "past a day";
}

// MIN and MAX share variable 10097 and exclude each other: pressing MIN twice gives 0 again, and
// pressing MAX while MIN is on gives 2 and not a sum.
TEST_F(Commands, SwitchesOfTheMeasurementAndTheQuestionTest) {
    for (int n = 0; n < 2; ++n)
        ASSERT_TRUE(hub.menu.OnMenu(44369));
    EXPECT_EQ(facade.GetVar(10097, 0, mx::VT_INT, 1).intVal(), 0) << "MIN twice";
    ASSERT_TRUE(hub.menu.OnMenu(44369));
    ASSERT_TRUE(hub.menu.OnMenu(44370));
    EXPECT_EQ(facade.GetVar(10097, 0, mx::VT_INT, 1).intVal(), 2) << "MAX while MIN";
    EXPECT_EQ(State(44370).checked, 1);
    EXPECT_EQ(State(44369).text, hub.menu.Lang(L"MENU_SETTINGS_SMART_MEASURE") + L" min");

    hub.liveAI->averaging.store(100);
    ASSERT_TRUE(hub.menu.OnMenu(44062));
    EXPECT_EQ(facade.GetVar(10174, 0, mx::VT_INT, 1).intVal(), 5) << "10 gives 5";
    ASSERT_TRUE(hub.menu.OnMenu(44062));
    EXPECT_EQ(State(44062).checked, 1) << "20";

    hub.engine.PutI1(MX_VAR_LD_ENABLE, 1);
    // The first press starts the period with -1 and selects the manual mode, and the second stops
    // it with 0. A comparison mode of 2 disables the item.
    ASSERT_TRUE(hub.menu.OnMenu(44093));
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_STARTED), -1);
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_MODE), 1) << "manual";
    ASSERT_TRUE(hub.menu.OnMenu(44093));
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_STARTED), 0);
    hub.engine.PutI1(MX_VAR_LD_MODE_CMP, 2);
    EXPECT_EQ(State(44093).enabled, 0);

    hub.qualityTest.bQTest.store(0); // the quality test off, to be switched on
    ASSERT_TRUE(hub.menu.OnMenu(44363));
    EXPECT_EQ(State(44363).checked, 1);
    EXPECT_EQ(facade.GetVar(10131, 0, mx::VT_INT, 1).intVal(), 0);

    // Q3 is the EQ marker -7; its item waits for a question test.
    events.Take(0);
    ASSERT_TRUE(hub.menu.OnMenu(44343));
    ASSERT_TRUE(hub.menu.OnMenu(44355));
    // The values come in the order of the presses: 44343, position 3 of the family, reports -7,
    // and 44355, position 15, reports 5.
    EXPECT_EQ(events.Take(10140), (std::vector<int>{-7, 5}));
    EXPECT_EQ(State(44343).enabled, 0);
}

TEST_F(Commands, ViewCommandsSwitchTheShownImages) {
    CMxExEngine& engine = hub.engine;
    // The result mode is a set of bits, one for each shown image. With the single image 2 the
    // switch to B replaces it by 512; with 3, two images at once, the switch back changes only the
    // B flag.
    engine.PutI1(MX_MODE_RESULT, 2);
    ASSERT_TRUE(hub.menu.OnMenu(44336));
    EXPECT_EQ(engine.GetI1(MX_MODE_B), 1);
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), 512);
    engine.PutI1(MX_MODE_RESULT, 3);
    ASSERT_TRUE(hub.menu.OnMenu(44335));
    EXPECT_EQ(engine.GetI1(MX_MODE_B), 0);
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), 3) << "two images stay";

    engine.PutI1(MX_MODE_RESULT, 2);
    EXPECT_EQ(State(44317).checked, 3) << "MX0_A shown";
    engine.PutI1(MX_MODE_RESULT, 1);
    EXPECT_EQ(State(44317).checked, 2);
    engine.PutI1(MX_MODE_AURA, 0);
    ASSERT_TRUE(hub.menu.OnMenu(44318));
    EXPECT_EQ(engine.GetI1(MX_MODE_AURA), 2);
    EXPECT_EQ(State(44318).checked, 1);

    ASSERT_TRUE(hub.menu.OnMenu(44318));
    ASSERT_TRUE(hub.menu.OnMenu(44052));
    EXPECT_EQ(engine.GetI1(MX_MODE_AURA), 2);
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), 2);
    EXPECT_EQ(State(44052).checked, 1);
    // 44052 and 44053 exclude each other: both show result image 2, and only the aura mode, 2 or
    // 0, decides which of them is checked.
    ASSERT_TRUE(hub.menu.OnMenu(44053));
    EXPECT_EQ(engine.GetI1(MX_MODE_AURA), 0);
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), 2);
    EXPECT_EQ(State(44053).checked, 1);
    EXPECT_EQ(State(44052).checked, 0);

    ASSERT_TRUE(hub.menu.OnMenu(44304));
    EXPECT_EQ(engine.GetI1(MX_MODE_AURA), 256);
    // This view adds its bit to the shown images and does not replace them: 2 and 256 give 258.
    EXPECT_EQ(engine.GetI1(MX_MODE_RESULT), 2 | 256);

    // The starting mode is read first because the command flips only its lowest bit, whatever the
    // other bits hold.
    const int mode = hub.frame->overlay.toolTipsMode.load();
    ASSERT_TRUE(hub.menu.OnMenu(44337));
    EXPECT_EQ(hub.frame->overlay.toolTipsMode.load(), mode ^ 1);
    EXPECT_EQ(State(44337).checked, (mode ^ 1) & 1);
}

TEST_F(Commands, TheRatePresetsWriteTheirFourValuesInOrder) {
    events.Take(0);
    ASSERT_TRUE(hub.menu.OnMenu(44372));
    // TakeIds keeps the order in which the variables were written, so a preset that wrote the same
    // four values in another order would fail.
    EXPECT_EQ(events.TakeIds({MX_VAR_FPS_TURBO, MX_VAR_N0_RQST, MX_VAR_FPSMAXR, MX_FILTER_DPT}),
              (std::vector<int>{MX_VAR_FPS_TURBO, MX_VAR_N0_RQST, MX_VAR_FPSMAXR, MX_FILTER_DPT}));
    EXPECT_EQ(VariantToInt(hub.Var().GetVar(MX_VAR_N0_RQST, 0, mx::VT_INT, 1)), 50);
    EXPECT_FLOAT_EQ(hub.engine.GetF1(MX_VAR_FPSMAXR), 10.0f);
    EXPECT_FLOAT_EQ(hub.engine.GetF1(MX_FILTER_DPT), 5.0f);
    // The preset writes the requested number, while the check mark looks at the number the engine
    // really uses. With a request of 50 and an engine at 25 the item stays unchecked.
    hub.engine.PutI1(MX_VAR_N0, 25);
    EXPECT_EQ(State(44372).checked, 0) << "only once the engine runs 50";
    hub.engine.PutI1(MX_VAR_N0, 50);
    EXPECT_EQ(State(44372).checked, 1);
}

TEST_F(Commands, TheMaskIsExportedUnderAPictureName) {
    struct Case {
        const wchar_t* chosen;
        const wchar_t* saved;
    };
    // A known picture extension is kept in either case, as with .TIF and .bmp, and any other name
    // gets .png appended, even one ending in .jpeg. A bare ".png" counts as a name without an
    // extension and becomes ".png.png".
    const Case cases[] = {{L"x", L"x.png"},
                          {L"/m/A.TIF", L"/m/A.TIF"},
                          {L"/m/a.jpeg", L"/m/a.jpeg.png"},
                          {L"/m/b.bmp", L"/m/b.bmp"},
                          {L".png", L".png.png"},
                          {L"/m/Gr\u00fc\u00dfe", L"/m/Gr\u00fc\u00dfe.png"}};
    for (const Case& c : cases)
        EXPECT_EQ(CMxExMenu::MaskExportPath(c.chosen), c.saved) << c.chosen;

    mx::testing::TakeFileDialogsShown();
    ASSERT_TRUE(hub.menu.OnMenu(44047));
    const std::vector<mx::testing::FileDialogShown> shown = mx::testing::TakeFileDialogsShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, mx::FileDialogKind::Save);
    EXPECT_EQ(shown[0].filters.size(), mx::ParseFileFilter(hub.menu.Lang(L"STR_FILE_FILTER_IMG_ALL")).size());
}

// The four files sort as A, Standard, b_MIX_zq, c_mix_zq and take the ids 44400 to 44403, so 44404
// is absent. 44499 looks for the mix name without regard to case and takes the first match in this
// order.
TEST_F(Commands, DefaultSetsAreAppliedByNumberByTheirMixNameAndByTheDefaultName) {
    std::filesystem::create_directories(folder / "defaults");
    for (const char* name : {"A.xml", "b_MIX_zq.xml", "c_mix_zq.xml", "Standard.xml"})
        std::ofstream(folder / "defaults" / name) << "<murvex/>";
    hub.defaults.SetPattern((folder / "defaults").wstring() + L"/*.xml");
    EXPECT_EQ(State(44400).text, L"A");
    EXPECT_EQ(State(44404).enabled, -1);

    WhileTheClockMoves([&] { ASSERT_TRUE(hub.menu.OnMenu(44499)); });
    EXPECT_EQ(hub.defaults.CurrentTitle(), L"b_MIX_zq") << "the first whose lower-cased name holds mix_zq";
    EXPECT_EQ(State(44402).checked, 1) << "capitals first: A, Standard, b_MIX_zq";
    EXPECT_EQ(hub.halt.load(), 0) << "the busy count is back";

    // The stored default name is matched without regard to case, and the item's caption shows the
    // spelling of the file.
    hub.defaults.SetCurrentTitle(L"standard");
    const MenuAnswer x = State(44606);
    EXPECT_EQ(x.enabled, 1);
    EXPECT_EQ(x.text, L"Standard");
    WhileTheClockMoves([&] { ASSERT_TRUE(hub.menu.OnMenu(44606)); });
    EXPECT_EQ(hub.defaults.CurrentTitle(), L"Standard");

    hub.defaults.SetCurrentTitle(L"");
    EXPECT_EQ(State(44606).enabled, 0) << "no default set name";
}

TEST_F(Commands, PrintingRunsWhileTheEngineRests) {
    // Starts at -1, which the engine's pause never gives here, so a print handler that was not
    // called cannot pass for a result.
    int pausedDuring = -1;
    hub.frame->Commands().On(57607, [&] { pausedDuring = hub.engine.GetI1(MX_FILTER_PAUSE); });
    ASSERT_TRUE(hub.menu.OnMenu(57607));
    EXPECT_EQ(pausedDuring, 1);
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 0);
}

// A database whose last session left these files.
class LastSession : public CMxEngineExDatabaseInterface {
public:
    bool GetBasePath(wchar_t* buffer, int size) override { return Copy(base, buffer, size); }
    bool GetSessionFilePath(const wchar_t*, wchar_t* buffer, int size) override {
        return Copy(L"", buffer, size);
    }
    bool GetItemBasePath(int, wchar_t* buffer, int size) override { return Copy(L"", buffer, size); }
    // The count is returned for any index, and the buffer is written only when the index is valid,
    // so a caller can learn the number of files without reading one.
    unsigned GetLastSessionFiles(int index, wchar_t* buffer, int size) override {
        if (index >= 0 && index < static_cast<int>(files.size()))
            Copy(files[static_cast<std::size_t>(index)], buffer, size);
        return static_cast<unsigned>(files.size());
    }
    std::wstring base;
    std::vector<std::wstring> files;

private:
    // The size has to be at least 1. wcsncpy writes no terminator when it cuts a text, so the last
    // place is always set to zero: with a size of 4, "abcdef" arrives as "abc".
    static bool Copy(const std::wstring& text, wchar_t* buffer, int size) {
        std::wcsncpy(buffer, text.c_str(), static_cast<std::size_t>(size) - 1);
        buffer[size - 1] = L'\0';
        return true;
    }
};

TEST_F(Commands, TheLastSessionsFilesAreShownAndItsWorkbookOpened) {
    mx::test::RecordingOpener opener;
    // The session bus address names a socket that does not exist in the folder, so no file manager
    // service can be reached and the opening falls back to the recorded opener.
    mx::test::EnvScope bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (folder / "no-bus").string());
    const std::filesystem::path session = folder / "Sitzung \u00e4";
    std::filesystem::create_directories(session);
    std::ofstream(session / "a.txt") << "a";
    const auto wide = [](const std::filesystem::path& path) { return mx::Utf8ToWide(path.string()); };
    std::ofstream(session / "r.XLSM") << "r";
    LastSession database;
    database.base = wide(folder.Path()) + L"/";
    database.Connect(&facade);

    ASSERT_TRUE(hub.menu.OnMenu(44095));
    EXPECT_THAT(opener.NextArguments(), ElementsAre(folder.Path().string())) << "no files: the base folder";

    // The list begins and ends with files that were never created. The folder must come from
    // a.txt, the first that exists, and the workbook must be r.XLSM, found in spite of its capital
    // letters.
    database.files = {wide(session / "missing.avi"), wide(session / "a.txt"), wide(session / "r.XLSM"),
                      wide(session / "z.xlsx")};
    EXPECT_EQ(State(44098).enabled, 1);
    ASSERT_TRUE(hub.menu.OnMenu(44095));
    EXPECT_THAT(opener.NextArguments(), ElementsAre(session.string()))
        << "no file manager service: the folder of the first file there is";

    ASSERT_TRUE(hub.menu.OnMenu(44098));
    // The delayed opening's thread sleeps on the test's clock.
    for (int n = 0; n < 5000 && PendingDelayedOpens() != 0; ++n) {
        Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_THAT(opener.NextArguments(), ElementsAre((session / "r.XLSM").string())) << "the first workbook";
    // The database is a local object and ends before the facade does, so it is disconnected first.
    database.Connect(nullptr);
}

TEST_F(Commands, TheTenSecondHistogramRecordsIntoASessionWithAPictureOfTheMainWindow) {
    // The picture is taken of this window. The pointer is set for the whole process and is cleared
    // again below, before the host ends.
    mx::SetMainWindow(&host);
    TestCapWnd::Answers answers;
    answers.previewing = true;
    Answers(answers);
    ASSERT_TRUE(hub.menu.OnMenu(44096));
    EXPECT_TRUE(hub.stat.adapters[3].IsStarted());
    EXPECT_EQ(State(44096).checked, 1);
    EXPECT_TRUE(hub.db.load()->IsStarted());
    // The 10100 ms go just past the ten seconds of the recording, and the clock keeps moving
    // meanwhile because ending the session waits for its writer.
    WhileTheClockMoves([&] { Advance(10100); });
    EXPECT_FALSE(hub.stat.adapters[3].IsStarted()) << "stopped by timer 109";
    EXPECT_FALSE(hub.db.load()->IsStarted());
    mx::SetMainWindow(nullptr);
    // The picture may still be on its way to the disk, so the folder is searched only after the
    // writers have ended.
    SettleSessionWrites();
    bool picture = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        if (entry.path().string().ends_with("_ss.png")) {
            std::ifstream file(entry.path(), std::ios::binary);
            char magic[8] = {};
            file.read(magic, 8);
            // A PNG file starts with one byte outside ASCII followed by the letters PNG, hence the
            // offset of 1. The buffer starts as zeros, so an empty or very short file fails the
            // comparison.
            picture = std::string(magic + 1, 3) == "PNG";
        }
    EXPECT_TRUE(picture) << "the main window's picture in the session";
}

} // namespace
