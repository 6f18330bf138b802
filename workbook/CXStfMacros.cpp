// The macro pass and its driver, the search for the diagnosis column, and the small helpers every step uses
// to address cells and to read and write their texts.
#include "workbook/CXStfMacros.h"

#include "workbook/CXCell.h"
#include "workbook/CXCellGrid.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace xl {

std::wstring CellRef(const std::wstring& letters, int row) {
    return letters + FormatInt(row);
}

std::wstring ColumnRange(const std::wstring& letters, int firstRow, int lastRow) {
    return CellRef(letters, firstRow) + L":" + CellRef(letters, lastRow);
}

namespace {

// The cell a range of one plain address of the sheet collects when it exists, found without the range:
// the charts write and read each of their cells this way, millions of times in a pass. Null when the
// address is no plain one or the cell does not exist.
CXCell* ExistingCell(CXWorksheet& sheet, const std::wstring& address) {
    const auto position = CXCellGrid::PlainPosition(address);
    return position ? sheet.grid.At(*position) : nullptr;
}

} // namespace

std::wstring ValueOf(CXWorksheet& sheet, const std::wstring& address) {
    if (CXCell* cell = ExistingCell(sheet, address)) {
        return cell->GetText();
    }
    return sheet.Range(address).GetValue();
}

void Store(CXWorksheet& sheet, const std::wstring& address, const std::wstring& text) {
    if (CXCell* cell = ExistingCell(sheet, address)) {
        cell->SetValue(text);
        return;
    }
    sheet.Range(address).SetValue(text);
}

void Store(CXWorksheet& sheet, const wchar_t* letters, int row, const std::wstring& text) {
    // The charts write each of their cells by column and row, millions of times in a pass.
    int column = 0;
    for (const wchar_t* c = letters; *c >= L'A' && *c <= L'Z' && column <= CXWorkbook::kLastColumn; ++c) {
        column = column * 26 + (*c - L'A' + 1);
    }
    if (column > CXWorkbook::kLastColumn) {
        column = 0;
    }
    if (CXCell* cell = column > 0 && row > 0 ? sheet.grid.At({row, column}) : nullptr) {
        cell->SetValue(text);
        return;
    }
    Store(sheet, CellRef(letters, row), text);
}

std::wstring TextAt(const CXCellRange& range, int row, int column) {
    const auto cell = range.Cells(row, column);
    return cell ? cell->GetText() : std::wstring();
}

void StoreAt(const CXCellRange& range, int row, int column, const std::wstring& text) {
    if (const auto cell = range.Cells(row, column)) {
        cell->SetValue(text);
    }
}

std::wstring Caption(CXWorkbook& workbook, const std::wstring& cell) {
    const auto lang = workbook.GetWorksheet("lang");
    return lang ? xl::ValueOf(*lang, cell) : std::wstring();
}

int LastDataRow(CXWorksheet& sheet, int lastRow) {
    int row = 1;
    while (row < lastRow && !ValueOf(sheet, CellRef(L"A", row + 1)).empty()) {
        ++row;
    }
    return row;
}

std::optional<double> NumberIn(const std::wstring& text) {
    if (!IsNumericText(text, L'.') && !IsNumericText(text, L',')) {
        return std::nullopt;
    }
    return ReadNumber(text);
}

} // namespace xl

std::shared_ptr<CXWorksheet> CXStfMacros::GetSheet(const char* name) const {
    return workbook.GetWorksheet(name);
}

void CXStfMacros::BeginFormulas() {
    valuesReset = 0;
}

void CXStfMacros::EndFormulas() {
    if (valuesReset != 1) {
        valuesReset = 1;
        workbook.ResetValues();
    }
}

void CXStfMacros::RunStfMacros() {
    for (const wchar_t* chart : {L"X!A2:Z10000", L"X2!A2:Z10000", L"GR!A2:Z10000"}) {
        workbook.ClearRange(chart);
    }
    if (const auto diag = GetSheet("DIAG")) {
        // The diagnosis as the template computes it, before any step has rebuilt M_20.
        const auto cell = workbook.GetCell(L"M_20!AA1");
        const std::wstring diagnosis = cell ? cell->GetText() : std::wstring();
        xl::Store(*diag, L"A1", diagnosis);
        xl::Store(*diag, L"C1", diagnosis);
    }
    valuesReset = 0;
    BuildSheetM20Header();
    BuildSheetGR(RunSteps());
    BuildSheetGR(RunSteps());
    workbook.Calculate(true);
}

int CXStfMacros::RunSteps() {
    const auto m = GetSheet("M");
    if (!m || xl::ValueOf(*m, L"A2").empty()) {
        return 0;
    }
    workbook.ResetValues();
    valuesReset = 0;
    BuildSheetM20Header();
    const std::wstring diagnosisColumn = FindDiagColumn();
    EndFormulas();
    BuildSheetT();
    return BuildSheetXFromM20(diagnosisColumn);
}

std::wstring CXStfMacros::FindDiagColumn() {
    const auto diag = GetSheet("DIAG");
    const auto m20 = GetSheet("M_20");
    if (!diag || !m20) {
        return {};
    }
    const CXCellRange header = m20->Range(L"A1:BL1");
    const std::wstring diagnosis = xl::ValueOf(*diag, L"A1");
    const CXRect columns = workbook.ParseRange(header.Text());
    std::wstring found;
    // Column A holds the dates, never a diagnosis.
    for (int i = 2; i <= columns.right - columns.left + 1 && found.empty(); ++i) {
        const auto cell = header.Cells(1, i);
        if (cell && cell->GetText() == diagnosis) {
            found = xl::RemoveAll(cell->Address(), L'$');
        }
    }
    xl::Store(*diag, L"B1", found);
    xl::Store(*diag, L"c1", diagnosis);
    return found;
}
