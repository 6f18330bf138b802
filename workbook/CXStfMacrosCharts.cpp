// The chart steps of the macro pass: the indicator columns of M and M2, the control chart of sheet X over
// blocks of three data rows, the chart of single values of sheet X2, both once more for the diagnosis
// column of the working sheets, and sheet GR that shows the last chart of X.
#include <array>

#include "workbook/CXStfMacros.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// BG to BL of a data row, "#" standing for the row. BH to BK are regressions over the measured columns (all
// but BC taken in percent), BG and BL combine them.
constexpr std::array<const wchar_t*, 6> kIndicatorFormulas = {
    L"=47.48640-0.14669*BH#+0.24304*BI#-0.20439*BJ#+0.17094*BK#",
    L"=61.282 + 0.167 * 100*BD#+ 1.1 * BC#+ 0.042 * 100*S#+0.408* 100*AM#+0.447* 100*AJ#-0.921* 100*AK#"
    L"-0.265* 100*BE#-0.201* 100*AL#+0.124* 100*U#+0.094* 100*X#",
    L"=35.430+0.071 * 100*BD#+ 0.246 * BC#-0.574 * 100*S#-0.536* 100*AM#+0.035* 100*AJ#-0.071* 100*AK#"
    L"+0.128* 100*BE#+0.006* 100*AL#+1.505* 100*U#+0.342* 100*X#",
    L"=-50.31+0.549 * 100*BD#-0.082 * BC#+0.030 * 100*S#+1.130* 100*AM#+0.015* 100*AJ#-0.175* 100*AK#"
    L"+0.733* 100*BE#+0.367* 100*AL#+0.424* 100*U#+0.075* 100*X#",
    L"=-74.927+0.035 * 100*BD#+0.322 * BC#+0.120 * 100*S#+0.225* 100*AM#+0.898* 100*AJ#-0.366* 100*AK#"
    L"+0.177* 100*BE#+0.923* 100*AL#+0.200* 100*U#+0.097* 100*X#",
    L"=18.74042+0.42851*BH#+0.01436*BI#+0.15141*BJ#+0.00933*BK#",
};

// The first row of a chart's statistics window: at most the last 61 rows up to the last one.
int WindowStart(int lastRow) {
    return lastRow > 62 ? lastRow - 60 : 2;
}

// Where the rows of a chart come from: the data sheet, its column of dates and times, and the charted
// column. Without a column the cells that would read it are written empty.
struct ChartSource {
    const wchar_t* sheet;
    const wchar_t* timeColumn;
    std::wstring column;

    std::wstring Cell(const std::wstring& letters, int row) const {
        return std::wstring(sheet) + L"!" + xl::CellRef(letters, row);
    }
    std::wstring TimeStamp(int row) const {
        const std::wstring cell = Cell(timeColumn, row);
        return column.empty() ? std::wstring() : L"=DATEVALUE(" + cell + L") + TIMEVALUE(" + cell + L")";
    }
    // A function of the column over one block of three rows, the last of them given.
    std::wstring OfBlock(const wchar_t* function, int lastRow) const {
        return column.empty() ? std::wstring()
                              : std::wstring(L"=") + function + L"(" + sheet + L"!" +
                                    xl::ColumnRange(column, lastRow - 2, lastRow) + L")";
    }
};

// A control limit: the mean moved by a multiple of the standard error of a block mean, which the mean block
// range estimates through the d2 constant of a subgroup of three.
std::wstring Limit(const std::wstring& mean, const wchar_t* move, const std::wstring& range) {
    return L"=" + mean + move + L"*" + range + L"/(1.693 * SQRT(3))";
}

// Sheet X: one row per complete block of three data rows, the summary row two below the last block row,
// fixed and running limits on every block row. Returns the summary row.
int WriteBlockChart(CXWorksheet& x, int lastDataRow, const ChartSource& source) {
    const int blocks = (lastDataRow - 1) / 3;
    for (int k = 2; k <= blocks + 1; ++k) {
        const int m = 3 * k - 2;
        xl::Store(x, L"A", k, source.TimeStamp(m));
        xl::Store(x, L"C", k, source.OfBlock(L"STDEV", m));
        xl::Store(x, L"B", k, source.OfBlock(L"AVERAGE", m));
        xl::Store(x, L"D", k, source.OfBlock(L"MIN", m));
        xl::Store(x, L"E", k, source.OfBlock(L"MAX", m));
        xl::Store(x, L"F", k,
                  source.column.empty() ? std::wstring()
                                        : L"=" + xl::CellRef(L"E", k) + L"-" + xl::CellRef(L"D", k));
    }
    const int last = blocks > 0 ? blocks + 1 : 0;
    const int summary = last + 2;
    const int first = WindowStart(last);
    xl::Store(x, L"B", summary, L"=AVERAGE(" + xl::ColumnRange(L"B", first, last) + L")");
    xl::Store(x, L"F", summary, L"=AVERAGE(" + xl::ColumnRange(L"F", first, last) + L")");
    const std::wstring mean = xl::CellRef(L"B", summary);
    const std::wstring range = xl::CellRef(L"F", summary);
    const std::array<std::wstring, 4> limits = {Limit(mean, L"-3", range), Limit(mean, L"+3", range),
                                                Limit(mean, L"-2", range), Limit(mean, L"+2", range)};
    for (int k = 2; k <= blocks + 1; ++k) {
        const std::wstring runningMean = L"AVERAGE(" + xl::ColumnRange(L"B", first, k) + L")";
        const std::wstring runningRange = L"AVERAGE(" + xl::ColumnRange(L"F", first, k) + L")";
        xl::Store(x, L"H", k, limits[0]);
        xl::Store(x, L"I", k, limits[1]);
        xl::Store(x, L"J", k, limits[2]);
        xl::Store(x, L"K", k, limits[3]);
        xl::Store(x, L"M", k, xl::FormatInt(k - 1));
        xl::Store(x, L"O", k, Limit(runningMean, L"-3", runningRange));
        xl::Store(x, L"P", k, Limit(runningMean, L"+3", runningRange));
        xl::Store(x, L"Q", k, Limit(runningMean, L"-2", runningRange));
        xl::Store(x, L"R", k, Limit(runningMean, L"+2", runningRange));
    }
    xl::Store(x, L"A", summary, xl::FormatInt(blocks));
    return summary;
}

// Sheet X2: one row per data row with its value, the summary row two below the last, and limits at the
// multiples of the standard deviation that cells Set!B2 and Set!B1 give. zero is what columns F of the data
// rows hold. Returns the summary row.
int WriteValueChart(CXWorksheet& x2, int lastDataRow, const ChartSource& source, const wchar_t* zero) {
    const std::wstring noValue = L"0";
    const std::wstring zeroText = zero;
    for (int r = 2; r <= lastDataRow; ++r) {
        xl::Store(x2, L"A", r, source.TimeStamp(r));
        xl::Store(x2, L"B", r, source.column.empty() ? std::wstring() : L"=" + source.Cell(source.column, r));
        xl::Store(x2, L"C", r, noValue);
        xl::Store(x2, L"D", r, noValue);
        xl::Store(x2, L"E", r, noValue);
        xl::Store(x2, L"F", r, zeroText);
    }
    const int summary = lastDataRow + 2;
    const int first = WindowStart(lastDataRow);
    const std::wstring window = xl::ColumnRange(L"B", first, lastDataRow);
    xl::Store(x2, L"B", summary, L"=AVERAGE(" + window + L")");
    // A single value has no standard deviation to speak of: its limits are the value itself.
    xl::Store(x2, L"F", summary, first == lastDataRow ? L"0" : L"=STDEV(" + window + L")");
    const std::wstring mean = xl::CellRef(L"B", summary);
    const std::wstring deviation = xl::CellRef(L"F", summary);
    const std::wstring low3 = L"=" + mean + L"-Set!B2*" + deviation;
    const std::wstring high3 = L"=" + mean + L"+Set!B2*" + deviation;
    const std::wstring low2 = L"=" + mean + L"-Set!B1*" + deviation;
    const std::wstring high2 = L"=" + mean + L"+Set!B1*" + deviation;
    for (int r = 2; r <= lastDataRow; ++r) {
        xl::Store(x2, L"H", r, low3);
        xl::Store(x2, L"I", r, high3);
        xl::Store(x2, L"J", r, low2);
        xl::Store(x2, L"K", r, high2);
        xl::Store(x2, L"M", r, xl::FormatInt(r - 1));
    }
    xl::Store(x2, L"A", summary, xl::FormatInt(lastDataRow - 1));
    return summary;
}

// The cells of a row of GR: the column, the cell of X it shows and which row of X that is.
enum class GrRow { Own, First, Last, Summary };
struct GrCell {
    const wchar_t* column;
    const wchar_t* ofX;
    GrRow row;

    int RowOfX(int ownRow, int summaryRow) const {
        switch (row) {
        case GrRow::Own:
            return ownRow;
        case GrRow::First:
            return 2;
        case GrRow::Last:
            return summaryRow - 2;
        case GrRow::Summary:
            break;
        }
        return summaryRow;
    }
};
constexpr std::array<GrCell, 13> kGrLayout = {{
    {L"A", L"A", GrRow::Own},
    {L"B", L"A", GrRow::First},
    {L"C", L"A", GrRow::Last},
    {L"E", L"B", GrRow::Last},
    {L"G", L"H", GrRow::Last},
    {L"H", L"H", GrRow::Last},
    {L"J", L"I", GrRow::Last},
    {L"K", L"I", GrRow::Last},
    {L"M", L"J", GrRow::Last},
    {L"N", L"J", GrRow::Last},
    {L"P", L"K", GrRow::Last},
    {L"Q", L"K", GrRow::Last},
    {L"S", L"A", GrRow::Summary},
}};

} // namespace

void CXStfMacros::WriteIndicators(CXWorksheet& sheet, int lastDataRow, std::size_t count) {
    // Every chart writes them again, always the same: once they stand as written, with none of the sheet's
    // formulas changed since, writing them again would only make them stale, which the reset that follows
    // every chart does anyway before anything is read.
    const auto written = indicatorsWritten_.find(&sheet);
    if (written != indicatorsWritten_.end() && written->second.lastDataRow == lastDataRow &&
        written->second.count == count && written->second.formulaEdits == sheet.formulaEdits) {
        return;
    }
    std::wstring formula;
    for (int row = 2; row <= lastDataRow; ++row) {
        const std::wstring number = xl::FormatInt(row);
        for (std::size_t i = 0; i < count; ++i) {
            formula.clear();
            for (const wchar_t* c = kIndicatorFormulas[i]; *c != L'\0'; ++c) {
                if (*c == L'#') {
                    formula += number;
                } else {
                    formula += *c;
                }
            }
            xl::Store(sheet, xl::kIndicatorColumns[i], row, formula);
        }
    }
    indicatorsWritten_[&sheet] = {lastDataRow, count, sheet.formulaEdits};
}

int CXStfMacros::BuildSheetX(std::wstring column) {
    const auto m = GetSheet("M");
    const auto x = GetSheet("X");
    if (!m || !x || xl::ValueOf(*m, L"A2").empty()) {
        return 0;
    }
    const int last = xl::LastDataRow(*m, xl::kLastChartRow);
    WriteIndicators(*m, last, xl::kIndicatorColumns.size());
    const int summary = WriteBlockChart(*x, last, {L"M", L"B", column});
    workbook.ResetValues();
    BuildSheetX2(column);
    return summary;
}

int CXStfMacros::BuildSheetX2(std::wstring column) {
    const auto x2 = GetSheet("X2");
    const auto m2 = GetSheet("M2");
    if (!x2 || !m2 || xl::ValueOf(*m2, L"A2").empty()) {
        return 0;
    }
    BeginFormulas();
    const int last = xl::LastDataRow(*m2, xl::kLastChartRow);
    // The second data set has no BL.
    WriteIndicators(*m2, last, xl::kIndicatorColumns.size() - 1);
    const int summary = WriteValueChart(*x2, last, {L"M2", L"B", std::move(column)}, L"0");
    workbook.ResetValues();
    return summary;
}

int CXStfMacros::BuildSheetXFromM20(std::wstring headerAddress) {
    const auto x = GetSheet("X");
    const auto m = GetSheet("M");
    if (!x || !m || xl::ValueOf(*m, L"A2").empty()) {
        return 0;
    }
    BeginFormulas();
    // The working sheet's rows are those of M.
    const int last = xl::LastDataRow(*m, xl::kLastChartRow);
    const int summary = WriteBlockChart(*x, last, {L"M_20", L"A", xl::LettersOfAddress(headerAddress)});
    EndFormulas();
    BuildSheetX2FromM2_20(std::move(headerAddress));
    return summary;
}

int CXStfMacros::BuildSheetX2FromM2_20(std::wstring headerAddress) {
    const auto x2 = GetSheet("X2");
    const auto m2 = GetSheet("M2");
    if (!x2 || !m2 || xl::ValueOf(*m2, L"A2").empty()) {
        return 0;
    }
    BeginFormulas();
    const int last = xl::LastDataRow(*m2, xl::kLastChartRow);
    const int summary =
        WriteValueChart(*x2, last, {L"M2_20", L"A", xl::LettersOfAddress(headerAddress)}, L"=0");
    EndFormulas();
    return summary;
}

void CXStfMacros::BuildSheetGR(int summaryRow) {
    BeginFormulas();
    const int last = summaryRow - 2;
    const auto gr = GetSheet("GR");
    const std::wstring one = L"1";
    const std::wstring lastBlock = xl::FormatInt(summaryRow - 3);
    for (int r = 2; gr && r <= last; ++r) {
        for (const GrCell& cell : kGrLayout) {
            xl::Store(*gr, cell.column, r, L"=X!" + xl::CellRef(cell.ofX, cell.RowOfX(r, summaryRow)));
        }
        xl::Store(*gr, L"T", r, one);
        xl::Store(*gr, L"U", r, lastBlock);
    }
    EndFormulas();
}
