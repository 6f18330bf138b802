// The chart steps of the macro pass: the indicator columns of M, the control chart of X, the chart of
// single values of X2, both again for the diagnosis column of the working sheets, and sheet GR.
#include <gtest/gtest.h>

#include "workbook/tests/support/ReportBooks.h"

namespace {

using wbtest::ExpectFormulas;
using wbtest::ExpectTexts;
using wbtest::MacroBook;
using wbtest::ReportBook;
using wbtest::TextCase;

wbtest::RowText Constant(const std::string& text) {
    return [text](int) { return text; };
}

TEST(StfChartsTest, IndicatorsAndTheChartOfOneBlock) {
    ReportBook report;
    // Rows 2 to 4 hold 1, 2, 3 in BD; row 5 has no sources and belongs to no block.
    report.Data("M", 4, {{"BD", [](int row) { return row <= 4 ? std::to_string(row - 1) : std::string(); }}});
    MacroBook book(report);
    EXPECT_EQ(book.macros.BuildSheetX(L"BD"), 4);
    ExpectFormulas(
        book, {
                  {L"M!BG2", L"=47.48640-0.14669*BH2+0.24304*BI2-0.20439*BJ2+0.17094*BK2"},
                  {L"M!BJ4", L"=-50.31+0.549 * 100*BD4-0.082 * BC4+0.030 * 100*S4+1.130* 100*AM4+0.015* "
                             L"100*AJ4-0.175* 100*AK4+0.733* 100*BE4+0.367* 100*AL4+0.424* 100*U4+0.075* "
                             L"100*X4"},
                  {L"X!A2", L"=DATEVALUE(M!B4) + TIMEVALUE(M!B4)"},
                  {L"X!C2", L"=STDEV(M!BD2:BD4)"},
                  {L"X!F2", L"=E2-D2"},
                  {L"X!B4", L"=AVERAGE(B2:B2)"},
                  {L"X!H2", L"=B4-3*F4/(1.693 * SQRT(3))"},
                  {L"X!O2", L"=AVERAGE(B2:B2)-3*AVERAGE(F2:F2)/(1.693 * SQRT(3))"},
                  // The second data set is built for the same column when it has data; here it has none.
                  {L"X2!B2", L""},
              });
    // Rows without sources: the regressions' intercepts, and BG and BL combining them (six digits).
    ExpectTexts(book, {
                          {L"M!BH5", L"61.282"},
                          {L"M!BI5", L"35.43"},
                          {L"M!BJ5", L"-50.31"},
                          {L"M!BK5", L"-74.927"},
                          {L"M!BG5", L"44.5827"},
                          {L"M!BL5", L"37.1926"},
                      });
    // The block of 1, 2, 3: standard error of a block mean 2 / (1.693 * SQRT(3)).
    ExpectTexts(book, {
                          {L"X!B2", L"2"},
                          {L"X!C2", L"1"},
                          {L"X!D2", L"1"},
                          {L"X!E2", L"3"},
                          {L"X!F2", L"2"},
                          {L"X!B4", L"2"},
                          {L"X!F4", L"2"},
                          {L"X!A4", L"1"},
                          {L"X!H2", L"-0.04613"},
                          {L"X!I2", L"4.04613"},
                          {L"X!J2", L"0.63591"},
                          {L"X!K2", L"3.36409"},
                          {L"X!M2", L"1"},
                          {L"X!O2", L"-0.04613"},
                          {L"X!A2", L"45296.4"},
                      });
}

// Each chart writes the same indicator formulas: they are written once, and again only where a formula of
// the sheet has changed in between, so that every chart reads the indicators as the pass writes them.
TEST(StfChartsTest, IndicatorsAreWrittenAgainOnlyWhenChanged) {
    ReportBook report;
    report.Data("M", 4, {{"BD", [](int row) { return std::to_string(row); }}});
    MacroBook book(report);
    EXPECT_EQ(book.macros.BuildSheetX(L"BD"), 4);
    CXWorksheet& m = *book.book.workbook.sheets[L"M"];
    const std::uint64_t edits = m.formulaEdits;
    EXPECT_EQ(book.macros.BuildSheetX(L"BC"), 4);
    EXPECT_EQ(m.formulaEdits, edits);
    book.book.workbook.GetCell(L"M!BH3")->SetValue(L"=1");
    book.book.workbook.GetCell(L"M!BI9")->SetValue(L"=2");
    EXPECT_EQ(book.macros.BuildSheetX(L"BD"), 4);
    ExpectFormulas(book, {{L"M!BH3", L"=61.282 + 0.167 * 100*BD3+ 1.1 * BC3+ 0.042 * 100*S3+0.408* 100*AM3+"
                                     L"0.447* 100*AJ3-0.921* 100*AK3-0.265* 100*BE3-0.201* 100*AL3+0.124* "
                                     L"100*U3+0.094* 100*X3"},
                          {L"M!BI9", L"=2"}});
    EXPECT_EQ(book.Text(L"X!B2"), L"3");
}

TEST(StfChartsTest, DataRowsAndBlocks) {
    // (data rows, a gap after them, the summary row, cells written and cells not)
    struct Case {
        int rows;
        bool gap;
        int summary;
        std::vector<TextCase> formulas;
        std::vector<TextCase> texts;
    };
    const std::vector<Case> cases = {
        // Fewer than three rows: no block; the summary ranges run up to row 0.
        {2,
         false,
         2,
         {{L"X!B2", L"=AVERAGE(B2:B0)"},
          {L"X!F2", L"=AVERAGE(F2:F0)"},
          {L"X!H2", L""},
          {L"M!BL3", L"=18.74042+0.42851*BH3+0.01436*BI3+0.15141*BJ3+0.00933*BK3"}},
         {{L"X!A2", L"0"}}},
        // Five rows: one block; rows 5 and 6 get their indicators only.
        {5,
         false,
         4,
         {{L"X!B2", L"=AVERAGE(M!BD2:BD4)"},
          {L"X!B3", L""},
          {L"M!BG6", L"=47.48640-0.14669*BH6+0.24304*BI6-0.20439*BJ6+0.17094*BK6"}},
         {{L"X!A4", L"1"}}},
        // An empty A ends the data rows, whatever follows.
        {7,
         true,
         4,
         {{L"M!BG4", L"=47.48640-0.14669*BH4+0.24304*BI4-0.20439*BJ4+0.17094*BK4"}, {L"M!BG5", L""}},
         {{L"M!A6", L"row6"}}},
        // 61, 62 and 100 blocks: the summary averages at most the last 61 block rows.
        {183,
         false,
         64,
         {{L"X!B64", L"=AVERAGE(B2:B62)"}, {L"X!F64", L"=AVERAGE(F2:F62)"}},
         {{L"X!A64", L"61"}}},
        {186,
         false,
         65,
         {{L"X!B65", L"=AVERAGE(B3:B63)"}, {L"X!H63", L"=B65-3*F65/(1.693 * SQRT(3))"}},
         {{L"X!A65", L"62"}}},
        {300,
         false,
         103,
         {{L"X!B103", L"=AVERAGE(B41:B101)"},
          {L"X!R2", L"=AVERAGE(B41:B2)+2*AVERAGE(F41:F2)/(1.693 * SQRT(3))"},
          {L"X!Q101", L"=AVERAGE(B41:B101)-2*AVERAGE(F41:F101)/(1.693 * SQRT(3))"}},
         {{L"X!M101", L"100"}, {L"X!A103", L"100"}}},
    };
    for (const Case& c : cases) {
        ReportBook report;
        report.Data("M", c.rows, {{"BD", Constant("1")}});
        if (c.gap) {
            std::erase_if(report.sheets["M"], [](const auto& cell) { return cell.first == "A5"; });
        }
        MacroBook book(report);
        EXPECT_EQ(book.macros.BuildSheetX(L"BD"), c.summary) << c.rows;
        ExpectFormulas(book, c.formulas);
        ExpectTexts(book, c.texts);
    }
}

TEST(StfChartsTest, ChartsOfTheSecondDataSet) {
    ReportBook report;
    report.sheets["Set"] = {{"B1", "2"}, {"B2", "3"}};
    report.Data("M2", 3, {{"BD", [](int row) { return std::to_string(row - 1); }}});
    MacroBook book(report);
    book.macros.valuesReset = 1;
    EXPECT_EQ(book.macros.BuildSheetX2(L"BD"), 6);
    // The step leaves the marker at 0: formulas were written since.
    EXPECT_EQ(book.macros.valuesReset, 0);
    ExpectFormulas(
        book, {
                  {L"X2!A3", L"=DATEVALUE(M2!B3) + TIMEVALUE(M2!B3)"},
                  {L"X2!B4", L"=M2!BD4"},
                  {L"X2!F6", L"=STDEV(B2:B4)"},
                  {L"X2!H2", L"=B6-Set!B2*F6"},
                  {L"X2!K4", L"=B6+Set!B1*F6"},
                  {L"M2!BK2", L"=-74.927+0.035 * 100*BD2+0.322 * BC2+0.120 * 100*S2+0.225* 100*AM2+0.898* "
                              L"100*AJ2-0.366* 100*AK2+0.177* 100*BE2+0.923* 100*AL2+0.200* 100*U2+0.097* "
                              L"100*X2"},
                  {L"M2!BL2", L""},
              });
    ExpectTexts(book, {{L"X2!B6", L"2"},
                       {L"X2!F6", L"1"},
                       {L"X2!H3", L"-1"},
                       {L"X2!I3", L"5"},
                       {L"X2!J3", L"0"},
                       {L"X2!K3", L"4"},
                       {L"X2!A6", L"3"},
                       {L"X2!M4", L"3"},
                       {L"X2!C2", L"0"},
                       {L"X2!F2", L"0"}});
}

TEST(StfChartsTest, WindowsOfTheSecondDataSet) {
    // (data rows, summary row, formulas)
    struct Case {
        int rows;
        int summary;
        std::vector<TextCase> formulas;
    };
    const std::vector<Case> cases = {
        // A single value: no deviation, all four limits are the value.
        {1, 4, {{L"X2!B4", L"=AVERAGE(B2:B2)"}, {L"X2!H2", L"=B4-Set!B2*F4"}}},
        {61, 64, {{L"X2!B64", L"=AVERAGE(B2:B62)"}, {L"X2!F64", L"=STDEV(B2:B62)"}}},
        {62, 65, {{L"X2!B65", L"=AVERAGE(B3:B63)"}, {L"X2!F65", L"=STDEV(B3:B63)"}}},
    };
    for (const Case& c : cases) {
        ReportBook report;
        report.Data("M2", c.rows, {{"BD", Constant("7")}});
        MacroBook book(report);
        EXPECT_EQ(book.macros.BuildSheetX2(L"BD"), c.summary) << c.rows;
        ExpectFormulas(book, c.formulas);
        EXPECT_EQ(book.Text(L"X2!A" + std::to_wstring(c.summary)), std::to_wstring(c.rows)) << c.rows;
    }
    ReportBook single;
    single.Data("M2", 1, {{"BD", Constant("7")}});
    MacroBook book(single);
    book.macros.BuildSheetX2(L"BD");
    ExpectTexts(book,
                {{L"X2!F4", L"0"}, {L"X2!H2", L"7"}, {L"X2!K2", L"7"}, {L"X2!M2", L"1"}, {L"X2!A4", L"1"}});
}

TEST(StfChartsTest, NoDataWritesNothing) {
    ReportBook report;
    report.sheets["X"] = {{"B2", "kept"}};
    report.sheets["M"] = {{"A3", "a row below an empty A2"}};
    MacroBook book(report);
    book.macros.valuesReset = 1;
    EXPECT_EQ(book.macros.BuildSheetX(L"BD"), 0);
    EXPECT_EQ(book.macros.BuildSheetX2(L"BD"), 0);
    EXPECT_EQ(book.macros.BuildSheetXFromM20(L"K1"), 0);
    EXPECT_EQ(book.macros.valuesReset, 1);
    EXPECT_EQ(book.Text(L"X!B2"), L"kept");
    EXPECT_FALSE(book.Exists(L"M!BG3"));
    EXPECT_FALSE(book.Exists(L"X2!B2"));
}

TEST(StfChartsTest, MissingSheetsSkipTheirStep) {
    ReportBook report;
    report.Data("M", 3, {});
    report.Data("M2", 3, {});
    report.Without("X");
    report.Without("X2");
    report.Without("GR");
    MacroBook book(report);
    EXPECT_EQ(book.macros.BuildSheetX(L"BD"), 0);
    EXPECT_EQ(book.macros.BuildSheetX2(L"BD"), 0);
    EXPECT_EQ(book.macros.BuildSheetXFromM20(L"K1"), 0);
    book.macros.BuildSheetGR(40);
    EXPECT_EQ(book.macros.valuesReset, 1);
}

TEST(StfChartsTest, TheChartsOfTheDiagnosisColumn) {
    ReportBook report;
    report.Data("M", 6, {});
    report.Data("M2", 5, {});
    MacroBook book(report);
    EXPECT_EQ(book.macros.BuildSheetXFromM20(L"K1"), 5);
    EXPECT_EQ(book.macros.valuesReset, 1);
    ExpectFormulas(book, {
                             {L"X!B3", L"=AVERAGE(M_20!K5:K7)"},
                             {L"X!C2", L"=STDEV(M_20!K2:K4)"},
                             {L"X!A3", L"=DATEVALUE(M_20!A7) + TIMEVALUE(M_20!A7)"},
                             {L"X!B5", L"=AVERAGE(B2:B3)"},
                             {L"X!H2", L"=B5-3*F5/(1.693 * SQRT(3))"},
                             {L"X2!B6", L"=M2_20!K6"},
                             {L"X2!A2", L"=DATEVALUE(M2_20!A2) + TIMEVALUE(M2_20!A2)"},
                             {L"X2!F3", L"=0"},
                             {L"X2!F8", L"=STDEV(B2:B6)"},
                             // No indicators: those are the result steps' business.
                             {L"M!BG2", L""},
                         });
    EXPECT_EQ(book.Text(L"X!A5"), L"2");
    EXPECT_EQ(book.Text(L"X2!C3"), L"0");

    // Two letters of column.
    EXPECT_EQ(book.macros.BuildSheetXFromM20(L"AA1"), 5);
    EXPECT_EQ(book.Formula(L"X2!B6"), L"=M2_20!AA6");

    // No diagnosis column: the per-row cells are given the empty text. MxSTF stores a text as the value
    // only, so a cell keeps a formula it holds and shows the formula's result again.
    EXPECT_EQ(book.macros.BuildSheetXFromM20(L""), 5);
    EXPECT_EQ(book.Formula(L"X!B3") == L"=AVERAGE(M_20!AA5:AA7)", !xl::kFullBuild);
    MacroBook fresh(report);
    EXPECT_EQ(fresh.macros.BuildSheetXFromM20(L""), 5);
    for (const wchar_t* address : {L"X!A2", L"X!B3", L"X!F3", L"X2!A2", L"X2!B6"}) {
        EXPECT_EQ(fresh.Text(address), L"") << address;
    }
    ExpectFormulas(
        fresh, {{L"X!B5", L"=AVERAGE(B2:B3)"}, {L"X2!F2", L"=0"}, {L"X!H3", L"=B5-3*F5/(1.693 * SQRT(3))"}});
    EXPECT_EQ(fresh.Text(L"X2!A8"), L"5");
    EXPECT_EQ(fresh.Text(L"X2!E6"), L"0");
}

TEST(StfChartsTest, SheetGR) {
    // (summary row of X, rows written)
    for (const int summary : {40, 4, 3, 0}) {
        ReportBook report;
        report.sheets["GR"] = {{"D2", "kept"}, {"A39", "old"}};
        MacroBook book(report);
        book.macros.BuildSheetGR(summary);
        EXPECT_EQ(book.macros.valuesReset, 1) << summary;
        EXPECT_EQ(book.Text(L"GR!D2"), L"kept");
        EXPECT_EQ(book.Text(L"GR!A39"), L"old");
        if (summary < 4) {
            EXPECT_FALSE(book.Exists(L"GR!A2")) << summary;
            continue;
        }
        const std::wstring last = std::to_wstring(summary - 2);
        for (int row = 2; row <= summary - 2; row += summary == 40 ? 15 : 1) {
            const std::wstring r = std::to_wstring(row);
            ExpectFormulas(book, {
                                     {(L"GR!A" + r).c_str(), (L"=X!A" + r).c_str()},
                                     {(L"GR!B" + r).c_str(), L"=X!A2"},
                                     {(L"GR!C" + r).c_str(), (L"=X!A" + last).c_str()},
                                     {(L"GR!E" + r).c_str(), (L"=X!B" + last).c_str()},
                                     {(L"GR!G" + r).c_str(), (L"=X!H" + last).c_str()},
                                     {(L"GR!H" + r).c_str(), (L"=X!H" + last).c_str()},
                                     {(L"GR!K" + r).c_str(), (L"=X!I" + last).c_str()},
                                     {(L"GR!N" + r).c_str(), (L"=X!J" + last).c_str()},
                                     {(L"GR!P" + r).c_str(), (L"=X!K" + last).c_str()},
                                     {(L"GR!Q" + r).c_str(), (L"=X!K" + last).c_str()},
                                     {(L"GR!S" + r).c_str(), (L"=X!A" + std::to_wstring(summary)).c_str()},
                                 });
            EXPECT_EQ(book.Text(L"GR!T" + r), L"1");
            EXPECT_EQ(book.Text(L"GR!U" + r), std::to_wstring(summary - 3));
            EXPECT_FALSE(book.Exists(L"GR!F" + r));
        }
        EXPECT_EQ(book.Exists(L"GR!A3"), summary == 40);
    }
}

} // namespace
