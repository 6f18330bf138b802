// The live client on a started hub: the window filled step by step from a pack in its own module folder,
// what it publishes as engine variables and result arrays, its beeps and its window document in a session
// of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/AiLiveHub.h"
#include "platform/base/EventLog.h"

namespace {

namespace fs = std::filesystem;
using aitest::AiLiveHub;
using aitest::ConstantModel;
using sessiontest::Quoted;
using sessiontest::ReadBytes;
using sessiontest::RunCommand;

fs::path FindC5S(const fs::path& folder) {
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error))
        if (entry->path().string().ends_with("_C5S.xml"))
            return entry->path();
    return {};
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(AiLive, AWindowOf150EntriesCompletesAtIts150thStepBeepsAndIsExportedIntoASessionOfItsOwn) {
    AiLiveHub ai;
    ai.WritePack("w.txt", ConstantModel(0.25));
    ai.SetLive(-2);
    {
        CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
        {
            std::lock_guard lock(live.Lock());
            ASSERT_EQ(live.ConfigName(live.ConfigIndex()), L"w.txt");
        }
        // The first step loads the pack but has no row yet; the second restarts the window at its size.
        live.Evaluate();
        EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P38), -1.0f);
        EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P37), -1.0f) << "a step without outputs";
        for (int step = 1; step < 150; ++step) {
            live.Evaluate();
            ASSERT_LT(ai.Engine(MX_VAR_STAT_RES_P38), 0.0f) << "no window result before step 150: " << step;
        }
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P40), 5.0f);
        EXPECT_FLOAT_EQ(live.GetBufferedSeconds(), 5.0);
        EXPECT_GT(ai.Engine(MX_VAR_STAT_RES_P37), 0.0f) << "the running result";
        EXPECT_EQ(ai.Live(), -2);

        live.Evaluate(); // the 150th step with outputs
        // The first two rows give zero outputs; the window result averages the first 149 entries.
        const float expected = static_cast<float>(0.25 * 147 / 149);
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P38), expected);
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P36), expected);
        EXPECT_FLOAT_EQ(live.SeriesValue(MX_INFO_AI_P38, 0), expected);
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P39), 149.0f / 30.0f);
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P41), 0.25f);
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P42), 0.5f);
        EXPECT_EQ(ai.Live(), -1) << "one window only";

        // Live AI -1 outside a measurement: every later step restarts the window.
        live.Evaluate();
        EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P38), -1.0f);
        EXPECT_EQ(live.evaluations.load(), 1);
    }
    // The client joined its beeps: the hand sound once at the second step, one simple beep below 0.5.
    const std::vector<std::uint32_t> beeps = ai.Beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), 16u), 1);
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), 0xFFFFFFFFu), 1);

    // The session's files are written on the database's own thread.
    ASSERT_TRUE(ai.session.host.AwaitStopped(1)) << "the client's own session ended";
    fs::path document;
    sessiontest::Eventually([&] { return !(document = FindC5S(ai.session.Database())).empty(); });
    ASSERT_FALSE(document.empty()) << "the window document in a session of its own";
    EXPECT_EQ(RunCommand("xmllint --noout " + Quoted(document)).status, 0);
    const std::string text = ReadBytes(document);
    EXPECT_EQ(Count(text, "<item"), 150u);
    EXPECT_NE(text.find("profile=\"[w.txt],"), std::string::npos);
}

TEST(AiLive, AResultAtOrAboveHalfBeepsTwice) {
    AiLiveHub ai;
    ai.WritePack("h.txt", ConstantModel(0.75));
    ai.SetLive(-2);
    ai.session.hub.engine.PutF1(MX_VAR_FPSMAXR, 10.0f);
    {
        CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
        live.averaging.store(10); // one second: 10 entries
        for (int step = 0; step < 11; ++step)
            live.Evaluate();
        EXPECT_FLOAT_EQ(ai.Engine(MX_VAR_STAT_RES_P38), static_cast<float>(0.75 * 7 / 9));
    }
    const std::vector<std::uint32_t> beeps = ai.Beeps();
    EXPECT_EQ(std::count(beeps.begin(), beeps.end(), 0xFFFFFFFFu), 2);
}

TEST(AiLive, RealtimeWithThirtyOutputsPublishesTwentyAndNoWindowResult) {
    AiLiveHub ai;
    ai.WritePack("r.txt", ConstantModel(0.5));
    for (int k = 2; k <= 30; ++k)
        ai.WritePack("r.txt" + std::to_string(k), ConstantModel(0.5));
    ai.WritePack("r.xml", "<pack realtime=\"3\" KA=\"300\"/>");
    ai.SetLive(-2);
    CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
    for (int step = 0; step < 8; ++step)
        live.Evaluate();
    {
        std::lock_guard lock(live.Lock());
        ASSERT_NE(live.CurrentConfig(), nullptr);
        EXPECT_EQ(live.CurrentConfig()->count, 30);
    }
    EXPECT_FLOAT_EQ(live.SeriesValue(MX_INFO_AI_P41, 19), 0.5f);
    EXPECT_EQ(live.SeriesValue(MX_INFO_AI_P41, 20), 0.0f) << "20 values at most";
    EXPECT_FLOAT_EQ(live.SeriesValue(MX_INFO_AI_P37, 0), 0.5f);
    EXPECT_EQ(live.SeriesValue(MX_INFO_AI_P38, 0), -1.0f);
    EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P38), -1.0f);
    EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P36), 0.0f);
    EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P39), 1000.0f);
    EXPECT_EQ(live.rangeScale.load(), 300.0f) << "KA scales the configured range";
    EXPECT_TRUE(ai.Beeps().empty()) << "realtime mode does not beep";
}

TEST(AiLive, WithoutAPackOrWithLiveAiOffNothingIsEvaluated) {
    AiLiveHub ai;
    ai.SetLive(-2);
    {
        CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
        live.Evaluate();
        live.Evaluate();
        EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P37), -1.0f);
        EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P39), 0.0f);
        EXPECT_EQ(live.SeriesValue(MX_INFO_AI_P38, 19), -1.0f);
    }
    ai.WritePack("o.txt", ConstantModel(0.5));
    ai.SetLive(0);
    CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
    live.Evaluate();
    live.Evaluate();
    live.Evaluate();
    EXPECT_EQ(live.evaluations.load(), 0);
    EXPECT_EQ(live.SeriesValue(MX_INFO_AI_P41, 0), 0.0f);
}

TEST(AiLive, EachLoadAppliesThePacksPresetsAndTheLogGoesToTheModuleFolderUnderTheOutName) {
    AiLiveHub ai({L"/ailog", L"/out", L"/data/run1"});
    ai.WritePack("p.txt", ConstantModel(0.5));
    ai.WritePack("p.xml", "<pack><cfg><MX_VAR_RESET type=\"int\" value=\"1\"/></cfg></pack>");
    ai.SetLive(-2);
    CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
    live.Evaluate();
    EXPECT_EQ(ai.session.hub.engine.GetI1(MX_VAR_RESET), 1);
    ai.session.hub.engine.PutI1(MX_VAR_RESET, 0);
    EXPECT_EQ(live.SelectConfig(0), L"p.txt");
    live.Evaluate();
    EXPECT_EQ(ai.session.hub.engine.GetI1(MX_VAR_RESET), 1) << "applied again on the next load";
    for (int step = 0; step < 5; ++step)
        live.Evaluate();
    live.SaveLog();
    const fs::path folder = ai.Packs().parent_path();
    ASSERT_TRUE(fs::exists(folder / "run1.txt"));
    const std::string xml = ReadBytes(folder / "run1.xml");
    ASSERT_GE(xml.size(), 3u);
    EXPECT_EQ(xml.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(Count(xml, "<line"), 6u) << "one line per step with a feature row";
}

// A "len" outside the ring is clamped to it (1 or 300): a run longer than the ring stays within it (the
// address sanitizer build checks every access) and the outputs stay what the pack gives.
TEST(AiLive, ALengthOfZeroOrFiveHundredRunsWithinTheRing) {
    for (const char* length : {"0", "500"}) {
        SCOPED_TRACE(length);
        AiLiveHub ai;
        ai.WritePack("l.txt", ConstantModel(0.5));
        ai.WritePack("l.xml", std::string("<pack realtime=\"3\" len=\"") + length + "\"/>");
        ai.SetLive(-2);
        CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
        for (int step = 0; step < 320; ++step)
            live.Evaluate();
        EXPECT_FLOAT_EQ(live.SeriesValue(MX_INFO_AI_P37, 0), 0.5f);
        EXPECT_EQ(ai.Engine(MX_VAR_STAT_RES_P39), 1000.0f);
    }
}

// The framework's variables reach the hub's own client: the window length in seconds, and P41 with the
// number of outputs at index -1.
TEST(AiLive, TheFrameworksVariablesReadAndWriteTheHubsClient) {
    AiLiveHub ai;
    ai.WritePack("r.txt", ConstantModel(0.5));
    for (int k = 2; k <= 25; ++k)
        ai.WritePack("r.txt" + std::to_string(k), ConstantModel(0.5));
    ai.WritePack("r.xml", "<pack realtime=\"3\"/>");
    ai.SetLive(-2);
    CMxEngineExNS::CMxEngineEx21& facade = ai.session.facade;
    // The hub's client reads the packs of the program's module folder; this one reads the test's.
    ai.session.hub.liveAI = std::make_shared<CMXAILive5s>(&ai.session.hub, ai.ModuleFolder());
    CMXAILive5s& live = ai.session.hub.LiveAI();
    facade.PutVar(MX_INFO_AI_AVG20, 0, mx::Variant::Int(mx::VT_INT, 3), 1);
    EXPECT_EQ(live.averaging.load(), 30) << "tenths of a second";
    EXPECT_EQ(VariantToInt(facade.GetVar(MX_INFO_AI_AVG20, 0, mx::VT_INT, 1)), 3);
    EXPECT_EQ(VariantToFloat(facade.GetVar(MX_INFO_AI_P41, -1, mx::VT_R4, 1)), 0.0f) << "no pack loaded yet";
    for (int step = 0; step < 8; ++step)
        live.Evaluate();
    EXPECT_EQ(VariantToFloat(facade.GetVar(MX_INFO_AI_P41, -1, mx::VT_R4, 1)), 25.0f) << "the outputs";
    EXPECT_FLOAT_EQ(VariantToFloat(facade.GetVar(MX_INFO_AI_P41, 19, mx::VT_R4, 1)), 0.5f);
    EXPECT_EQ(VariantToFloat(facade.GetVar(MX_INFO_AI_P41, 20, mx::VT_R4, 1)), 0.0f) << "20 values at most";
}

// Each line of the log names the value given with "/ailog" as its "db".
TEST(AiLive, TheLogsLinesNameTheValueOfTheLogOption) {
    for (const auto& [commandLine, db] :
         {std::pair{std::vector<std::wstring>{L"/ailog", L"Prüfung 7", L"/out", L"run2"}, "Prüfung 7"},
          std::pair{std::vector<std::wstring>{L"/out", L"run2", L"/ailog"}, ""}}) {
        SCOPED_TRACE(db);
        AiLiveHub ai(commandLine);
        ai.WritePack("p.txt", ConstantModel(0.5));
        ai.SetLive(-2);
        {
            CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
            for (int step = 0; step < 4; ++step)
                live.Evaluate();
        }
        const std::string xml = ReadBytes(ai.Packs().parent_path() / "run2.xml");
        const std::size_t lines = Count(xml, "<line ");
        EXPECT_EQ(lines, 3u) << "the steps after the one that loads the pack";
        EXPECT_EQ(Count(xml, std::string(" db=\"") + db + "\""), lines) << xml.substr(0, 400);
    }
}

// A log that cannot be written where it belongs is reported, and the run goes on.
TEST(AiLive, AnUnwritableLogIsReported) {
    AiLiveHub ai({L"/ailog", L"/out", L"run1"});
    ai.WritePack("p.txt", ConstantModel(0.5));
    ai.SetLive(-2);
    // A folder where the log's table would go: no file can take its place.
    fs::create_directories(ai.Packs().parent_path() / "run1.txt");
    std::vector<std::string> events;
    mx::SetEventSinkForTesting([&](std::string_view, mx::EventType type, std::string_view text) {
        if (type == mx::EventType::Error)
            events.emplace_back(text);
    });
    {
        CMXAILive5s live(&ai.session.hub, ai.ModuleFolder());
        for (int step = 0; step < 4; ++step)
            live.Evaluate();
        live.SaveLog();
        live.Evaluate();
        EXPECT_EQ(live.SeriesValue(MX_INFO_AI_P41, 0), 0.5f) << "still evaluating";
    }
    mx::SetEventSinkForTesting({});
    // The save asked for, and the one at the end for the line after it.
    ASSERT_EQ(events.size(), 2u);
    for (const std::string& event : events) {
        EXPECT_NE(event.find("The AI log could not be written to"), std::string::npos) << event;
        EXPECT_NE(event.find("run1"), std::string::npos) << event;
    }
}

} // namespace
