// The two builds of the workbook engine: MxXLSM (MX_WORKBOOK_FULL=1) writes packages and guards each workbook
// with a lock; MxSTF (MX_WORKBOOK_FULL=0) only reads, serves one thread and takes no lock. Also the limits
// that keep bad input from taking the caller's memory, stack or time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#if !defined(MX_WORKBOOK_FULL)
#error "MX_WORKBOOK_FULL must be 1 (MxXLSM) or 0 (MxSTF)"
#endif

namespace xl {

inline constexpr bool kFullBuild = MX_WORKBOOK_FULL != 0;

// A workbook's one lock: every operation that reads or writes the workbook, its sheets or its cells takes it.
// Recursive because the operations call one another. MxSTF serves one thread and has none.
#if MX_WORKBOOK_FULL
using WorkbookMutex = std::recursive_mutex;
#else
struct WorkbookMutex {
    void lock() {}
    void unlock() {}
};
#endif
using WorkbookGuard = std::lock_guard<WorkbookMutex>;

// Calculations nested one in another (a formula reading a cell whose formula reads the next...). The 102nd is
// refused, which also cuts reference cycles; deep chains of plain references are calculated from the far end
// first once the nesting passes kPrecalculationDepth, so they never come near the limit.
inline constexpr int kMaxCalculationNesting = 101;
inline constexpr int kPrecalculationDepth = 8;

// The longest formula text calculated, as long as the longest a spreadsheet program keeps; a longer one
// gives the error value "#N/A".
inline constexpr std::size_t kMaxFormulaLength = 8192;

// Cells a range may cover when its cells are listed or created one by one (10,000 rows of 26 columns; a
// whole-row range such as 1:20000 covers 702 columns of each row): larger ranges have no cells. And the cells
// that collections of ranges may create in one workbook, about 1 GiB of them.
inline constexpr std::int64_t kMaxRangeCells = std::int64_t(1) << 18;
inline constexpr std::int64_t kMaxCellsCreatedByRanges = std::int64_t(1) << 20;
// Cells that collections may list within a reference cycle, in one outermost calculation: each of the nested
// calculations of a cycle reads its ranges once more, so a range that holds its own cell would be read 101
// times. Beyond this the collections are refused.
inline constexpr std::int64_t kMaxCellsReadInCycles = std::int64_t(1) << 16;
// Numbers of ranges a sheet keeps for reading them again (CXRangeNumbers): 3 MiB with their rows.
inline constexpr std::int64_t kMaxKeptRangeNumbers = std::int64_t(1) << 18;

// Package limits: a part, all parts together, how far a part of 1 MiB or more, and all parts together once
// they reach 1 MiB, may expand from their compressed size (sheets of real workbooks expand about 20 times),
// and the number of items.
inline constexpr std::uint64_t kMaxPartBytes = std::uint64_t(256) << 20;
inline constexpr std::uint64_t kMaxPackageBytes = std::uint64_t(1) << 30;
inline constexpr std::uint64_t kMaxExpansionRatio = 200;
inline constexpr std::size_t kMaxPackageItems = 100000;

} // namespace xl
