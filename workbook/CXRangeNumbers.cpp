#include "workbook/CXRangeNumbers.h"

#include <algorithm>
#include <iterator>

#include "workbook/WorkbookBuild.h"

namespace {

// More ranges than these would make looking for one cost more than reading it.
constexpr std::size_t kMostRangesKept = 16;

// Whether the rows of inner lie within those of outer, over the same columns: then the cells of inner are
// the cells of outer in those rows, in the same order.
bool Holds(const CXRect& outer, const CXRect& inner) {
    return outer.left == inner.left && outer.right == inner.right && outer.top <= inner.top &&
           inner.bottom <= outer.bottom;
}

} // namespace

template <typename Pick> void CXRangeNumbers::Drop(Pick pick) {
    const auto dropped =
        std::stable_partition(kept_.begin(), kept_.end(), [&pick](const Kept& kept) { return !pick(kept); });
    for (auto each = dropped; each != kept_.end(); ++each) {
        numbersKept_ -= each->numbers.size();
    }
    kept_.erase(dropped, kept_.end());
}

bool CXRangeNumbers::Append(const std::shared_ptr<const CXWorksheet>& sheet, const CXRect& rect,
                            const State& state, std::vector<double>& numbers) {
    Drop([&](const Kept& kept) {
        return kept.sheet.expired() || (kept.sheet.lock() == sheet && kept.state != state);
    });
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& kept) {
        return kept.sheet.lock() == sheet && Holds(kept.rect, rect);
    });
    if (found == kept_.end()) {
        return false;
    }
    const auto first = std::lower_bound(found->rows.begin(), found->rows.end(), rect.top);
    const auto last = std::upper_bound(first, found->rows.end(), rect.bottom);
    numbers.insert(numbers.end(), found->numbers.begin() + std::distance(found->rows.begin(), first),
                   found->numbers.begin() + std::distance(found->rows.begin(), last));
    return true;
}

void CXRangeNumbers::Keep(const std::shared_ptr<const CXWorksheet>& sheet, const CXRect& rect,
                          const State& state, std::vector<int> rows, std::vector<double> numbers) {
    if (numbers.size() < kFewestNumbersKept ||
        numbers.size() > static_cast<std::size_t>(xl::kMaxKeptRangeNumbers)) {
        return;
    }
    // What was kept of the sheet in another state, and a range the new one holds, are of no further use.
    Drop([&](const Kept& kept) {
        return kept.sheet.expired() ||
               (kept.sheet.lock() == sheet && (kept.state != state || Holds(rect, kept.rect)));
    });
    std::size_t oldest = 0;
    while (numbersKept_ + numbers.size() > static_cast<std::size_t>(xl::kMaxKeptRangeNumbers) ||
           kept_.size() - oldest >= kMostRangesKept) {
        numbersKept_ -= kept_[oldest++].numbers.size();
    }
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(oldest));
    numbersKept_ += numbers.size();
    kept_.push_back({sheet, state, rect, std::move(rows), std::move(numbers)});
}
