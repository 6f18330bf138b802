// The cells of one sheet whose addresses are written plainly (B12: column letters, then a row without
// leading zeros), by column and row. Only cells that exist cost memory, whatever their column and row: each
// column keeps its cells in row order in chunks of a few hundred, so that a cell is found, added or taken
// out in logarithmic time in any order, and the cells of a rectangle are listed without looking at the
// places between them.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class CXCell;

// A rectangle of cells; all zeros when a text is not a range. A whole column reaches down to kNoBottom.
struct CXRect {
    static constexpr int kNoBottom = INT_MAX;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const CXRect&) const = default;
    std::int64_t Area() const;
};

class CXCellGrid {
public:
    struct Position {
        int row;
        int column;
    };

    // The row and column of a plain address, nothing for any other text (B012, b12, a range).
    static std::optional<Position> PlainPosition(std::wstring_view address);

    CXCell* At(Position position) const;
    std::shared_ptr<CXCell> Find(Position position) const;
    // The cell takes the place, whichever cell held it before.
    void Put(Position position, std::shared_ptr<CXCell> cell);
    // The place is emptied if it holds that cell.
    void Remove(Position position, const CXCell* cell);
    // Every cell of the rectangle leaves the grid; the cells that left, by column and row.
    std::vector<std::shared_ptr<CXCell>> TakeRect(const CXRect& rect);
    void Clear();

    std::size_t Size() const { return size_; }
    // Counts the cells that entered or left the grid: while it stays the same, so do the cells of every
    // rectangle.
    std::uint64_t Changes() const { return changes_; }
    std::size_t CountIn(const CXRect& rect) const;
    // The cells of the rectangle row by row, each row from the left, appended to the list.
    void Collect(const CXRect& rect, std::vector<CXCell*>& cells) const;
    void Collect(const CXRect& rect, std::vector<std::shared_ptr<CXCell>>& cells) const;
    // Every cell in the ordinal order of its address text: A1, A10, A2, AA1, B1.
    std::vector<CXCell*> InAddressOrder() const;

private:
    struct Entry {
        int row;
        std::shared_ptr<CXCell> cell;
    };
    using Chunk = std::vector<Entry>;
    struct Column {
        int number;
        std::vector<Chunk> chunks;
    };
    struct Place {
        std::size_t chunk;
        std::size_t entry;
    };

    const Column* FindColumn(int number) const;
    // The entry of the place, null when it holds no cell.
    const Entry* EntryAt(Position position) const;
    // The first place of the column whose row is not below the row (the end when there is none).
    static Place FirstPlaceFrom(const Column& column, int row);
    // Calls the function with each entry of the column from the row to the last row, in row order.
    template <typename Visit> static void VisitRows(const Column& column, int top, int bottom, Visit visit);
    template <typename List> void CollectInto(const CXRect& rect, List& cells) const;

    std::vector<Column> columns_; // ascending by number
    std::size_t size_ = 0;
    std::uint64_t changes_ = 0;
    mutable std::size_t lastColumn_ =
        0; // where the last lookup found its column: cells come column by column
};
