// The question scores, the M/A/I, dT and IE verdicts and the second-phase builders.
#include "MxEngineEx/question/QuestionScoring.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MxEngineEx/question/QuestionFile.h"
#include "MxEngineEx/question/QuestionSequence.h"

namespace {

// The arguments come in the order A, I, M, which is not the order of the report's columns, so a
// swapped pair would compile and only show up as a wrong verdict.
QuestionScore WithNumbers(double a, double i, double m) {
    QuestionScore score;
    score.A = a;
    score.I = i;
    score.M = m;
    return score;
}

AnswerLogEntry Answer(const wchar_t* type, double reaction) {
    AnswerLogEntry entry;
    entry.type = type;
    entry.reactionTime = reaction;
    return entry;
}

// Each pair is (E, I). An entry needs two records to take part in the IE evaluation, which is why
// the tests below use single-record entries as the ones to be left out.
CMxStatHist::tagPE_LIST Entry(std::vector<std::pair<float, float>> records) {
    CMxStatHist::tagPE_LIST entry{};
    for (const auto& [e, i] : records) {
        CMxStatHist::tagPE record{};
        record.E = e;
        record.I = i;
        entry.records.push_back(record);
    }
    return entry;
}

} // namespace

TEST(QuestionScoring, CodesNameTheirTypeAndNumber) {
    // The ten-thousands of the negated code choose the type and the remainder is the question
    // number: 50012 gives CQ and 12, 70001 gives EQ and 1. Zero has no type and prints a question
    // mark, and the 3 of -30001 falls to kOtherType.
    EXPECT_EQ(QuestionCodeText(-50012), L"12\tCQ");
    EXPECT_EQ(QuestionCodeText(0), L"0\t?");
    EXPECT_EQ(QuestionCodeText(-70001), L"1\tEQ");
    EXPECT_EQ(TypeOfCode(-40003), kRQ);
    EXPECT_EQ(TypeOfCode(-30001), kOtherType);
}

TEST(QuestionScoring, AQuestionsResponseBecomesItsNumbers) {
    QuestionScore score;
    const struct {
        double t;
        float p5, p20;
    } samples[] = {{1.0, 0, 0}, {1.5, 20, 2}, {2.0, 50, 5}, {2.5, 50, 7}, {3.0, 0, 0}};
    // The p5 values peak at 50 twice, at 2.0 and at 2.5, with different p20 values of 5 and 7.
    // This tie is what lets M show which of the two samples was taken.
    for (const auto& s : samples) {
        ResponseSample sample;
        sample.t = s.t;
        sample.p5 = s.p5;
        sample.p20 = s.p20;
        score.samples.push_back(sample);
    }
    ComputeQuestionScore(score);
    EXPECT_DOUBLE_EQ(score.A, 50);
    EXPECT_DOUBLE_EQ(score.M, 5) << "the first of equal maxima";
    // The sum is 10 + 25 + 25 = 60. Because p5 is zero at both ends, left-hand, right-hand and
    // trapezoid summing all give 60 here, so this check does not fix which of them is used.
    EXPECT_DOUBLE_EQ(score.I, 0.5 * 20 + 0.5 * 50 + 0.5 * 50);
    // Both slopes divide the peak by a time span: 50 / 0.5 = 100 for S and 50 / 1.0 = 50 for S1.
    EXPECT_DOUBLE_EQ(score.S, 50 / 0.5);
    EXPECT_DOUBLE_EQ(score.S1, 50 / 1.0);

    QuestionScore empty;
    // A starts at 3 so that the check proves the computation overwrites an old value with 0 when
    // there are no samples, instead of returning early and leaving it.
    empty.A = 3;
    ComputeQuestionScore(empty);
    EXPECT_EQ(empty.A, 0);

    QuestionScore single;
    ResponseSample only;
    only.t = 4;
    only.p5 = 30;
    single.samples.push_back(only);
    ComputeQuestionScore(single);
    // One sample spans no time, so the divisor becomes 1/30 of a second and S is 30 / (1/30) = 900
    // rather than infinity.
    EXPECT_DOUBLE_EQ(single.S, 30 * 30.0) << "a zero time span counts as a frame";
}

TEST(QuestionScoring, ResponseValueVerdicts) {
    // The rows sit on both sides of the threshold: 100 against 90 is decided, 100 against 91 is
    // not, and swapping the roles of 90 and 100 turns DI into NDI. A zero control still decides
    // when the relevant value is positive, while two zeros or two negative values stay INC, even
    // though -5 is the larger of its pair.
    const struct {
        double relevant, control;
        const char* verdict;
    } rows[] = {{100, 91, "INC"}, {100, 90, "DI"}, {90, 100, "NDI"},
                {5, 0, "DI"},     {0, 0, "INC"},   {-5, -10, "INC"}};
    for (const auto& row : rows)
        EXPECT_EQ(CompareShare(row.relevant, row.control, false), row.verdict)
            << row.relevant << " " << row.control;

    // M is a sum over the type: 4 + 6 against 9.
    QuestionLists lists;
    lists[kRQ] = {WithNumbers(100, 100, 4), WithNumbers(100, 100, 6)};
    lists[kCQ] = {WithNumbers(100, 50, 9)};
    VerdictTally tally;
    std::wstring report;
    EXPECT_EQ(FormatMaxResult(lists, false, tally, report), "DI");
    EXPECT_EQ(tally["DI"], 2) << "M and I";
    EXPECT_EQ(tally["INC"], 1) << "A";
    EXPECT_THAT(report, ::testing::HasSubstr(L"######################## max result\r\nRQ(m)\t10"));
    EXPECT_THAT(report, ::testing::HasSubstr(L"\r\nLD(M)\tDI\r\n"));
    EXPECT_THAT(report, ::testing::HasSubstr(L"\r\nLD(a)\tINC\r\n"));

    std::wstring opposite;
    FormatMaxResult(lists, true, tally, opposite);
    EXPECT_THAT(opposite, ::testing::HasSubstr(L"CQ(i)\t50"));
    EXPECT_THAT(opposite, ::testing::HasSubstr(L"RQ(a)\t0"));
}

TEST(QuestionScoring, AnswerTimeVerdicts) {
    VerdictTally tally;
    std::wstring report;
    // An RQ is paired with the CQ before it. The leading RQ of 9.0 has no CQ and is dropped, the
    // GQ is passed over, and the lower-case "rq" does not count: if it did, the third pair would
    // show Tr=1.000 instead of 2.000.
    const std::list<AnswerLogEntry> answers = {Answer(L"RQ", 9.0), Answer(L"CQ", 2.0), Answer(L"RQ", 2.15),
                                               Answer(L"CQ", 2.0), Answer(L"RQ", 2.5), Answer(L"GQ", 1.0),
                                               Answer(L"CQ", 2.5), Answer(L"rq", 1.0), Answer(L"RQ", 2.0)};
    // The three pairs sum to Tc = 6.5 and Tr = 6.65. Like the 0.15 difference in the first pair,
    // this is too small to decide, although the second and third pairs have verdicts of their own.
    EXPECT_EQ(FormatDTResult(answers, tally, report), "INC");
    EXPECT_THAT(report, ::testing::HasSubstr(L"Q1:\tTc=2.000\tTr=2.150\tINC\r\n"));
    EXPECT_THAT(report, ::testing::HasSubstr(L"Q2:\tTc=2.000\tTr=2.500\tDI\r\n"));
    EXPECT_THAT(report, ::testing::HasSubstr(L"Q3:\tTc=2.500\tTr=2.000\tNDI\r\n"));
    EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr(L"Q4")));

    // A positive relevant sum is never DI.
    std::wstring summary;
    // For a single pair a longer relevant time means DI, as with Q2 above, but the verdict on the
    // sums reads the same direction as NDI.
    EXPECT_EQ(FormatDTResult({Answer(L"CQ", 4.0), Answer(L"RQ", 5.0)}, tally, summary), "NDI");
    EXPECT_THAT(summary, ::testing::HasSubstr(L"dT result:\tsTc=4.000\tsTr=5.000\tNDI\r\n"));
    // The tally takes one verdict per call, INC from the first and NDI from the second. The
    // verdicts of the single pairs are not counted, or Q3 would have raised NDI further.
    EXPECT_EQ(tally["NDI"], 1);
    EXPECT_EQ(tally["INC"], 1);
}

TEST(QuestionScoring, HistogramVerdictFoldsTheOtherMethods) {
    // Rc = (I2 - I1) + (E1 - E2): 0.5 for the control part, 0.2 for the relevant part.
    const std::list<CMxStatHist::tagPE_LIST> entries = {Entry({{1.0f, 0.0f}, {0.7f, 0.2f}}),
                                                        Entry({{1.0f, 0.0f}, {0.9f, 0.1f}}), Entry({{5, 5}})};
    // The three NDI votes shift the relevant sum by 0.1 * 0.2 * 3 = 0.06, from 0.200 to 0.260.
    VerdictTally tally{{"NDI", 3}};
    std::wstring report;
    // The pair's own line says DI, because dR = 0.2 - 0.5 is negative, yet the overall verdict is
    // NDI because the adjusted relevant sum is above zero.
    EXPECT_EQ(EvaluateIEPairs(entries, tally, report), "NDI");
    EXPECT_THAT(report, ::testing::HasSubstr(L"sRr'= 0.200 + 0.1 * |0.200| * ( 3 - 0 ) = 0.260\tDI=0\tNDI=3"
                                             L"\t(sRr' > 0)\r\n"));
    EXPECT_THAT(report, ::testing::HasSubstr(L"\r\nQc1:\tE1=1.000\tE2=0.700\tERc=0.300\r\n   \tI1=0.000"));
    EXPECT_THAT(report, ::testing::HasSubstr(L"\tRc=0.500\tRr=0.200\tdR=-0.300\tDI\r\n"));
    EXPECT_THAT(report, ::testing::Not(::testing::HasSubstr(L"Qc2"))) << "the unpaired entry is left out";

    const std::list<CMxStatHist::tagPE_LIST> negative = {Entry({{1.0f, 0.0f}, {0.7f, 0.2f}}),
                                                         Entry({{1.0f, 0.0f}, {1.1f, -0.1f}})};
    VerdictTally three{{"DI", 3}};
    std::wstring lines;
    EXPECT_EQ(EvaluateIEPairs(negative, three, lines), "DI");
    EXPECT_THAT(lines, ::testing::HasSubstr(L"= -0.260\tDI=3\tNDI=0\t(sRc > sRr')"));

    std::wstring none;
    // Without a complete pair the verdict is an empty string and nothing is written to the report,
    // although the tally passed in already holds votes.
    EXPECT_EQ(EvaluateIEPairs({Entry({{1, 1}})}, tally, none), "");
    EXPECT_TRUE(none.empty());
}

// ---- the second phase ----

namespace {

LDQuestion Grouped(const wchar_t* text, int itemIndex = -1) {
    LDQuestion question;
    question.text = text;
    question.itemIndex = itemIndex;
    return question;
}

// Text and number are joined as "text#number", so one matcher checks the choice, the order and the
// numbering together.
std::vector<std::wstring> Texts(const std::list<LDQuestion>& questions) {
    std::vector<std::wstring> texts;
    for (const LDQuestion& question : questions)
        texts.push_back(question.text + L"#" + std::to_wstring(question.number));
    return texts;
}

} // namespace

TEST(QuestionSequence, TheDefaultPhaseFollowsTheRanks) {
    // A group's key is the label's first part times 1000 plus its second: 4.1 is found under 4001
    // and 5.3 under 5003.
    std::map<std::uint64_t, std::vector<LDQuestion>> groups = {
        {4001, {Grouped(L"4.1a"), Grouped(L"4.1b")}},
        {5003, {Grouped(L"5.3a"), Grouped(L"5.3b")}},
        {6002, {Grouped(L"6.2")}},
        {kClosingGroupKey, {Grouped(L"close-yes"), Grouped(L"close-no")}}};
    std::vector<LDQuestion> history(3);
    history[1].answerCode = 7; // entry 2 was answered No
    // The position of a triple is its entry and the third number is that entry's rank. The second
    // triple, 5.3, is thus entry 2, whose No selects the second text, 5.3b, while entry 1 gets the
    // first text, 4.1a.
    const std::vector<RankedTriple> ranking = {{4.1, 0, 1}, {5.3, 0, 3}, {6.2, 0, 2}};
    std::mt19937 random(1);
    std::list<LDQuestion> questions;
    std::map<int, RankedTriple> rankingMap;
    EXPECT_TRUE(BuildGroupPhase(GroupPhaseKind::Default, GroupPhaseInput{ranking, groups, history, random},
                                questions, rankingMap));
    // The questions stand in entry order and the numbers go on from the three earlier entries, so
    // the first is 4 and the closing question 7.
    EXPECT_THAT(Texts(questions), ::testing::ElementsAre(L"4.1a#4", L"5.3b#5", L"6.2#6", L"close-yes#7"));
    EXPECT_EQ(questions.front().itemIndex, 1);
    EXPECT_DOUBLE_EQ(questions.front().rankingA, 4.1);
    EXPECT_EQ(rankingMap.size(), 3u);

    // A missing label leaves the phase empty, without its closing question.
    groups.erase(5003);
    std::list<LDQuestion> none;
    BuildGroupPhase(GroupPhaseKind::Default, GroupPhaseInput{ranking, groups, history, random}, none,
                    rankingMap);
    EXPECT_TRUE(none.empty());
    BuildGroupPhase(GroupPhaseKind::Default, GroupPhaseInput{{}, groups, history, random}, none, rankingMap);
    EXPECT_TRUE(none.empty());
}

TEST(QuestionSequence, TheO75AndMxcePhasesTakeTheTwoBestEntries) {
    // n = 4, k = 2 (the history is longer than the ranking): rank 1 is entry 2, rank 2 is entry 4.
    std::map<std::uint64_t, std::vector<LDQuestion>> groups;
    // Every one of the 80 groups holds a single text that spells its own key, so a result's text
    // tells which group it came from.
    for (int family = 1; family <= 20; ++family)
        for (int sub = 1; sub <= 4; ++sub)
            groups[static_cast<std::uint64_t>(family * 1000 + sub)] = {
                Grouped((std::to_wstring(family) + L"." + std::to_wstring(sub)).c_str())};
    const std::vector<LDQuestion> history(8);
    const std::vector<RankedTriple> ranking = {{0, 0, 3}, {0, 0, 1}, {0, 0, 4}, {0, 0, 2}};
    std::mt19937 random(7);
    std::list<LDQuestion> questions;
    std::map<int, RankedTriple> rankingMap;
    BuildGroupPhase(GroupPhaseKind::O75, GroupPhaseInput{ranking, groups, history, random}, questions,
                    rankingMap);
    ASSERT_EQ(questions.size(), 8u) << "two pairs of sub-groups, two families, for each of the two entries";
    const std::vector<std::wstring> texts = Texts(questions);
    // Entry 2: families (4 + 2 - 1) * 2 + 1 = 11 and 12; entry 4: 15 and 16.
    EXPECT_THAT(texts[0], ::testing::StartsWith(L"11."));
    EXPECT_THAT(texts[1], ::testing::StartsWith(L"12."));
    EXPECT_THAT(texts[4], ::testing::StartsWith(L"15."));
    // The generator picks one sub-group out of 1 and 2 for the first two questions and one out of
    // 3 and 4 for the next two. Either pick is accepted, so the test does not hang on the
    // generator's sequence. Only four characters are compared because the number follows.
    EXPECT_EQ(texts[0].substr(0, 4) == L"11.1" || texts[0].substr(0, 4) == L"11.2", true);
    EXPECT_EQ(texts[2].substr(0, 4) == L"11.3" || texts[2].substr(0, 4) == L"11.4", true);

    std::list<LDQuestion> families;
    // With n = 3 the first number is 2 * 3 + 0 + 1 = 7, and the list's growing length raises it to
    // 2 * 3 + 7 + 1 = 14. All four sub-groups of a family are used in order, so nothing here
    // depends on the generator.
    const std::vector<RankedTriple> three = {{0, 0, 1}, {0, 0, 3}, {0, 0, 2}};
    BuildGroupPhase(GroupPhaseKind::MXCE, GroupPhaseInput{three, groups, history, random}, families,
                    rankingMap);
    // Rank 1 at position 0: family 7; rank 2 at position 2: family 9; numbers 2n + length + 1.
    EXPECT_THAT(Texts(families), ::testing::ElementsAre(L"7.1#7", L"7.2#8", L"7.3#9", L"7.4#10", L"9.1#11",
                                                        L"9.2#12", L"9.3#13", L"9.4#14"));
}
