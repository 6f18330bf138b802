// The measurement's result and log documents as outside readers see them: xmllint's XPath over the texts the
// builder prints, the statistics-block pairing, the exported interface's buffers and the result page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/ChartResults.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/tests/ManualClockScope.h"

using sessiontest::Quoted;
using sessiontest::RunCommand;

namespace {

class MeasureDocuments : public ::testing::Test {
protected:
    // Samples a second apart from second 1 on, each with the values (id, value) given and question -1.
    void PushSamples(int count, std::vector<std::pair<int, float>> values = {}) {
        // The time comes from pushed_, which counts on over calls, so samples of a second call
        // follow the first ones in time instead of starting again at second 1.
        for (int k = 0; k < count; ++k) {
            MeasureSample sample;
            // The ids index this vector directly, so an id passed in must be below 488. Entry 295
            // is set after the given values and overwrites one given for it.
            sample.values.assign(488, 0.0f);
            for (const auto& [id, value] : values)
                sample.values[id] = value;
            sample.values[295] = 0.01f * static_cast<float>(k);
            sample.time = sample.sampleTime = 1.0 + pushed_;
            sample.videoTime = 0.5 + pushed_;
            sample.question = -1;
            sample.questionStart = -1.0;
            sample.pulseA.assign(256, 0.25f);
            sample.pulseB.assign(256, 0.75f);
            measure.PushSampleForTesting(sample);
            ++pushed_;
        }
    }
    // Frames while idle put samples into the recent ring.
    void RecentFrames(int count) {
        // Both the clock and the video's time move on before each frame, so that no two frames
        // look alike. The samples land in log_pre, not in log, because no measurement is running.
        for (int k = 0; k < count; ++k) {
            clock.clock.AdvanceMs(100);
            hub.video.lastVideoTime.store(2.0 + k);
            measure.OnNewVar(MX_VAR_NFRAME, 0);
        }
    }
    // The two documents built now, as files.
    void Build(bool decimate = false) {
        // The documents are a picture of the moment: after a change to the data Build has to run
        // again. A failed ASSERT leaves just this helper, so the test would go on and report the
        // queries as well.
        std::string result;
        std::string log;
        ASSERT_TRUE(measure.GetResultXML(decimate, result, log));
        sessiontest::WriteBytes(ResultPath(), result);
        sessiontest::WriteBytes(LogPath(), log);
        logText = log;
    }
    std::filesystem::path ResultPath() const { return s.Program("result.xml"); }
    std::filesystem::path LogPath() const { return s.Program("log.xml"); }
    static std::string XPath(const std::filesystem::path& file, const std::string& expression) {
        // The documents are read by a separate XML parser rather than by the library that wrote
        // them, so errors in escaping or encoding come to light. The expression is quoted because
        // it passes through a shell.
        const sessiontest::CommandResult run =
            RunCommand("xmllint --xpath " + Quoted(expression) + " " + Quoted(file));
        return run.output;
    }
    std::string Result(const std::string& expression) const { return XPath(ResultPath(), expression); }
    std::string Log(const std::string& expression) const { return XPath(LogPath(), expression); }

    // Members are built in the order of their declaration. The manual clock comes first, so the
    // hub never sees the real one, and it is also the last to go.
    mx::test::ManualClockScope clock;
    sessiontest::SessionHub s;
    CMxExApp& hub = s.hub;
    CMxExMeasure& measure = hub.measure;
    charttest::ChartWindows charts{hub};
    std::string logText;

private:
    int pushed_ = 0;
};

tagHIST_ITEM HistogramItem() {
    tagHIST_ITEM item;
    // The aligned value is half the raw one, so a row shows which of the two arrays it was filled
    // from.
    for (int bin = 0; bin < 256; ++bin) {
        item.raw.push_back(static_cast<float>(bin));
        item.aligned.push_back(static_cast<float>(bin) / 2);
    }
    item.M = 1.5f;
    item.S = 0.25f;
    item.vMin = 0.125f;
    item.vMax = 4;
    item.xMax = 17;
    item.xMaxA = 18;
    item.mFPS = 25;
    return item;
}

// Block records of questions 0 (records 0-3) and 1 (records 4-11), pos = index.
std::vector<CMxStatHist::tagPE> FourAndEightRecords() {
    // The times start at 10 and the system times at 1, one second apart, and pos equals the index.
    // A test can thus read from a number which record it came from.
    std::vector<CMxStatHist::tagPE> records(12);
    for (int i = 0; i < 12; ++i) {
        records[i] = {};
        records[i].pos = i;
        records[i].nq = i < 4 ? 0 : 1;
        records[i].t = 10.0 + i;
        records[i].tSys = 1.0 + i;
        records[i].E = 0.5f;
        records[i].I = i < 4 ? 0.5f : 0.25f * static_cast<float>(i - 3);
    }
    return records;
}

} // namespace

TEST(MatchNextQuestion, PairsEachRecordWithTheSamePlaceOfTheNextQuestion) {
    const std::vector<int> partners = CMxExMeasure::MatchNextQuestion(FourAndEightRecords());
    // Question 1 has twice as many records as question 0, so the partner moves on faster than the
    // record: records 0, 1 and 3 pair with 3, 5 and 10.
    EXPECT_EQ(partners[0], 3);
    EXPECT_EQ(partners[1], 5);
    EXPECT_EQ(partners[3], 10);
    for (int i = 4; i < 12; ++i)
        EXPECT_EQ(partners[i], 11) << i << ": the last question pairs beyond its end";

    // With a single question there is none to pair with, so each record gets the last index, 11.
    std::vector<CMxStatHist::tagPE> one = FourAndEightRecords();
    for (CMxStatHist::tagPE& record : one)
        record.nq = 2;
    for (int partner : CMxExMeasure::MatchNextQuestion(one))
        EXPECT_EQ(partner, 11);

    // Positions outside the records never index outside them.
    std::vector<CMxStatHist::tagPE> odd = FourAndEightRecords();
    // A position far below or above the range is brought back to 0 to 11, so callers may index
    // with the partners unchecked. An empty input gives an empty list.
    odd[0].pos = -5;
    odd[5].pos = 400;
    for (int partner : CMxExMeasure::MatchNextQuestion(odd)) {
        EXPECT_GE(partner, 0);
        EXPECT_LE(partner, 11);
    }
    EXPECT_TRUE(CMxExMeasure::MatchNextQuestion({}).empty());
}

TEST_F(MeasureDocuments, TheResultDocumentsTreeWithoutHistogramsOrQuestions) {
    PushSamples(3);
    Build();
    EXPECT_EQ(Result("count(/stat/M/item)"), "50");
    EXPECT_EQ(Result("count(/stat/M1/item)"), "50");
    EXPECT_EQ(Result("count(/stat/M2/item)"), "50");
    EXPECT_EQ(Result("string(/stat/M/item[4]/id)"), "MX_VAR_STAT_RES_P7");
    EXPECT_EQ(Result("string(/stat/M/item[50]/id)"), "MX_VAR_STAT_RES_P36") << "row 50 last";
    EXPECT_EQ(Result("string(/stat/M/item[48]/title)"), "P29(DP)");
    EXPECT_EQ(Result("string(/stat/M/item[49]/title)"), "p30(HP)");
    EXPECT_EQ(Result("count(/stat/M/item[1]/*)"), "9");
    // The count and the name at each place together fix the order completely, so an extra, missing
    // or moved element fails. FT and htVar are not in the list, since they appear only with data
    // for them.
    const std::vector<std::string> order = {
        "M",  "M1",       "M2",       "FH",    "FH1",   "FH2",    "FH_info", "LOGML",   "IEQ",  "Video_info",
        "PE", "PulseHRA", "PulseHRF", "statX1", "statX2", "statX3", "htRef", "htCor", "htStat", "log",
        "log_pre", "logPV"};
    EXPECT_EQ(Result("count(/stat/*)"), std::to_string(order.size()));
    for (std::size_t k = 0; k < order.size(); ++k)
        EXPECT_EQ(Result("name(/stat/*[" + std::to_string(k + 1) + "])"), order[k]) << k + 1;
    EXPECT_EQ(Result("count(/stat/LOGML/node())"), "0");
    EXPECT_EQ(Result("count(/stat/PE/node())"), "0");
    EXPECT_EQ(Result("count(/stat/htVar)"), "0");
    EXPECT_EQ(Result("count(/stat/FT)"), "0") << "no block records";
    EXPECT_EQ(Result("count(/stat/FH/*)"), "0");
    // Places 4 to 21, fpsMax to ldq, are written as empty elements until there is a histogram. The
    // others are filled or not checked here, so readers find the same children in either case.
    const std::vector<std::string> info = {
        "dt",  "name",  "bd",  "comment", "fpsMax", "M",         "S",   "vMin",    "vMax", "xMax",  "xMaxA",
        "err", "lang",  "N0",  "N1",      "N2",     "w",         "h",   "QT",      "Drop", "smart", "ldq",
        "mID", "mNAME", "mBD", "mGENDER", "mAGE",   "mCOMMENTS", "doc", "version", "turbo"};
    EXPECT_EQ(Result("count(/stat/FH_info/item/*)"), std::to_string(info.size()));
    for (std::size_t k = 0; k < info.size(); ++k) {
        const std::string child = "/stat/FH_info/item/*[" + std::to_string(k + 1) + "]";
        EXPECT_EQ(Result("name(" + child + ")"), info[k]) << k + 1;
        if (k >= 4 && k < 22) {
            EXPECT_EQ(Result("count(" + child + "/node())"), "0") << info[k] << " waits for a histogram";
        }
    }
    EXPECT_EQ(Result("string(/stat/FH_info/item/turbo)"), "0");
    EXPECT_EQ(Result("string(/stat/FH_info/item/name)"), "_default") << "the database's default item";
    EXPECT_EQ(Result("count(/stat/log/item)"), "3");
    EXPECT_EQ(Result("count(/stat/log/item[1]/*)"), "5");
    // The log's time counts from the first sample: the second lies at second 2 and the first at
    // second 1, which gives 1. XPath counts items from 1.
    EXPECT_EQ(Result("string(/stat/log/item[2]/t)"), "1.0000000000000000");
    EXPECT_EQ(Result("string(/stat/htStat/item/MT)"), "0.0000000000000000")
        << "the record is built at completion";
}

TEST_F(MeasureDocuments, TheHistogramFillsItsRowsAndTheInformationItem) {
    PushSamples(1);
    // The histogram goes to the first window's adapter alone, so FH gets rows while FH1 and FH2
    // stay empty.
    charttest::SetHistogramItems(hub.stat.adapters[0], {HistogramItem()});
    hub.engine.PutI1(MX_VAR_N0, 100);
    // A setting outside 0 to 2 reads "off", as 0 does. Each case builds the documents again,
    // because the text is fixed when they are built.
    const struct {
        int smart;
        const char* text;
    } cases[] = {{0, "off"}, {1, "min"}, {2, "max"}, {3, "off"}};
    for (const auto& c : cases) {
        s.facade.PutVar(MX_INFO_SMART_MEASURE, 0, mx::Variant::Int(mx::VT_I4, c.smart), 1);
        Build();
        EXPECT_EQ(Result("string(/stat/FH_info/item/smart)"), c.text) << c.smart;
    }
    EXPECT_EQ(Result("count(/stat/FH/item)"), "256");
    EXPECT_EQ(Result("count(/stat/FH1/item)"), "0") << "windows 1 and 2 have no result";
    // XPath's third item is bin 2: raw 2 and aligned 2 / 2 = 1.
    EXPECT_EQ(Result("string(/stat/FH/item[3]/h)"), "2.0000000000000000");
    EXPECT_EQ(Result("string(/stat/FH/item[3]/ha)"), "1.0000000000000000");
    EXPECT_EQ(Result("string(/stat/FH_info/item/fpsMax)"), "25.0000000000000000");
    EXPECT_EQ(Result("string(/stat/FH_info/item/xMaxA)"), "18");
    EXPECT_EQ(Result("string(/stat/FH_info/item/lang)"), "zq") << "the language has no code";
    EXPECT_EQ(Result("string(/stat/FH_info/item/N0)"), "100");
    EXPECT_EQ(Result("string(/stat/FH_info/item/err)"), "100.0000000000000000");
}

TEST_F(MeasureDocuments, TheLogRowsAndTheDecimationThatRunsOnIntoTheRecentRows) {
    // Values 264 and 265 are different, so that the columns show their source: HRA_128 has the
    // first and i128 the second. Value 303 appears twice, as iDP5 and as dP5.
    PushSamples(5, {{264, 1.0f}, {265, 2.0f}, {303, 3.0f}});
    // These four come from frames while idle and go to log_pre. Together with the five pushed
    // samples they make the nine that the decimation below counts through.
    RecentFrames(4);
    Build();
    EXPECT_EQ(Log("count(/stat/log/item)"), "5");
    EXPECT_EQ(Log("count(/stat/log_pre/item)"), "4");
    EXPECT_EQ(Log("count(/stat/log/item[1]/*)"), "175");
    EXPECT_EQ(Log("string(/stat/log/item[1]/i128)"), "2.0000000000000000") << "the later of 264 and 265";
    EXPECT_EQ(Log("string(/stat/log/item[1]/HRA_128)"), "1.0000000000000000");
    EXPECT_EQ(Log("string(/stat/log/item[1]/iDP5)"), "3.0000000000000000");
    EXPECT_EQ(Log("string(/stat/log/item[1]/dP5)"), "3.0000000000000000");
    EXPECT_EQ(Log("string(/stat/log/item[1]/nq)"), "0") << "no question started";
    EXPECT_EQ(Log("name(/stat/log/item[1]/*[175])"), "dP5");
    EXPECT_EQ(Log("name(/stat/log/item[1]/*[31])"), "iCRITICAL");

    // A turbo of 3 keeps one sample in three. Counted on from the five rows of log, the recent
    // ones have the numbers 5 to 8, and of these just 6 divides by 3. A count that started anew
    // would keep two of them.
    hub.engine.PutI1(MX_VAR_FPS_TURBO, 3);
    Build(true);
    // Samples 0 and 3 of the run, then 6 (the recent ring's second) of the count that runs on.
    EXPECT_EQ(Log("count(/stat/log/item)"), "2");
    // Sample 3 was pushed at second 1 + 3 = 4. tApp is not counted from the first sample.
    EXPECT_EQ(Log("string(/stat/log/item[2]/tApp)"), "4.0000000000000000");
    EXPECT_EQ(Log("count(/stat/log_pre/item)"), "1");
    EXPECT_EQ(Result("count(/stat/log_pre/item)"), "1");
    EXPECT_EQ(Result("string(/stat/FH_info/item/turbo)"), "3");
}

TEST(MeasurePulseSpectra, ComeWithTheirOptions) {
    for (const bool options : {true, false}) {
        // The options are given when the hub is built, so each pass needs a hub of its own.
        sessiontest::SessionHub s(options ? std::vector<std::wstring>{L"/ffta", L"x", L"/fftf", L"y"}
                                          : std::vector<std::wstring>{});
        MeasureSample sample;
        sample.values.assign(488, 0.0f);
        sample.time = sample.sampleTime = 2.0;
        // The two spectra have different values, so a mix-up shows: pulseA must come out in
        // PulseHRA and pulseB in PulseHRF.
        sample.pulseA.assign(256, 0.25f);
        sample.pulseB.assign(256, 0.75f);
        s.hub.measure.PushSampleForTesting(sample);
        std::string result;
        std::string log;
        ASSERT_TRUE(s.hub.measure.GetResultXML(false, result, log));
        const std::filesystem::path file = s.Program("result.xml");
        sessiontest::WriteBytes(file, result);
        const auto xpath = [&](const std::string& expression) {
            return RunCommand("xmllint --xpath " + Quoted(expression) + " " + Quoted(file)).output;
        };
        if (!options) {
            // Without the options the sample's spectra are still there, but no row is written for
            // them.
            EXPECT_EQ(xpath("count(/stat/PulseHRA/item)"), "0");
            continue;
        }
        EXPECT_EQ(xpath("count(/stat/PulseHRA/item)"), "1");
        EXPECT_EQ(xpath("count(/stat/PulseHRA/item/*)"), "32");
        // Two other children come first, then thirty values. Their names run ten ahead of their
        // places: the third is f13, the 32nd f42.
        EXPECT_EQ(xpath("name(/stat/PulseHRA/item/*[3])"), "f13");
        EXPECT_EQ(xpath("name(/stat/PulseHRA/item/*[32])"), "f42");
        EXPECT_EQ(xpath("string(/stat/PulseHRA/item/f20)"), "0.2500000000000000");
        EXPECT_EQ(xpath("string(/stat/PulseHRF/item/f20)"), "0.7500000000000000");
    }
}

TEST_F(MeasureDocuments, TheStatisticsBlockRowsOfBothDocuments) {
    PushSamples(1);
    // Questions 0 (items 0-3) and 1 (items 4-11); items 0 and 3, record 0 and its partner, are alike.
    HistBlock items;
    // Items lie one second apart from second 10. Partner 3 is thus 3 s after the first item,
    // partner 5 is 5 s and partner 11 is 11 s after it, which are the values expected below for
    // dt2 and refT.
    for (int i = 0; i < 12; ++i)
        items.push_back(
            charttest::BlockItem(10.0 + i, 51, i < 4 ? 1.0f : 0.1f * static_cast<float>(i), i < 4 ? 0 : 1));
    charttest::SetBlockItems(hub.stat.adapters[0], items);
    Build();
    // Both documents have a row for each of the twelve records, but the result's rows are short,
    // with 5 children against 27 in the log.
    EXPECT_EQ(Result("count(/stat/FT/bt)"), "12");
    EXPECT_EQ(Result("count(/stat/FT/bt[1]/*)"), "5");
    EXPECT_EQ(Log("count(/stat/FT/bt[1]/*)"), "27");
    EXPECT_EQ(Log("string(/stat/FT/bt[1]/pos2)"), "3");
    EXPECT_EQ(Log("string(/stat/FT/bt[1]/P)"), "0.0000000000000000") << "0 / 0 has no direction: 0";
    EXPECT_EQ(Log("string(/stat/FT/bt[2]/dt2)"), "5.0000000000000000");
    EXPECT_EQ(Log("string(/stat/FT/bt[2]/refT)"), "3.0000000000000000") << "question 0's first row";
    EXPECT_EQ(Log("string(/stat/FT/bt[6]/refT)"), "11.0000000000000000") << "question 1's first row";
    EXPECT_EQ(Log("string(/stat/FT/bt[1]/nqStarted)"), "-1.0000000000000000");
    // Record 0 and its partner have no difference to divide, so a quotient that slipped through
    // would print as "nan" somewhere in the document.
    EXPECT_EQ(Log("count(//*[contains(text(), 'nan')])"), "0");
    EXPECT_EQ(Log("name(/stat/*[1])"), "FT");
    // The block takes place 17, which htRef has when there are no block records, and moves the
    // later elements on by one.
    EXPECT_EQ(Result("name(/stat/*[17])"), "FT") << "after the three statistics blocks";
}

TEST_F(MeasureDocuments, QuestionReferencesWriteTheirRowsAndTheValueTable) {
    // The sample with question -1 lies before the first question and must not count for any. A
    // start of 0.4 marks the others as belonging to a started question.
    for (int question : {-1, 1, 1, 2, 2}) {
        MeasureSample sample;
        sample.values.assign(488, 0.0f);
        sample.values[295] = 0.25f;
        sample.time = sample.sampleTime = 1.0 + question;
        sample.question = question;
        sample.questionStart = question > 0 ? 0.4 : -1.0;
        measure.PushSampleForTesting(sample);
    }
    // Pushing samples does not build the references, so this call has to come before they are
    // looked up or the documents are built. Question 0 has no sample and gets none.
    measure.UpdateQuestionRefs();
    ASSERT_NE(measure.QuestionRef(1), nullptr);
    ASSERT_NE(measure.QuestionRef(2), nullptr);
    EXPECT_EQ(measure.QuestionRef(0), nullptr);
    EXPECT_EQ(measure.QuestionRef(1)->series[17].points.size(), 2u) << "question 1's samples only";
    Build();
    EXPECT_EQ(Result("count(/stat/htVar/item)"), "2");
    EXPECT_EQ(Result("string(/stat/htVar/item[2]/nq)"), "2");
    EXPECT_EQ(Result("name(/stat/htVar/item[1]/*[2])"), "P35");
    EXPECT_EQ(Result("string(/stat/htVar/item[1]/HTMT)"), "4.0000000000000000");
    // The whole measurement's record is built at completion: until then it has its five indicator rows.
    EXPECT_EQ(Result("count(/stat/htRef/item)"), std::to_string(5 + 2 * 25));
    EXPECT_EQ(Result("string(/stat/htRef/item[6]/nq)"), "1");
    EXPECT_EQ(Result("count(/stat/htCor/item[nq=2])"), "20");
    EXPECT_EQ(Result("name(/stat/*[last()])"), "htVar");
    // A question counts as started once its start rounds to something other than -1.
    MeasureSample early;
    early.question = 3;
    // -0.6 rounds to -1, the mark for "not started", while -0.4 rounds to 0 and counts as a start.
    early.questionStart = -0.6;
    EXPECT_FALSE(QuestionStarted(early));
    early.questionStart = -0.4;
    EXPECT_TRUE(QuestionStarted(early));
}

TEST_F(MeasureDocuments, TheEvaluationsAndThePositionTable) {
    PushSamples(1);
    CMxExLDEvaluation evaluation;
    // The quotation marks and umlauts must come back unchanged, so they have to be escaped and
    // encoded on the way out.
    evaluation.question = L"Sind Sie \"müde\"?";
    evaluation.E1 = 0.5f;
    evaluation.Sys2 = 12.25;
    CMxExLDEvaluation beyondTheBasicPlane = evaluation;
    beyondTheBasicPlane.question = L"\U0001F600 ok?";
    hub.ld.SetEvaluationsForTesting({evaluation, beyondTheBasicPlane});
    // The questions and their names are given out of order on purpose. The rows must come sorted:
    // question 1 before 2, and dPos before pos1 and pos2, as 'd' precedes 'p'.
    hub.ld.SetQuestionPositionsForTesting(
        {{2, {{"pos2", 2.5}, {"dPos", 1}, {"pos1", 0.5}}}, {1, {{"pos1", 7}}}});
    Build();
    EXPECT_EQ(Result("count(/stat/IEQ/item)"), "2");
    EXPECT_EQ(Result("string(/stat/IEQ/item[2]/n)"), "2");
    EXPECT_EQ(Result("string(/stat/IEQ/item[1]/qt)"), "Sind Sie \"müde\"?");
    EXPECT_EQ(Result("string(/stat/IEQ/item[1]/tSys2)"), "12.2500000000000000");
    // Standard UTF-8, one four-byte sequence, which strict readers accept.
    EXPECT_EQ(RunCommand("xmllint --noout " + Quoted(ResultPath())).status, 0);
    EXPECT_EQ(Result("string(/stat/IEQ/item[2]/qt)"), "\xF0\x9F\x98\x80 ok?");
    EXPECT_EQ(Result("string(/stat/logPV/item[1]/pos1)"), "7.0000000000000000") << "question 1 first";
    EXPECT_EQ(Result("name(/stat/logPV/item[2]/*[1])"), "dPos") << "names in byte order";
    EXPECT_EQ(Result("name(/stat/logPV/item[2]/*[3])"), "pos2");
}

TEST_F(MeasureDocuments, AnEmptyMeasurementHasNoLogText) {
    // Without samples the build still succeeds. The log text is empty, the result has no log
    // element, and the 50 statistics rows are there all the same.
    Build();
    EXPECT_TRUE(logText.empty());
    EXPECT_EQ(Result("count(/stat/log)"), "0");
    EXPECT_EQ(Result("count(/stat/M/item)"), "50");
}

TEST_F(MeasureDocuments, TheExportedCallReportsTheSizeItNeeds) {
    PushSamples(2);
    CMxEngineExNS::CMxEngineExMeasureInterface* exported = s.facade.GetMeasure();
    // Asking with null buffers returns the length without the terminator, so a caller has to
    // allocate one byte more.
    const int length = exported->GetResultXML(nullptr, 0, nullptr, 0, false);
    std::string result;
    std::string log;
    ASSERT_TRUE(measure.GetResultXML(false, result, log));
    ASSERT_EQ(length, static_cast<int>(result.size())) << "both buffers null: the length";
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 'x');
    // A size equal to the length is one too small. The call then returns the size needed,
    // terminator included, and leaves an empty string instead of a cut document. A return value
    // not below the size passed therefore means that nothing was copied.
    EXPECT_EQ(exported->GetResultXML(buffer.data(), length, nullptr, 0, false), length + 1);
    EXPECT_EQ(buffer[0], '\0') << "left empty";
    EXPECT_EQ(exported->GetResultXML(buffer.data(), length + 1, nullptr, 0, false), length);
    EXPECT_EQ(std::string(buffer.data()), result);
    std::vector<char> logBuffer(8, 'x');
    // The result fits but the log does not: the value returned is now the size the log needs. The
    // 'x' filling shows that the empty string was really written.
    EXPECT_EQ(exported->GetResultXML(buffer.data(), length + 1, logBuffer.data(), 8, false),
              static_cast<int>(log.size()) + 1);
    EXPECT_EQ(logBuffer[0], '\0');
    std::vector<char> wholeLog(log.size() + 1);
    // When just the log is asked for and fits, the return value is still the length of the result,
    // not of the log.
    EXPECT_EQ(exported->GetResultXML(nullptr, 0, wholeLog.data(), static_cast<int>(wholeLog.size()), false),
              length);
    EXPECT_EQ(std::string(wholeLog.data()), log);
}

// ---- the result page ----

// On the real clock: closing the page waits for the session's data-write thread.
class ResultPage : public ::testing::Test {
protected:
    // The template has to be in place before a page is written. The check on the session is an
    // EXPECT because ASSERT macros return from the function, which a constructor does not allow.
    ResultPage() {
        sessiontest::WriteBytes(
            s.Program("excel/M.html"),
            "<p class=\"%QT%\" style=\"%CHT%\">%HTMV%/%HTMT% %CHTM% %HTCV%/%HTCT% %CHTC%</p>");
        EXPECT_TRUE(s.Db().StartSession(nullptr, nullptr));
    }
    std::string Page(float ht, float htmv, float htcv) {
        // The record's values are set directly, so no measurement is needed. The limits stay at 4
        // and 20, and the tests vary the verdict and the two measured values around them.
        CMxExMeasureRef& record = measure.wholeRef;
        record.values[MX_VAR_STAT_RES_HT] = ht;
        record.values[MX_VAR_STAT_RES_HTMV] = htmv;
        record.values[MX_VAR_STAT_RES_HTCV] = htcv;
        record.values[MX_VAR_STAT_RES_HTMT] = 4;
        record.values[MX_VAR_STAT_RES_HTCT] = 20;
        const std::filesystem::path path = s.PathOf(L"M_HTML");
        EXPECT_TRUE(record.WriteHtmlResult());
        // Closing waits until the page has been written, so the file is read after it and never
        // half finished. The return value is ignored because an empty page is a valid case here.
        s.Db().CloseFile(L"M_HTML", true, true); // false for a page of no bytes, which writes no file
        return sessiontest::ReadBytes(path);
    }

    sessiontest::SessionHub s;
    CMxExApp& hub = s.hub;
    CMxExMeasure& measure = hub.measure;
};

TEST_F(ResultPage, OnlyWithThePageOnlySwitchAndItsPlaceholdersFilled) {
    // With the switch off the call does nothing and says so. With it on, a page can be written but
    // the full results can no longer be saved.
    EXPECT_FALSE(measure.wholeRef.WriteHtmlResult()) << "the switch is off after construction";
    measure.wholeRef.htmlOnly.store(true);
    EXPECT_TRUE(measure.HtmlOnly());
    EXPECT_FALSE(measure.CanSaveResults());
    hub.qualityTest.bQTest.store(0); // the quality test off: the verdicts' colours
    // The verdict 0 is yellow, 1 green and -1 red. The two values are judged in opposite
    // directions: 2 is green for being below 4, and 25 for being above 20.
    EXPECT_EQ(Page(0, 2, 25), "<p class=\"qt0\" style=\"#FFFF80\">2.00/4.00 #C0FFC0 25.00/20.00 #C0FFC0</p>");
    EXPECT_EQ(Page(1, 4, 20), "<p class=\"qt0\" style=\"#C0FFC0\">4.00/4.00 #FFC0C0 20.00/20.00 #FFC0C0</p>")
        << "equal values are red";
    EXPECT_EQ(Page(-1, 9, 0), "<p class=\"qt0\" style=\"#FFC0C0\">9.00/4.00 #FFC0C0 0.00/20.00 #FFC0C0</p>");
    // No colour belongs to 0.5, so the placeholder stays in the page as it stands, while the other
    // two are filled as usual.
    EXPECT_EQ(Page(0.5f, 2, 25), "<p class=\"qt0\" style=\"%CHT%\">2.00/4.00 #C0FFC0 25.00/20.00 #C0FFC0</p>")
        << "a verdict that is none of the three";

    // The quality test: 50 keeps the colours, below 50 the page is neutral.
    hub.qualityTest.bQTest.store(1);
    // The limit of 50 itself still passes. At 49.5 the class changes to qt1 and the three colours
    // turn white, but the numbers remain.
    hub.qualityTest.quality.store(50);
    EXPECT_EQ(Page(0, 2, 25), "<p class=\"qt0\" style=\"#FFFF80\">2.00/4.00 #C0FFC0 25.00/20.00 #C0FFC0</p>");
    hub.qualityTest.quality.store(49.5f);
    EXPECT_EQ(Page(0, 2, 25), "<p class=\"qt1\" style=\"#FFFFFF\">2.00/4.00 #FFFFFF 25.00/20.00 #FFFFFF</p>");
    measure.wholeRef.htmlOnly.store(false);
}

TEST_F(ResultPage, AMissingTemplateGivesAnEmptyPage) {
    // Writing the page still returns true, which Page checks. There is nothing to write, so no
    // file appears, and reading it gives the empty string.
    std::filesystem::remove(s.Program("excel/M.html"));
    measure.wholeRef.htmlOnly.store(true);
    EXPECT_EQ(Page(0, 2, 25), "");
    measure.wholeRef.htmlOnly.store(false);
}
