// The cells of one sheet by row and column, for the addresses written plainly (B12: column letters, then a
// row without leading zeros). It mirrors the workbook's index of full address texts for those cells and
// finds one without hashing a text; the cells of neighbouring rows and columns lie together in memory.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

class CXCell;

class CXCellGrid {
public:
    struct Position {
        int row;
        int column;
    };

    // The row and column of a plain address, nothing for any other text (B012, b12, a range).
    static std::optional<Position> PlainPosition(std::wstring_view address);

    CXCell* At(Position position) const;
    // The cell takes the place, whichever cell held it before.
    void Put(Position position, CXCell* cell);
    // The place is emptied if it holds that cell.
    void Remove(Position position, const CXCell* cell);

private:
    // [row - 1][column - 1]; each row as long as its last cell needs.
    std::vector<std::vector<CXCell*>> rows_;
};
