// The second phase of a question test: after the main phase, one builder appends a question of each chosen
// group to the question list, driven by the ranking of the main phase's questions and by the subject's Yes/No
// answers.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "MxEngineEx/question/LDQuestion.h"

// One entry of the main phase's ranking: two ranking values and the rank (1 the highest).
struct RankedTriple {
    double a = 0;
    double b = 0;
    double rank = 0;
};

enum class GroupPhaseKind {
    Default, // one group per ranked entry, labelled by its rank
    O75,     // the two best-ranked entries, one sub-group of each pair
    MXCE,    // whole group families of the two best-ranked entries
};

struct GroupPhaseInput {
    const std::vector<RankedTriple>& ranking;
    const std::map<std::uint64_t, std::vector<LDQuestion>>& groups;
    const std::vector<LDQuestion>& history;
    std::mt19937& random;
};

// Appends the second phase to questions (nothing when a label is missing or the ranking is empty) and
// enters the ranking into rankingMap under 1 ... n. True when the pictures of the first questions are to be
// prefetched (the default builder, once it appended).
bool BuildGroupPhase(GroupPhaseKind kind, const GroupPhaseInput& input, std::list<LDQuestion>& questions,
                     std::map<int, RankedTriple>& rankingMap);
