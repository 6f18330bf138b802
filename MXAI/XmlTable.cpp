// Result XML as a table, and the reading of its cells as numbers.
#include "MXAI/XmlTable.h"

#include <algorithm>
#include <limits>

#include "platform/base/Text.h"

namespace mxai {

// Sorts the cells of an XML element into named columns and answers lookups, counts and means from
// them. Cells are stored as text and become numbers only when values or means are asked for. The
// constructor adds rows in ascending order, and Text relies on that order for its binary search.
// Column names count in base 26 without a zero digit: 27 gives A, then (27 - 1) / 26 = 1 puts
// another A in front.
std::string ColumnName(std::size_t n) {
    std::string name;
    for (; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name;
}

double TextToNumber(std::optional<std::string_view> text) {
    if (!text) {
        return 0.0;
    }
    if (text->find(',') == std::string_view::npos) {
        return mx::ParseDoubleC(*text);
    }
    // The copy is needed because the view cannot be changed. "1,5" reads as 1.5, while "1,234,5"
    // becomes "1.234.5" and reads as 1.234.
    std::string pointed(text->substr(0, 255));
    std::replace(pointed.begin(), pointed.end(), ',', '.');
    return mx::ParseDoubleC(pointed);
}

XmlTable::XmlTable(pugi::xml_node element) {
    // The n-th cell of every row goes to the same column: name each column once.
    std::vector<Column*> byPosition;
    std::size_t row = 2;
    for (const pugi::xml_node rowNode : element.children()) {
        std::size_t n = 0;
        for (const pugi::xml_node cell : rowNode.children()) {
            if (n == byPosition.size()) {
                // Map nodes stay where they are when others are inserted, so the stored pointers
                // remain valid as columns are added.
                byPosition.push_back(&columns_[ColumnName(n + 1)]);
            }
            byPosition[n]->push_back({row, cell.child_value()});
            ++n;
        }
        // A row without cells still takes a number, so later rows keep their place.
        ++row;
    }
}

const XmlTable::Column* XmlTable::Find(std::string_view column) const {
    const auto found = columns_.find(column);
    return found != columns_.end() ? &found->second : nullptr;
}

std::size_t XmlTable::EntryCount(std::string_view column) const {
    const Column* cells = Find(column);
    // Rows too short for the column are not counted, so with gaps this is less than the last row
    // number.
    return cells != nullptr ? cells->size() + 1 : 0;
}

std::optional<std::string_view> XmlTable::Text(std::string_view column, std::size_t row) const {
    const Column* cells = Find(column);
    if (cells == nullptr) {
        return std::nullopt;
    }
    const auto at = std::lower_bound(cells->begin(), cells->end(), row,
                                     [](const Cell& cell, std::size_t r) { return cell.row < r; });
    // A gap makes the search land on a later row: with cells in rows 2 and 4, asking for 3 finds
    // 4.
    if (at == cells->end() || at->row != row) {
        return std::nullopt;
    }
    // The view points into this table's own string and must not outlive the table.
    return at->text;
}

std::vector<double> XmlTable::ColumnValues(std::string_view column) const {
    std::vector<double> values;
    if (const Column* cells = Find(column)) {
        for (const Cell& cell : *cells) {
            if (cell.row <= kLastRow) {
                values.push_back(TextToNumber(cell.text));
            }
        }
    }
    return values;
}

// Absent rows do not enter the divisor, but a present cell without a number counts as 0: the texts
// "4", "" and "2" have mean 2.
double XmlTable::ColumnMean(std::string_view column, std::size_t first, std::size_t last) const {
    double sum = 0.0;
    std::size_t count = 0;
    if (const Column* cells = Find(column)) {
        for (const Cell& cell : *cells) {
            if (cell.row >= first && cell.row <= last) {
                sum += TextToNumber(cell.text);
                ++count;
            }
        }
    }
    return count > 0 ? sum / static_cast<double>(count) : std::numeric_limits<double>::quiet_NaN();
}

} // namespace mxai
