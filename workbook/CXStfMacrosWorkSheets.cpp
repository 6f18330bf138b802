// The working sheets M_20 and M2_20, rebuilt from scratch on every call: a header row of captions and, for
// every data row of M or M2, formulas that scale the measured columns to percent and set the matching cells
// of S or S2 against them, so that the sheets follow their data on each recalculation.
#include "workbook/CXCell.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXStfMacros.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// The working sheets' rows end here at the latest.
constexpr int kLastWorkingRow = 100000;
// The columns a rebuild empties; what lies beyond them is the template's own.
constexpr const wchar_t* kWorkingColumns = L"A:AZ";
// The first column of the indicators that M_20 passes through from M.
constexpr int kFirstIndicatorColumn = 22;

// For every measured column k, the scaled value into column 2k and its ratio of the spread sheet's cell into
// column 2k + 1, on the row of the range.
void WriteScaledColumns(const CXCellRange& row, const std::wstring& dataSheet,
                        const std::wstring& spreadSheet, int dataRow) {
    for (int k = 1; k <= static_cast<int>(xl::kSourceColumns.size()); ++k) {
        const std::wstring source = xl::CellRef(xl::kSourceColumns[k - 1], dataRow);
        xl::StoreAt(row, 1, 2 * k, L"=100*" + dataSheet + L"!" + source);
        const auto scaled = row.Cells(1, 2 * k);
        xl::StoreAt(row, 1, 2 * k + 1,
                    L"=100*" + spreadSheet + L"!" + source + L"/" +
                        (scaled ? scaled->GetFullAddress() : L""));
    }
}

} // namespace

void CXStfMacros::BuildSheetM20Header() {
    const auto m20 = GetSheet("M_20");
    const auto m = GetSheet("M");
    if (!m20 || !m) {
        return;
    }
    m20->RemoveCellsInRange(kWorkingColumns);
    const CXCellRange header = m20->Range(L"A1:Z1");
    const std::wstring ratioPrefix = xl::Caption(workbook, L"B37");
    for (int k = 1; k <= static_cast<int>(xl::kSourceColumns.size()); ++k) {
        xl::StoreAt(header, 1, 2 * k,
                    xl::ValueOf(*m, xl::CellRef(xl::kSourceColumns[k - 1], 1)) + L"." +
                        xl::Caption(workbook, xl::CellRef(L"B", 13 + k)));
        xl::StoreAt(header, 1, 2 * k + 1, ratioPrefix + L"_" + xl::TextAt(header, 1, 2 * k));
    }
    const CXCellRange wide = m20->Range(L"A1:AZ1");
    for (std::size_t i = 0; i < xl::kIndicatorColumns.size(); ++i) {
        xl::StoreAt(wide, 1, kFirstIndicatorColumn + static_cast<int>(i),
                    L"=M!" + xl::CellRef(xl::kIndicatorColumns[i], 1));
    }
    workbook.ResetValues();
}

void CXStfMacros::BuildSheetM20() {
    const auto m20 = GetSheet("M_20");
    const auto m = GetSheet("M");
    if (!m20 || !m) {
        return;
    }
    m20->RemoveCellsInRange(kWorkingColumns);
    BeginFormulas();
    BuildSheetM20Header();
    const int last = xl::LastDataRow(*m, kLastWorkingRow);
    for (int r = 2; r <= last; ++r) {
        // The lower-case column letter is as the workbooks have it; references are upper-cased when read.
        xl::Store(*m20, xl::CellRef(L"A", r), L"=M!b" + xl::FormatInt(r));
        const CXCellRange row = m20->Range(xl::CellRef(L"A", r) + L":" + xl::CellRef(L"AZ", r));
        WriteScaledColumns(row, L"M", L"S", r);
        for (std::size_t i = 0; i < xl::kIndicatorColumns.size(); ++i) {
            xl::StoreAt(row, 1, kFirstIndicatorColumn + static_cast<int>(i),
                        L"=M!" + xl::CellRef(xl::kIndicatorColumns[i], r));
        }
    }
    EndFormulas();
}

void CXStfMacros::BuildSheetM2_20() {
    const auto m2_20 = GetSheet("M2_20");
    const auto m2 = GetSheet("M2");
    if (!m2_20 || !m2) {
        return;
    }
    m2_20->RemoveCellsInRange(kWorkingColumns);
    BeginFormulas();
    // The headers of M_20 as formulas of their own. A header that M_20 holds as a plain value (MxSTF
    // stores texts so) has no formula, and its copy shows nothing.
    const CXCellRange header = m2_20->Range(L"A1:Z1");
    const auto m20 = GetSheet("M_20");
    for (int i = 1; i < kFirstIndicatorColumn; ++i) {
        const auto original = m20 ? m20->Range(L"A1:Z1").Cells(1, i) : nullptr;
        xl::StoreAt(header, 1, i, L"=" + (original ? original->GetFormula() : std::wstring()));
    }
    const int last = xl::LastDataRow(*m2, kLastWorkingRow);
    for (int r = 2; r <= last; ++r) {
        xl::Store(*m2_20, xl::CellRef(L"A", r), L"=M2!b" + xl::FormatInt(r));
        WriteScaledColumns(m2_20->Range(xl::CellRef(L"A", r) + L":" + xl::CellRef(L"Z", r)), L"M2", L"S2", r);
    }
    EndFormulas();
}
