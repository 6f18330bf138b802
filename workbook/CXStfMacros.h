// The built-in versions of the report workbooks' macros, run in mode "STF" between the two calculations of
// the pipeline: they write formula texts, values, captions and colours into the report's sheets.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class CXCellRange;
class CXWorkbook;
class CXWorksheet;

class CXStfMacros {
public:
    explicit CXStfMacros(CXWorkbook& workbook) : workbook(workbook) {}

    // The whole pass: the chart sheets emptied, the diagnosis copied, both runs of the steps, each followed
    // by sheet GR, and a recalculation of every cell.
    void RunStfMacros();
    // One run of the steps; the summary row of sheet X that the statistics step leaves, 0 without data.
    int RunSteps();
    // The address of the header cell of M_20 (from column B on) whose text is the diagnosis, or empty.
    std::wstring FindDiagColumn();
    // The sheet of that name in any case; null when the workbook has none, and the step then skips its work.
    std::shared_ptr<CXWorksheet> GetSheet(const char* name) const;

    // Sheets M and X: indicator columns and the control chart of one column of M over blocks of three rows;
    // then the same column for the second data set. The summary row of X, 0 without data.
    int BuildSheetX(std::wstring column);
    // Sheets M2 and X2: indicator columns and the chart of the single values of one column of M2. The
    // summary row of X2, 0 without data.
    int BuildSheetX2(std::wstring column);
    // The charts of the diagnosis column (the header address FindDiagColumn gives) over M_20 and M2_20.
    int BuildSheetXFromM20(std::wstring headerAddress);
    int BuildSheetX2FromM2_20(std::wstring headerAddress);
    // Sheet GR from the summary row of X.
    void BuildSheetGR(int summaryRow);

    // Result sheets: ratings, captions and colours of the indicators, and a verdict for each sheet.
    int BuildSheetT();
    int BuildSheetTD();
    int BuildSheetT2();
    int BuildSheetT2b();
    int BuildSheetT2a();

    // The working sheets derived row by row from the data sheets.
    void BuildSheetM20Header();
    void BuildSheetM20();
    void BuildSheetM2_20();

    CXWorkbook& workbook;
    // 1 when the calculated values were reset after the last formula texts were written, 0 while steps
    // write formulas; a step that is about to read calculated values resets them first unless it is 1.
    int valuesReset = 1;

private:
    // The marker's two moves: formulas are about to be written; they are written and values will be read.
    void BeginFormulas();
    void EndFormulas();
    // The indicator formulas of the data rows, the first count of BG to BL.
    void WriteIndicators(CXWorksheet& sheet, int lastDataRow, std::size_t count);

    // The indicators last written into each data sheet, and the sheet's count of formula edits then.
    struct WrittenIndicators {
        int lastDataRow;
        std::size_t count;
        std::uint64_t formulaEdits;
    };
    std::map<const CXWorksheet*, WrittenIndicators> indicatorsWritten_;
};

namespace xl {

// The ten measured columns of M and M2 that the indicator formulas combine and the working sheets scale, and
// the six indicator columns that the macros write into M.
inline constexpr std::array<const wchar_t*, 10> kSourceColumns = {L"BD", L"BC", L"S",  L"AM", L"AJ",
                                                                  L"AK", L"BE", L"AL", L"U",  L"X"};
inline constexpr std::array<const wchar_t*, 6> kIndicatorColumns = {L"BG", L"BH", L"BI", L"BJ", L"BK", L"BL"};
// The data rows that the charts and the result sheets read end here at the latest.
inline constexpr int kLastChartRow = 99999;

// The letters followed by the row number: a relative address such as R5.
std::wstring CellRef(const std::wstring& letters, int row);
// A range of one column, such as B2:B9.
std::wstring ColumnRange(const std::wstring& letters, int firstRow, int lastRow);
// The value text of one cell of the sheet, by address; and the text stored into it (a formula when it
// begins with "="), the cell created when missing.
std::wstring ValueOf(CXWorksheet& sheet, const std::wstring& address);
void Store(CXWorksheet& sheet, const std::wstring& address, const std::wstring& text);
// The same by column letters and row.
void Store(CXWorksheet& sheet, const wchar_t* letters, int row, const std::wstring& text);
// The same for a cell of a range by its position, counted from 1 at the range's top-left cell.
std::wstring TextAt(const CXCellRange& range, int row, int column);
void StoreAt(const CXCellRange& range, int row, int column, const std::wstring& text);
// The value text of a caption cell of sheet "lang", empty when the workbook has no such sheet.
std::wstring Caption(CXWorkbook& workbook, const std::wstring& cell);
// The last data row of a data sheet: row 2 and every following row up to the first whose column A is
// empty, at most lastRow; 1 when A2 is empty.
int LastDataRow(CXWorksheet& sheet, int lastRow);
// The number a value text holds, nothing when it holds none (empty, a text, an error value).
std::optional<double> NumberIn(const std::wstring& text);

} // namespace xl
