// The ranking of a question test's main phase that its second phase is built from: the per-question "DP"
// values combined into one value per question pair (or per single question) under the questions' flags,
// blended with the subject's Yes/No answers and ranked, largest first.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "MxEngineEx/question/LDQuestion.h"
#include "MxEngineEx/question/QuestionSequence.h"

// One entry of the ranking: a pair of questions, or a single question (then its second values repeat the
// first).
struct QuestionPairRecord {
    int index = 0; // entry index, 0-based
    int yn = 0;    // Yes/No score of the entry, 0-100
    int yn1 = 0;   // signed answers of the two questions
    int yn2 = 0;
    double ie = 0; // final value scaled to 0-100 over all entries
    double ie1 = 0, ie2 = 0;
    double p1 = 0, p2 = 0; // "DP" of the two questions
    double r1 = 0, r2 = 0; // normalised reference values of the two questions
    double final = 0;
    double yesNoValue = 0;
    double baseValue = 0;    // before the Yes/No blending
    double blendedValue = 0; // after it (equals final)
    double PN = 0;           // normalised combined value
    double RN = 0;           // normalised reference value
};

// Value and entry index; the ranking sorts these.
struct RankSortPair {
    double value = 0;
    double entry = 0;
};

struct PairScoring {
    std::vector<RankedTriple> triples;
    std::vector<RankSortPair> sortPairs;
    std::list<QuestionPairRecord> pairs;
};

// (v[i] - min) * x / (max - min); the range counts as 1 when every value is equal.
std::vector<double> NormalizeToRange(const std::vector<double>& values, double x);
// +sign for a Yes (answer code 6), -sign for a No (7), 0 without an answer.
int SignedAnswer(const LDQuestion& question);
// The built-in Yes/No pair table, keyed by the two signed answers as "%d%d".
const std::map<std::string, int>& DefaultYesNoTable();
// The table a question file's answer values give: its own with exactly nine entries, else the built-in one.
const std::map<std::string, int>& YesNoTable(const std::map<std::string, int>& fileTable);
// The score of the two questions' signed answers in the table; 0 for a key the table does not hold.
int YesNoPairScore(const LDQuestion& first, const LDQuestion& second,
                   const std::map<std::string, int>& table);

struct PairScoringInput {
    const std::vector<double>& dp;           // per question number - 1
    const std::vector<LDQuestion>& history;  // the asked questions in asking order
    std::size_t referenceCount;              // the measurement's per-question references
    const std::vector<double>& references;   // per history entry: the reference's value of 274, or 0
    const std::map<std::string, int>& table; // Yes/No pair table
};

// The triples, sort pairs and pair records of the entries. When the counts disagree, one triple per "DP"
// value (ranked by |DP|) and no pair records.
PairScoring ScoreQuestionPairs(const PairScoringInput& input);
// Ranks the triples by their sort pairs, largest value first (a selection sort: on equal values the later
// pair is swapped forward only when strictly larger).
void RankBySortPairs(PairScoring& scoring);
