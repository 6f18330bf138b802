// Addresses and ranges: parsing and expanding range texts, the cell behind any address (created on demand),
// collecting a range's cells, and the whole-workbook operations on them.
#include <algorithm>
#include <optional>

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

namespace {

// A cell's place in its sheet's grid; nothing when its address is no plain one or its sheet keeps no grid.
std::optional<CXCellGrid::Position> GridPosition(const CXCell& cell) {
    return cell.Sheet().grid ? CXCellGrid::PlainPosition(cell.Address()) : std::nullopt;
}

} // namespace

void CXWorkbook::EnterCell(const std::shared_ptr<CXCell>& cell) {
    xl::WorkbookGuard guard(lock);
    cellsByFullAddress[cell->GetFullAddress()] = cell;
    if (const auto position = GridPosition(*cell)) {
        cell->Sheet().grid->Put(*position, cell.get());
    }
}

void CXWorkbook::TakeOutCell(const std::shared_ptr<CXCell>& cell) {
    xl::WorkbookGuard guard(lock);
    const auto byAddress = cellsByFullAddress.find(cell->GetFullAddress());
    if (byAddress != cellsByFullAddress.end() && byAddress->second == cell) {
        cellsByFullAddress.erase(byAddress);
    }
    if (const auto position = GridPosition(*cell)) {
        cell->Sheet().grid->Remove(*position, cell.get());
    }
}

std::shared_ptr<CXCell> CXWorkbook::FindCell(std::wstring_view canonical) const {
    xl::WorkbookGuard guard(lock);
    const std::size_t bang = canonical.find(L'!');
    if (bang != std::wstring_view::npos) {
        const auto sheet = sheets.find(canonical.substr(0, bang));
        if (sheet != sheets.end() && sheet->second->grid) {
            if (const auto position = CXCellGrid::PlainPosition(canonical.substr(bang + 1))) {
                CXCell* cell = sheet->second->grid->At(*position);
                return cell != nullptr ? cell->shared_from_this() : nullptr;
            }
        }
    }
    const auto found = cellsByFullAddress.find(std::wstring(canonical));
    return found == cellsByFullAddress.end() ? nullptr : found->second;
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
    if (xl::kFullBuild && !range) {
#if MX_WORKBOOK_FULL
        sheet->second->AddCell(cell);
#endif
    } else {
        // Cells that stand for ranges (in both builds) and every cell MxSTF creates get an element of their
        // own outside the sheets, which nothing writes out; the cell knows its address, so the element is
        // named like any cell element and costs no copy of it.
        pugi::xml_node root = workbookDocument.document_element();
        pugi::xml_node onDemand = root.child("_cells");
        if (!onDemand) {
            onDemand = root.append_child("_cells");
        }
        cell->AttachNode(onDemand.append_child("c"));
        sheet->second->cells[cell->Address()] = cell;
    }
    if (range) {
        cell->SetText(cell->GetFullAddress());
    }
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

CXCellList CXWorkbook::ListExistingCells(const std::wstring& sheet, const CXRect& rect) {
    std::vector<std::pair<std::pair<int, int>, std::shared_ptr<CXCell>>> found;
    const auto entry = sheets.find(sheet);
    if (entry == sheets.end()) {
        return {};
    }
    for (const auto& [address, cell] : entry->second->cells) {
        if (IsRangeText(address)) {
            continue;
        }
        const int column = ColumnNumber(address);
        const int row = xl::RowOfAddress(address);
        if (column >= rect.left && column <= rect.right && row >= rect.top && row <= rect.bottom) {
            found.push_back({{row, column}, cell});
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    CXCellList cells;
    cells.reserve(found.size());
    for (auto& [position, cell] : found) {
        cells.push_back(std::move(cell));
    }
    return cells;
}

CXCellList CXWorkbook::CollectCells(const std::wstring& range, bool create) {
    xl::WorkbookGuard guard(lock);
    const std::wstring key = CollectionKey(range);
    if (IsOneCellKey(key)) {
        // One cell is looked up where it is: no list of it to keep, none that could go stale.
        auto cell = CellOfCanonical(key, create);
        return cell ? CXCellList{std::move(cell)} : CXCellList();
    }
    return *CachedCells(key, create);
}

CXSharedCellList CXWorkbook::SharedCells(const std::wstring& range, bool create) {
    xl::WorkbookGuard guard(lock);
    const std::wstring key = CollectionKey(range);
    if (IsOneCellKey(key)) {
        auto cell = CellOfCanonical(key, create);
        return std::make_shared<const CXCellList>(cell ? CXCellList{std::move(cell)} : CXCellList());
    }
    return CachedCells(key, create);
}

CXSharedCellList CXWorkbook::CachedCells(const std::wstring& key, bool create) {
    auto& cache = collectCache[create ? 1 : 0];
    if (const auto cached = cache.find(key); cached != cache.end()) {
        return cached->second;
    }
    const std::size_t bang = key.find(L'!');
    const std::wstring sheet = bang == std::wstring::npos ? std::wstring() : key.substr(0, bang);
    const std::vector<std::wstring> corners = bang == std::wstring::npos
                                                  ? std::vector<std::wstring>()
                                                  : xl::SplitString(key.substr(bang + 1), L":");
    const auto sheetEntry = sheets.find(sheet);
    const CXRect rect = corners.size() == 2 ? CornerRect(*this, corners[0], corners[1]) : CXRect{};
    const std::int64_t sheetCells =
        sheetEntry == sheets.end() ? 0 : static_cast<std::int64_t>(sheetEntry->second->cells.size());
    auto cells = std::make_shared<CXCellList>();
    if (!create && corners.size() == 2 && rect.Area() > sheetCells) {
        // A large range of a sheet with few cells: its cells are found among the sheet's, not by address.
        *cells = ListExistingCells(sheet, rect);
    } else if (!create || cellsCreatedByRanges + rect.Area() <= xl::kMaxCellsCreatedByRanges) {
        const std::size_t before = cellsById.size();
        const bool plainCorners = corners.size() == 2 && CXCellGrid::PlainPosition(corners[0]) &&
                                  CXCellGrid::PlainPosition(corners[1]);
        if (plainCorners && sheetEntry != sheets.end() && sheetEntry->second->grid) {
            // The cells are taken from the sheet's grid row by row; only a missing one is made by address.
            const CXCellGrid& grid = *sheetEntry->second->grid;
            for (int row = rect.top; rect.Area() <= xl::kMaxRangeCells && row <= rect.bottom; ++row) {
                for (int column = rect.left; column <= rect.right; ++column) {
                    if (CXCell* cell = grid.At({row, column})) {
                        cells->push_back(cell->shared_from_this());
                    } else if (auto made =
                                   create ? CellOfCanonical(sheet + L"!" + CellAddress(row, column), true)
                                          : nullptr) {
                        cells->push_back(std::move(made));
                    }
                }
            }
        } else {
            // The key's sheet is as the tables hold it, so the addresses it expands to are too.
            for (const std::wstring& address : ExpandRange(key)) {
                if (auto cell = CellOfCanonical(address, create)) {
                    cells->push_back(std::move(cell));
                }
            }
        }
        cellsCreatedByRanges += static_cast<std::int64_t>(cellsById.size() - before);
    }
    cache[key] = cells;
    return cells;
}

std::vector<std::wstring> CXWorkbook::GetValues(const std::wstring& range) {
    std::vector<std::wstring> values;
    for (const auto& cell : CollectCells(range, true)) {
        values.push_back(cell->GetText());
    }
    return values;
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
        for (auto it = sheet->cells.begin(); it != sheet->cells.end(); ++it) {
            const std::shared_ptr<CXCell> cell = it->second;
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
