// The tag table of the framework's variables.
#include "MxEngineEx/include/InfoVariables.h"

#include <algorithm>
#include <iterator>

namespace {

struct InfoEntry {
    int number;
    const wchar_t* tag;
};

// Number and tag come from the same list entry, the tag being the entry's own token turned into a
// wide string.
constexpr InfoEntry kInfoTags[] = {
#define MX_INFO_ENTRY(number, tag) {number, L## #tag},
    MX_INFO_VARIABLES(MX_INFO_ENTRY)
#undef MX_INFO_ENTRY
};

constexpr bool NumbersAscend() {
    for (std::size_t i = 1; i < std::size(kInfoTags); ++i) {
        // Equal numbers fail as well, so a duplicate entry stops the build.
        if (kInfoTags[i - 1].number >= kInfoTags[i].number)
            return false;
    }
    return true;
}
static_assert(NumbersAscend(), "the look-up searches the table by number");

} // namespace

const wchar_t* InfoTag(int number) {
    const InfoEntry* found = std::lower_bound(std::begin(kInfoTags), std::end(kInfoTags), number,
                                              [](const InfoEntry& entry, int n) { return entry.number < n; });
    // The search yields the first entry not below the number, which may be a larger one or the
    // end; an unknown number gives null.
    return found != std::end(kInfoTags) && found->number == number ? found->tag : nullptr;
}
