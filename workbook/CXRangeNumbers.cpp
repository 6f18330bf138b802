#include "workbook/CXRangeNumbers.h"

#include <algorithm>
#include <iterator>

#include "workbook/WorkbookBuild.h"

namespace {

// A range of fewer numbers is read again at little cost; more ranges than these would make looking for one
// cost more than reading it.
constexpr std::size_t kFewestNumbersKept = 64;
constexpr std::size_t kMostRangesKept = 16;

// Whether the rows of inner lie within those of outer, over the same columns: then the cells of inner are
// the cells of outer in those rows, in the same order.
bool Holds(const CXRect& outer, const CXRect& inner) {
    return outer.left == inner.left && outer.right == inner.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

} // namespace

void CXRangeNumbers::Enter(const State& state) {
    if (state != state_) {
        kept_.clear();
        numbersKept_ = 0;
        state_ = state;
    }
}

bool CXRangeNumbers::Append(const CXRect& rect, const State& state, std::vector<double>& numbers) {
    Enter(state);
    const auto found = std::find_if(kept_.begin(), kept_.end(),
                                    [&rect](const Kept& kept) { return Holds(kept.rect, rect); });
    if (found == kept_.end()) {
        return false;
    }
    const auto first = std::lower_bound(found->rows.begin(), found->rows.end(), rect.top);
    const auto last = std::upper_bound(first, found->rows.end(), rect.bottom);
    numbers.insert(numbers.end(), found->numbers.begin() + std::distance(found->rows.begin(), first),
                   found->numbers.begin() + std::distance(found->rows.begin(), last));
    return true;
}

void CXRangeNumbers::Keep(const CXRect& rect, const State& state, std::vector<int> rows,
                          std::vector<double> numbers) {
    Enter(state);
    if (numbers.size() < kFewestNumbersKept ||
        numbers.size() > static_cast<std::size_t>(xl::kMaxKeptRangeNumbers)) {
        return;
    }
    // A range the new one holds is of no further use.
    std::erase_if(kept_, [this, &rect](const Kept& kept) {
        const bool held = Holds(rect, kept.rect);
        numbersKept_ -= held ? kept.numbers.size() : 0;
        return held;
    });
    numbersKept_ += numbers.size();
    auto oldest = kept_.begin();
    for (; numbersKept_ > static_cast<std::size_t>(xl::kMaxKeptRangeNumbers) ||
           kept_.end() - oldest >= static_cast<std::ptrdiff_t>(kMostRangesKept);
         ++oldest) {
        numbersKept_ -= oldest->numbers.size();
    }
    kept_.erase(kept_.begin(), oldest);
    kept_.push_back({rect, std::move(rows), std::move(numbers)});
}
