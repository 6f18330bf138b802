// The result sheets of the macro pass: the ratings of T, TD and T2 from the charts of sheet X, those of
// T2b against the bounds the workbook gives and of T2a with its cross-checks, the verdicts, the colours, and
// no rating where there is nothing to rate.
#include <gtest/gtest.h>

#include "workbook/tests/support/ReportBooks.h"

namespace {

using wbtest::kGreen;
using wbtest::kRed;
using wbtest::kYellow;
using wbtest::MacroBook;
using wbtest::ReportBook;

// Column BD of M as blocks of three rows; all other measured columns empty. The indicators BH to BL rise
// with BD, BG falls with it.
ReportBook BookOfBlocks(const std::vector<std::array<double, 3>>& blocks) {
    ReportBook report;
    report.Data("M", static_cast<int>(blocks.size() * 3), {{"BD", [blocks](int row) {
                                                                const std::size_t i =
                                                                    static_cast<std::size_t>(row - 2);
                                                                return wbtest::Number(blocks[i / 3][i % 3]);
                                                            }}});
    return report;
}

struct Row {
    const wchar_t* caption; // column F
    const wchar_t* colour;  // of A to F
};

void ExpectRow(MacroBook& book, const std::wstring& sheet, int row, const Row& expected) {
    const std::wstring r = std::to_wstring(row);
    EXPECT_EQ(book.Text(sheet + L"!F" + r), expected.caption) << sheet << row;
    for (const wchar_t* column : {L"A", L"C", L"F"}) {
        EXPECT_EQ(book.Colour(sheet + L"!" + column + r), expected.colour) << sheet << column << row;
    }
}

void ExpectVerdict(MacroBook& book, const std::wstring& sheet, const std::array<const wchar_t*, 3>& lines,
                   const wchar_t* colour) {
    for (int line = 1; line <= 3; ++line) {
        const std::wstring address = sheet + L"!A" + std::to_wstring(line);
        EXPECT_EQ(book.Text(address), lines[line - 1]) << address;
        EXPECT_EQ(book.Colour(address), colour) << address;
    }
    // Only column A carries the verdict's colour.
    EXPECT_EQ(book.Colour(sheet + L"!B1"), L"<no cell>");
}

constexpr Row kGreenRow = {L"L27", kGreen};
constexpr Row kYellowRow = {L"L26", kYellow};
constexpr Row kRedRow = {L"L26", kRed};
constexpr Row kNoRating = {L"", L""};
constexpr std::array<const wchar_t*, 3> kRedVerdict = {L"L28", L"L29", L"L32"};
constexpr std::array<const wchar_t*, 3> kYellowVerdict = {L"L28", L"L30", L"L36"};
constexpr std::array<const wchar_t*, 3> kGreenVerdict = {L"L28", L"L33", L"L31"};

TEST(StfResultsTest, TheRulesOfTTDAndT2) {
    const std::array<double, 3> usual = {1, 2, 3};
    // (blocks of BD, rows N1 to N5 of T (BG, BH, BI, BJ, BK), verdict of T, row of TD (BL), row T1 of T2
    // (BD))
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> blocks;
        std::array<Row, 5> t;
        std::array<const wchar_t*, 3> verdict;
        const wchar_t* verdictColour;
        Row td;
        Row t2;
    };
    const std::vector<Case> cases = {
        // The last block far above the others: BI and BK are good when high, BH and BJ bad; BG falls and is
        // good when low.
        {"high",
         {usual, usual, usual, {11, 12, 13}},
         {kGreenRow, kRedRow, kGreenRow, kRedRow, kGreenRow},
         kRedVerdict,
         kRed,
         kGreenRow,
         kRedRow},
        {"low",
         {{11, 12, 13}, {11, 12, 13}, {11, 12, 13}, usual},
         {kRedRow, kGreenRow, kRedRow, kGreenRow, kRedRow},
         kRedVerdict,
         kRed,
         kRedRow,
         kRedRow},
        // Between two and three standard errors above the mean.
        {"raised",
         {usual, usual, usual, {3.2, 4.2, 5.2}},
         {kGreenRow, kYellowRow, kGreenRow, kYellowRow, kGreenRow},
         kYellowVerdict,
         kYellow,
         kGreenRow,
         kYellowRow},
        {"lowered",
         {{3.2, 4.2, 5.2}, {3.2, 4.2, 5.2}, {3.2, 4.2, 5.2}, usual},
         {kYellowRow, kGreenRow, kYellowRow, kGreenRow, kYellowRow},
         kYellowVerdict,
         kYellow,
         kYellowRow,
         kYellowRow},
        {"steady",
         {usual, usual},
         {kGreenRow, kGreenRow, kGreenRow, kGreenRow, kGreenRow},
         kGreenVerdict,
         kGreen,
         kGreenRow,
         kGreenRow},
        // No spread: every limit equals the mean, and a value on a bound is inside the band.
        {"constant",
         {{5, 5, 5}, {5, 5, 5}},
         {kGreenRow, kGreenRow, kGreenRow, kGreenRow, kGreenRow},
         kGreenVerdict,
         kGreen,
         kGreenRow,
         kGreenRow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacroBook book(BookOfBlocks(c.blocks));
        EXPECT_EQ(book.macros.BuildSheetT(), 0);
        for (int k = 1; k <= 5; ++k) {
            EXPECT_EQ(book.Text(L"T!A" + std::to_wstring(4 + k)), L"N" + std::to_wstring(k));
            ExpectRow(book, L"T", 4 + k, c.t[static_cast<std::size_t>(k - 1)]);
        }
        // BL is rated on TD only.
        EXPECT_FALSE(book.Exists(L"T!A10"));
        ExpectVerdict(book, L"T", c.verdict, c.verdictColour);
        ExpectRow(book, L"TD", 5, c.td);
        EXPECT_EQ(book.Text(L"T2!A5"), L"T1");
        ExpectRow(book, L"T2", 5, c.t2);
        // The other measured columns are empty: nothing to rate.
        EXPECT_EQ(book.Text(L"T2!A14"), L"T10");
        ExpectRow(book, L"T2", 14, kNoRating);
        // The last chart charted names its column in X!A1; the headers of M name their captions.
        EXPECT_EQ(book.Text(L"X!A1"), L"BL");
        EXPECT_EQ(book.Text(L"M!BL1"), L"L8");
        EXPECT_EQ(book.Text(L"M!BI1"), L"L11");
    }
}

TEST(StfResultsTest, ValuesShownOnTheResultSheets) {
    // One block of 1, 2, 3: mean 2, limits 2 -+ 2.04613 and 2 -+ 1.36409 (in percent on T2).
    MacroBook book(BookOfBlocks({{1, 2, 3}}));
    book.macros.BuildSheetT();
    wbtest::ExpectTexts(book, {
                                  // T2 shows a negative lower limit as 0 and rates with it.
                                  {L"T2!C5", L"0"},
                                  {L"T2!D5", L"200"},
                                  {L"T2!E5", L"404.613"},
                                  // TD: BL = 37.1926 + 15.6028 BD.
                                  {L"TD!D5", L"68.3989"},
                                  // T: BH = 61.282 + 16.7 BD, limits 3 standard errors of its blocks' range.
                                  {L"T!C6", L"60.5116"},
                                  {L"T!D6", L"94.682"},
                                  {L"T!E6", L"128.852"},
                              });
    ExpectRow(book, L"T2", 5, kGreenRow);
}

TEST(StfResultsTest, NoDataGivesNoVerdict) {
    ReportBook report;
    report.Data("M", 2, {{"BD", [](int row) { return std::to_string(row); }}});
    report.sheets["T"] = {{"A1", "template verdict"}, {"F5", "template caption"}};
    MacroBook book(report);
    book.book.workbook.GetCell(L"T!A1")->properties[L"Interior.Color"] = kGreen;
    book.macros.BuildSheetT();
    for (const wchar_t* sheet : {L"T", L"TD", L"T2"}) {
        ExpectVerdict(book, sheet, {L"", L"", L""}, L"");
        ExpectRow(book, sheet, 5, kNoRating);
        EXPECT_EQ(book.Text(std::wstring(sheet) + L"!D5"), L"");
    }
    EXPECT_EQ(book.Text(L"T!A5"), L"N1");
}

TEST(StfResultsTest, SheetT2bAgainstItsBounds) {
    // (last value of M2 in BD, BC, S and AM, in percent; bounds 60 to 90 in rows T1 to T4 but T3)
    struct Case {
        const char* name;
        std::array<const char*, 4> values;
        std::array<Row, 4> rows;
        std::array<const wchar_t*, 3> verdict;
        const wchar_t* colour;
    };
    const std::vector<Case> cases = {
        // Below the band; on its lower bound; no bounds; a text.
        {"red",
         {"0.5", "0.6", "0.7", "abc"},
         {kRedRow, kGreenRow, kNoRating, kNoRating},
         {L"L28", L"L34", L"L32"},
         kRed},
        {"green",
         {"0.9", "0.6", "0.1", "0.8"},
         {kGreenRow, kGreenRow, kNoRating, kGreenRow},
         {L"L28", L"L35", L"L31"},
         kGreen},
        // Nothing rated: no verdict.
        {"none", {"abc", "", "0.5", ""}, {kNoRating, kNoRating, kNoRating, kNoRating}, {L"", L"", L""}, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportBook report;
        report.Data("M", 3, {});
        report.Data("M2", 2, {});
        const std::array<const char*, 4> columns = {"BD", "BC", "S", "AM"};
        for (std::size_t i = 0; i < columns.size(); ++i) {
            report.sheets["M2"].push_back({std::string(columns[i]) + "2", "0"});
            report.sheets["M2"].push_back({std::string(columns[i]) + "3", c.values[i]});
        }
        report.sheets["T2b"] = {{"C5", "60"}, {"E5", "90"}, {"C6", "60"},
                                {"E6", "90"}, {"C8", "60"}, {"E8", "90"}};
        MacroBook book(report);
        EXPECT_EQ(book.macros.BuildSheetT2b(), 0);
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(book.Text(L"T2b!A" + std::to_wstring(4 + k)), L"T" + std::to_wstring(k));
            ExpectRow(book, L"T2b", 4 + k, c.rows[static_cast<std::size_t>(k - 1)]);
        }
        EXPECT_EQ(book.Text(L"T2b!A14"), L"T10");
        // The bounds are the workbook's: read, never written.
        EXPECT_EQ(book.Text(L"T2b!C5"), L"60");
        ExpectVerdict(book, L"T2b", c.verdict, c.colour);
    }
    ReportBook report;
    report.Data("M2", 1, {{"BD", [](int) { return "0.5"; }}});
    MacroBook book(report);
    book.macros.BuildSheetT2b();
    EXPECT_EQ(book.Text(L"T2b!D5"), L"50");
}

TEST(StfResultsTest, SheetT2aAndItsCrossChecks) {
    // (value of M2!BF in the last data row, T2b's band for T1; row 16, row 15 and verdict of T2a)
    struct Case {
        const char* name;
        const char* share;
        const char* low;
        Row row16;
        Row row15;
        const wchar_t* matches;
        std::array<const wchar_t*, 3> verdict;
    };
    const std::vector<Case> cases = {
        // A red row of T2b: T2a shows T2b's verdict.
        {"below 80", "79.9", "60", kRedRow, kRedRow, L"1", {L"L28", L"L34", L"L32"}},
        {"80", "80", "40", kGreenRow, kGreenRow, L"0", kGreenVerdict},
        {"a text", "n/a", "40", kNoRating, kGreenRow, L"0", kGreenVerdict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReportBook report;
        report.Data("M", 3, {});
        // Rows 2 to 40 of M2 in A; the rows after a gap do not count.
        report.Data("M2", 39,
                    {{"BD", [](int) { return "0.5"; }},
                     {"BF", [&c](int row) { return row == 40 ? std::string(c.share) : "99"; }}});
        report.sheets["M2"].push_back({"A42", "after the gap"});
        report.sheets["M2"].push_back({"BF42", "10"});
        report.sheets["T2b"] = {{"C5", c.low}, {"E5", "90"}};
        MacroBook book(report);
        book.macros.BuildSheetT2b();
        EXPECT_EQ(book.macros.BuildSheetT2a(), 0);
        EXPECT_EQ(book.Text(L"T2a!D16"), xl::FromUtf8(c.share));
        ExpectRow(book, L"T2a", 16, c.row16);
        ExpectRow(book, L"T2a", 15, c.row15);
        EXPECT_EQ(book.Text(L"T2a!D15"), c.matches);
        // Its own rows as on T2: a constant column is inside its band.
        EXPECT_EQ(book.Text(L"T2a!A5"), L"T1");
        EXPECT_EQ(book.Text(L"T2a!D5"), L"50");
        ExpectRow(book, L"T2a", 5, kGreenRow);
        ExpectRow(book, L"T2a", 6, kNoRating);
        ExpectVerdict(book, L"T2a", c.verdict, c.matches == std::wstring(L"1") ? kRed : kGreen);
        // MxXLSM keeps a calculated formula's value only.
        if (!xl::kFullBuild) {
            EXPECT_EQ(book.Formula(L"T2a!D16"), L"=M2!BF40");
            EXPECT_EQ(book.Formula(L"T2a!A2"), c.matches == std::wstring(L"1") ? L"=T2b!A2" : L"");
        }
    }
}

TEST(StfResultsTest, WithoutDataOrSheets) {
    ReportBook report;
    report.sheets["T2b"] = {{"F5", "kept"}};
    MacroBook book(report);
    book.macros.valuesReset = 0;
    // No data in M (and M2): nothing is written, the marker stays.
    EXPECT_EQ(book.macros.BuildSheetT(), 0);
    EXPECT_EQ(book.macros.BuildSheetT2b(), 0);
    EXPECT_EQ(book.macros.BuildSheetT2a(), 0);
    EXPECT_EQ(book.macros.valuesReset, 0);
    EXPECT_FALSE(book.Exists(L"T!A1"));
    EXPECT_FALSE(book.Exists(L"M!BG1"));
    EXPECT_EQ(book.Text(L"T2b!F5"), L"kept");

    // With data but without result sheets, "lang" or X2: the other sheets are built, nothing is rated that
    // has no chart, and captions are empty.
    ReportBook partial = BookOfBlocks({{1, 2, 3}});
    partial.Data("M2", 3, {});
    for (const char* sheet : {"T", "TD", "lang", "X2", "M2_20"}) {
        partial.Without(sheet);
    }
    MacroBook built(partial);
    EXPECT_EQ(built.macros.BuildSheetT(), 0);
    EXPECT_EQ(built.macros.valuesReset, 1);
    EXPECT_EQ(built.Text(L"T2!A5"), L"T1");
    EXPECT_EQ(built.Text(L"T2!F5"), L"");
    EXPECT_EQ(built.Colour(L"T2!F5"), kGreen);
    ExpectRow(built, L"T2a", 5, kNoRating);
    EXPECT_EQ(built.Formula(L"M_20!A2"), L"=M!b2");
}

TEST(StfResultsTest, ColoursInTheResultXml) {
    MacroBook book(BookOfBlocks({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {11, 12, 13}}));
    book.macros.BuildSheetT();
    const std::string result = book.book.workbook.WriteResultXml();
    const std::size_t sheet = result.find("<T>");
    ASSERT_NE(sheet, std::string::npos);
    const std::string t = result.substr(sheet, result.find("</T>") - sheet);
    EXPECT_NE(t.find("Interior_Color=\"8421631\">L28</cell>"), std::string::npos) << t;
    EXPECT_NE(t.find("Interior_Color=\"8454016\">L27</cell>"), std::string::npos) << t;
}

} // namespace
