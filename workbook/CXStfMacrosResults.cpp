// The result sheets of the macro pass: each indicator's last block mean rated green, yellow or red against
// the limits of its chart, with a caption of sheet "lang" and a colour, and a three-line verdict per sheet.
// An indicator without numbers to rate (a chart without a complete block, texts, empty bounds) gets no
// rating, and a sheet that rated nothing gets no verdict: no data must never read as the all-clear.
#include <algorithm>
#include <array>
#include <span>

#include "workbook/CXCell.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXStfMacros.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// None: nothing to rate, so no caption and no colour.
enum class Rating { None, Green, Yellow, Red };

// Colours as red + 256 × green + 65536 × blue.
std::uint32_t ColourOf(Rating rating) {
    switch (rating) {
    case Rating::Green:
        return 8454016;
    case Rating::Yellow:
        return 8454143;
    case Rating::Red:
    case Rating::None:
        break;
    }
    return 8421631;
}

// Yellow and red share their caption; only the colour tells them apart.
const wchar_t* CaptionCellOf(Rating rating) {
    return rating == Rating::Green ? L"B27" : L"B26";
}

// The statistic cells of a chart's last row: the mean and the limits at three (H, I) and two (J, K)
// standard errors.
struct Statistics {
    double b = 0;
    double h = 0;
    double i = 0;
    double j = 0;
    double k = 0;
};

// The ratings of a result sheet, for its verdict.
struct Tally {
    int rated = 0;
    int yellow = 0;
    int red = 0;

    void Count(Rating rating) {
        if (rating == Rating::None) {
            return;
        }
        ++rated;
        yellow += rating == Rating::Yellow ? 1 : 0;
        red += rating == Rating::Red ? 1 : 0;
    }
};

// A verdict: the three texts of A1 to A3 and their colour.
struct Verdict {
    std::array<std::wstring, 3> lines;
    Rating colour = Rating::Green;
};

// The block A1:F10 of a result sheet, addressed by row and column from A1; rows past 10 are reached too.
class ResultSheet {
public:
    explicit ResultSheet(CXWorksheet& sheet) : block_(sheet.Range(L"A1:F10")), workbook_(*sheet.workbook) {}

    void Set(int row, int column, const std::wstring& text) const { xl::StoreAt(block_, row, column, text); }
    std::wstring Text(int row, int column) const { return xl::TextAt(block_, row, column); }
    std::wstring Caption(const wchar_t* cell) const { return xl::Caption(workbook_, cell); }

    void Colour(int row, int lastColumn, Rating rating) const {
        for (int column = 1; column <= lastColumn; ++column) {
            const auto cell = block_.Cells(row, column);
            if (!cell) {
                continue;
            }
            if (rating != Rating::None) {
                cell->properties[L"Interior.Color"] = xl::FormatInt(ColourOf(rating));
            } else {
                cell->properties.erase(L"Interior.Color");
            }
        }
    }
    // The caption of the rating into F and its colour over A to F; an unrated row has neither.
    void Rate(int row, Rating rating) const {
        Set(row, 6, rating == Rating::None ? std::wstring() : Caption(CaptionCellOf(rating)));
        Colour(row, 6, rating);
    }
    void WriteVerdict(const std::optional<Verdict>& verdict) const {
        for (int line = 1; line <= 3; ++line) {
            Set(line, 1, verdict ? verdict->lines[line - 1] : std::wstring());
            Colour(line, 1, verdict ? verdict->colour : Rating::None);
        }
    }
    // The verdict of the ratings, the same on every result sheet but T2b; none when nothing was rated.
    std::optional<Verdict> VerdictOf(const Tally& tally) const {
        if (tally.rated == 0) {
            return std::nullopt;
        }
        if (tally.red > 0) {
            return Verdict{{Caption(L"B28"), Caption(L"B29"), Caption(L"B32")}, Rating::Red};
        }
        if (tally.yellow > 0) {
            return Verdict{{Caption(L"B28"), Caption(L"B30"), Caption(L"B36")}, Rating::Yellow};
        }
        return Verdict{{Caption(L"B28"), Caption(L"B33"), Caption(L"B31")}, Rating::Green};
    }

private:
    CXCellRange block_;
    CXWorkbook& workbook_;
};

// The statistic cells of row n - 2 of the chart sheet, each recalculated before it is read and scaled;
// nothing when one of them holds no number (no chart, or no complete block).
std::optional<Statistics> ReadStatistics(CXWorksheet* chart, int summaryRow, double scale) {
    if (chart == nullptr) {
        return std::nullopt;
    }
    std::array<double, 5> values{};
    const std::array<const wchar_t*, 5> columns = {L"B", L"H", L"I", L"J", L"K"};
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const CXCellRange cell = chart->Range(xl::CellRef(columns[c], summaryRow - 2));
        cell.Calculate();
        const std::optional<double> value = xl::NumberIn(cell.GetValue());
        if (!value) {
            return std::nullopt;
        }
        values[c] = *value * scale;
    }
    return Statistics{values[0], values[1], values[2], values[3], values[4]};
}

bool Within(double low, double value, double high) {
    return low <= value && value <= high;
}

// Sheet T2b: inside the band the workbook gives, or not; nothing to rate without all three numbers.
Rating RateInBand(std::optional<double> low, std::optional<double> value, std::optional<double> high) {
    if (!low || !value || !high) {
        return Rating::None;
    }
    return Within(low.value(), value.value(), high.value()) ? Rating::Green : Rating::Red;
}

// How a result sheet rates and shows its indicators.
struct RatedSheet {
    std::span<const wchar_t* const> indicators;
    // Indicators past this count are charted and read but not written.
    std::size_t written;
    const wchar_t* label; // before the indicator's number in column A; none when null
    bool markChartColumn; // X!A1 names the column charted
    const char* chartSheet;
    int (CXStfMacros::*chart)(std::wstring);
    double scale;
    // Negative lower limits count and show as 0 (percentages).
    bool clampLowerLimits;
    Rating (*rule)(const Statistics&, std::size_t indicator);
};

// The rows 5 on of a result sheet: label, lower limit, mean, upper limit, caption, colour.
Tally RateIndicators(CXStfMacros& macros, const ResultSheet& result, const RatedSheet& rated) {
    Tally tally;
    for (std::size_t k = 1; k <= rated.indicators.size(); ++k) {
        const std::wstring column = rated.indicators[k - 1];
        const int row = 4 + static_cast<int>(k);
        if (rated.label != nullptr && k <= rated.written) {
            result.Set(row, 1, rated.label + xl::FormatInt(static_cast<std::int64_t>(k)));
        }
        if (rated.markChartColumn) {
            if (const auto x = macros.GetSheet("X")) {
                xl::Store(*x, L"A1", column);
            }
        }
        const int summary = (macros.*rated.chart)(column);
        std::optional<Statistics> values =
            ReadStatistics(macros.GetSheet(rated.chartSheet).get(), summary, rated.scale);
        if (k > rated.written) {
            continue;
        }
        if (values && rated.clampLowerLimits) {
            values->h = std::max(0.0, values->h);
            values->j = std::max(0.0, values->j);
        }
        result.Set(row, 3, values ? xl::FormatNumber(values->h) : std::wstring());
        result.Set(row, 4, values ? xl::FormatNumber(values->b) : std::wstring());
        result.Set(row, 5, values ? xl::FormatNumber(values->i) : std::wstring());
        const Rating rating = values ? rated.rule(*values, k) : Rating::None;
        result.Rate(row, rating);
        tally.Count(rating);
    }
    return tally;
}

// Sheet T: BI and BK (indicators 3 and 5) are good when high, BG, BH and BJ when low.
Rating RuleOfT(const Statistics& s, std::size_t indicator) {
    const bool goodWhenHigh = indicator == 3 || indicator == 5;
    if ((goodWhenHigh && s.b >= s.k) || (!goodWhenHigh && s.b <= s.j) || Within(s.j, s.b, s.k)) {
        return Rating::Green;
    }
    return Within(s.h, s.b, s.i) ? Rating::Yellow : Rating::Red;
}

// Sheet TD: only a low mean is bad.
Rating RuleOfTD(const Statistics& s, std::size_t) {
    if (s.b >= s.j) {
        return Rating::Green;
    }
    return s.b >= s.h ? Rating::Yellow : Rating::Red;
}

// Sheets T2 and T2a: inside the band of two standard errors, or else of three.
Rating RuleOfBands(const Statistics& s, std::size_t) {
    if (Within(s.j, s.b, s.k)) {
        return Rating::Green;
    }
    return Within(s.h, s.b, s.i) ? Rating::Yellow : Rating::Red;
}

// The six header formulas of BG1 to BL1: captions of sheet "lang".
constexpr std::array<const wchar_t*, 6> kIndicatorHeaders = {L"=lang!B9",  L"=lang!B10", L"=lang!B11",
                                                             L"=lang!B12", L"=lang!B13", L"=lang!B8"};

bool HasData(const std::shared_ptr<CXWorksheet>& sheet) {
    return sheet && !xl::ValueOf(*sheet, L"A2").empty();
}

} // namespace

int CXStfMacros::BuildSheetT() {
    const auto m = GetSheet("M");
    if (!HasData(m)) {
        return 0;
    }
    for (const auto& data : {m, GetSheet("M2")}) {
        for (std::size_t i = 0; data && i < kIndicatorHeaders.size(); ++i) {
            xl::Store(*data, xl::CellRef(xl::kIndicatorColumns[i], 1), kIndicatorHeaders[i]);
        }
    }
    if (const auto t = GetSheet("T")) {
        const ResultSheet result(*t);
        // The sixth indicator, BL, is charted and read like the others; sheet TD shows it.
        const Tally tally = RateIndicators(
            *this, result,
            {xl::kIndicatorColumns, 5, L"N", true, "X", &CXStfMacros::BuildSheetX, 1, false, &RuleOfT});
        result.WriteVerdict(result.VerdictOf(tally));
        workbook.ResetValues();
    }
    BuildSheetT2();
    const int kept = BuildSheetTD();
    BuildSheetM20();
    BuildSheetM2_20();
    EndFormulas();
    return kept;
}

int CXStfMacros::BuildSheetTD() {
    const auto td = GetSheet("TD");
    if (!td || !HasData(GetSheet("M"))) {
        return 0;
    }
    static constexpr std::array<const wchar_t*, 1> kIndicators = {L"BL"};
    const ResultSheet result(*td);
    const Tally tally = RateIndicators(
        *this, result, {kIndicators, 1, nullptr, false, "X", &CXStfMacros::BuildSheetX, 1, false, &RuleOfTD});
    result.WriteVerdict(result.VerdictOf(tally));
    workbook.ResetValues();
    return 0;
}

int CXStfMacros::BuildSheetT2() {
    const auto t2 = GetSheet("T2");
    if (!t2 || !HasData(GetSheet("M"))) {
        return 0;
    }
    const ResultSheet result(*t2);
    const Tally tally = RateIndicators(*this, result,
                                       {xl::kSourceColumns, xl::kSourceColumns.size(), L"T", false, "X",
                                        &CXStfMacros::BuildSheetX, 100, true, &RuleOfBands});
    result.WriteVerdict(result.VerdictOf(tally));
    workbook.ResetValues();
    BuildSheetT2b();
    BuildSheetT2a();
    return 0;
}

int CXStfMacros::BuildSheetT2b() {
    const auto t2b = GetSheet("T2b");
    if (!t2b || !HasData(GetSheet("M2"))) {
        return 0;
    }
    const ResultSheet result(*t2b);
    Tally tally;
    for (std::size_t k = 1; k <= xl::kSourceColumns.size(); ++k) {
        const int row = 4 + static_cast<int>(k);
        result.Set(row, 1, L"T" + xl::FormatInt(static_cast<std::int64_t>(k)));
        const int summary = BuildSheetX2(xl::kSourceColumns[k - 1]);
        // Read as it stands: the reset at the end of the chart makes the read compute it afresh.
        const auto x2 = GetSheet("X2");
        std::optional<double> value =
            x2 ? xl::NumberIn(xl::ValueOf(*x2, xl::CellRef(L"B", summary - 2))) : std::nullopt;
        if (value) {
            *value *= 100;
        }
        // The band comes with the workbook; a row without both bounds is not rated.
        const std::optional<double> low = xl::NumberIn(result.Text(row, 3));
        const std::optional<double> high = xl::NumberIn(result.Text(row, 5));
        result.Set(row, 4, value ? xl::FormatNumber(*value) : std::wstring());
        const Rating rating = RateInBand(low, value, high);
        result.Rate(row, rating);
        tally.Count(rating);
    }
    std::optional<Verdict> verdict;
    if (tally.red > 0) {
        verdict =
            Verdict{{result.Caption(L"B28"), result.Caption(L"B34"), result.Caption(L"B32")}, Rating::Red};
    } else if (tally.rated > 0) {
        verdict =
            Verdict{{result.Caption(L"B28"), result.Caption(L"B35"), result.Caption(L"B31")}, Rating::Green};
    }
    result.WriteVerdict(verdict);
    workbook.ResetValues();
    return 0;
}

int CXStfMacros::BuildSheetT2a() {
    const auto t2a = GetSheet("T2a");
    const auto m2 = GetSheet("M2");
    if (!t2a || !HasData(m2)) {
        return 0;
    }
    const ResultSheet result(*t2a);
    const Tally tally = RateIndicators(*this, result,
                                       {xl::kSourceColumns, xl::kSourceColumns.size(), L"T", false, "X2",
                                        &CXStfMacros::BuildSheetX2, 100, true, &RuleOfBands});
    const int last = xl::LastDataRow(*m2, xl::kLastChartRow);
    workbook.ResetValues();

    // Row 16: column BF of the last data row of M2 against 80; a text there is not rated.
    xl::Store(*t2a, L"D16", L"=M2!BF" + xl::FormatInt(last));
    t2a->Range(L"D16").Calculate();
    const std::optional<double> share = xl::NumberIn(xl::ValueOf(*t2a, L"D16"));
    result.Rate(16, !share ? Rating::None : *share < 80 ? Rating::Red : Rating::Green);

    // Row 15: how many rows of T2b carry the caption of a red rating.
    const std::wstring redCaption = result.Caption(L"B26");
    int matches = 0;
    if (const auto t2b = GetSheet("T2b")) {
        const ResultSheet checked(*t2b);
        for (int j = 1; j <= static_cast<int>(xl::kSourceColumns.size()); ++j) {
            matches += checked.Text(j + 4, 6) == redCaption ? 1 : 0;
        }
    }
    result.Rate(15, matches > 0 ? Rating::Red : Rating::Green);
    xl::Store(*t2a, L"D15", xl::FormatInt(matches));

    if (matches > 0) {
        result.WriteVerdict(Verdict{{L"=T2b!A1", L"=T2b!A2", L"=T2b!A3"}, Rating::Red});
    } else {
        result.WriteVerdict(result.VerdictOf(tally));
    }
    workbook.ResetValues();
    return 0;
}
