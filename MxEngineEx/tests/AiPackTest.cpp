// The live client's configurations, model packs and pack settings, with model files written by the test and
// evaluated by the real evaluator, and the feature row built from the column ring for every "ver".
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MXAI/tests/ModelText.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/sessions/AiFeatures.h"
#include "MxEngineEx/sessions/CMxAIPack.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends such as "\r\n" as given. The temporary stream closes at the end of
// the statement, so the file is complete when the function returns and a reader may open it at
// once.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::wstring Wide(const fs::path& path) {
    return mx::Utf8ToWide(path.string());
}

// A model of one input whose output is the constant c.
std::string ConstantModel(double c) {
    // The last two numbers are the input's weight and the threshold. With weight 0 and threshold
    // -0.25 the output is 0 - (-0.25) = 0.25 whatever the input. "%g" keeps six significant
    // digits, so c should be a short decimal.
    return mxai::test::ModelText(mx::FormatC("1 identity_x 0 1 2 0 %g", -c)); // the threshold is subtracted
}

// A model whose output is its first input.
std::string FirstInputModel() {
    // Weight 1 and threshold 0 pass the input through, which lets a test see that a row's values
    // really reach the model.
    return mxai::test::ModelText("1 identity_x 0 1 2 1 0");
}

// Gives each test a fresh pack folder and collects the text of every event logged while it runs,
// so that warnings about settings can be checked as well as the settings themselves.
class AiPacks : public ::testing::Test {
protected:
    void SetUp() override {
        // The preset tests turn tags such as MX_VAR_RESET into ids, which needs the symbol table
        // filled first.
        CMxExSymbols::Fill();
        // The space and the umlaut make the pack tests pass through the conversion between narrow
        // and wide paths with more than plain ASCII.
        folder = temp / "MxAI ü";
        fs::create_directories(folder);
        // The sink holds a pointer to this fixture, so TearDown has to remove it before the events
        // vector is destroyed.
        mx::SetEventSinkForTesting(
            [this](std::string_view, mx::EventType, std::string_view text) { events.emplace_back(text); });
    }
    void TearDown() override { mx::SetEventSinkForTesting({}); }
    // Matches part of an event's text, among all events since SetUp; the event type is not looked
    // at.
    bool Logged(const std::string& part) const {
        for (const std::string& event : events)
            if (event.find(part) != std::string::npos)
                return true;
        return false;
    }

    mx::test::TempFolder temp;
    fs::path folder;
    std::vector<std::string> events;
};

TEST_F(AiPacks, ConfigurationsAreTheTxtFilesAndTheNewestIsSelected) {
    WriteBytes(folder / "a.txt", ConstantModel(0.1));
    WriteBytes(folder / "b.txt", ConstantModel(0.25));
    WriteBytes(folder / "b.txt2", ConstantModel(0.75));
    WriteBytes(folder / "c.TXT", ConstantModel(0.5));
    WriteBytes(folder / "b.xml", "<pack/>");
    // A folder whose name ends like a configuration's must not be listed.
    fs::create_directories(folder / "d.txt");
    // Files written one right after the other can carry equal times, so the order is set by hand.
    // The newest is b.txt, neither the first nor the last by name.
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder / "a.txt", now - std::chrono::hours(2));
    fs::last_write_time(folder / "b.txt", now);
    fs::last_write_time(folder / "c.TXT", now - std::chrono::hours(1));

    // The map holds the selected configuration under key -1 and the list itself under the keys
    // from 0, hence the filter below.
    const std::map<int, std::wstring> configs = ListAiConfigs(Wide(folder));
    std::vector<std::wstring> listed;
    for (const auto& [key, name] : configs)
        if (key >= 0)
            listed.push_back(name);
    // Sorted because the order in which the folder's entries are found is not part of what is
    // tested.
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::wstring>{L"a.txt", L"b.txt", L"c.TXT"}));
    EXPECT_EQ(configs.at(-1), L"b.txt");
    // Three names were listed under keys of 0 or more, so a highest key of 2 leaves only 0, 1 and
    // 2.
    EXPECT_EQ(configs.rbegin()->first, 2) << "keys 0, 1, 2";
    EXPECT_TRUE(ListAiConfigs(Wide(folder / "none")).empty());

    // "b.txt2" is no configuration of its own but the second output of the pack "b.txt".
    const CMxAIPack pack(Wide(folder / "b.txt"));
    ASSERT_EQ(pack.Outputs(), 2u);
    const double values[1] = {0.0};
    // A null pointer for the powers leaves the outputs untransformed.
    const std::vector<double> outputs = pack.Calculate(values, 1, nullptr);
    EXPECT_DOUBLE_EQ(outputs[0], 0.25);
    EXPECT_DOUBLE_EQ(outputs[1], 0.75);
}

TEST_F(AiPacks, OutputsFollowTheFileNumbersAndNamesTheirLines) {
    WriteBytes(folder / "g.txt", ConstantModel(0.2));
    // The gap checks that outputs keep their file numbers: the pack has three outputs, and the
    // missing second reads 0.0 instead of letting 0.6 move up.
    WriteBytes(folder / "g.txt3", ConstantModel(0.6)); // g.txt2 is missing
    // The carriage returns and the spaces around "beta" must not show up in the names, and the
    // third output, which has no line, gets an empty name.
    WriteBytes(folder / "g.name", "alpha\r\n beta \r\n");
    const CMxAIPack pack(Wide(folder / "g.txt"));
    ASSERT_EQ(pack.Outputs(), 3u);
    const double values[1] = {0.0};
    const std::vector<double> outputs = pack.Calculate(values, 1, nullptr);
    EXPECT_EQ(outputs, (std::vector<double>{0.2, 0.0, 0.6}));
    EXPECT_EQ(pack.Name(0), L"alpha");
    EXPECT_EQ(pack.Name(1), L"beta");
    EXPECT_EQ(pack.Name(2), L"");

    // A model file the evaluator refuses still takes its place, answering -1.
    WriteBytes(folder / "bad.txt", "not a model");
    // A refused model answers -1 where a missing file answered 0, so the two cases can be told
    // apart.
    const CMxAIPack refused(Wide(folder / "bad.txt"));
    EXPECT_EQ(refused.Calculate(values, 1, nullptr), (std::vector<double>{-1.0}));
}

TEST_F(AiPacks, PowersTransformOutputsAroundOneHalf) {
    // The expected values fit this rule: the distance from 0.5 is doubled, raised to the power and
    // halved again. For 0.75 and power 2 that is 0.5, then 0.25, then 0.125, giving 0.625; 0.25
    // mirrors it to 0.375. The values 0, 0.5 and 1 stay where they are.
    EXPECT_DOUBLE_EQ(PowerTransform(0.75, 2.0), 0.625);
    EXPECT_DOUBLE_EQ(PowerTransform(0.25, 2.0), 0.375);
    EXPECT_DOUBLE_EQ(PowerTransform(0.5, 3.0), 0.5);
    EXPECT_DOUBLE_EQ(PowerTransform(1.0, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(PowerTransform(0.0, 0.5), 0.0);

    WriteBytes(folder / "p.txt", ConstantModel(0.75));
    WriteBytes(folder / "p.txt2", ConstantModel(0.25));
    // "pw1" belongs to the first output and "pw2" to the second, whose power of 1 changes nothing.
    WriteBytes(folder / "p.xml", "<pack pw1=\"2\" pw2=\"1\"/>");
    const AiPackSettings settings = AiPackSettings::Load(Wide(folder / "p.xml"));
    const CMxAIPack pack(Wide(folder / "p.txt"));
    const double values[1] = {0.0};
    EXPECT_EQ(pack.Calculate(values, 1, settings.powers.data()), (std::vector<double>{0.625, 0.25}));
}

TEST_F(AiPacks, SettingsTheirDefaultsClampsAndPresets) {
    // A missing file is no error: each setting takes its default.
    const AiPackSettings defaults = AiPackSettings::Load(Wide(folder / "missing.xml"));
    EXPECT_EQ(defaults.len, 50);
    EXPECT_EQ(defaults.modeP, 1);
    EXPECT_FLOAT_EQ(defaults.KA, 100.0f);
    EXPECT_DOUBLE_EQ(defaults.th1, 0.5);
    EXPECT_DOUBLE_EQ(defaults.powers[99], 1.0);
    EXPECT_TRUE(defaults.presets.empty());

    // The root's name does not matter. The attributes mix good values with one above its range, a
    // negative count, an empty one and one that is no number; the "cfg" part mixes two usable
    // presets with four that must be dropped.
    WriteBytes(
        folder / "s.xml",
        "<anything len=\"500\" skip=\"3\" ts=\"2.5\" KA=\"50\" KB=\"\" ver=\"46\" realtime=\"x\" th1=\"0.3\" "
        "navg=\"3\" navg_add=\"-4\" ravg=\"2\" pwr=\"1.5\" pw99=\"3\">"
        "<M avg=\"1\"/><P mode=\"0\"/>"
        "<cfg><MX_VAR_RESET type=\"int\" value=\"1\"/><MX_INFO_AI_LIVE_TH type=\"float\" value=\"0.7\"/>"
        "<NO_SUCH_TAG type=\"int\" value=\"1\"/><n99999 type=\"int\" value=\"1\"/>"
        "<MX_VAR_NFRAME type=\"double\" value=\"1\"/><MX_VAR_NFRAME type=\"int\"/></cfg></anything>");
    const AiPackSettings s = AiPackSettings::Load(Wide(folder / "s.xml"));
    EXPECT_EQ(s.len, 300) << "clamped into the ring";
    EXPECT_TRUE(Logged("\"len\" 500 is outside 1-300, 300 is used"));
    EXPECT_EQ(s.navgAdd, 0);
    EXPECT_TRUE(Logged("\"navg_add\" -4"));
    EXPECT_EQ(s.skip, 3);
    EXPECT_DOUBLE_EQ(s.ts, 2.5);
    EXPECT_FLOAT_EQ(s.KA, 50.0f);
    EXPECT_FLOAT_EQ(s.KB, 0.0f) << "an empty attribute keeps the default";
    EXPECT_EQ(s.ver, 46);
    EXPECT_EQ(s.realtime, 0) << "no number reads as 0";
    EXPECT_DOUBLE_EQ(s.th1, 0.3);
    EXPECT_EQ(s.navg, 3);
    EXPECT_EQ(s.ravg, 2);
    // "pwr" lands at index 0 and "pw99" at index 99.
    EXPECT_DOUBLE_EQ(s.powers[0], 1.5);
    EXPECT_DOUBLE_EQ(s.powers[99], 3.0);
    EXPECT_EQ(s.averageM, 1);
    EXPECT_EQ(s.modeP, 0);
    // Dropped are the unknown tag, the id out of range, the type "double" and the entry without a
    // value. The two left keep their order in the file.
    ASSERT_EQ(s.presets.size(), 2u);
    EXPECT_EQ(s.presets[0].id, 84);
    EXPECT_FALSE(s.presets[0].isFloat);
    EXPECT_EQ(s.presets[0].intValue, 1);
    EXPECT_EQ(s.presets[1].id, CMxExSymbols::Tag2Id("MX_INFO_AI_LIVE_TH", false));
    EXPECT_TRUE(s.presets[1].isFloat);
    EXPECT_FLOAT_EQ(s.presets[1].floatValue, 0.7f);
    EXPECT_TRUE(Logged("preset MX_VAR_RESET (84) = 1"));

    // Zero is clamped to the lower limit 1; it does not fall back to the default 50.
    WriteBytes(folder / "s.xml", "<pack len=\"0\"/>");
    EXPECT_EQ(AiPackSettings::Load(Wide(folder / "s.xml")).len, 1);
    // Broken off in the middle of an attribute, so the parser fails and the default length 50
    // applies.
    WriteBytes(folder / "s.xml", "<pack len=");
    EXPECT_EQ(AiPackSettings::Load(Wide(folder / "s.xml")).len, 50) << "no XML: defaults";
}

// ---- Feature row ----

class AiRows : public ::testing::Test {
protected:
    // Every engine variable reads as its id plus the sample's number; its tag is "T<id>".
    // The newest row sampled and the feature row built, as an evaluation step does before it counts the row.
    void SampleRow() {
        // Both step and the settings are read at the time of the call, so a column's value rises
        // by 1 with each row: id 307 reads 317 at step 10.
        const AiFeatures::Reader reader{[this](int id) { return static_cast<float>(id + step); },
                                        [](int id) { return "T" + std::to_string(id); }};
        // Sampling comes first, since the row is built from the newest column entries. The row is
        // not yet counted here, which lets a test evaluate it under its own row counter.
        features.SampleColumns(settings, reader);
        row = features.BuildRow(settings);
    }
    // Counts each row after building it, so the last row was built with the counter at count - 1.
    // step moves along with the counter.
    void Sample(int count) {
        for (int k = 0; k < count; ++k) {
            SampleRow();
            features.CountRow();
            ++step;
        }
    }
    // Starts the ring and the row counter again, but leaves the settings as they are; a test that
    // needs defaults must reset those itself.
    void Fresh() {
        features = AiFeatures();
        step = 0;
    }
    std::vector<std::string> LastNames(std::size_t n) const {
        // Counts back from row.count and not from the end of names, which may have places beyond
        // the entries in use. n must not exceed row.count.
        return std::vector<std::string>(row.names.begin() + static_cast<std::ptrdiff_t>(row.count - n),
                                        row.names.begin() + static_cast<std::ptrdiff_t>(row.count));
    }

    mx::test::TempFolder temp;
    AiPackSettings settings;
    AiFeatures features;
    AiFeatureRow row;
    int step = 0;
};

TEST_F(AiRows, EntriesAndNamesForEachVersion) {
    struct Case {
        int ver;
        std::size_t count;
        std::vector<std::string> last;
    };
    // The versions 45 and 46, and 70 and 71, lie on either side of a change in the row's layout.
    // For "ver" 0 the 40 entries are 12 columns times 3 statistics plus the four names listed.
    const std::vector<Case> cases = {
        {0, 40, {"T295/M", "T297/M", "I/(E+1)", "correl"}},
        {45, 40, {"I/(E+1)", "correl"}},
        {46, 67, {"I/(E+1)", "correl"}},
        {70, 67, {"I/(E+1)", "correl"}},
        {71, 69, {"correl", "Ia", "If"}},
        {80, 60, {"Ia", "If", "Is"}},
    };
    for (const Case& c : cases) {
        // Default settings for every case, so nothing carries over from the version before.
        settings = AiPackSettings();
        settings.ver = c.ver;
        Fresh();
        Sample(3);
        EXPECT_EQ(row.count, c.count) << c.ver;
        EXPECT_EQ(LastNames(c.last.size()), c.last) << c.ver;
        EXPECT_EQ(row.names[0], "T307/M") << c.ver;
    }
    // "ver" 0: twelve /M, twelve /S, twelve /V of the columns 0-11.
    settings = AiPackSettings();
    // Blocks of twelve put /M at 0-11, /S at 12-23 and /V at 24-35, which leaves 36-39 for the
    // last four entries.
    Fresh();
    Sample(1);
    EXPECT_EQ(row.names[11], "T247/M");
    EXPECT_EQ(row.names[12], "T307/S");
    EXPECT_EQ(row.names[24], "T307/V");
    EXPECT_EQ(row.names[35], "T247/V");
    // "ver" 46: the extended columns follow the first block, scaled.
    settings.ver = 46;
    Fresh();
    Sample(1);
    EXPECT_EQ(row.names[12], "T182/M");
    EXPECT_EQ(row.names[14], "T186/M");
    // At step 0 a column reads exactly its id, so the entry shows the scaling alone: 186 / 100 =
    // 1.86, and for entry 17 below 191 + 0.5 = 191.5.
    EXPECT_DOUBLE_EQ(row.values[14], 186.0 / 100.0);
    EXPECT_EQ(row.names[17], "T191/M");
    EXPECT_DOUBLE_EQ(row.values[17], 191.0 / 1.0 + 0.5);
}

TEST_F(AiRows, StatisticsOverTheRingAndAModeZeroEntry) {
    Sample(11); // row counter 10 at the last row: M of 11 rows, S of 10
    // Column 0 reads 307 + k at row k: the newest is 317, S over the 10 newest around it.
    double squares = 0.0;
    // The sum of the squares 0 to 81 is 285. The deviations are taken from the newest reading, not
    // from the mean, and divided by 10 - 1, so S is the root of 285 / 9, about 5.63.
    for (int i = 0; i < 10; ++i)
        squares += i * i;
    // The newest reading is expected here; the mean of the readings 307 to 317 would be 312.
    EXPECT_NEAR(row.values[0], 317.0, 1e-9);
    EXPECT_NEAR(row.values[12], std::sqrt(squares / 9.0), 1e-9);
    // V is S divided by M, here about 0.0178.
    EXPECT_NEAR(row.values[24], std::sqrt(squares / 9.0) / 317.0, 1e-12);
    // At row counter 10 the columns with ids 295 and 297 read 305 and 307. The 1 added to the
    // divisor is part of the feature.
    EXPECT_NEAR(row.values[38], 305.0 / (307.0 + 1.0), 1e-9); // M(12) / (M(13) + 1)
    EXPECT_NEAR(row.values[39], 1.0, 1e-6) << "columns 12 and 13 rise together";

    // Mode 0 blanks the name and the value of entry 38.
    settings.modeP = 0;
    Sample(1);
    EXPECT_EQ(row.names[38], "");
    EXPECT_EQ(row.values[38], 0.0);

    // One row: S is 0, not a non-number.
    Fresh();
    // A window of one row is the case where a divisor of n - 1 would be 0. Every entry has to stay
    // finite, and S has to stay 0 after more rows have come in.
    settings.len = 1;
    Sample(1);
    for (std::size_t i = 0; i < row.count; ++i)
        ASSERT_TRUE(std::isfinite(row.values[i])) << i;
    Sample(5);
    EXPECT_EQ(row.values[12], 0.0);
}

TEST_F(AiRows, FeatureAveragingAppendsTheMeansOfTheLeadingEntries) {
    // Means over the last three rows of the first two entries are appended behind the 40 regular
    // ones, so they stand at 40 and 41 and the count is 42.
    settings.navg = 3;
    settings.navgAdd = 2;
    std::vector<double> first;
    std::vector<double> second;
    for (int k = 0; k < 5; ++k) {
        Sample(1);
        first.push_back(row.values[0]);
        second.push_back(row.values[1]);
        ASSERT_EQ(row.count, 42u);
        // The first two rows have fewer than three values to average. At k = 4 the window starts
        // at index 2 and holds 309, 310 and 311, so the appended mean is 310.
        const std::size_t from = first.size() > 3 ? first.size() - 3 : 0;
        double a = 0.0;
        double b = 0.0;
        for (std::size_t i = from; i < first.size(); ++i) {
            a += first[i];
            b += second[i];
        }
        EXPECT_NEAR(row.values[40], a / static_cast<double>(first.size() - from), 1e-9) << k;
        EXPECT_NEAR(row.values[41], b / static_cast<double>(first.size() - from), 1e-9) << k;
    }
    // Past the entries built so far nothing is appended, and the row never passes its 177 places.
    settings.navgAdd = 41;
    Sample(1);
    EXPECT_EQ(row.count, 40u);
    settings.ver = 71;
    // Exactly as many as "ver" 71 has entries, which is still accepted: 69 + 69 = 138.
    settings.navgAdd = 69;
    Sample(1);
    EXPECT_EQ(row.count, 138u);
}

TEST_F(AiRows, OutputsAreZeroForTheFirstRowsThenAveragedMappedAndDivided) {
    WriteBytes(temp / "f.txt", FirstInputModel());
    const CMxAIPack pack(Wide(temp / "f.txt"));
    // The evaluations at row counters 0, 1 and 2 give zeros without the model.
    for (int k = 0; k < 4; ++k) {
        // Uses SampleRow and counts by hand, because ModelOutputs must see the counter at k;
        // Sample would already have moved it on.
        SampleRow();
        const double expected = k <= 2 ? 0.0 : row.values[0];
        EXPECT_EQ(features.ModelOutputs(pack, row, settings, false), (std::vector<double>{expected})) << k;
        // With the last argument true the output is zero at counter 3 as well, where the model
        // would otherwise answer.
        EXPECT_EQ(features.ModelOutputs(pack, row, settings, true), (std::vector<double>{0.0})) << "/aiTest";
        features.CountRow();
        ++step;
    }
    // Makes sure the model's expected output was far from zero, so the loop did tell a model's
    // answer from a suppressed one.
    EXPECT_GT(row.values[0], 300.0);

    settings.th1 = 0.3;
    // The mapping moves the threshold to one half and keeps 0 and 1 in place, in a straight line
    // on each side: 0.65 lies halfway between 0.3 and 1 and becomes 0.75.
    const std::vector<double> mapped = features.PostProcess({0.3, 0.65, 0.0, 1.0}, settings, false);
    for (std::size_t i = 0; i < mapped.size(); ++i)
        EXPECT_NEAR(mapped[i], (std::vector<double>{0.5, 0.75, 0.0, 1.0})[i], 1e-12) << i;
    EXPECT_EQ(features.PostProcess({0.3, 0.65}, settings, true), (std::vector<double>{0.3, 0.65}))
        << "not while a file plays";
    // With a threshold of one half the mapping changes nothing, so only the division shows: 0.8 /
    // 2 = 0.4.
    settings.th1 = 0.5;
    settings.div1 = 2.0;
    EXPECT_EQ(features.PostProcess({0.8}, settings, false), (std::vector<double>{0.4}));
    settings.div1 = 1.0;
    settings.ravg = 2;
    // The running average begins empty: the outputs processed above do not count. Then follow (0.2
    // + 0.4) / 2 = 0.3 and (0.4 + 0.8) / 2 = 0.6, so the order of these calls matters.
    EXPECT_EQ(features.PostProcess({0.2}, settings, false), (std::vector<double>{0.2}));
    EXPECT_NEAR(features.PostProcess({0.4}, settings, false).at(0), 0.3, 1e-12);
    EXPECT_NEAR(features.PostProcess({0.8}, settings, false).at(0), 0.6, 1e-12) << "the last two";
}

TEST(AiCorrelation, PearsonInFourByteReals) {
    const float a[] = {1, 2, 3, 4};
    const float b[] = {2, 4, 6, 8};
    const float c[] = {8, 6, 4, 2};
    const float flat[] = {5, 5, 5, 5};
    EXPECT_NEAR(AiFeatures::PearsonCorrelation(a, b, 4), 1.0f, 1e-6f);
    EXPECT_NEAR(AiFeatures::PearsonCorrelation(a, c, 4), -1.0f, 1e-6f);
    // A constant series has no variance, which would make the divisor 0; the result is 0 instead.
    EXPECT_EQ(AiFeatures::PearsonCorrelation(a, flat, 4), 0.0f);
    // Two points always lie on a straight line and would give 1 here, so so short a series is
    // answered with 0.
    EXPECT_EQ(AiFeatures::PearsonCorrelation(a, b, 2), 0.0f);
}

} // namespace
