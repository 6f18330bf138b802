// Addresses and ranges: parsing and expanding range texts, the cell behind any address (created on demand),
// collecting a range's cells, and the whole-workbook operations on them.
#include <algorithm>
#include <type_traits>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

constexpr int kMaxRow = 1048576;

struct Corner {
    int column;
    int row; // 0 when the corner has no row number
};

// "SHEET!ADDRESS" as the tables hold it: the sheet without apostrophes, upper case, no "$", whole rows
// widened. Empty when the text names no sheet.
std::wstring CanonicalAddress(const std::wstring& text) {
    const std::size_t bang = text.find(L'!');
    if (bang == std::wstring::npos) {
        return {};
    }
    return xl::Upper(xl::TrimChar(text.substr(0, bang), L'\'')) + L"!" +
           NormalizeAddress(xl::RemoveAll(text.substr(bang + 1), L'$'));
}

// The key of a range as the collection cache and the tables hold it: upper case, no "$", the sheet without
// the apostrophes around it.
std::wstring CollectionKey(const std::wstring& range) {
    std::wstring key = xl::Upper(range.find(L'$') == std::wstring::npos ? range : xl::RemoveAll(range, L'$'));
    const std::size_t bang = key.find(L'!');
    if (bang != std::wstring::npos && bang > 0 && (key.front() == L'\'' || key[bang - 1] == L'\'')) {
        key = xl::TrimChar(key.substr(0, bang), L'\'') + key.substr(bang);
    }
    return key;
}

// A key of one cell, with its sheet.
bool IsOneCellKey(const std::wstring& key) {
    const std::size_t bang = key.find(L'!');
    return bang != std::wstring::npos && key.find_first_of(L":,", bang) == std::wstring::npos;
}

bool IsRangeText(const std::wstring& address) {
    return address.find_first_of(L":,", 1) != std::wstring::npos;
}

Corner ReadCorner(const CXWorkbook& workbook, const std::wstring& corner) {
    return {workbook.ColumnNumber(xl::LettersOfAddress(corner)), xl::RowOfAddress(corner)};
}

// The rectangle two corners span, rows as they are written (0 for a corner without row number).
CXRect CornerRect(const CXWorkbook& workbook, const std::wstring& first, const std::wstring& second) {
    const Corner a = ReadCorner(workbook, first);
    const Corner b = ReadCorner(workbook, second);
    return {std::min(a.column, b.column), std::min(a.row, b.row), std::max(a.column, b.column),
            std::max(a.row, b.row)};
}

bool IsCellAddress(const CXWorkbook& workbook, const std::wstring& address) {
    const std::wstring letters = xl::LettersOfAddress(address);
    const std::wstring digits = address.substr(letters.size());
    if (letters.empty() || digits.empty() || digits.size() > 7 || workbook.ColumnNumber(letters) == 0 ||
        digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
        return false;
    }
    const int row = xl::LeadingInt(digits);
    return row >= 1 && row <= kMaxRow;
}

// A cell address, a range of two cell corners, or a list of them.
bool IsAddressText(const CXWorkbook& workbook, const std::wstring& address) {
    for (const std::wstring& item : xl::SplitString(address, L",")) {
        const std::vector<std::wstring> corners = xl::SplitString(item, L":");
        if (corners.empty() || corners.size() > 2) {
            return false;
        }
        for (const std::wstring& corner : corners) {
            if (!IsCellAddress(workbook, corner)) {
                return false;
            }
        }
    }
    return !address.empty();
}

} // namespace

CXRect CXWorkbook::ParseRange(const std::wstring& range, std::wstring* sheetPart) const {
    const std::size_t bang = range.find(L'!');
    if (sheetPart != nullptr) {
        *sheetPart = bang == std::wstring::npos ? L"*" : range.substr(0, bang);
    }
    std::vector<std::wstring> corners = xl::SplitString(
        xl::RemoveAll(bang == std::wstring::npos ? range : range.substr(bang + 1), L'$'), L":");
    if (corners.size() == 1) {
        corners.push_back(corners.front());
    }
    if (corners.size() != 2) {
        return {};
    }
    CXRect rect = CornerRect(*this, corners[0], corners[1]);
    if (xl::RowOfAddress(corners[0]) == 0 || xl::RowOfAddress(corners[1]) == 0) {
        rect.top = 1;
        rect.bottom = CXRect::kNoBottom;
    }
    return rect;
}

std::vector<std::wstring> CXWorkbook::ExpandRange(const std::wstring& range) const {
    const std::size_t bang = range.find(L'!');
    if (bang == std::wstring::npos || bang + 1 == range.size()) {
        return {};
    }
    const std::wstring sheet = range.substr(0, bang);
    const std::vector<std::wstring> corners = xl::SplitString(range.substr(bang + 1), L":");
    if (corners.size() != 2) {
        return {sheet + L"!" + corners.front()};
    }
    const CXRect rect = CornerRect(*this, corners[0], corners[1]);
    const std::int64_t count = (static_cast<std::int64_t>(rect.right) - rect.left + 1) *
                               (static_cast<std::int64_t>(rect.bottom) - rect.top + 1);
    if (count > xl::kMaxRangeCells) {
        return {};
    }
    std::vector<std::wstring> addresses;
    addresses.reserve(static_cast<std::size_t>(count));
    for (int row = rect.top; row <= rect.bottom; ++row) {
        for (int column = rect.left; column <= rect.right; ++column) {
            addresses.push_back(sheet + L"!" + ColumnName(column) + xl::FormatInt(row));
        }
    }
    return addresses;
}

std::int64_t CXWorkbook::GetCellId(const std::wstring& address) {
    xl::WorkbookGuard guard(lock);
    const auto cell = CellOfCanonical(CanonicalAddress(address), true);
    return cell ? cell->Id() : kNoCell;
}

std::shared_ptr<CXCell> CXWorkbook::FindCell(std::wstring_view canonical) const {
    xl::WorkbookGuard guard(lock);
    const std::size_t bang = canonical.find(L'!');
    if (bang == std::wstring_view::npos) {
        return nullptr;
    }
    const auto sheet = sheets.find(canonical.substr(0, bang));
    return sheet == sheets.end() ? nullptr : sheet->second->FindCell(canonical.substr(bang + 1));
}

std::size_t CXWorkbook::CellCount() const {
    xl::WorkbookGuard guard(lock);
    std::size_t count = 0;
    for (const auto& [name, sheet] : sheets) {
        count += sheet->CellCount();
    }
    return count;
}

std::shared_ptr<CXCell> CXWorkbook::CellOfCanonical(const std::wstring& canonical, bool create) {
    if (auto found = FindCell(canonical)) {
        return found;
    }
    if (!create) {
        return nullptr;
    }
    return CreateCellOnDemand(canonical);
}

std::shared_ptr<CXCell> CXWorkbook::CreateCellOnDemand(const std::wstring& canonical) {
    const std::size_t bang = canonical.find(L'!');
    if (bang == std::wstring::npos) {
        return nullptr;
    }
    const auto sheet = sheets.find(std::wstring_view(canonical).substr(0, bang));
    const std::wstring address = canonical.substr(bang + 1);
    // A sheet the workbook lacks, or a text that is no address, reads as the empty text and creates nothing.
    if (sheet == sheets.end() || (!CXCellGrid::PlainPosition(address) && !IsAddressText(*this, address))) {
        return nullptr;
    }
    // The key names the sheet as the tables hold it: the cell is made in the sheet found.
    const std::shared_ptr<CXCell> cell = CXCell::CreateInSheet(*sheet->second, address);
    const bool range = IsRangeText(address);
    PlaceNewCell(cell, range);
    if (range) {
        cell->SetText(cell->GetFullAddress());
    }
    return cell;
}

void CXWorkbook::PlaceNewCell(const std::shared_ptr<CXCell>& cell, bool range) {
    if (xl::kFullBuild && !range) {
#if MX_WORKBOOK_FULL
        cell->Sheet().AddCell(cell);
#endif
    } else {
        // Cells that stand for ranges (in both builds) and every cell MxSTF creates belong to no sheet
        // document that is written: they keep their formulas and values themselves.
        cell->KeepOwnValue();
    }
}

std::shared_ptr<CXCell> CXWorkbook::CellAt(CXWorksheet& sheet, CXCellGrid::Position position) {
    xl::WorkbookGuard guard(lock);
    if (auto cell = sheet.grid.Find(position)) {
        return cell;
    }
    auto cell = CXCell::CreateInSheet(sheet, position);
    PlaceNewCell(cell, false);
    return cell;
}

std::shared_ptr<CXCell> CXWorkbook::GetCell(const std::wstring& address) {
    xl::WorkbookGuard guard(lock);
    return CellOfCanonical(CanonicalAddress(address), true);
}

double CXWorkbook::GetNumber(const std::wstring& sheet, int row, int column) {
    const auto cell = GetCell(FullAddress(sheet, row, column));
    return cell ? xl::ReadNumber(cell->GetText()) : 0.0;
}

CXWorkbook::Collection CXWorkbook::ReadCollection(const std::wstring& range) const {
    xl::WorkbookGuard guard(lock);
    Collection collection;
    collection.key = CollectionKey(range);
    collection.bang = collection.key.find(L'!');
    if (collection.bang != std::wstring::npos) {
        collection.corners = xl::SplitString(collection.key.substr(collection.bang + 1), L":");
    }
    if (collection.corners.size() == 2) {
        const auto sheet = sheets.find(std::wstring_view(collection.key).substr(0, collection.bang));
        collection.sheet = sheet == sheets.end() ? nullptr : sheet->second;
        collection.rect = CornerRect(*this, collection.corners[0], collection.corners[1]);
    }
    return collection;
}

template <typename List>
bool CXWorkbook::CollectInto(const Collection& collection, bool create, List& cells) {
    xl::WorkbookGuard guard(lock);
    const auto add = [&cells](const std::shared_ptr<CXCell>& cell) {
        if constexpr (std::is_same_v<List, CXCellList>) {
            cells.push_back(cell);
        } else {
            cells.push_back(cell.get());
        }
    };
    const std::wstring& key = collection.key;
    const std::size_t bang = collection.bang;
    const std::vector<std::wstring>& corners = collection.corners;
    if (corners.size() != 2) {
        // One cell is looked up where it is; a list of addresses is the cell that stands for it.
        if (bang != std::wstring::npos && !corners.empty()) {
            const std::wstring address =
                IsOneCellKey(key) || corners.size() == 1 ? key : key.substr(0, bang + 1) + corners.front();
            if (auto cell = CellOfCanonical(address, create)) {
                add(cell);
            }
        }
        return true;
    }
    const CXRect& rect = collection.rect;
    if (collection.sheet == nullptr || rect.Area() == 0) {
        return true;
    }
    CXCellGrid& grid = collection.sheet->grid;
    if (create) {
        // The cells to make, not the area, count: a range over cells that all exist makes none.
        const std::int64_t missing = rect.Area() - static_cast<std::int64_t>(grid.CountIn(rect));
        if (missing > xl::kMaxRangeCells || cellsCreatedByRanges + missing > xl::kMaxCellsCreatedByRanges) {
            ++errorCount;
            return false;
        }
        const std::wstring sheetName = key.substr(0, bang);
        for (int row = rect.top; missing > 0 && row <= rect.bottom; ++row) {
            for (int column = rect.left; column <= rect.right; ++column) {
                if (grid.At({row, column}) == nullptr &&
                    CreateCellOnDemand(sheetName + L"!" + CellAddress(row, column)) != nullptr) {
                    ++cellsCreatedByRanges;
                }
            }
        }
    }
    if (cyclicCalculations > 0) {
        cellsReadInCycles += static_cast<std::int64_t>(grid.CountIn(rect));
        if (cellsReadInCycles > xl::kMaxCellsReadInCycles) {
            ++errorCount;
            return false;
        }
    }
    grid.Collect(rect, cells);
    return true;
}

CXCellList CXWorkbook::CollectCells(const std::wstring& range, bool create) {
    CXCellList cells;
    if (!CollectInto(ReadCollection(range), create, cells)) {
        cells.clear();
    }
    return cells;
}

bool CXWorkbook::CollectCells(const std::wstring& range, bool create, std::vector<CXCell*>& cells) {
    return CollectInto(ReadCollection(range), create, cells);
}

bool CXWorkbook::CollectNumbers(const std::wstring& range, bool force, std::vector<double>& numbers) {
    xl::WorkbookGuard guard(lock);
    const Collection collection = ReadCollection(range);
    // A forced calculation computes the cells it reads, and within a reference cycle every reading counts
    // towards the cycle's bound: those read every cell.
    const std::shared_ptr<CXWorksheet> sheet = force || cyclicCalculations > 0 ? nullptr : collection.sheet;
    const bool keepable = sheet != nullptr && collection.rect.Area() > 0;
    const CXRangeNumbers::State before = keepable ? sheet->NumbersState() : CXRangeNumbers::State();
    if (keepable && rangeNumbers.Append(sheet, collection.rect, before, numbers)) {
        return true;
    }
    std::vector<CXCell*> cells;
    if (!CollectInto(collection, false, cells)) {
        return false;
    }
    numbers.reserve(numbers.size() + cells.size());
    // The numbers are kept only when each cell was valid right after it was read and nothing changed the
    // sheet since the reading began: then each value is still the one read, and reading a valid value
    // calculates nothing, so that reading the range again would give the same numbers and do nothing else.
    bool keep = keepable && cells.size() >= CXRangeNumbers::kFewestNumbersKept;
    std::vector<int> rows;
    std::vector<double> read;
    for (CXCell* cell : cells) {
        if (force) {
            cell->Calculate(true);
        }
        const std::optional<double> number = cell->GetNumber();
        if (number) {
            numbers.push_back(*number);
        }
        keep = keep && cell->IsValid();
        if (keep && number) {
            rows.push_back(cell->Row());
            read.push_back(*number);
        }
    }
    if (keep && sheet->NumbersState() == before) {
        rangeNumbers.Keep(sheet, collection.rect, before, std::move(rows), std::move(read));
    }
    return true;
}

bool CXWorkbook::GetValues(const std::wstring& range, std::vector<std::wstring>& values) {
    std::vector<CXCell*> cells;
    if (!CollectCells(range, true, cells)) {
        return false;
    }
    for (CXCell* cell : cells) {
        values.push_back(cell->GetText());
    }
    return true;
}

std::shared_ptr<CXCell> CXWorkbook::CellOfRange(const std::wstring& range, int rowIndex, int columnIndex) {
    const std::wstring text = xl::RemoveAll(range, L'$');
    const std::size_t bang = text.find(L'!');
    if (bang == std::wstring::npos) {
        return nullptr;
    }
    const std::vector<std::wstring> corners = xl::SplitString(text.substr(bang + 1), L":");
    if (corners.empty()) {
        return nullptr;
    }
    const CXRect rect = CornerRect(*this, corners[0], corners.size() >= 2 ? corners[1] : corners[0]);
    const std::int64_t row = static_cast<std::int64_t>(rect.top) + std::max(rowIndex, 1) - 1;
    const std::int64_t column = static_cast<std::int64_t>(rect.left) + std::max(columnIndex, 1) - 1;
    if (row < 1 || row > kMaxRow || column < 1 || column > kLastColumn) {
        return nullptr;
    }
    return GetCell(text.substr(0, bang) + L"!" + ColumnName(static_cast<int>(column)) + xl::FormatInt(row));
}

int CXWorkbook::ClearRange(const std::wstring& range) {
    xl::WorkbookGuard guard(lock);
    const std::size_t bang = range.find(L'!');
    const auto sheet =
        sheets.find(xl::Upper(bang == std::wstring::npos ? std::wstring() : range.substr(0, bang)));
    return sheet == sheets.end() ? 0 : sheet->second->RemoveCellsInRange(range);
}

void CXWorkbook::ResetValues() {
    xl::WorkbookGuard guard(lock);
    // Every value that is not frozen goes stale at once; the macro pass resets hundreds of times.
    ++resetGeneration;
}

bool CXWorkbook::Calculate(bool reset) {
    xl::WorkbookGuard guard(lock);
    errorCount = 0;
    if (reset) {
        ResetValues();
    }
    for (const auto& [name, sheet] : sheets) {
        for (CXCell* cell : sheet->CellsInAddressOrder()) {
            cell->Calculate(false);
        }
    }
    return true;
}

void CXWorkbook::SwapRanges(const std::wstring& range1, const std::wstring& range2) {
    xl::WorkbookGuard guard(lock);
    std::wstring sheet1;
    std::wstring sheet2;
    const CXRect a = ParseRange(range1, &sheet1);
    const CXRect b = ParseRange(range2, &sheet2);
    const std::int64_t rows = std::min<std::int64_t>(static_cast<std::int64_t>(a.bottom) - a.top,
                                                     static_cast<std::int64_t>(b.bottom) - b.top) +
                              1;
    const std::int64_t columns = std::min<std::int64_t>(static_cast<std::int64_t>(a.right) - a.left,
                                                        static_cast<std::int64_t>(b.right) - b.left) +
                                 1;
    if (rows < 1 || columns < 1 || rows * columns > xl::kMaxRangeCells) {
        return;
    }
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            const auto first = GetCell(FullAddress(sheet1, a.top + i, a.left + j));
            const auto second = GetCell(FullAddress(sheet2, b.top + i, b.left + j));
            if (!first || !second) {
                continue;
            }
            const std::wstring firstText = first->GetText();
            const std::wstring secondText = second->GetText();
            first->SetText(secondText);
            second->SetText(firstText);
        }
    }
}

void CXWorkbook::SortRange(const std::wstring& range, const std::wstring& keyCell) {
    xl::WorkbookGuard guard(lock);
    const int keyColumn = ColumnNumber(keyCell);
    std::wstring sheet;
    const CXRect rect = ParseRange(range, &sheet);
    if (rect.Area() == 0 || rect.Area() > xl::kMaxRangeCells) {
        return;
    }
    // The report's ranking tables all begin at row 2, and the sort has always started there at the latest.
    for (int i = std::min(rect.top, 2); i < rect.bottom; ++i) {
        int best = i;
        double bestValue = GetNumber(sheet, i, keyColumn);
        for (int j = i + 1; j <= rect.bottom; ++j) {
            const double value = GetNumber(sheet, j, keyColumn);
            if (value > bestValue) {
                best = j;
                bestValue = value;
            }
        }
        if (best != i) {
            SwapRanges(RangeAddress(sheet, i, rect.left, i, rect.right),
                       RangeAddress(sheet, best, rect.left, best, rect.right));
        }
    }
    for (const auto& cell : CollectCells(range, false)) {
        cell->Fix();
    }
}
