// The three builders of the second phase.
#include "MxEngineEx/question/QuestionSequence.h"

#include <cmath>

#include "MxEngineEx/question/QuestionFile.h"

namespace {

using Groups = std::map<std::uint64_t, std::vector<LDQuestion>>;

// The question a group contributes: its second one when the main-phase question it follows was answered No.
const LDQuestion& ChooseFromGroup(const std::vector<LDQuestion>& group,
                                  const std::vector<LDQuestion>& history) {
    // Item indexes count from 1, so item 3 looks at history[2]. An index of 0 or one past the
    // history falls through to the first question, as does a group that has only one. The group
    // must not be empty, which Collect and the closing-group test make sure of.
    const int item = group.front().itemIndex;
    if (group.size() >= 2 && item >= 1 && static_cast<std::size_t>(item) <= history.size() &&
        history[static_cast<std::size_t>(item - 1)].answerCode == 7)
        return group[1];
    return group.front();
}

// Packs two numbers into one group key: Label(11, 2) is 11002. y has to stay below 1000, because
// the MXCE builder gets x back as key / 1000.
std::uint64_t Label(long x, long y) {
    return static_cast<std::uint64_t>(x * 1000 + y);
}

// A group of the label with the entry's values (and item index when given); false when it is missing.
bool Collect(const Groups& groups, std::uint64_t label, const RankedTriple& entry, int itemIndex,
             std::vector<std::vector<LDQuestion>>& collection) {
    const auto found = groups.find(label);
    if (found == groups.end() || found->second.empty())
        return false;
    // The group is copied because the entry's values are written into its questions, while the
    // groups of the input stay as they were.
    std::vector<LDQuestion> group = found->second;
    for (LDQuestion& question : group) {
        question.rankingA = entry.a;
        question.rankingB = entry.b;
        question.rank = entry.rank;
        // With 0 the questions keep the item index stored in the group, and ChooseFromGroup later
        // goes by that one.
        if (itemIndex > 0)
            question.itemIndex = itemIndex;
    }
    collection.push_back(std::move(group));
    return true;
}

} // namespace

// Groups are gathered in collection first and appended only at the end, so a missing label leaves
// questions untouched. rankingMap is already filled by then.
bool BuildGroupPhase(GroupPhaseKind kind, const GroupPhaseInput& input, std::list<LDQuestion>& questions,
                     std::map<int, RankedTriple>& rankingMap) {
    const std::vector<RankedTriple>& ranking = input.ranking;
    const long n = static_cast<long>(ranking.size());
    if (n == 0)
        return false;
    rankingMap.clear();
    for (long j = 1; j <= n; ++j)
        rankingMap[static_cast<int>(j)] = ranking[static_cast<std::size_t>(j - 1)];
    // One main-phase question per ranked entry gives k = 1, otherwise each entry has a pair. With
    // n = 5 and k = 2, entry 1 owns the label numbers 11 and 12 and entry 5 owns 19 and 20; with k
    // = 1 they run from 6 to 10.
    const long k = static_cast<std::size_t>(n) == input.history.size() ? 1 : 2;
    auto rankOf = [&](long j) { return std::lround(ranking[static_cast<std::size_t>(j - 1)].rank); };

    std::vector<std::vector<LDQuestion>> collection;
    switch (kind) {
    case GroupPhaseKind::Default:
        for (long j = 1; j <= n; ++j) {
            const RankedTriple& entry = ranking[static_cast<std::size_t>(j - 1)];
            if (!Collect(input.groups, Label((n + j - 1) * k + 1, rankOf(j)), entry, static_cast<int>(j),
                         collection))
                return false;
            if (k == 2 && !Collect(input.groups, Label((n + j - 1) * k + 2, rankOf(j)), entry, 0, collection))
                return false;
        }
        break;
    case GroupPhaseKind::O75:
        for (long r = 1; r <= 2; ++r)
            for (long j = 1; j <= n; ++j) {
                if (rankOf(j) != r)
                    continue;
                const RankedTriple& entry = ranking[static_cast<std::size_t>(j - 1)];
                // Sub-groups are taken in pairs and d picks one of each: 1 or 2, then 3 or 4. For
                // n = 5 the last draw picks 5 or 6, so both labels must exist. The same d serves
                // both groups when k is 2, which keeps them matched.
                for (long l = 0; l < n; l += 2) {
                    const long d = std::uniform_int_distribution<int>(0, 1)(input.random);
                    if (!Collect(input.groups, Label((n + j - 1) * k + 1, l + d + 1), entry,
                                 static_cast<int>(j), collection))
                        return false;
                    if (k == 2 &&
                        !Collect(input.groups, Label((n + j - 1) * k + 2, l + d + 1), entry, 0, collection))
                        return false;
                }
            }
        break;
    case GroupPhaseKind::MXCE:
        for (double r : {1.0, 2.0})
            for (long i = 0; i < n; ++i) {
                // The rank is compared unrounded here, so an entry of rank 1.5 is passed over,
                // whereas rankOf would make it 2.
                if (ranking[static_cast<std::size_t>(i)].rank != r)
                    continue;
                // Takes the whole family of keys, in ascending order: for n = 5 and i = 2 these
                // are 13000 to 13999. The groups go in as stored, without the entry's ranking
                // values. The closing group is left out because it is appended last.
                for (const auto& [key, group] : input.groups)
                    if (key != kClosingGroupKey && key / 1000 == static_cast<std::uint64_t>(2 * n + i + 1) &&
                        !group.empty())
                        collection.push_back(group);
            }
        break;
    }

    auto numberNow = [&] {
        // The size is read before the question is pushed. With an empty list, n = 5 and k = 2, the
        // first question gets number 11, right after the ten of the main phase.
        const long size = static_cast<long>(questions.size());
        return static_cast<int>(kind == GroupPhaseKind::MXCE ? 2 * n + size + 1 : size + 1 + k * n);
    };
    auto append = [&](const std::vector<LDQuestion>& group) {
        LDQuestion question = ChooseFromGroup(group, input.history);
        question.number = numberNow();
        questions.push_back(std::move(question));
    };
    for (const std::vector<LDQuestion>& group : collection)
        append(group);
    if (const auto closing = input.groups.find(kClosingGroupKey);
        closing != input.groups.end() && !closing->second.empty())
        append(closing->second);
    // False does not mean failure for the other two kinds: they return it after appending as well.
    return kind == GroupPhaseKind::Default;
}
