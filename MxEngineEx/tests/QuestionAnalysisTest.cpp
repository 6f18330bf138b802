// What a question test leaves besides its verdict, as pure steps: the pair ranking, the EQ ranking text,
// the positions of the questions in the measurement's samples and the MI data tables built from the
// answer log and the colour answers.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/QuestionPairs.h"
#include "MxEngineEx/question/QuestionPositions.h"
#include "MxEngineEx/question/QuestionRanking.h"
#include "platform/base/Text.h"

namespace {

// Flags are names between bars: "||" is the empty list, "|single|" holds one name. Of the answer
// codes used below, 6 scores as a Yes, 7 as a No and -1 as neither, halfway between them.
LDQuestion Asked(int number, int sign, int answerCode, std::string flags = "||", int divide = 0) {
    LDQuestion q;
    q.number = number;
    q.sign = sign;
    q.answerCode = answerCode;
    q.flags = std::move(flags);
    q.divide = divide;
    return q;
}

// Scores and then ranks, in that order, because RankBySortPairs works on the records that
// ScoreQuestionPairs has built. The references are zero, one for each question. dp may be longer
// than history; one test below uses that to make the counts disagree.
PairScoring Score(const std::vector<double>& dp, const std::vector<LDQuestion>& history) {
    const std::vector<double> references(history.size(), 0.0);
    PairScoring scoring = ScoreQuestionPairs({dp, history, history.size(), references, DefaultYesNoTable()});
    RankBySortPairs(scoring);
    return scoring;
}

} // namespace

TEST(QuestionPairs, YesNoTableAndSingleQuestions) {
    // Each row lists code before sign, whereas Asked takes sign before code, so the call below
    // swaps them. Equal codes with equal signs give 100, whether both are Yes or both No. Two Yes
    // answers with different signs give 0, and an unanswered question against a Yes gives 75.
    const struct {
        int codeA, signA, codeB, signB, score;
    } pairs[] = {{6, 1, 6, 1, 100}, {6, 1, 7, 1, 60}, {6, 2, 6, 1, 0}, {7, 1, 7, 1, 100}, {-1, 1, 6, 1, 75}};
    for (const auto& c : pairs)
        EXPECT_EQ(YesNoPairScore(Asked(1, c.signA, c.codeA), Asked(2, c.signB, c.codeB), DefaultYesNoTable()),
                  c.score)
            << c.codeA << " " << c.signA << " / " << c.codeB << " " << c.signB;
    // A file's table of nine entries replaces the built-in one; eight leave it.
    std::map<std::string, int> file = DefaultYesNoTable();
    // The key exists already, so the table keeps its nine entries and is accepted with the changed
    // value.
    file["11"] = 7;
    EXPECT_EQ(YesNoTable(file).at("11"), 7);
    // With eight entries the table is dropped as a whole: even the changed "11" is lost and the
    // built-in 100 comes back.
    file.erase("00");
    EXPECT_EQ(YesNoTable(file).at("11"), 100);

    // A question flagged "single" has no partner to compare with, so its own answer decides: No 0,
    // Yes 100, unanswered 50.
    const struct { int code, yn; } singles[] = {{7, 0}, {6, 100}, {-1, 50}};
    for (const auto& c : singles) {
        const PairScoring scoring = Score({0.5}, {Asked(1, 1, c.code, "|single|")});
        // The fatal form of the check is needed because front() on an empty list is undefined.
        ASSERT_EQ(scoring.pairs.size(), 1u);
        EXPECT_EQ(scoring.pairs.front().yn, c.yn) << c.code;
        EXPECT_EQ(scoring.triples.front().rank, 1);
    }
}

TEST(QuestionPairs, ShiftedPairsAndAMissingPartner) {
    std::vector<LDQuestion> history;
    std::vector<double> dp;
    // Question i + 1 gets the "DP" value i + 1 and the answer Yes, so the pairs below differ only
    // in position.
    for (int i = 0; i < 24; ++i) {
        history.push_back(Asked(i + 1, 1, 6, "|sh12|"));
        dp.push_back(i + 1);
    }
    const PairScoring shifted = Score(dp, history);
    // "sh12" pairs each question with the one twelve places later, so 24 questions make 12
    // records.
    ASSERT_EQ(shifted.pairs.size(), 12u);
    int k = 0;
    // Record k, counted from 0, holds questions k + 1 and k + 13: 1 with 13 first, 12 with 24
    // last.
    for (const QuestionPairRecord& record : shifted.pairs) {
        EXPECT_EQ(record.p1, k + 1) << k;
        EXPECT_EQ(record.p2, k + 13) << k;
        ++k;
    }
    // Three plain questions: the last has no partner and counts as a single question.
    const PairScoring odd = Score({1, 2, 3}, {Asked(1, 1, 6), Asked(2, 1, 6), Asked(3, 1, 7)});
    // Questions 1 and 2 form the first record. Question 3 forms the second alone, which shows as
    // p1 and p2 both being 3.
    ASSERT_EQ(odd.pairs.size(), 2u);
    EXPECT_EQ(odd.pairs.back().p1, 3);
    EXPECT_EQ(odd.pairs.back().p2, 3);
    EXPECT_EQ(odd.pairs.back().yn, 0) << "its No";
    // "sh12" in a test of fewer than 24: the partners past the end are single questions.
    std::vector<LDQuestion> short12(history.begin(), history.begin() + 20);
    const PairScoring fewer = Score(std::vector<double>(dp.begin(), dp.begin() + 20), short12);
    // Ten records: 1 with 13 up to 8 with 20 are real pairs, then 9 and 10 stand alone because 21
    // and 22 do not exist.
    ASSERT_EQ(fewer.pairs.size(), 10u);
    EXPECT_EQ(fewer.pairs.back().p2, 10) << "question 10 has no question 22";
}

TEST(QuestionPairs, MirrorModeFoldsTheFirstFourEntriesAgainstTheLastFour) {
    std::vector<LDQuestion> history;
    std::vector<double> dp;
    for (int i = 0; i < 24; ++i) {
        // The flag on the first question alone switches the whole test to mirror mode. Without
        // "sh12" neighbours are paired, so questions 1 and 2 make entry 0.
        history.push_back(Asked(i + 1, 1, -1, i == 0 ? "|MI|" : "||"));
        // The first question of a pair carries the value and the second 0, which makes the twelve
        // combined entries simply 1 to 12.
        dp.push_back(i % 2 == 0 ? i / 2 + 1 : 0); // entry k combines to k + 1
    }
    const PairScoring scoring = Score(dp, history);
    ASSERT_EQ(scoring.pairs.size(), 12u);
    std::vector<double> pn;
    for (const QuestionPairRecord& record : scoring.pairs)
        pn.push_back(record.PN);
    // A = -11, -9, -7, -5, 5, 6, 7, 8, 5, 7, 9, 11 over the range 22.
    const double expected[] = {-11, -9, -7, -5, 5, 6, 7, 8, 5, 7, 9, 11};
    // PN stretches these values to 0 to 100 over their range: -11 becomes 0, 11 becomes 100, and 5
    // becomes 16 * 100 / 22, about 72.7. The division is not exact, hence the tolerance.
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(pn[i], (expected[i] + 11) * 100 / 22, 1e-9) << i;
}

TEST(QuestionPairs, TiesKeepTheSelectionOrderAndDisagreeingCountsRankByDP) {
    // Two asked questions for three "DP" values: the counts disagree.
    const PairScoring scoring = Score({2, -2, 3}, {Asked(1, 1, 6), Asked(2, 1, 6)});
    ASSERT_EQ(scoring.triples.size(), 3u);
    // Ranks go by magnitude, here 2, 2 and 3, and the largest gets rank 1. Of the two equal ones
    // the later gets rank 2 and the earlier rank 3, as if they were sorted upwards in list order
    // and ranked from the end.
    EXPECT_EQ(scoring.triples[0].rank, 3);
    EXPECT_EQ(scoring.triples[1].rank, 2);
    EXPECT_EQ(scoring.triples[2].rank, 1);
    EXPECT_EQ(scoring.triples[1].a, -2) << "the raw value";
    // Without one value for each question no pairs can be formed, so only the triples are filled.
    EXPECT_TRUE(scoring.pairs.empty());
    EXPECT_TRUE(NormalizeToRange({}, 100).empty());
    // Equal values have a range of zero, which must not be divided by; they all become 0.
    EXPECT_EQ(NormalizeToRange({4, 4}, 100), (std::vector<double>{0, 0}));
    // The smallest value maps to 0 and the largest to the given limit: (2 - 1) * 100 / (3 - 1) =
    // 50.
    EXPECT_EQ(NormalizeToRange({1, 3, 2}, 100), (std::vector<double>{0, 100, 50}));
}

// ---- the EQ ranking ----

namespace {

// All seven methods get the same value, so they agree on the order and one list of numbers fixes
// the whole ranking table. The index counts from 0, the question text from 1.
std::list<QuestionScore> Records(const std::vector<double>& values) {
    std::list<QuestionScore> eq;
    for (std::size_t i = 0; i < values.size(); ++i) {
        QuestionScore& q = eq.emplace_back();
        // One chained assignment covers the seven columns of the table: A, I, S, S1, At, It and M.
        q.A = q.I = q.S = q.S1 = q.At = q.It = q.M = values[i];
        q.index = static_cast<int>(i);
        q.questionText = L"Frage " + std::to_wstring(i + 1);
    }
    return eq;
}

} // namespace

TEST(QuestionRanking, SevenMethodsRankSumsAndTheFinalOrder) {
    std::list<QuestionScore> eq = Records({5, 9, 7});
    const std::wstring text = RankEQRecords(eq);
    // The smallest value comes first. A cell holds a question number, not a value: 5, 7, 9 belong
    // to questions 1, 3, 2, so each column reads 1, 3, 2 downwards. The last line orders the
    // questions by rank sum, with the sum in brackets.
    EXPECT_EQ(text, L"1\tFrage 1\r\n2\tFrage 2\r\n3\tFrage 3\r\n\r\n\r\n\r\n\r\n"
                    L"R\tA\tI\tS\tS1\tAt\tIt\tM\r\n"
                    L"1\t1\t1\t1\t1\t1\t1\t1\r\n"
                    L"2\t3\t3\t3\t3\t3\t3\t3\r\n"
                    L"3\t2\t2\t2\t2\t2\t2\t2\r\n"
                    L"\r\n\r\nR: 1 (7), 3 (14), 2 (21)\r\n\r\n");
    std::vector<int> sums;
    for (const QuestionScore& q : eq)
        sums.push_back(q.rankSum);
    // A question's sum adds its row in each of the seven columns: question 2 stands in row 3
    // everywhere, 7 * 3 = 21. The sums are read in list order, so the ranking must leave the
    // records where they were.
    EXPECT_EQ(sums, (std::vector<int>{7, 21, 14}));
    EXPECT_EQ(eq.back().ranks.at(L"A"), 2) << "the third row of A holds question 2";

    // The smallest possible table: one row of ones, and a sum of 7 * 1.
    std::list<QuestionScore> one = Records({4});
    EXPECT_NE(RankEQRecords(one).find(L"1\t1\t1\t1\t1\t1\t1\t1\r\n\r\n\r\nR: 1 (7)"), std::wstring::npos);
    EXPECT_EQ(one.front().rankSum, 7);

    // Numbers 0.001 apart, and exactly equal ones, keep a row each, ordered by list position.
    std::list<QuestionScore> close = Records({5.001, 5.000, 5.000});
    const std::wstring closeText = RankEQRecords(close);
    // Questions 2 and 3 tie at 5.000 and keep their list order, then question 1 follows with
    // 5.001. Two equal values must not collapse into one row, or a question would vanish and the
    // sums 7, 14, 21 would not come out.
    EXPECT_NE(closeText.find(L"1\t2\t2\t2\t2\t2\t2\t2\r\n2\t3\t3\t3\t3\t3\t3\t3\r\n3\t1\t1"),
              std::wstring::npos)
        << mx::WideToUtf8(closeText);
    EXPECT_NE(closeText.find(L"R: 2 (7), 3 (14), 1 (21)"), std::wstring::npos);
}

TEST(QuestionRanking, LegendAndIERecordListing) {
    EXPECT_EQ(RankingLegend(),
              L"A:  P5 [ t' = t(max(P5)) ]\r\nM:  P20 [ t' = t(max(P5)) ]\r\nI:  ? P5\r\n"
              L"S:  A/( t(max(P5))-t(P5>0) )\r\nS1: A/t(max(P5))\r\nAt: A/dt\r\nIt: I/dt\r\n");
    std::list<PEEvalRecord> records(2);
    records.front().text = L"one";
    // The heading number is the index plus 1. The first record keeps its default index and prints
    // as 1, so only the second has to be set.
    records.back().index = 1;
    records.back().text = L"two";
    EXPECT_EQ(FormatIERecords(records), L"\r\n\r\n\r\n\r\n\r\n\r\n############## 1\r\none"
                                        L"\r\n\r\n############## 2\r\ntwo\n\n1 (0.000)\t2 (0.000)\r\n");
    // With no records only the fixed frame is left: four line breaks in front, the two bare line
    // feeds before the closing list and the final line break. Each record adds its own two line
    // breaks, heading and text between them.
    EXPECT_EQ(FormatIERecords({}), L"\r\n\r\n\r\n\r\n\n\n\r\n");
}

TEST(QuestionRanking, IEPairRecordsCarryTheirLinesAndVerdicts) {
    auto entry = [](std::vector<std::pair<float, float>> values, double t0) {
        CMxStatHist::tagPE_LIST list{};
        double t = t0;
        for (auto [e, i] : values) {
            CMxStatHist::tagPE pe{};
            pe.E = e;
            pe.I = i;
            pe.t = t;
            pe.tSys = t + 100;
            pe.nq = 3;
            list.records.push_back(pe);
            t += 1;
        }
        return list;
    };
    // Neighbouring entries form a pair, the first supplying the fields marked c and the second
    // those marked r. Four entries therefore make two records, the second from two empty lists.
    const std::list<CMxStatHist::tagPE_LIST> entries = {entry({{0.5f, 0.1f}, {0.2f, 0.3f}}, 1.0),
                                                        entry({{0.4f, 0.2f}, {0.4f, 0.9f}}, 5.0),
                                                        entry({}, 9.0), entry({}, 10.0)};
    VerdictTally tally;
    std::wstring report;
    std::list<PEEvalRecord> records;
    // The tally, the report text and the record list are all filled by this one call.
    EvaluateIEPairs(entries, tally, report, &records);
    ASSERT_EQ(records.size(), 2u);
    const PEEvalRecord& first = records.front();
    EXPECT_FLOAT_EQ(first.ERc, 0.3f);
    EXPECT_FLOAT_EQ(first.IRr, 0.7f);
    EXPECT_EQ(first.verdict, L"NDI");
    // The second item of the first entry lies at 1.0 + 1, and the first item of the second entry
    // at its start, 5.0.
    EXPECT_EQ(first.tc2, 2.0);
    EXPECT_EQ(first.tr1, 5.0);
    EXPECT_EQ(first.m1, 105.0) << "the relevant part's system times";
    // A search limited to position 0 tests whether the text starts with this string.
    EXPECT_EQ(first.text.rfind(L"\r\nQc1:", 0), 0u);
    // The tab, the three letters, the carriage return and the line feed make six characters, so
    // the verdict closes the record's text.
    EXPECT_EQ(first.text.substr(first.text.size() - 6), L"\tNDI\r\n");
    EXPECT_NE(report.find(first.text), std::wstring::npos);
    // A pair without items still yields a record, with zero in its ranges and the verdict INC, so
    // the record index stays in step with the pairs.
    EXPECT_EQ(records.back().verdict, L"INC");
    EXPECT_EQ(records.back().Rc, 0) << "no items";
    EXPECT_EQ(records.back().index, 1);
}

// ---- positions ----

namespace {

// Makes one measurement row. The tests use question -1 with start -100 for a row outside the
// questions.
MeasureSample Sample(double time, int question, double start, float p = 0, float e = 0, float i = 0,
                     std::wstring flags = L"||") {
    MeasureSample s;
    s.time = time;
    s.videoTime = time + 0.5;
    s.question = question;
    s.questionStart = start;
    s.questionFlags = std::move(flags);
    // The values must be sized before the three writes below, which index by the engine's variable
    // ids.
    s.values.assign(kMeasureVariableCount, 0.0f);
    s.values[MX_VAR_STAT_RES_IP] = p;
    s.values[MX_VAR_STAT_RES_IE2] = e;
    s.values[MX_VAR_STAT_RES_II2] = i;
    return s;
}

} // namespace

TEST(QuestionPositions, RowsEntriesAndTheLag) {
    mxex::mmx_ring<MeasureSample> ring(16);
    ring.Push(Sample(10.0, -1, -100));
    ring.Push(Sample(10.1, 1, 0.5, 1, 0.25, 0.75));
    // Question number 0 opens no entry even though its start time is set, so the scan finds
    // question 1 alone.
    ring.Push(Sample(10.2, 0, 1.0));
    const QuestionScan one = ScanQuestionPositions(PositionSamples(ring));
    ASSERT_EQ(one.entries.size(), 1u);
    const auto& q1 = one.entries.at(1);
    EXPECT_EQ(q1.at("pos1"), 3) << "row 1, shifted by 2";
    // Question 1 has a single row, so both ends of its span are that row and the distance is 0.
    EXPECT_EQ(q1.at("pos2"), 3);
    EXPECT_EQ(q1.at("dPos"), 0);
    // The time counts from the first row in the ring, 10.1 - 10.0, not from the question's start
    // of 0.5. The subtraction is inexact in binary, hence the tolerance.
    EXPECT_NEAR(q1.at("dt1"), 0.1, 1e-12);
    EXPECT_EQ(q1.at("E2"), 0.25);
    EXPECT_EQ(q1.at("E1"), 0.25) << "lag 0: its own row";
    // With one row the P at both ends is the same 1, so the difference is 0.
    EXPECT_EQ(one.dp, (std::vector<double>{0}));
    std::string keys;
    // The entry is walked in key order, capitals before small letters, so this fixes the exact set
    // of names an entry holds.
    for (const auto& [key, value] : q1)
        keys += key + ",";
    EXPECT_EQ(keys, "DP,E1,E2,I1,I2,P1,P2,dPos,dt1,dt2,nq,pos1,pos2,");

    // dPos 10 and 20: lag (10 + 20 + 1) / 2 = 15; rows 0-14 have no earlier row.
    mxex::mmx_ring<MeasureSample> two;
    for (int r = 0; r < 40; ++r) {
        // Rows 5 to 15 belong to question 1 and rows 16 to 36 to question 2, which gives the
        // distances 10 and 20. The rows before and after belong to none.
        const int number = r < 5 ? -1 : r < 16 ? 1 : r < 37 ? 2 : -1;
        // E2 is 1 + r and I2 is 2 + r, so a value read back tells which row it came from.
        two.Push(Sample(r * 0.04, number, number > 0 ? 0.0 : -100.0, 0, 1.0f + r, 2.0f + r));
    }
    const QuestionScan lagged = ScanQuestionPositions(PositionSamples(two));
    ASSERT_EQ(lagged.entries.size(), 2u);
    EXPECT_EQ(lagged.entries.at(1).at("dPos"), 10);
    EXPECT_EQ(lagged.entries.at(2).at("dPos"), 20);
    // Row 5 - 15 would lie before the first row, so the lagged values are 0.
    EXPECT_EQ(lagged.entries.at(1).at("E1"), 0) << "row 5 precedes the lag";
    EXPECT_EQ(lagged.entries.at(1).at("I1"), 0);
    // Question 2 starts in row 16, and the shift by 2 gives 18.
    EXPECT_EQ(lagged.entries.at(2).at("pos1"), 18);
    EXPECT_EQ(lagged.entries.at(2).at("E1"), 2.0f) << "row 16 takes the E2 of row 1";
    EXPECT_EQ(lagged.entries.at(2).at("I1"), 3.0f);
    // E2 is taken at the question's own first row, 1 + 16 = 17, while E1 lies 15 rows earlier.
    EXPECT_EQ(lagged.entries.at(2).at("E2"), 17.0f);
}

TEST(QuestionPositions, FlagsPickTheValuesOfDP) {
    // Runs the scan over a single question with rows half a second apart. The entry is returned by
    // value, since a reference into the temporary scan would dangle.
    auto question = [](std::wstring flags, std::vector<float> ps) {
        mxex::mmx_ring<MeasureSample> ring;
        double t = 0;
        for (float p : ps) {
            ring.Push(Sample(t, 1, 0.0, p, 0, 0, flags));
            t += 0.5;
        }
        return ScanQuestionPositions(PositionSamples(ring)).entries.at(1);
    };
    // "ap3": the largest P (row 1) before the smallest (row 3).
    const auto ap3 = question(L"|ap3|", {0, 5, 2, -3, 1});
    // The first end is the smallest P, -3 in row 3 at 1.5 s, and the second the largest, 5 in row
    // 1 at 0.5 s. DP is 5 - (-3) = 8, and the first end here lies later in time than the second.
    EXPECT_EQ(ap3.at("P1"), -3);
    EXPECT_EQ(ap3.at("P2"), 5);
    EXPECT_EQ(ap3.at("DP"), 8);
    EXPECT_EQ(ap3.at("dt1"), 1.5);
    EXPECT_EQ(ap3.at("dt2"), 0.5);
    EXPECT_EQ(ap3.at("pos1"), 2) << "the question's own first row";
    const auto plain = question(L"||", {-2, 5, 4});
    // Without flags DP is the last P minus the first, 4 - (-2) = 6; the 5 in between has no
    // effect.
    EXPECT_EQ(plain.at("DP"), 6);
    const auto abs = question(L"|abs|", {-2, 5, 4});
    EXPECT_EQ(abs.at("DP"), 3) << "the mean of 2 and 4";
    const auto abp = question(L"|abs|abp|", {-2, 5, 4});
    EXPECT_EQ(abp.at("DP"), 2);
    // Not-a-number would spread through each subtraction, so it is read as 0 and DP becomes 4 - 0.
    const auto notANumber = question(L"||", {NAN, 5, 4});
    EXPECT_EQ(notANumber.at("P1"), 0);
    EXPECT_EQ(notANumber.at("DP"), 4);
    EXPECT_TRUE(ScanQuestionPositions({}).entries.empty());
}

TEST(QuestionPositions, TheLogPVBlock) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("stat");
    // The entries are passed with question 2 first but come out by question number, and the values
    // within an item by name, dPos before pos2. The items do not carry the question number.
    WritePositionsBlock(root, {{2, {{"pos2", 2.5}, {"dPos", 1}}}, {1, {{"pos1", 7}}}});
    std::ostringstream text;
    // Raw format without a declaration leaves out whitespace and header, so the text can be
    // compared exactly.
    document.save(text, "", pugi::format_raw | pugi::format_no_declaration);
    EXPECT_EQ(text.str(),
              "<stat><logPV><item><pos1>7.0000000000000000</pos1></item><item><dPos>1.0000000000000000"
              "</dPos><pos2>2.5000000000000000</pos2></item></logPV></stat>");
}

// ---- the MI data tables ----

namespace {

// The defaults describe a Yes to a question with sign 1, so the calls below name only the type and
// the reaction time unless the answer matters.
AnswerLogEntry Answer(const wchar_t* type, double t, const wchar_t* answer = L"YES", int sign = 1) {
    AnswerLogEntry e;
    e.type = type;
    e.reactionTime = t;
    e.answer = answer;
    e.sign = sign;
    return e;
}

// A path that matches nothing gives an empty string instead of an error. XPath counts from 1, so
// item[3] is the third pair.
std::string Text(const pugi::xml_node& node, const char* path) {
    return node.select_node(path).node().text().as_string();
}

} // namespace

TEST(MIData, AnswerPairsOfTheAnswerLog) {
    pugi::xml_document document;
    pugi::xml_node three = document.append_child("YN");
    WriteAnswerPairs(three, {Answer(L"CQ", 1), Answer(L"RQ", 2), Answer(L"CQ", 1), Answer(L"RQ", 3),
                             Answer(L"CQ", 1), Answer(L"RQ", 1.05)});
    EXPECT_EQ(three.select_nodes("item").size(), 3u);
    // The third pair's times are 1 and 1.05. Their distance of 0.05 is within a tenth of the
    // second time, 0.105, so the pair is undecided.
    EXPECT_EQ(Text(three, "item[3]/R"), "INC");
    pugi::xml_node one = document.append_child("YN1");
    // The leading RQ has no CQ before it and is passed over; the CQ at 2.0 pairs with the RQ at
    // 2.1.
    WriteAnswerPairs(one, {Answer(L"RQ", 2), Answer(L"CQ", 2.0), Answer(L"RQ", 2.1)});
    EXPECT_EQ(one.select_nodes("item").size(), 1u);
    EXPECT_EQ(Text(one, "item/R"), "INC") << "0.21 >= 0.1";
    pugi::xml_node di = document.append_child("YN2");
    // The RQ took longer by 1.0, far more than a tenth of 3.0, so the verdict is DI. In the next
    // table the RQ is the faster one and the verdict turns to NDI.
    WriteAnswerPairs(di, {Answer(L"CQ", 2.0, L"YES", 1), Answer(L"RQ", 3.0, L"NO", -1)});
    EXPECT_EQ(Text(di, "item/R"), "DI");
    EXPECT_EQ(Text(di, "item/xR"), "1");
    EXPECT_EQ(Text(di, "item/dT"), "1.0000000000000000");
    EXPECT_EQ(Text(di, "item/icAns"), "1");
    // The answer counts as 1 or -1 and is multiplied by the sign: a No to a question with sign -1
    // gives 1. Further down, a No with sign 1 gives -1.
    EXPECT_EQ(Text(di, "item/irAns"), "1");
    EXPECT_EQ(Text(di, "item/tAns"), "100");
    pugi::xml_node empty = document.append_child("YN3");
    // An empty answer to the CQ sets tAns to 0, but the verdict still comes from the reaction
    // times, 3.0 against 2.0.
    WriteAnswerPairs(empty, {Answer(L"CQ", 3.0, L""), Answer(L"RQ", 2.0, L"NO")});
    EXPECT_EQ(Text(empty, "item/R"), "NDI");
    EXPECT_EQ(Text(empty, "item/tAns"), "0");
    EXPECT_EQ(Text(empty, "item/irAns"), "-1");
}

TEST(MIData, TheColourTableNeedsEightAnswers) {
    CMxExColourAnswers colours;
    // A place without an answer holds -1, and that value reaches the table, as the last check
    // shows.
    colours.answers.fill(-1);
    for (int i = 0; i < 7; ++i)
        colours.answers[static_cast<std::size_t>(i)] = 7 - i;
    colours.entered = 7;
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("stat");
    WriteColourTable(root, colours);
    // With seven answers not even an empty CLR element may appear. The same root is used again
    // below, so the eight items there come from the second call alone.
    EXPECT_FALSE(root.child("CLR"));
    // The eighth answer completes the first row of eight, and the ninth opens the second row.
    colours.answers[7] = 8;
    colours.answers[8] = 1;
    colours.entered = 9;
    // The first palette colour belongs to the first item, where its green part, 128, is read back.
    colours.palette[0] = {255, 128, 0};
    WriteColourTable(root, colours);
    std::string order;
    for (const pugi::xpath_node& item : root.select_nodes("CLR/item"))
        order += std::string(item.node().child_value("qN")) + ",";
    EXPECT_EQ(order, "7,5,3,1,2,4,6,8,");
    EXPECT_EQ(Text(root, "CLR/item[1]/cG"), "128");
    EXPECT_EQ(Text(root, "CLR/item[1]/q1"), "7");
    EXPECT_EQ(Text(root, "CLR/item[8]/q1"), "8");
    EXPECT_EQ(Text(root, "CLR/item[1]/q2"), "1");
    EXPECT_EQ(Text(root, "CLR/item[2]/q2"), "-1") << "not chosen in the second row";
}

TEST(MIData, SerialisedWithTabsAndLineFeeds) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("stat");
    // Each append_child returns the new element, so the chain nests def, item and tag. The "<" is
    // stored as it is and escaped on saving.
    root.append_child("def").append_child("item").append_child("tag").text().set("a<b");
    // An element without content is written in the short form with a space before the slash.
    root.append_child("IE");
    EXPECT_EQ(
        SerializeMIDocument(document),
        "<stat>\n\t<def>\n\t\t<item>\n\t\t\t<tag>a&lt;b</tag>\n\t\t</item>\n\t</def>\n\t<IE />\n</stat>\n");
}
