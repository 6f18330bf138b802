// The scoring of a question test: each question's response reduced to seven numbers, and the three verdict
// methods that compare the relevant questions with the control questions (M/A/I on the response values, dT
// on the answer times, IE on the statistics histogram's E and I values). Each method appends its report
// lines to a text and returns "DI", "NDI" or "INC".
#pragma once

#include <array>
#include <list>
#include <map>
#include <string>

#include "MxEngineEx/question/LDQuestion.h"
#include "charts/MxStatHist/CMxStatHist.h"
#include "platform/base/TextHelpers.h"

// Question types by number; 4 is the open question's slot.
enum QuestionType { kOtherType = 0, kRQ = 1, kCQ = 2, kGQ = 3, kCurrentSlot = 4, kEQ = 5, kTypeCount = 6 };

// The type a question code belongs to (40000-49999 RQ, 50000-59999 CQ, 60000-69999 GQ, 70000-79999 EQ in
// absolute value), kOtherType for any other code.
QuestionType TypeOfCode(int code);
// "%i\t%s": the number within the type and the type's name ("?" for none).
std::wstring QuestionCodeText(int code);

// One engine sample of variable 215 during a question.
struct ResponseSample {
    OleDate date;         // local date and time of arrival
    double t = 0;         // seconds of the hub's clock
    double videoTime = 0; // seconds
    float p5 = 0;         // f1 × 100
    float p20 = 0;        // f2
    int i1 = 0;
    int i2 = 0;
};

// One finished question.
struct QuestionScore {
    double A = 0, I = 0, S = 0, S1 = 0, At = 0, It = 0, M = 0;
    std::list<ResponseSample> samples;
    std::wstring questionText;
    std::wstring answerValueText;
    int index = 0;
    int sign = 0;
    LDQuestion question;
    // Filled by the ranking of the EQ list: method name -> the question number at this record's position,
    // and the record's rank sum.
    std::map<std::wstring, int> ranks;
    int rankSum = 0;
};

// One answer of the subject.
struct AnswerLogEntry {
    std::wstring type;
    double reactionTime = -1.0;
    double answerTime = -1.0;
    std::wstring answer; // "YES", "NO" or empty
    int sign = 0;
    int value = 0;
};

// One evaluation record of the statistics histogram's PE entries: the control part ("c") and, for the
// records of judged IE pairs, the relevant part ("r").
struct PEEvalRecord {
    int index = 0; // position in its list when appended
    float E1c = 0, E2c = 0, ERc = 0;
    float I1c = 0, I2c = 0, IRc = 0;
    float E1r = 0, E2r = 0, ERr = 0;
    float I1r = 0, I2r = 0, IRr = 0;
    float Rc = 0, Rr = 0;
    float score = 0;
    std::wstring verdict;  // IE pair records
    std::wstring text;     // the pair's report lines, IE pair records
    std::wstring typeName; // histogram entry records
    double tc1 = 0, tc2 = 0, tr1 = 0, tr2 = 0;
    int k1 = 0, k2 = 0;    // the question numbers of the first and last item
    double m1 = 0, m2 = 0; // the system times of the first and last item
    std::list<CMxStatHist::tagPE> items;
};

// The control part of a record from an entry: E, I, R, the first and last item's times, numbers and system
// times, and a copy of the items (all 0 and empty for an entry without items).
void SetControlPart(PEEvalRecord& record, const CMxStatHist::tagPE_LIST& entry);

using QuestionLists = std::array<std::list<QuestionScore>, kTypeCount>;
using VerdictTally = std::map<std::string, int>;

// Fills A, I, S, S1 and M from the samples (At and It keep their values); zero without samples.
void ComputeQuestionScore(QuestionScore& score);
// At and It of every RQ, CQ and EQ record with samples: A and I over the record's duration, scaled by the
// mean duration.
void NormalizeByDuration(QuestionLists& lists);
// Means of A, I, S, S1, At and It over the list; M is the sum.
QuestionScore TypeAverage(const std::list<QuestionScore>& list);

// The verdict of one number: "INC" unless the two differ by at least 10 % of the larger ("DI" when the
// relevant one is larger, else "NDI"). With absolute, the larger is taken of the absolute values.
std::string CompareShare(double relevant, double control, bool absolute);
// M, A and I; appends the three blocks, tallies the three verdicts and returns M's. opposite shows A and I
// as 100 - value.
std::string FormatMaxResult(QuestionLists& lists, bool opposite, VerdictTally& tally, std::wstring& report);
// The answer times of control/relevant pairs; tallies and returns the summary verdict.
std::string FormatDTResult(const std::list<AnswerLogEntry>& answers, VerdictTally& tally,
                           std::wstring& report);
// The E and I values of consecutive pairs of histogram entries folded with the tally; empty (and nothing
// written) with fewer than two entries.
// Each judged pair is appended to pairRecords when it is given.
std::string EvaluateIEPairs(const std::list<CMxStatHist::tagPE_LIST>& entries, VerdictTally& tally,
                            std::wstring& report, std::list<PEEvalRecord>* pairRecords = nullptr);
