// The question test in a started framework instance: the markers and their question codes, the response
// samples, the run of a question file on fed frames, the verdicts and the report files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExFrame.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/QuestionHub.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/draw/tests/DrawTestSupport.h"

TEST_F(QuestionHub, QuestionMarkersOpenAndEndQuestionsByType) {
    ASSERT_TRUE(ld.StartTest());
    Marker(-4);
    EXPECT_EQ(ld.currentCode, -40001);
    Marker(-5);
    EXPECT_EQ(ld.currentCode, -50001);
    EXPECT_EQ(ld.lists[kRQ].size(), 1u) << "-5 ends the relevant question";
    Marker(-4);
    EXPECT_EQ(ld.currentCode, -40002);
    EXPECT_EQ(ld.lists[kCQ].size(), 1u);
    EXPECT_EQ(ld.lists[kEQ].size(), 2u) << "copies of the RQ and CQ questions";
    Marker(5);
    EXPECT_EQ(ld.currentCode, 0) << "a plain marker";
    EXPECT_EQ(ld.lists[kRQ].size(), 1u) << "ends nothing";

    // The answer texts of the answer markers.
    {
        std::lock_guard lock(ld.window.lock);
        ld.window.reactionTime = 1.234;
        ld.window.answerValue = -1;
    }
    Marker(-22);
    EXPECT_EQ(ld.pendingAnswer, Lang(L"BUTTON_NO") + L" 1.23  (-1)");
    EXPECT_EQ(ld.answerValueText, L"-1");
    Marker(-21);
    EXPECT_EQ(ld.pendingAnswer, Lang(L"BUTTON_YES") + L" 1.23 (-1)");
    ld.AddAnswer(L"RQ", 1.234, 5.0, -1);
    ASSERT_EQ(ld.answers.size(), 1u);
    EXPECT_EQ(ld.answers.front().answer, L"YES");
    EXPECT_TRUE(ld.pendingAnswer.empty());
    // A step that closed its question as the test ended hands its answer over afterwards.
    End(true);
    ld.AddAnswer(L"CQ", 0.5, 6.0, 1);
    EXPECT_TRUE(ld.answers.empty());
}

TEST_F(QuestionHub, ManualModeClosesTheOpenQuestionsPeriodOnItsOwnMarker) {
    ASSERT_TRUE(ld.StartTest());
    Marker(-4);
    Marker(-4);
    ASSERT_EQ(ld.openCode, -40002);
    ld.window.set.answerMode = 2;
    hub.engine.PutI1(MX_VAR_LD_STARTED, 1);
    Marker(-4);
    EXPECT_EQ(ld.MarkerCount(-4), 2) << "no question opens";
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_STARTED), 0) << "the period stops";
    // The hub answers the stopped period with marker -2, which ends the question.
    EXPECT_EQ(ld.lists[kRQ].size(), 2u);
    Marker(-5);
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_STARTED), -1) << "the period starts again";
    EXPECT_EQ(ld.currentCode, -50001);
    EXPECT_EQ(ld.lists[kRQ].size(), 2u);
}

TEST_F(QuestionHub, ResponsesAreSampledWhileThePeriodRuns) {
    ASSERT_TRUE(ld.StartTest());
    Marker(-4);
    ld.OnResponseValue(Response(0.7f));
    EXPECT_TRUE(ld.slots[kCurrentSlot].samples.empty()) << "no LD period";
    Marker(-1);
    for (float f1 : {0.2f, 0.5f, 0.4f}) {
        ld.OnResponseValue(Response(f1, 3));
        EXPECT_FLOAT_EQ(hub.engine.GetF1(MX_VAR_LD_RESULT), f1 == 0.4f ? 0.5f : f1);
    }
    EXPECT_EQ(ld.slots[kCurrentSlot].samples.size(), 3u);
    ld.OnResponseValue(Response(0.0f));
    EXPECT_FLOAT_EQ(hub.engine.GetF1(MX_VAR_LD_RESULT), 0.0f) << "the zero closes the response";
    EXPECT_EQ(ld.slots[kCurrentSlot].samples.size(), 4u);
    Marker(-5);
    ASSERT_EQ(ld.lists[kRQ].size(), 1u);
    EXPECT_DOUBLE_EQ(ld.lists[kRQ].front().A, 50.0);
}

TEST_F(QuestionHub, RecordedControlMarkersReplayNearTheirVideoTime) {
    ASSERT_TRUE(ld.StartTest());
    ld.autoMarkersOn.store(1);
    hub.video.lastVideoTime.store(12.0);
    Marker(-5);
    ASSERT_EQ(ld.MarkerCount(-5), 1);
    ld.autoMarkersOn.store(0); // the replayed markers are not recorded again
    const struct {
        double time;
        std::uint64_t wait;
        int count;
    } steps[] = {{11.6, 1100, 1}, {11.75, 0, 2}, {12.2, 0, 2}, {12.25, 1100, 3}, {12.4, 1100, 3}};
    for (const auto& step : steps) {
        Advance(step.wait);
        hub.video.lastVideoTime.store(step.time);
        ld.OnInfoEvent(MX_INFO_TIME_VIDEO);
        EXPECT_EQ(ld.MarkerCount(-5), step.count) << step.time;
    }
}

// A control and a relevant question on fed frames: the timeline of each question, the markers, the LD
// periods, a clicked answer and the end of the test with its report files.
// The host's test switch: it loads or clears the questions and tells the host whether the question window
// is wanted.
TEST_F(QuestionHub, TheTestSwitchLoadsTheQuestionsAndAsksForTheQuestionWindow) {
    ld.TakeQuestionFile(mx::Utf8ToWide(QuestionFile("switch.ldq", "<ld><Q>q</Q></ld>").string()));
    ASSERT_FALSE(ld.window.HasTest());
    auto write = [&](int value) {
        return hub.PutVar(MX_INFO_LD_TEXT, 0, mx::Variant::Int(mx::VT_I4, value), 1);
    };
    auto read = [&](int id) { return VariantToInt(hub.GetVar(id, 0, mx::VT_I4, 1)); };
    ASSERT_TRUE(write(1));
    EXPECT_TRUE(ld.window.HasTest());
    EXPECT_EQ(read(MX_INFO_LD_TEXT), 1);
    EXPECT_EQ(read(MX_INFO_WND_LDW), 1);
    ASSERT_TRUE(write(0));
    EXPECT_FALSE(ld.window.HasTest());
    EXPECT_EQ(read(MX_INFO_WND_LDW), 0);
}

TEST_F(QuestionHub, AQuestionFileRunsOnFedFramesToItsVerdict) {
    const std::filesystem::path file =
        QuestionFile("t\xC3\xA9st.ldq", "<ld><CQ delay='2' text_delay='0.5' text_length='3' length='5'>Wer "
                                        "\xF0\x9F\x98\x80?</CQ><RQ delay='1' length='2'>Warum?</RQ></ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    ASSERT_EQ(ld.window.GetQuestionFile(), mx::Utf8ToWide(file.string()));
    ASSERT_EQ(ld.window.GetCurrentQuestion().kind, L"CQ");
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    ASSERT_EQ(hub.engine.GetI1(MX_VAR_LD_ENABLE), 1);

    // Frames every 100 ms; 215 carries a response in the relevant question's period.
    auto frame = [&] {
        Advance(100);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    };
    frame();
    const double begin = ld.window.GetCurrentQuestion().shownTime;
    for (int i = 0; i < 18; ++i)
        frame();
    EXPECT_LT(ld.window.GetCurrentQuestion().startTime, 0) << "waiting out the delay";
    frame();
    frame();
    LDQuestion q = ld.window.GetCurrentQuestion();
    EXPECT_GE(q.startTime, 2.0);
    EXPECT_EQ(ld.currentCode, -50001) << "its marker";
    EXPECT_EQ(hub.engine.GetI1(MX_VAR_LD_STARTED), 1) << "its LD period";
    frame();
    EXPECT_LT(ld.window.GetCurrentQuestion().progress, 0) << "before the text delay";
    for (int i = 0; i < 10; ++i)
        frame();
    q = ld.window.GetCurrentQuestion();
    EXPECT_GT(q.progress, 0);
    EXPECT_LT(q.progress, 1);
    EXPECT_EQ(q.phase, 1);
    ld.OnWindowCommand(47001);
    // The file's length of 5 s gains the reading time of 3 s.
    for (int i = 0; i < 55; ++i)
        frame();
    EXPECT_EQ(ld.window.GetCurrentQuestion().kind, L"CQ") << "open until 8 s after its start";
    EXPECT_EQ(ld.window.GetCurrentQuestion().phase, 2) << "read";
    for (int i = 0; i < 15 && ld.window.GetCurrentQuestion().kind == L"CQ"; ++i)
        frame();
    ASSERT_EQ(ld.window.GetCurrentQuestion().kind, L"RQ");
    ASSERT_EQ(ld.window.history.size(), 1u);
    EXPECT_EQ(ld.window.history[0].answerCode, 6);
    EXPECT_GT(ld.window.history[0].shownTime, begin - 1);
    ASSERT_EQ(ld.answers.size(), 1u);
    EXPECT_EQ(ld.answers.front().type, L"CQ");
    EXPECT_GT(ld.answers.front().reactionTime, 1.0);

    for (int i = 0; i < 60 && ld.currentCode != -40001; ++i)
        frame();
    ASSERT_EQ(ld.currentCode, -40001);
    Marker(-1);
    for (float f1 : {0.2f, 0.6f, 0.0f}) {
        hub.engine.PutF(MX_VAR_STAT_RES_P5, f1, 4);
        ld.OnInfoEvent(MX_VAR_STAT_RES_P5);
        frame();
    }
    for (int i = 0; i < 60 && ld.window.HasTest(); ++i)
        frame();
    ASSERT_FALSE(ld.window.HasTest()) << "the questions ran out";
    // The stop sequence: a pause of a second and the engine's synchronisations, on a thread of its own.
    for (int i = 0; i < 60 && ld.IsRunning(); ++i)
        frame();
    WhileTheClockMoves([&] { ld.window.JoinStop(); });
    EXPECT_FALSE(ld.IsRunning());
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 1);
    EXPECT_EQ(ld.lists[kRQ].size(), 1u);
    EXPECT_EQ(ld.lists[kCQ].size(), 1u);

    const std::string report = SessionFile(L"LD");
    EXPECT_THAT(report, ::testing::HasSubstr("######\t1\tCQ\t"));
    EXPECT_THAT(report, ::testing::HasSubstr("######\t1\tRQ\t"));
    EXPECT_THAT(report, ::testing::HasSubstr("######################## max result\r\nRQ(m)\t"));
    EXPECT_THAT(report, ::testing::HasSubstr("######################## dT result\r\n"));
    EXPECT_THAT(report, ::testing::HasSubstr("######################## global result\r\nLD result\t"));
    EXPECT_THAT(report, ::testing::HasSubstr("LDQ:\t"));
    EXPECT_THAT(report, ::testing::HasSubstr("t\xC3\xA9st.ldq"));
    const std::filesystem::path ld = sessiontest::PathFrom(hub.database.GetLastFile(L"LD"));
    EXPECT_EQ(
        sessiontest::RunCommand("iconv -f UTF-8 -t UTF-8 " + sessiontest::Quoted(ld) + " > /dev/null").status,
        0);
    const std::filesystem::path row = sessiontest::PathFrom(hub.database.GetLastFile(L"ROW"));
    const sessiontest::CommandResult columns =
        sessiontest::RunCommand("/usr/bin/python3 -c \"import csv,sys; print(len(set(len(r) for r in "
                                "csv.reader(open(sys.argv[1], encoding='utf-8'), delimiter='\\t'))))\" " +
                                sessiontest::Quoted(row));
    EXPECT_EQ(columns.status, 0) << columns.output;
    EXPECT_EQ(columns.output, "1") << "every ROW line has the header's columns";
}

TEST_F(QuestionHub, RelevantQuestionsAloneGiveTheResponseVerdict) {
    ASSERT_TRUE(ld.StartTest());
    Marker(-4);
    Marker(-1);
    ld.OnResponseValue(Response(0.5f, 2));
    ld.OnResponseValue(Response(0.0f));
    Marker(-2);
    EXPECT_EQ(End(), L"DI");
    EXPECT_EQ(std::wstring(hub.engine.GetStr(MX_VAR_LD_RESULT)), L"DI");
    EXPECT_THAT(SessionFile(L"LD"), ::testing::HasSubstr("LD result\tDI\r\n"));
    EXPECT_EQ(End(), L"") << "no test runs any more";
}

TEST_F(QuestionHub, AnAbortedTestHasAnEmptyVerdict) {
    ASSERT_TRUE(ld.StartTest());
    Marker(-4);
    Marker(-1);
    ld.OnResponseValue(Response(0.5f));
    {
        std::lock_guard lock(hub.warningMutex);
        hub.testWarnings = {{0, 90}, {1, 6}, {3, 4}};
    }
    Marker(-5);
    EXPECT_EQ(End(true), L"");
    EXPECT_EQ(std::wstring(hub.engine.GetStr(MX_VAR_LD_RESULT)), L"");
    EXPECT_FALSE(ld.IsRunning());
    EXPECT_TRUE(ld.answers.empty());
}

TEST_F(QuestionHub, QualityWarningsOfTheTestAreWrittenAsShares) {
    ASSERT_TRUE(ld.StartTest());
    Marker(-4);
    Marker(-1);
    ld.OnResponseValue(Response(0.5f));
    ld.OnResponseValue(Response(0.0f));
    {
        std::lock_guard lock(hub.warningMutex);
        hub.testWarnings = {{0, 90}, {1, 6}, {3, 4}};
        hub.questionWarnings = {{0, 10}};
    }
    End();
    const std::string report = SessionFile(L"LD");
    EXPECT_THAT(report,
                ::testing::HasSubstr(mx::WideToUtf8(Lang(L"MESSAGE_LD_WARNING_FACE")) + "\t[6.00%]\r\n"));
    EXPECT_THAT(report,
                ::testing::HasSubstr(mx::WideToUtf8(Lang(L"MESSAGE_LD_WARNING_FPS")) + "\t[4.00%]\r\n"));
    EXPECT_THAT(report,
                ::testing::Not(::testing::HasSubstr(mx::WideToUtf8(Lang(L"MESSAGE_LD_WARNING_LIGHT")))));
}

// The measurement's view of the current question, and an interval question that its values open at once.
TEST_F(QuestionHub, AnIntervalQuestionOpensAtTheMinimumOfItsValues) {
    const std::filesystem::path file =
        QuestionFile("interval.ldq", "<ld><Q delay='imin' sdelay='4' flags='x'>a</Q><Q>b</Q></ld>");
    ld.smartMeasure.store(1);
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    const CMxExLDQuestion current = ld.GetCurrentQuestion();
    EXPECT_EQ(current.number, 1);
    EXPECT_EQ(current.type, L"imin");
    EXPECT_EQ(current.parameter, 4.0);
    EXPECT_EQ(current.flags, L"|x|");
    EXPECT_EQ(current.answerStart, -1.0);
    EXPECT_EQ(ld.QuestionFilePath(), mx::Utf8ToWide(file.string()));

    std::vector<float> values(50, 1.0f);
    ld.ApplyIntervalRange(std::vector<float>(49, 0.0f), {});
    EXPECT_EQ(ld.GetCurrentQuestion().parameter, 4.0) << "too few values";
    values[7] = 2.0f; // a maximum in the middle third
    ld.ApplyIntervalRange(values, {});
    EXPECT_EQ(ld.GetCurrentQuestion().parameter, 4.0);
    values[7] = 0.0f;
    ld.ApplyIntervalRange(values, {});
    EXPECT_EQ(ld.GetCurrentQuestion().parameter, 0.0);
}

TEST_F(QuestionHub, ColourQuestionsCalibrateTheirPaletteAndTakeClickedAndAutomaticChoices) {
    std::array<ColourState::Colour, 8> colours;
    const mx::Image zones = ColourZones(program.Path(), colours);
    const std::filesystem::path file = QuestionFile("colours.ldq", ColourFile(program.Path(), 2));
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    {
        std::lock_guard lock(ld.window.lock);
        EXPECT_EQ(ld.window.colours.palette, colours)
            << "calibrated from the first colour question's picture";
        EXPECT_EQ(ld.window.colours.firstRow, (7 + 8) / 2);
    }
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    auto frame = [&] {
        Advance(100);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    };
    const mx::RECT drawn{0, 0, 80, 160}; // ten screen pixels a picture pixel
    for (int i = 0; i < 10 && ld.window.GetCurrentQuestion().startTime < 0; ++i)
        frame();
    ASSERT_GE(ld.window.GetCurrentQuestion().startTime, 0);
    const std::optional<CMxExColourTest> test = ld.CurrentColourTest();
    ASSERT_TRUE(test.has_value());
    EXPECT_EQ(test->startRow, 7);
    EXPECT_EQ(test->marks[3], -1);

    EXPECT_FALSE(ld.OnColourTestClick(35, 55, drawn, zones)) << "row 5 lies above the first selectable row";
    EXPECT_FALSE(ld.OnColourTestClick(95, 155, drawn, zones)) << "outside the picture";
    EXPECT_TRUE(ld.OnColourTestClick(35, 155, drawn, zones));
    EXPECT_FALSE(ld.OnColourTestClick(45, 155, drawn, zones)) << "one colour a question";
    {
        std::lock_guard lock(ld.window.lock);
        EXPECT_EQ(ld.window.answerValue, 4);
        EXPECT_EQ(ld.window.answerCode, 6);
        EXPECT_EQ(ld.window.colours.table[0][3], 1);
    }
    EXPECT_EQ(ld.CurrentColourTest()->marks[3], 1) << "the overlay whitens the chosen zone";

    // The second question closes without a click: it takes the first colour not used.
    for (int i = 0; i < 60 && ld.window.history.size() < 2; ++i)
        frame();
    std::lock_guard lock(ld.window.lock);
    ASSERT_EQ(ld.window.history.size(), 2u);
    EXPECT_EQ(ld.window.history[0].answerValue, 4);
    EXPECT_EQ(ld.window.colours.table[0][0], 2);
    EXPECT_EQ(ld.window.colours.count, 2);
    EXPECT_EQ(ld.window.colours.colouredQuestion, -1) << "reset at the end of every question";
}

// A colour choice whitens its colour in the picture the main window already shows: a click on the picture,
// and the automatic choice of a question that closes without one while the next shows the same picture.
TEST_F(QuestionHub, TheShownPictureWhitensEachChosenColour) {
    std::array<ColourState::Colour, 8> colours;
    ColourZones(program.Path(), colours);
    const std::filesystem::path file = QuestionFile("colours.ldq", ColourFile(program.Path(), 3));
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    CMxExFrame& main = *hub.frame;
    auto frame = [&] {
        Advance(100);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    };
    // The zones' bottom row on the screen, as the main window paints it now.
    const mx::RECT drawn = mx::FitInside(main.ClientRect(), 8, 16);
    auto zone = [&](int c) {
        while (main.overlay.IsLoading())
            std::this_thread::yield();
        main.RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
        return mx::test::ColourAt(main.Picture(), drawn.left + (2 * c + 1) * (drawn.right - drawn.left) / 16,
                                  drawn.bottom - (drawn.bottom - drawn.top) / 32);
    };
    const mx::COLORREF white = mx::RGB(255, 255, 255);
    // The scaling filter blends a little across the zones' borders.
    auto near = [](mx::COLORREF colour, mx::COLORREF expected) {
        for (int shift : {0, 8, 16})
            if (std::abs(static_cast<int>((colour >> shift) & 0xFF) -
                         static_cast<int>((expected >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    for (int i = 0; i < 10 && !main.IsOverlayShown(); ++i) {
        frame();
        while (main.overlay.IsLoading())
            std::this_thread::yield();
    }
    ASSERT_TRUE(main.IsOverlayShown());
    ASSERT_TRUE(near(zone(3), mx::RGB(255, 69, 0)));
    ASSERT_TRUE(near(zone(0), mx::RGB(0xA9, 0xA9, 0xA0)));

    ASSERT_TRUE(main.overlay.OnClick(
        {drawn.left + 7 * (drawn.right - drawn.left) / 16, drawn.bottom - (drawn.bottom - drawn.top) / 32}));
    EXPECT_TRUE(near(zone(3), white)) << "the clicked colour";
    EXPECT_TRUE(near(zone(0), mx::RGB(0xA9, 0xA9, 0xA0)));

    // The second question closes without a click and takes colour 0; the third shows the same picture.
    for (int i = 0; i < 60 && ld.window.history.size() < 2; ++i)
        frame();
    ASSERT_EQ(ld.window.history.size(), 2u);
    ASSERT_EQ(ld.window.colours.table[0][0], 2);
    EXPECT_TRUE(near(zone(0), white)) << "the automatic choice";
    EXPECT_TRUE(near(zone(3), white));
    EXPECT_TRUE(near(zone(1), mx::RGB(0x48, 0x3D, 0x8B))) << "not chosen";
}

// A split core's window takes the colour clicked on its parent's picture, and makes the automatic and
// unforced choices at its own steps: both colour tables follow the parent's.
TEST_F(QuestionHub, TheSplitCoresTakeTheirParentsColourChoices) {
    SplitCore child(*this);
    ASSERT_TRUE(child.Started());
    CMxExLD& childTest = child.Test();
    mx::Image zones;
    ASSERT_TRUE(child.StartColourTest("split colours.ldq", 2, zones));
    ASSERT_TRUE(ld.OnColourTestClick(35, 155, {0, 0, 80, 160}, zones));
    {
        std::lock_guard lock(childTest.window.lock);
        EXPECT_EQ(childTest.window.colours.table[0][3], 1) << "the clicked colour";
        EXPECT_EQ(childTest.window.answerValue, 4);
    }
    // The second question closes without a click: each window takes the first colour not used.
    for (int i = 0; i < 60 && ld.window.history.size() < 2; ++i)
        child.Frame();
    ASSERT_EQ(ld.window.history.size(), 2u);
    std::scoped_lock lock(ld.window.lock, childTest.window.lock);
    EXPECT_EQ(childTest.window.colours.table, ld.window.colours.table);
    EXPECT_EQ(childTest.window.colours.table[0][0], 2);
    EXPECT_EQ(childTest.window.colours.count, 2);
    ASSERT_EQ(childTest.window.history.size(), 2u);
    EXPECT_EQ(childTest.window.history[0].answerValue, 4);
}

// The step hands its markers over once the window lock is let go; a click that comes while the question
// closes (here from the host's handler of the closing answer marker) counts for the next question.
class ClickingHost : public CMxEngineExNS::CMxEngineExBaseInterface {
public:
    ClickingHost(CMxEngineExNS::CMxEngineEx21* facade, CMxExLDW& window) : window_(window) {
        Connect(facade);
    }
    void OnMarker(int code) override {
        if (code == -21)
            window_.OnCmdAnswer(7);
        CMxEngineExBaseInterface::OnMarker(code);
    }

private:
    CMxExLDW& window_;
};

TEST_F(QuestionHub, AClickWhileTheQuestionClosesCountsForTheNextQuestion) {
    const std::filesystem::path file =
        QuestionFile("closing.ldq", "<ld><CQ delay='0.1' length='0.5'>Eins?</CQ><RQ delay='0.1' length='0.5'>"
                                    "Zwei?</RQ></ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    CMxEngineExNS::CMxEngineExBaseInterface* const previous = hub.base.load();
    ClickingHost host(&facade, ld.window);
    // The host goes before the framework stops: the framework's own base interface comes back first.
    const std::shared_ptr<void> restore(nullptr, [&](void*) { hub.base.store(previous); });
    auto frame = [&] {
        Advance(100);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
    };
    for (int i = 0; i < 5; ++i)
        frame();
    ld.OnWindowCommand(47001);
    for (int i = 0; i < 20 && ld.window.history.empty(); ++i)
        frame();
    std::lock_guard lock(ld.window.lock);
    ASSERT_EQ(ld.window.history.size(), 1u);
    EXPECT_EQ(ld.window.history[0].answerCode, 6) << "the answer the window closed with";
    EXPECT_EQ(ld.pendingAnswer, L"") << "taken into the answer log";
    ASSERT_EQ(ld.answers.size(), 1u);
    EXPECT_EQ(ld.answers.front().answer, L"YES");
    EXPECT_EQ(ld.window.GetCurrentQuestion().kind, L"RQ");
    EXPECT_EQ(ld.window.answerCode, 7) << "the click during the close";
    EXPECT_EQ(ld.window.GetCurrentQuestion().answerCode, 7);
}

// The answer commands count only while the test is switched on and questions are left: a Yes from the video
// player or a scale click before that is dropped. Once they count, the split cores' windows answer with
// their parent.
TEST_F(QuestionHub, AnswerCommandsCountWhileQuestionsAreLeftAndTheSplitCoresAnswerWithTheirParent) {
    CMxEngineExNS::CMxEngineEx21 child(1, 0);
    child.SetParent(&facade);
    CMxExLDW& childWindow = child.Hub()->ld.window;
    auto answers = [](CMxExLDW& window) {
        std::lock_guard lock(window.lock);
        return std::pair(window.answerCode, window.answerValue);
    };
    const std::filesystem::path file = QuestionFile("answers.ldq", "<ld range='-3;3'><Q>Eins?</Q></ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.OnWindowCommand(47001);
    EXPECT_EQ(answers(ld.window), std::pair(-1, 0)) << "switched off: the Yes is dropped";
    EXPECT_EQ(answers(childWindow), std::pair(-1, 0));

    ld.SetTextSwitch(true);
    ASSERT_TRUE(ld.window.AnswerCommandsEnabled());
    ld.OnWindowCommand(47002);
    EXPECT_EQ(answers(ld.window).first, 7);
    {
        std::lock_guard lock(childWindow.lock);
        EXPECT_EQ(childWindow.answerCode, 7);
        EXPECT_EQ(childWindow.reactionTime, -1.0) << "the child has no question";
    }
    ld.window.ChooseScale(3);
    EXPECT_EQ(answers(childWindow), std::pair(6, 3));
    EXPECT_EQ(ld.CommandsHanded(), (std::vector<int>{47001, 47002})) << "handed, whether taken or not";

    ld.SetTextSwitch(false);
    EXPECT_FALSE(ld.window.AnswerCommandsEnabled()) << "switched off again: no questions are left";
    ld.OnWindowCommand(47001);
    EXPECT_EQ(answers(ld.window), std::pair(-1, 0));
}

// The colours chosen in a test reach the MI data's colour table: per palette colour its bytes and the place
// at which it was chosen in each row; with fewer than eight choices there is no table.
TEST_F(QuestionHub, TheColourAnswersOfATestFillTheColourTableOfItsMIData) {
    std::array<ColourState::Colour, 8> colours;
    const mx::Image zones = ColourZones(program.Path(), colours);
    const mx::RECT drawn{0, 0, 80, 160}; // ten screen pixels a picture pixel
    auto run = [&](int questions, const std::map<int, int>& clicks) {
        const std::filesystem::path file = QuestionFile("colours" + std::to_string(questions) + ".ldq",
                                                        ColourFile(program.Path(), questions));
        ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
        ld.SetTextSwitch(true);
        ld.window.StartTest();
        ASSERT_TRUE(ld.IsRunning());
        for (int i = 0; i < 40 * questions && ld.window.HasTest(); ++i) {
            Advance(100);
            ld.OnInfoEvent(MX_VAR_NFRAME_IN);
            const std::size_t asked = ld.window.history.size();
            const auto click = clicks.find(static_cast<int>(asked));
            if (click != clicks.end() && ld.window.GetCurrentQuestion().startTime >= 0)
                ld.OnColourTestClick(static_cast<unsigned>(click->second * 10 + 5), 155, drawn, zones);
        }
        ASSERT_FALSE(ld.window.HasTest()) << "the questions ran out";
        for (int i = 0; i < 60 && ld.IsRunning(); ++i) {
            Advance(100);
            ld.OnInfoEvent(MX_VAR_NFRAME_IN);
        }
        WhileTheClockMoves([&] { ld.window.JoinStop(); });
        ASSERT_FALSE(ld.IsRunning());
    };
    auto document = [&](pugi::xml_document& into) {
        const std::filesystem::path data = sessiontest::PathFrom(hub.database.GetLastFile(L"MI_XML"));
        ASSERT_TRUE(std::filesystem::exists(data));
        ASSERT_TRUE(into.load_file(data.c_str()));
    };

    // The first question takes a click on colour 3, the fifth one on colour 7; the others close without
    // one and take the first colour not used, the eighth as the last of its row.
    run(8, {{0, 3}, {4, 7}});
    pugi::xml_document eight;
    document(eight);
    const pugi::xpath_node_set rows = eight.select_nodes("/stat/CLR/item");
    ASSERT_EQ(rows.size(), 8u);
    const int places[8] = {2, 3, 4, 1, 6, 7, 8, 5};
    for (std::size_t i = 0; i < 8; ++i) {
        const pugi::xml_node row = rows[i].node();
        EXPECT_EQ(row.child("n").text().as_int(), static_cast<int>(i) + 1);
        EXPECT_EQ(row.child("cR").text().as_int(), colours[i][2]) << i;
        EXPECT_EQ(row.child("cG").text().as_int(), colours[i][1]) << i;
        EXPECT_EQ(row.child("cB").text().as_int(), colours[i][0]) << i;
        EXPECT_EQ(row.child("q1").text().as_int(), places[i]) << i;
        EXPECT_EQ(row.child("q2").text().as_int(), -1) << "nothing chosen in the second row";
    }
    EXPECT_EQ(std::string(rows[0].node().child_value("cB")), "160") << "the calibrated grey";

    auto last = [&] {
        const wchar_t* path = hub.database.GetLastFile(L"MI_XML");
        return path != nullptr ? std::wstring(path) : std::wstring();
    };
    const std::wstring first = last();
    run(7, {});
    EXPECT_NE(last(), first) << "the second test's own document";
    pugi::xml_document seven;
    document(seven);
    EXPECT_TRUE(seven.child("stat").child("logPV")) << "the document of the second test";
    EXPECT_FALSE(seven.child("stat").child("CLR")) << "seven colours chosen";
}

// A split core's window follows its parent's run: its test starts with the parent's, its test object gets
// the question's markers, period and answer, it keeps the same history, and it ends once the parent's
// questions ran out.
TEST_F(QuestionHub, TheSplitCoresFollowTheirParentsRun) {
    SplitCore child(*this);
    ASSERT_TRUE(child.Started());
    CMxExApp& childHub = child.Hub();
    CMxExLD& childTest = child.Test();
    const std::filesystem::path file =
        QuestionFile("split.ldq", "<ld><CQ delay='0.1' length='0.5'>Eins?</CQ><RQ delay='0.1' length='0.5'>"
                                  "Zwei?</RQ></ld>");
    ld.TakeQuestionFile(mx::Utf8ToWide(file.string()));
    ld.SetTextSwitch(true);
    childTest.SetTextSwitch(true);
    ASSERT_EQ(childTest.window.GetCurrentQuestion().kind, L"CQ") << "the parent's questions";
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    auto frame = [&] {
        Advance(100);
        ld.OnInfoEvent(MX_VAR_NFRAME_IN);
        childTest.OnInfoEvent(MX_VAR_NFRAME_IN); // a child's own step does nothing
    };
    for (int i = 0; i < 10 && childHub.engine.GetI1(MX_VAR_LD_STARTED) == 0; ++i)
        frame();
    EXPECT_TRUE(childTest.IsRunning());
    EXPECT_EQ(childTest.currentCode, -50001) << "the control question's marker";
    EXPECT_EQ(childHub.engine.GetI1(MX_VAR_LD_STARTED), 1) << "its period";
    EXPECT_GE(childTest.window.GetCurrentQuestion().startTime, 0);
    EXPECT_EQ(childTest.window.GetCurrentQuestion().phase, ld.window.GetCurrentQuestion().phase);
    ld.OnWindowCommand(47001);
    for (int i = 0; i < 20 && ld.window.history.empty(); ++i)
        frame();
    {
        std::lock_guard lock(childTest.window.lock);
        ASSERT_EQ(childTest.window.history.size(), 1u);
        EXPECT_EQ(childTest.window.history[0].answerCode, 6);
        EXPECT_EQ(childTest.window.GetCurrentQuestion().kind, L"RQ") << "the closed question left";
        ASSERT_EQ(childTest.answers.size(), 1u);
        EXPECT_EQ(childTest.answers.front().answer, L"YES");
        EXPECT_EQ(childTest.answers.front().type, L"CQ");
    }
    EXPECT_EQ(childHub.engine.GetI1(MX_VAR_LD_STARTED), 0) << "its period closed";
    for (int i = 0; i < 60 && (ld.IsRunning() || childTest.IsRunning()); ++i)
        frame();
    WhileTheClockMoves([&] {
        ld.window.JoinStop();
        childTest.window.JoinStop();
    });
    EXPECT_FALSE(ld.IsRunning());
    EXPECT_FALSE(childTest.IsRunning()) << "the child's test ended with the questions";
    EXPECT_EQ(childTest.lists[kCQ].size(), 1u);
    EXPECT_EQ(childTest.lists[kRQ].size(), 1u);
}
