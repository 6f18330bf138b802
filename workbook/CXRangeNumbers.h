// The numbers that ranges of cells gave, kept for as long as reading a range again would certainly give the
// same: while no cell enters or leaves its sheet, no valid value of the sheet's cells changes or goes stale,
// and the workbook resets no values. The running limits of a chart read a long range of one column on every
// row, each time a part of the range an earlier row read: a kept range gives the numbers of any of its rows
// by copying them, without reading a cell. One workbook keeps a few ranges in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "workbook/CXCellGrid.h"

class CXWorksheet;

class CXRangeNumbers {
public:
    // A range of fewer numbers is read again at little cost: it is not kept.
    static constexpr std::size_t kFewestNumbersKept = 64;

    // What the numbers of a sheet's cells depend on: the cells that entered or left it, the changes of its
    // valid values and the workbook's resets. Each only grows.
    struct State {
        std::uint64_t cells = 0;
        std::uint64_t valueEdits = 0;
        std::uint64_t resets = 0;
        bool operator==(const State&) const = default;
    };

    // Appends the numbers of the rectangle's cells of the sheet, row by row, each row from the left, when a
    // range of the same columns that holds its rows was kept of the sheet in this state; false, and nothing
    // appended, otherwise. What was kept of the sheet in an earlier state goes.
    bool Append(const std::shared_ptr<const CXWorksheet>& sheet, const CXRect& rect, const State& state,
                std::vector<double>& numbers);
    // Keeps the numbers of the rectangle's cells, each with its row, as they were read in this state: of a
    // range of kFewestNumbersKept numbers or more. The ranges kept first go once more than
    // xl::kMaxKeptRangeNumbers numbers, or more than a few ranges, would be kept.
    void Keep(const std::shared_ptr<const CXWorksheet>& sheet, const CXRect& rect, const State& state,
              std::vector<int> rows, std::vector<double> numbers);

private:
    struct Kept {
        // A sheet that is gone, or another one made where it was, is never taken for it.
        std::weak_ptr<const CXWorksheet> sheet;
        State state;
        CXRect rect;
        std::vector<int> rows;
        std::vector<double> numbers;
    };

    // Drops what the predicate picks.
    template <typename Pick> void Drop(Pick pick);

    std::vector<Kept> kept_; // the oldest first
    std::size_t numbersKept_ = 0;
};
