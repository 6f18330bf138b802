/*
 * Stores a sheet's cells sparsely: columns sorted by number, each split into chunks of entries
 * sorted by row. Lookups find the column and then, through FirstPlaceFrom, the first entry at or
 * below a row; counting and range visits build on the same step. No empty chunk or column is left
 * behind by a change, which the unchecked front() and back() calls rely on. Insertions and
 * removals raise changes_. Even const lookups may write lastColumn_, so concurrent readers need a
 * lock from outside.
 */
#include "workbook/CXCellGrid.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"

namespace {

constexpr int kMaxRow = 1048576;
// Cells of a column per chunk: an insertion in the middle moves at most this many entries.
constexpr std::size_t kChunkCells = 512;

// A key of a row number whose order is that of the row's decimal text: 1, 10, 100, 2. The digits are
// filled up with zeros to seven places, and of two rows that agree so the shorter text comes first.
std::uint32_t TextOrderKey(int row) {
    std::uint32_t padded = static_cast<std::uint32_t>(row);
    std::uint32_t digits = 1;
    // Row 12 gives 1200000 * 8 + 2 = 9600002 and row 120 gives 9600003, so 12 comes first. The
    // length is at most 7 and fits below the factor 8, so it decides only between equal padded
    // numbers.
    for (int rest = row; rest >= 10; rest /= 10) {
        ++digits;
    }
    for (std::uint32_t i = digits; i < 7; ++i) {
        padded *= 10;
    }
    return padded * 8 + digits;
}

} // namespace

std::int64_t CXRect::Area() const {
    // Both ends are part of the rectangle: columns 2 to 4 and rows 1 to 10 make 3 * 10 = 30. Sides
    // that are unset or reversed give 0, and the widening to 64 bits keeps large rectangles from
    // overflowing.
    if (left <= 0 || top <= 0 || right < left || bottom < top) {
        return 0;
    }
    return (static_cast<std::int64_t>(right) - left + 1) * (static_cast<std::int64_t>(bottom) - top + 1);
}

std::optional<CXCellGrid::Position> CXCellGrid::PlainPosition(std::wstring_view address) {
    std::size_t i = 0;
    int column = 0;
    for (; i < address.size() && i < 3 && address[i] >= L'A' && address[i] <= L'Z'; ++i) {
        // Letters count in base 26 without a zero: AB is 1 * 26 + 2 = 28.
        column = column * 26 + (address[i] - L'A' + 1);
    }
    // Three letters reach ZZZ, the last column, at most.
    if (i == 0 || i == address.size() || address[i] < L'1' || address[i] > L'9') {
        return std::nullopt;
    }
    int row = 0;
    for (; i < address.size(); ++i) {
        // Beyond 104857 one more digit would pass the last row in any case, so stopping here also
        // keeps the multiplication from overflowing. 1048579 still gets through and is caught
        // after the loop.
        if (address[i] < L'0' || address[i] > L'9' || row > kMaxRow / 10) {
            return std::nullopt;
        }
        row = row * 10 + (address[i] - L'0');
    }
    if (row > kMaxRow) {
        return std::nullopt;
    }
    return Position{row, column};
}

const CXCellGrid::Column* CXCellGrid::FindColumn(int number) const {
    // The remembered index may be outdated after columns were inserted or erased; both its range
    // and its number are checked, so that costs a search and nothing else.
    if (lastColumn_ < columns_.size() && columns_[lastColumn_].number == number) {
        return &columns_[lastColumn_];
    }
    const auto found = std::lower_bound(columns_.begin(), columns_.end(), number,
                                        [](const Column& column, int n) { return column.number < n; });
    if (found == columns_.end() || found->number != number) {
        return nullptr;
    }
    lastColumn_ = static_cast<std::size_t>(found - columns_.begin());
    return &*found;
}

CXCellGrid::Place CXCellGrid::FirstPlaceFrom(const Column& column, int row) {
    const std::vector<Chunk>& chunks = column.chunks;
    // A column filled row after row without a gap has full chunks of consecutive rows: the place it would
    // give the row is tried first, and taken when that chunk has no gap either.
    const auto consecutive = [](const Chunk& chunk) {
        // Rows in a chunk are sorted and distinct, so a span equal to the number of entries proves
        // that none is missing.
        return static_cast<std::size_t>(chunk.back().row - chunk.front().row) + 1 == chunk.size();
    };
    if (!chunks.empty() && row >= chunks.front().front().row) {
        // In a column filled from row 1, row 1000 gives (1000 - 1) / 512 = 1; that chunk begins at
        // row 513, so the entry is 487.
        const auto guess = static_cast<std::size_t>(row - chunks.front().front().row) / kChunkCells;
        if (guess < chunks.size()) {
            const Chunk& chunk = chunks[guess];
            if (chunk.front().row <= row && row <= chunk.back().row && consecutive(chunk)) {
                return {guess, static_cast<std::size_t>(row - chunk.front().row)};
            }
        }
    }
    // Takes the first chunk whose last row is not above the wanted one, so the search inside it is
    // sure to find an entry. If there is no such chunk, the chunk number equals the chunk count,
    // which callers must test before using the place.
    const auto chunk = std::lower_bound(chunks.begin(), chunks.end(), row,
                                        [](const Chunk& c, int r) { return c.back().row < r; });
    if (chunk == chunks.end()) {
        return {chunks.size(), 0};
    }
    const auto entry =
        std::lower_bound(chunk->begin(), chunk->end(), row, [](const Entry& e, int r) { return e.row < r; });
    return {static_cast<std::size_t>(chunk - chunks.begin()),
            static_cast<std::size_t>(entry - chunk->begin())};
}

// The visitor receives references into the chunks, so it must not add or remove cells.
template <typename Visit> void CXCellGrid::VisitRows(const Column& column, int top, int bottom, Visit visit) {
    for (Place place = FirstPlaceFrom(column, top); place.chunk < column.chunks.size(); ++place.chunk) {
        const Chunk& chunk = column.chunks[place.chunk];
        for (; place.entry < chunk.size(); ++place.entry) {
            // Rows only grow from here on, in later chunks too, so the whole visit ends.
            if (chunk[place.entry].row > bottom) {
                return;
            }
            visit(chunk[place.entry]);
        }
        // Only the first chunk is entered in its middle; the following ones are read from their
        // beginning.
        place.entry = 0;
    }
}

const CXCellGrid::Entry* CXCellGrid::EntryAt(Position position) const {
    const Column* column = FindColumn(position.column);
    if (column == nullptr) {
        return nullptr;
    }
    const Place place = FirstPlaceFrom(*column, position.row);
    if (place.chunk == column->chunks.size()) {
        return nullptr;
    }
    const Entry& entry = column->chunks[place.chunk][place.entry];
    // The place found may belong to a later row when the wanted one has no cell.
    return entry.row == position.row ? &entry : nullptr;
}

// The pointer is borrowed; a caller that must keep the cell alive past its removal uses Find.
CXCell* CXCellGrid::At(Position position) const {
    const Entry* entry = EntryAt(position);
    return entry ? entry->cell.get() : nullptr;
}

std::shared_ptr<CXCell> CXCellGrid::Find(Position position) const {
    const Entry* entry = EntryAt(position);
    return entry ? entry->cell : nullptr;
}

void CXCellGrid::Put(Position position, std::shared_ptr<CXCell> cell) {
    ++changes_;
    // Searches by itself and not through FindColumn, because a missing column needs the position
    // where it is to be inserted.
    auto column = std::lower_bound(columns_.begin(), columns_.end(), position.column,
                                   [](const Column& c, int n) { return c.number < n; });
    if (column == columns_.end() || column->number != position.column) {
        column = columns_.insert(column, Column{position.column, {}});
    }
    std::vector<Chunk>& chunks = column->chunks;
    // Cells mostly come in row order: they go to the end, filling each chunk before the next begins.
    if (chunks.empty() || chunks.back().back().row < position.row) {
        // A last chunk thinned out by removals or a split is filled up again before a new one is
        // begun.
        if (chunks.empty() || chunks.back().size() >= kChunkCells) {
            chunks.emplace_back().reserve(kChunkCells);
        }
        chunks.back().push_back({position.row, std::move(cell)});
        ++size_;
        return;
    }
    // The last row is not above the wanted one at this point, so the place surely exists and needs
    // no test.
    const Place place = FirstPlaceFrom(*column, position.row);
    Chunk& chunk = chunks[place.chunk];
    // A cell already at the position is replaced: the size stays, though changes_ has been raised.
    if (chunk[place.entry].row == position.row) {
        chunk[place.entry].cell = std::move(cell);
        return;
    }
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(place.entry),
                 Entry{position.row, std::move(cell)});
    ++size_;
    if (chunk.size() > kChunkCells) {
        // A chunk grown to 513 entries keeps 256 and passes 257 to a new chunk right after it.
        // Inserting that chunk may move the others, so the reference chunk must not be used
        // afterwards.
        Chunk upper(std::make_move_iterator(chunk.begin() + static_cast<std::ptrdiff_t>(chunk.size() / 2)),
                    std::make_move_iterator(chunk.end()));
        chunk.resize(chunk.size() / 2);
        chunks.insert(chunks.begin() + static_cast<std::ptrdiff_t>(place.chunk) + 1, std::move(upper));
    }
}

void CXCellGrid::Remove(Position position, const CXCell* cell) {
    const auto column = std::lower_bound(columns_.begin(), columns_.end(), position.column,
                                         [](const Column& c, int n) { return c.number < n; });
    if (column == columns_.end() || column->number != position.column) {
        return;
    }
    const Place place = FirstPlaceFrom(*column, position.row);
    if (place.chunk == column->chunks.size()) {
        return;
    }
    Chunk& chunk = column->chunks[place.chunk];
    // The cell is compared as well as the row, so a cell that has been replaced cannot remove its
    // successor from the same position.
    if (chunk[place.entry].row != position.row || chunk[place.entry].cell.get() != cell) {
        return;
    }
    chunk.erase(chunk.begin() + static_cast<std::ptrdiff_t>(place.entry));
    --size_;
    ++changes_;
    // Erasing the chunk ends the reference to it, so the next test asks the column again.
    if (chunk.empty()) {
        column->chunks.erase(column->chunks.begin() + static_cast<std::ptrdiff_t>(place.chunk));
    }
    if (column->chunks.empty()) {
        columns_.erase(column);
    }
}

// Ownership passes to the caller, column by column and by rising row within each.
std::vector<std::shared_ptr<CXCell>> CXCellGrid::TakeRect(const CXRect& rect) {
    std::vector<std::shared_ptr<CXCell>> taken;
    for (Column& column : columns_) {
        if (column.number < rect.left || column.number > rect.right) {
            continue;
        }
        for (Chunk& chunk : column.chunks) {
            const auto first = std::lower_bound(chunk.begin(), chunk.end(), rect.top,
                                                [](const Entry& e, int r) { return e.row < r; });
            const auto last = std::upper_bound(first, chunk.end(), rect.bottom,
                                               [](int r, const Entry& e) { return r < e.row; });
            for (auto entry = first; entry != last; ++entry) {
                taken.push_back(std::move(entry->cell));
            }
            chunk.erase(first, last);
        }
        // Emptied chunks are dropped only after the loop, since erasing them inside it would upset
        // the iteration.
        std::erase_if(column.chunks, [](const Chunk& chunk) { return chunk.empty(); });
    }
    std::erase_if(columns_, [](const Column& column) { return column.chunks.empty(); });
    size_ -= taken.size();
    // Grows by the number of cells taken, so a rectangle without cells leaves the count of changes
    // as it was.
    changes_ += taken.size();
    return taken;
}

void CXCellGrid::Clear() {
    columns_.clear();
    size_ = 0;
    ++changes_;
}

std::size_t CXCellGrid::CountIn(const CXRect& rect) const {
    std::size_t count = 0;
    for (const Column& column : columns_) {
        if (column.number < rect.left || column.number > rect.right) {
            continue;
        }
        // Whole chunks between the two ends are counted by their sizes.
        const Place first = FirstPlaceFrom(column, rect.top);
        // The end is the place after the last row counted. For INT_MAX, adding 1 would overflow,
        // so the end of the column is used directly.
        const Place end =
            rect.bottom == INT_MAX ? Place{column.chunks.size(), 0} : FirstPlaceFrom(column, rect.bottom + 1);
        for (std::size_t chunk = first.chunk; chunk < end.chunk; ++chunk) {
            count += column.chunks[chunk].size();
        }
        // From entry 100 of chunk 0 to entry 30 of chunk 2, full chunks give 512 + 512 + 30 - 100
        // = 954. Adding comes first because the count is unsigned, and within a single chunk the
        // loop has added nothing yet.
        count += end.entry;
        count -= first.entry;
    }
    return count;
}

template <typename List> void CXCellGrid::CollectInto(const CXRect& rect, List& cells) const {
    const auto add = [&cells](const std::shared_ptr<CXCell>& cell) {
        if constexpr (std::is_same_v<typename List::value_type, CXCell*>) {
            cells.push_back(cell.get());
        } else {
            cells.push_back(cell);
        }
    };
    // The cells are appended to what the list already holds, so the reservation covers both.
    cells.reserve(cells.size() + CountIn(rect));
    // One column is in row order already and needs no sorting.
    if (rect.left == rect.right) {
        if (const Column* column = FindColumn(rect.left)) {
            VisitRows(*column, rect.top, rect.bottom, [&](const Entry& entry) { add(entry.cell); });
        }
        return;
    }
    // Pointers to the entries are sorted, not the cells' shared pointers; they stay good because
    // nothing changes the grid meanwhile. A1:B2 comes out as A1, B1, A2, B2.
    std::vector<const Entry*> found;
    for (const Column& column : columns_) {
        if (column.number >= rect.left && column.number <= rect.right) {
            VisitRows(column, rect.top, rect.bottom, [&](const Entry& entry) { found.push_back(&entry); });
        }
    }
    // Columns were visited from the left: sorting by row alone keeps each row in column order.
    std::stable_sort(found.begin(), found.end(),
                     [](const Entry* a, const Entry* b) { return a->row < b->row; });
    for (const Entry* entry : found) {
        add(entry->cell);
    }
}

// These pointers hold no share in the cells, so the list is good only while something else keeps
// them alive.
void CXCellGrid::Collect(const CXRect& rect, std::vector<CXCell*>& cells) const {
    CollectInto(rect, cells);
}

void CXCellGrid::Collect(const CXRect& rect, std::vector<std::shared_ptr<CXCell>>& cells) const {
    CollectInto(rect, cells);
}

// The order is that of the address texts: A1, A10, A2, AA1, B1.
std::vector<CXCell*> CXCellGrid::InAddressOrder() const {
    std::vector<const Column*> columns;
    for (const Column& column : columns_) {
        columns.push_back(&column);
    }
    // The letters compare as texts: a column's addresses all come before those of a longer name it begins
    // (A9 before AA1), because digits come before letters.
    std::sort(columns.begin(), columns.end(), [](const Column* a, const Column* b) {
        return CXWorkbook::ColumnName(a->number) < CXWorkbook::ColumnName(b->number);
    });
    std::vector<CXCell*> cells;
    cells.reserve(size_);
    // Columns mostly hold the same rows as the one before: the order of those rows' texts is sorted once.
    std::vector<int> rows;
    std::vector<int> sortedRows;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> order; // keys of the rows and their places
    std::vector<CXCell*> columnCells;
    for (const Column* column : columns) {
        rows.clear();
        columnCells.clear();
        for (const Chunk& chunk : column->chunks) {
            for (const Entry& entry : chunk) {
                rows.push_back(entry.row);
                columnCells.push_back(entry.cell.get());
            }
        }
        // Both lists are in rising row order, so equal lists mean equal rows. No column is empty,
        // so the first one differs from the empty sortedRows and is sorted.
        if (rows != sortedRows) {
            order.clear();
            for (std::size_t place = 0; place < rows.size(); ++place) {
                // Places are kept, not cells, so the order can serve the next column too. Rows 1,
                // 2 and 10 have the keys 8000001, 16000001 and 8000002, which puts their places in
                // the order 0, 2, 1.
                order.push_back({TextOrderKey(rows[place]), static_cast<std::uint32_t>(place)});
            }
            std::sort(order.begin(), order.end());
            sortedRows = rows;
        }
        for (const auto& [key, place] : order) {
            cells.push_back(columnCells[place]);
        }
    }
    return cells;
}
