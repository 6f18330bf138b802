#include "MxEngine/base/MxSort.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Iterative quicksort (Hoare partition around the middle value). It always continues with the smaller part
// and stacks the larger, and the part it continues with is at most about half its range, so the stack depth
// stays below the number of bits of n plus a few: 2048 entries are never reached.
template <class T> void QuickSort(T* values, std::size_t n) {
    if (values == nullptr || n < 2)
        return;
    constexpr std::size_t kStackEntries = 2048;
    std::vector<std::int64_t> lows(kStackEntries);
    std::vector<std::int64_t> highs(kStackEntries);
    std::size_t depth = 0;
    auto push = [&](std::int64_t lo, std::int64_t hi) {
        lows[depth] = lo;
        highs[depth] = hi;
        ++depth;
    };
    push(0, static_cast<std::int64_t>(n - 1));
    while (depth > 0) {
        --depth;
        std::int64_t lo = lows[depth];
        std::int64_t hi = highs[depth];
        while (lo < hi) {
            const std::int64_t middle = (lo + hi) >> 1;
            const T pivot = values[middle];
            std::int64_t i = lo;
            std::int64_t j = hi;
            do {
                while (i < hi && values[i] < pivot)
                    ++i;
                while (j >= lo && pivot < values[j])
                    --j;
                if (i > j)
                    break;
                std::swap(values[i], values[j]);
                ++i;
                --j;
            } while (i <= j);
            if (i < middle) {
                if (i < hi)
                    push(i, hi);
                hi = j;
            } else {
                if (j > lo)
                    push(lo, j);
                lo = i;
            }
        }
    }
}

} // namespace

void SortBytes(unsigned char* values, std::size_t n) {
    QuickSort(values, n);
}

void SortFloats(float* values, std::size_t n) {
    QuickSort(values, n);
}
