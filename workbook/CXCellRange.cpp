/*
 * Reads, writes and calculates the cells named by a range text, through the sheet's workbook.
 * Whole-range operations collect the cells on each call, while access to a single cell parses the
 * text once and then works by offset from the top-left corner. The sheet is held by reference, so
 * it must outlive the range.
 */
#include "workbook/CXCellRange.h"

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

CXCellRange::CXCellRange(CXWorksheet& sheet, std::wstring text) : sheet_(sheet), text_(std::move(text)) {}

std::shared_ptr<CXCell> CXCellRange::Cells(int rowIndex, int columnIndex) const {
    CXWorkbook& workbook = *sheet_.workbook;
    // No member changes text_ after construction, so the kept rectangle cannot go stale.
    if (!parsed_) {
        rect_ = workbook.ParseRange(text_, &sheetName_);
        parsed_ = true;
    }
    // With B3 as top-left cell, Cells(2, 1) gives row 3 + 2 - 1 = 4 and column 2, B4; 64 bits keep
    // large indexes from overflowing before the check.
    const std::int64_t row = static_cast<std::int64_t>(rect_.top) + rowIndex - 1;
    const std::int64_t column = static_cast<std::int64_t>(rect_.left) + columnIndex - 1;
    if (row < 1 || column < 1 || row > INT32_MAX || column > INT32_MAX) {
        return nullptr;
    }
    // A cell of the range's own sheet is found or made at its place, without an address text.
    if (sheetName_ == sheet_.name && column <= CXWorkbook::kLastColumn && row <= CXWorkbook::kLastRow) {
        return workbook.CellAt(sheet_, {static_cast<int>(row), static_cast<int>(column)});
    }
    // Another sheet, or a place past the last row or column, goes through the address text.
    return workbook.GetCell(
        workbook.FullAddress(sheetName_, static_cast<int>(row), static_cast<int>(column)));
}

std::wstring CXCellRange::GetValue() const {
    std::vector<std::wstring> values;
    for (const auto& cell : sheet_.workbook->CollectCells(text_, false)) {
        values.push_back(cell->GetText());
    }
    return xl::Join(values, L",");
}

void CXCellRange::SetValue(const std::wstring& text) const {
    // Passing true creates missing cells; the other two loops pass false and skip them.
    for (const auto& cell : sheet_.workbook->CollectCells(text_, true)) {
        cell->SetValue(text);
    }
}

void CXCellRange::Calculate() const {
    for (const auto& cell : sheet_.workbook->CollectCells(text_, false)) {
        cell->Calculate(true);
    }
}
