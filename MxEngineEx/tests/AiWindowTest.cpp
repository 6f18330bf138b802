// The live client's window (its size, running and window results, realtime mode) and its records: the
// window document checked by xmllint and the AI log's two files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MxEngineEx/sessions/AiExport.h"
#include "MxEngineEx/sessions/AiWindow.h"
#include "platform/base/Text.h"
#include "platform/base/tests/RunTool.h"
#include "platform/base/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the byte order mark and the CR LF pairs as they are on disk, which the log
// test compares. A file that can't be opened gives an empty string.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

AiSample WithOutputs(std::vector<double> outputs) {
    AiSample sample;
    sample.outputs = std::move(outputs);
    return sample;
}

// The span counts tenths of a second: 50 is 5 s, so 5 s at 30 entries a second make 150. A rate of
// 0 is replaced by 10, which gives 50 entries, and the rate really used comes back through the
// optional pointer. A span of 2 at a rate of 2 would be 0.4 entries and is raised to 1.
TEST(AiWindowSize, FramesOfTheSpanAtTheRate) {
    float fps = 0.0f;
    EXPECT_EQ(AiWindowFrames(50, 30.0f, &fps), 150);
    EXPECT_FLOAT_EQ(fps, 30.0f);
    EXPECT_EQ(AiWindowFrames(1, 30.0f), 150) << "a stored 1 stands for 50";
    EXPECT_EQ(AiWindowFrames(50, 0.0f, &fps), 50);
    EXPECT_FLOAT_EQ(fps, 10.0f);
    EXPECT_EQ(AiWindowFrames(2, 2.0f), 1) << "never 0 entries";
    EXPECT_DOUBLE_EQ(AiBufferedSeconds(150, 30.0f), 5.0);
    EXPECT_DOUBLE_EQ(AiBufferedSeconds(150, 0.0f), 15.0) << "a rate of 0 counts as 10";
}

// Mode 8 takes the median, 2 the mean and 0 the maximum. For 0.2, 0.9, 0.4 these are 0.4, 1.5 / 3
// = 0.5 and 0.9, so a mix-up of modes shows.
TEST(AiWindowSize, AggregateByMode) {
    const std::vector<double> outputs = {0.2, 0.9, 0.4};
    EXPECT_DOUBLE_EQ(AiAggregate(outputs, 8), 0.4);
    EXPECT_DOUBLE_EQ(AiAggregate(outputs, 2), 0.5);
    EXPECT_DOUBLE_EQ(AiAggregate(outputs, 0), 0.9);
    // With four values the median is the mean of the middle two, (0.4 + 0.6) / 2 = 0.5. The plain
    // mean would be 2.1 / 4 = 0.525, so the result tells which bit took effect when both are set.
    EXPECT_DOUBLE_EQ(AiAggregate({0.2, 0.9, 0.4, 0.6}, 8 | 2), 0.5) << "the median wins";
    EXPECT_DOUBLE_EQ(AiAggregate({0.3}, 0), 0.3);
    EXPECT_DOUBLE_EQ(AiAggregate({}, 8), 0.0);
}

TEST(AiWindowSteps, TheWindowResultComesAtTheLastEntryAndAveragesTheOnesBefore) {
    AiPackSettings settings;
    AiWindow window;
    window.Restart(static_cast<std::size_t>(AiWindowFrames(50, 30.0f)));
    ASSERT_EQ(window.Entries().size(), 150u);
    for (int k = 0; k < 150; ++k) {
        // The fourth argument is the window result that stands so far; -1.0 means there is none
        // yet, which keeps the running result going.
        const AiWindow::Step step = window.Add(WithOutputs({double(k), 2.0 * k}), settings, 0, -1.0, 30.0f);
        ASSERT_EQ(step.complete, k == 149) << k;
        ASSERT_TRUE(step.running) << k;
        // The first entry has none before it to average, so its running outputs are left
        // unchecked.
        if (k > 0) {
            ASSERT_DOUBLE_EQ(step.runningOutputs[0], (k - 1) / 2.0) << "the entries before this one";
        }
        // The filled time also leaves out the entry being added: it is 0 for the first and 149 /
        // 30 s for the last.
        ASSERT_DOUBLE_EQ(step.filledSeconds, k / 30.0);
        if (step.complete) {
            // The entry that completes the window is not part of its own result: the mean of 0 to
            // 148 is 74, while with 149 it would be 74.5. The second output is twice the first,
            // hence 148.
            EXPECT_DOUBLE_EQ(step.windowOutputs[0], 74.0) << "entries 0-148";
            EXPECT_DOUBLE_EQ(step.windowOutputs[1], 148.0);
            EXPECT_DOUBLE_EQ(step.windowResult, 148.0) << "the maximum of the two";
        }
    }
    EXPECT_EQ(window.Counter(), 150u);
    // Once a window result stands, the running result rests; the window goes on over its first entries.
    const AiWindow::Step after = window.Add(WithOutputs({1.0}), settings, 0, 0.7, 30.0f);
    EXPECT_FALSE(after.running);
    EXPECT_FALSE(after.complete);
    // The counter has passed the size, so the 151st sample overwrites entry 0 instead of making
    // the window longer.
    EXPECT_DOUBLE_EQ(window.Entries()[0].outputs[0], 1.0);
    EXPECT_DOUBLE_EQ(after.filledSeconds, 5.0);

    // The power of the running result.
    settings.powers[0] = 2.0;
    // The window starts anew, so the first sample has nothing before it and the second one gets
    // its running result from the first alone.
    window.Restart(10);
    window.Add(WithOutputs({0.75}), settings, 0, -1.0, 30.0f);
    // The power works on the distance from 0.5, not on the value: 0.75 lies halfway from 0.5 to 1,
    // half squared is a quarter, and 0.5 + 0.25 * 0.5 = 0.625. Squaring 0.75 itself would give
    // 0.5625.
    EXPECT_DOUBLE_EQ(window.Add(WithOutputs({0.75}), settings, 0, -1.0, 30.0f).runningResult, 0.625);
}

TEST(AiWindowSteps, RealtimeModePublishesTheMeanOfTheLastResults) {
    AiPackSettings settings;
    settings.realtime = 3;
    AiWindow window;
    window.Restart(150);
    std::vector<double> results;
    for (double y : {0.1, 0.4, 0.7, 1.0}) {
        // The second output of 0 leaves y as the maximum, so the sample's own result is y.
        const AiWindow::Step step = window.Add(WithOutputs({y, 0.0}), settings, 0, -1.0, 30.0f);
        EXPECT_TRUE(step.realtime);
        EXPECT_FALSE(step.running);
        EXPECT_FALSE(step.complete);
        // In realtime mode the filled time is a fixed 1000 and does not follow the number of
        // entries.
        EXPECT_DOUBLE_EQ(step.filledSeconds, 1000.0);
        results.push_back(step.realtimeResult);
    }
    EXPECT_NEAR(results[0], 0.1, 1e-12);
    EXPECT_NEAR(results[1], 0.25, 1e-12);
    EXPECT_NEAR(results[2], 0.4, 1e-12);
    // The fourth result drops the first sample: (0.4 + 0.7 + 1.0) / 3 = 0.7, where all four would
    // give 0.55.
    EXPECT_NEAR(results[3], 0.7, 1e-12) << "the last three";
    // The setting is read at the next Add without a Restart. A count of 1 publishes the newest
    // result by itself, here the maximum of 0.3 and 0.8.
    settings.realtime = 1;
    EXPECT_DOUBLE_EQ(window.Add(WithOutputs({0.3, 0.8}), settings, 0, -1.0, 30.0f).realtimeResult, 0.8);
}

class AiRecords : public ::testing::Test {
protected:
    mx::test::TempFolder temp;

    // Evaluates the expression with xmllint, so a document must also parse as XML to give the
    // expected text. One closing line break is cut off; the check for an empty output comes first
    // because back() needs at least one character.
    std::string XPath(const fs::path& file, const std::string& expression) {
        std::string output =
            mx::test::RunTool({"/usr/bin/xmllint", "--xpath", expression, file.string()}).output;
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        return output;
    }
};

TEST_F(AiRecords, WindowDocumentHasItsEntriesInOrder) {
    AiPackSettings settings;
    AiWindow window;
    window.Restart(150);
    for (int k = 0; k < 150; ++k) {
        AiSample sample = WithOutputs({0.25, 0.5});
        sample.time = k;
        sample.frames = k + 1;
        sample.framesIn = 0x100000000LL + k; // the low 32 bits are written
        sample.row.values[0] = 0.125;
        sample.row.count = 40;
        sample.rateIn = 30;
        sample.memory = 12.5;
        // The sample is moved from here and must not be used again in this turn; the next turn
        // builds a new one.
        window.Add(std::move(sample), settings, 0, -1.0, 30.0f);
    }
    AiDataHeader header;
    header.result = 0.5;
    header.resultArray.assign(20, 0.25f);
    header.models = 25;
    header.quality = 0.75;
    header.n0 = 30;
    header.src = L"Prüfung.avi";
    header.profile = L"[b.txt],12,[2024-05-01 10:20:30]";
    const std::string text = BuildAiDataText(header, window, 0);
    EXPECT_EQ(text.substr(0, 41), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<");
    const fs::path file = temp / "c5s.xml";
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // xmllint opens it.
    std::ofstream(file, std::ios::binary) << text;

    EXPECT_EQ(XPath(file, "count(/ai/ai_data/item)"), "150");
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/item[1]/@n)"), "001");
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/item[150]/@n)"), "150");
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/item[150]/@t)"), "149.0000");
    // The first entry's count is 0x100000000, whose low 32 bits are 0; written in full it would
    // read 4294967296.
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/item[1]/@nfi)"), "0");
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/item[2]/@ai)"), "0.2500,0.5000");
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/@ai20)"), "0.25");
    // Twenty of the 28 attributes are the numbered ones from resultArray. An attribute added to
    // the header changes this sum.
    EXPECT_EQ(XPath(file, "count(/ai/ai_data/@*)"), std::to_string(1 + 20 + 1 + 6));
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/@src)"), "Prüfung.avi");
    EXPECT_EQ(XPath(file, "string(/ai/ai_data/@ram)"), "12.5");
    const std::string values = XPath(file, "string(/ai/ai_data/item[1])");
    // Forty commas part 41 values, one more than row.count. Places without a value are written as
    // zeros, as the last one shows.
    EXPECT_EQ(std::count(values.begin(), values.end(), ','), 40) << "41 values for ver 0";
    EXPECT_EQ(values.substr(0, 19), "0.1250000000000000,");
    EXPECT_EQ(values.substr(values.size() - 19), ",0.0000000000000000");

    // One output: no numbered attribute; ver 80: 68 values.
    header.resultArray.assign(1, 0.25f);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << BuildAiDataText(header, window, 80);
    EXPECT_EQ(XPath(file, "count(/ai/ai_data/@ai1)"), "0");
    const std::string wide = XPath(file, "string(/ai/ai_data/item[1])");
    EXPECT_EQ(std::count(wide.begin(), wide.end(), ','), 67);
}

TEST_F(AiRecords, LogFilesNamedByOutOrTheTimeWithTagsOnTheFirstLine) {
    EXPECT_EQ(AiLogBaseName(L"run1", DateTime{2024, 5, 1, 10, 20, 30}), L"run1");
    EXPECT_EQ(AiLogBaseName(L"/data/sessions/run1", DateTime{}), L"run1") << "only the file-name part";
    // Without a name the time is used, with underscores in place of the colons.
    EXPECT_EQ(AiLogBaseName(L"", DateTime{2024, 5, 1, 10, 20, 30}), L"aiLog_2024-05-01 10_20_30");

    AiPackSettings settings;
    AiFeatureRow row;
    row.count = 2;
    row.values[0] = 0.5;
    row.values[1] = 1.5;
    row.names[0] = "T307/M";
    row.names[1] = "correl";
    AiLog log;
    EXPECT_TRUE(log.Empty());
    log.Append(1.5, 10.0, row, 0.42, settings, L"clip.avi", L"db1");
    log.Append(2.0, 10.5, row, 0.5, settings, L"clip.avi", L"db1");
    // The comparison is with the second time of the last line, 10.5, and an equal time has not
    // gone back. Against the first time, 2.0, the 3.0 below would not count as going back.
    EXPECT_FALSE(log.WentBack(10.5));
    EXPECT_TRUE(log.WentBack(3.0));

    const std::wstring folder = mx::Utf8ToWide(temp.Path().string()) + L"/";
    ASSERT_TRUE(log.Save(folder, L"run1"));
    // Saving empties the log, which is why the second Save at the end returns false.
    EXPECT_TRUE(log.Empty());
    const std::string xml = ReadBytes(temp / "run1.xml");
    EXPECT_EQ(xml.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(XPath(temp / "run1.xml", "string(/aiLog/line[1]/@ai)"), "42");
    EXPECT_EQ(XPath(temp / "run1.xml", "string(/aiLog/line[1]/v[1]/@tag)"), "T307/M");
    // Tags stand on the first line alone, so the values of later lines are matched to them by
    // position.
    EXPECT_EQ(XPath(temp / "run1.xml", "count(/aiLog/line[2]/v/@tag)"), "0");
    EXPECT_EQ(XPath(temp / "run1.xml", "string(/aiLog/line[2]/v[2])"), "1.5000000000000000");
    // The text file has no byte order mark, names its value columns by number instead of by tag,
    // and gives the result in percent: 0.42 becomes 42.
    EXPECT_EQ(ReadBytes(temp / "run1.txt"),
              "doc\tt\ttv\tai\tn0\tn1\r\n"
              "clip.avi\t1.5\t10\t42\t0.5000000000000000\t1.5000000000000000\r\n"
              "clip.avi\t2\t10.5\t50\t0.5000000000000000\t1.5000000000000000\r\n");
    EXPECT_FALSE(log.Save(folder, L"run1")) << "nothing left to save";
}

} // namespace
