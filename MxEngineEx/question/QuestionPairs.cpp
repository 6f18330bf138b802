/*
 * Turns the asked questions and their "DP" values into scored entries and ranks them. When the
 * input counts agree, ScoreQuestionPairs walks the history to form pairs and singles, combines and
 * scales each entry's values, mixes in the Yes/No score where flagged, and stores a triple, a sort
 * pair and a record per entry, all under the same entry index. RankBySortPairs has to run after
 * it, because it reorders the sort pairs and finds each triple only through the index kept in its
 * pair.
 */
#include "MxEngineEx/question/QuestionPairs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// One entry of the walk over the asked questions: u and its partner v (v == u for a single question).
struct WalkEntry {
    std::size_t u = 0;
    std::size_t v = 0;
    bool single = false;
};

bool IsSingle(const LDQuestion& question) {
    return question.divide > 1 || question.HasFlag("single");
}

// Pairs u with u + 1 (step 2) or, flagged "sh12", with u + 12 (step 1, ending at the half). A partner past
// the end makes u a single question: the walk reads only questions that were asked.
std::vector<WalkEntry> WalkQuestions(const std::vector<LDQuestion>& questions) {
    // Without flags or divided questions, five questions give (0,1), (2,3) and the single 4; 24
    // questions all flagged "sh12" give (0,12) to (11,23).
    std::vector<WalkEntry> entries;
    const std::size_t n = questions.size();
    std::size_t u = 0;
    while (u < n) {
        const bool shifted = questions[u].HasFlag("sh12");
        // With 24 questions, 12 to 23 have already served as partners when u reaches the half, so
        // going on would count them twice.
        if (shifted && u >= n / 2)
            break;
        const std::size_t v = shifted ? u + 12 : u + 1;
        if (IsSingle(questions[u]) || v >= n) {
            entries.push_back({u, u, true});
            ++u;
            continue;
        }
        entries.push_back({u, v, false});
        u += shifted ? 1 : 2;
    }
    return entries;
}

double PairValue(const LDQuestion& first, const LDQuestion& second, double du, double dv) {
    const double a = first.sign * du;
    const double b = second.sign * dv;
    // The first matching flag decides, and only the first question's flags are read. For a = 3 and
    // b = -5, "ap3" gives 4, "abp" 2, "abs" 8, "MI" -2 and no flag 2; only "MI" lets a negative
    // value through.
    if (first.HasFlag("ap3"))
        return (std::fabs(a) + std::fabs(b)) * 0.5;
    if (first.HasFlag("abp"))
        return std::fabs(a + b);
    if (first.HasFlag("abs"))
        return std::fabs(a) + std::fabs(b);
    if (first.HasFlag("MI"))
        return a + b;
    return std::fabs(a + b);
}

int SingleYesNo(const LDQuestion& question) {
    // Signed answers -1, 0 and 1 become 0, 50 and 100, so a missing answer lands in the middle.
    return (SignedAnswer(question) + 1) * 50;
}

} // namespace

std::vector<double> NormalizeToRange(const std::vector<double>& values, double x) {
    if (values.empty())
        return {};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    // {2, 4, 6} with x = 100 gives 0, 50, 100; equal values all give 0 instead of dividing by
    // zero.
    const double range = *high == *low ? 1.0 : *high - *low;
    std::vector<double> out;
    out.reserve(values.size());
    for (double value : values)
        out.push_back((value - *low) * x / range);
    return out;
}

int SignedAnswer(const LDQuestion& question) {
    if (question.answerCode == 6)
        return question.sign;
    if (question.answerCode == 7)
        return -question.sign;
    return 0;
}

const std::map<std::string, int>& DefaultYesNoTable() {
    static const std::map<std::string, int> table = {{"11", 100}, {"01", 75},  {"10", 75},
                                                     {"0-1", 25}, {"-10", 25}, {"1-1", 60},
                                                     {"-11", 40}, {"00", 0},   {"-1-1", 100}};
    return table;
}

const std::map<std::string, int>& YesNoTable(const std::map<std::string, int>& fileTable) {
    // Nine is the number of combinations of -1, 0 and 1 for two answers; the keys themselves are
    // not checked. The result may refer to the argument, which must then outlive it.
    return fileTable.size() == 9 ? fileTable : DefaultYesNoTable();
}

int YesNoPairScore(const LDQuestion& first, const LDQuestion& second,
                   const std::map<std::string, int>& table) {
    char key[32];
    // The order of the answers matters: 1 and -1 give "1-1", 60 in the built-in table, while -1
    // and 1 give "-11", 40.
    std::snprintf(key, sizeof key, "%d%d", SignedAnswer(first), SignedAnswer(second));
    const auto found = table.find(key);
    return found != table.end() ? found->second : 0;
}

PairScoring ScoreQuestionPairs(const PairScoringInput& input) {
    PairScoring scoring;
    const std::vector<double>& D = input.dp;
    const std::size_t n = D.size();
    // The steps below index D, Q and H by the same position, so they need equal counts.
    if (n != input.history.size() || n != input.referenceCount || n != input.references.size()) {
        for (std::size_t i = 0; i < n; ++i) {
            scoring.triples.push_back({D[i], D[i], static_cast<double>(i + 1)});
            scoring.sortPairs.push_back({std::fabs(D[i]), static_cast<double>(i)});
        }
        return scoring;
    }
    const std::vector<LDQuestion>& Q = input.history;
    bool mirror = false;
    std::vector<double> H(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // One "MI" question is enough, but only a history of exactly 24 can switch mirror mode on.
        mirror = mirror || (Q[i].HasFlag("MI") && n == 24);
        // Questions without "RN" keep 0, which takes part in the scaling: 0, 5 and 10 become 0, 50
        // and 100.
        if (Q[i].HasFlag("RN"))
            H[i] = input.references[i];
    }
    H = NormalizeToRange(H, 100);

    const std::vector<WalkEntry> walk = WalkQuestions(Q);
    std::vector<double> A;
    std::vector<double> B;
    for (const WalkEntry& e : walk) {
        if (e.single) {
            A.push_back(std::fabs(Q[e.u].sign * D[e.u]));
            B.push_back(H[e.u]);
        } else {
            A.push_back(PairValue(Q[e.u], Q[e.v], D[e.u], D[e.v]));
            B.push_back((H[e.v] + H[e.u]) * 0.5);
        }
    }
    std::vector<double> C = A;
    // Mirror mode folds the first four entries against the last four of twelve; it needs all twelve.
    if (mirror && A.size() >= 12) {
        // With C[0] = 10 and C[11] = 4, A[0] becomes 6 and the second loop sets A[11] to -6, so it
        // must run after the first. Entries 4 to 7 stay as they are.
        for (std::size_t i = 0; i < 4; ++i)
            A[i] = C[i] - C[11 - i];
        for (std::size_t i = 0; i < 4; ++i)
            A[8 + i] = -A[3 - i];
        // Single entries take their value from C further down, so C has to carry the folded values
        // too.
        C = A;
    }
    const std::vector<double> AN = NormalizeToRange(A, 100);
    const std::vector<double> BN = NormalizeToRange(B, 100);

    std::vector<double> base(walk.size());
    std::vector<double> yesNo(walk.size());
    std::vector<double> blended(walk.size());
    double low = std::numeric_limits<float>::max();
    double high = -low;
    for (std::size_t k = 0; k < walk.size(); ++k) {
        const WalkEntry& e = walk[k];
        const LDQuestion& first = Q[e.u];
        double x = 0;
        int yn = 0;
        if (e.single) {
            yn = SingleYesNo(first);
            scoring.triples.push_back({D[e.u], D[e.u], static_cast<double>(k + 1)});
            // The entry's own combined value (the entry index, not the question's position).
            x = C[k];
        } else {
            yn = YesNoPairScore(first, Q[e.v], input.table);
            scoring.triples.push_back({D[e.u], D[e.v], static_cast<double>(k + 1)});
            x = Q[k].HasFlag("RN") ? (std::fabs(AN[k]) + std::fabs(BN[k])) * 0.5 : AN[k];
        }
        base[k] = x;
        yesNo[k] = yn;
        // A value of 80 with a Yes/No score of 60 becomes 70, while base keeps the 80.
        if (first.HasFlag("ieyn2"))
            x = (yn + x) * 0.5;
        blended[k] = x;
        scoring.sortPairs.push_back({x, static_cast<double>(k)});
        low = std::min(low, x);
        high = std::max(high, x);
    }
    const double range = high == low ? 1.0 : high - low;

    // A second pass, because ie needs the lowest and highest value of the whole walk: 20, 50 and
    // 80 become 0, 50 and 100. The sort pairs must still be in walk order here.
    for (std::size_t k = 0; k < walk.size(); ++k) {
        const WalkEntry& e = walk[k];
        QuestionPairRecord record;
        record.index = static_cast<int>(k);
        record.yn = e.single ? SingleYesNo(Q[e.u]) : YesNoPairScore(Q[e.u], Q[e.v], input.table);
        record.yn1 = SignedAnswer(Q[e.u]);
        record.yn2 = SignedAnswer(Q[e.v]);
        record.ie = (scoring.sortPairs[k].value - low) * 100 / range;
        record.ie1 = scoring.triples[k].a;
        record.ie2 = scoring.triples[k].b;
        record.p1 = D[e.u];
        record.p2 = D[e.v];
        record.r1 = H[e.u];
        record.r2 = H[e.v];
        record.final = scoring.sortPairs[k].value;
        record.yesNoValue = yesNo[k];
        record.baseValue = base[k];
        record.blendedValue = blended[k];
        record.PN = AN[k];
        record.RN = BN[k];
        scoring.pairs.push_back(record);
    }
    return scoring;
}

void RankBySortPairs(PairScoring& scoring) {
    std::vector<RankSortPair>& pairs = scoring.sortPairs;
    // Comparing i + 1 avoids size() - 1, which would wrap around on an empty list.
    for (std::size_t i = 0; i + 1 < pairs.size(); ++i) {
        std::size_t best = i;
        for (std::size_t j = i + 1; j < pairs.size(); ++j)
            if (pairs[j].value > pairs[best].value)
                best = j;
        std::swap(pairs[i], pairs[best]);
    }
    // Values 40, 90 and 70 leave the entries in the order 1, 2, 0, so triples 0, 1 and 2 get the
    // ranks 3, 1 and 2. The triples themselves do not move.
    for (std::size_t j = 0; j < pairs.size(); ++j) {
        const long entry = std::lround(pairs[j].entry);
        if (entry >= 0 && static_cast<std::size_t>(entry) < scoring.triples.size())
            scoring.triples[static_cast<std::size_t>(entry)].rank = static_cast<double>(j + 1);
    }
}
