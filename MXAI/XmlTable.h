// One element of a measurement result XML read as a spreadsheet table: its child nodes are rows 2, 3, 4, ...
// (row 1 belongs to the column names), and the child nodes of a row are its cells in columns A, B, C, ...
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace mxai {

// "A" for 1, "Z" for 26, "AA" for 27, as spreadsheet columns are named.
std::string ColumnName(std::size_t n);

// An absent text is 0. Commas count as decimal points (in at most the first 255 characters); otherwise the
// text reads as strtod reads it in the C locale, and a text without a leading number is 0.
double TextToNumber(std::optional<std::string_view> text);

class XmlTable {
public:
    // The last row any column reads from.
    static constexpr std::size_t kLastRow = 100000;

    // A null element gives an empty table.
    explicit XmlTable(pugi::xml_node element);

    // The rows that reach the column plus its name row; 0 for a column no row reaches.
    std::size_t EntryCount(std::string_view column) const;
    // The text of the cell's first text or CDATA child (empty when it has none); nothing for an absent cell.
    std::optional<std::string_view> Text(std::string_view column, std::size_t row) const;
    // The numbers of rows 2 .. kLastRow in row order; absent rows are skipped, not filled.
    std::vector<double> ColumnValues(std::string_view column) const;
    // The mean number of the cells of rows first .. last; NaN when there are none.
    double ColumnMean(std::string_view column, std::size_t first, std::size_t last) const;

private:
    struct Cell {
        std::size_t row;
        std::string text;
    };
    // Cells of a column in ascending row order.
    using Column = std::vector<Cell>;

    const Column* Find(std::string_view column) const;

    std::map<std::string, Column, std::less<>> columns_;
};

} // namespace mxai
