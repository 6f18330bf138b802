// The macro pass of mode STF: its driver, the copy and the search of the diagnosis, the working sheets M_20
// and M2_20, and the whole pass over the fixture report workbook through the pipeline.
#include <gtest/gtest.h>

#include "workbook/ReportConversion.h"
#include "workbook/tests/support/ReportBooks.h"
#include "workbook/tests/support/ResultXml.h"

namespace {

using wbtest::MacroBook;
using wbtest::ReportBook;
using wbtest::ResultCell;

double Value(const std::map<std::string, ResultCell>& cells, const std::string& address) {
    const auto cell = cells.find(address);
    return cell == cells.end() ? -1e9 : std::stod(cell->second.value);
}

TEST(StfPassTest, FindsTheDiagnosisColumn) {
    // (header cells of M_20 row 1, diagnosis, address found)
    struct Case {
        wbtest::SheetCells headers;
        const char* diagnosis;
        const wchar_t* found;
    };
    const std::vector<Case> cases = {
        {{{"B1", "other"}, {"K1", "stress"}}, "stress", L"K1"},
        // The leftmost match wins.
        {{{"K1", "stress"}, {"D1", "stress"}, {"BL1", "stress"}}, "stress", L"D1"},
        // The last column searched.
        {{{"BL1", "stress"}}, "stress", L"BL1"},
        // Column A holds no diagnosis; BM lies beyond the search.
        {{{"A1", "stress"}, {"BM1", "stress"}}, "stress", L""},
        // Whole texts, case and all; a header computed by its formula counts with its result.
        {{{"C1", "Stress"}, {"E1", "stress index"}, {"F1", "=UPPER(\"stress\")"}}, "STRESS", L"F1"},
        {{{"C1", "x"}}, "stress", L""},
    };
    for (const Case& c : cases) {
        ReportBook report;
        report.sheets["M_20"] = c.headers;
        report.sheets["DIAG"] = {{"A1", c.diagnosis}, {"B1", "old"}};
        MacroBook book(report);
        EXPECT_EQ(book.macros.FindDiagColumn(), c.found) << c.diagnosis;
        EXPECT_EQ(book.Text(L"DIAG!B1"), c.found);
        EXPECT_EQ(book.Text(L"DIAG!C1"), xl::FromUtf8(c.diagnosis));
    }
    // Without its sheets the search finds nothing and writes nothing.
    ReportBook report;
    report.Without("DIAG");
    MacroBook book(report);
    EXPECT_EQ(book.macros.FindDiagColumn(), L"");
}

TEST(StfPassTest, APassWithoutData) {
    ReportBook report;
    report.sheets["M_20"] = {{"AA1", "=UPPER(\"stress\")"}};
    report.sheets["DIAG"] = {{"B1", "old"}};
    report.sheets["X"] = {
        {"A1", "header"}, {"B5", "old"}, {"Z10000", "old"}, {"A10001", "below"}, {"AA5", "kept"}};
    report.sheets["X2"] = {{"C3", "old"}};
    report.sheets["GR"] = {{"A2", "old"}};
    MacroBook book(report);
    EXPECT_EQ(book.macros.RunSteps(), 0);
    book.macros.RunStfMacros();
    // The diagnosis is the template's computed text; nothing searched for it.
    EXPECT_EQ(book.Text(L"DIAG!A1"), L"STRESS");
    EXPECT_EQ(book.Text(L"DIAG!C1"), L"STRESS");
    EXPECT_EQ(book.Text(L"DIAG!B1"), L"old");
    for (const wchar_t* cleared : {L"X!B5", L"X!Z10000", L"X2!C3", L"GR!A2"}) {
        EXPECT_FALSE(book.Exists(cleared)) << cleared;
    }
    for (const wchar_t* kept : {L"X!A1", L"X!A10001", L"X!AA5"}) {
        EXPECT_TRUE(book.Exists(kept)) << kept;
    }
    EXPECT_EQ(book.macros.valuesReset, 1);
    // The header step ran all the same.
    EXPECT_EQ(book.Text(L"M_20!B1"), L".L14");
}

// The steps of one run in their order, told by what each leaves behind and by the resets of all values,
// which every step makes at fixed points.
TEST(StfPassTest, TheOrderOfTheSteps) {
    ReportBook report;
    report.Data("M", 6, {{"BL", [](int) { return "1"; }}});
    report.Data("M2", 3, {});
    // The diagnosis is the caption of BL, which the header step brings into M_20!AA1.
    report.sheets["DIAG"] = {{"A1", "L8"}};
    MacroBook book(report);
    const auto resetsOf = [&book](const auto& step) {
        const std::uint64_t before = book.book.workbook.resetGeneration;
        step();
        return book.book.workbook.resetGeneration - before;
    };

    // Sheet T rates BG to BL, T2 the ten measured columns, T2b and T2a chart them on X2, TD rates BL; each
    // chart of X resets once and builds X2 for the same column, which resets once more. Each result sheet
    // resets after its verdict (T2a also before its row 16), M_20 in its header and at its end, M2_20 at
    // its end.
    constexpr std::uint64_t kChartsOfX = 6 + 10 + 1;
    constexpr std::uint64_t kChartsOfX2Alone = 10 + 10;
    constexpr std::uint64_t kResultSheets = 1 + 1 + 1 + 2 + 1;
    constexpr std::uint64_t kWorkingSheets = 2 + 1;
    EXPECT_EQ(resetsOf([&] { book.macros.BuildSheetT(); }),
              2 * kChartsOfX + kChartsOfX2Alone + kResultSheets + kWorkingSheets);
    // The last charts are those of TD, after T2 and its T2b and T2a; X!A1 names the last column of T.
    EXPECT_EQ(book.Formula(L"X!C2"), L"=STDEV(M!BL2:BL4)");
    EXPECT_EQ(book.Formula(L"X2!B2"), L"=M2!BL2");
    EXPECT_EQ(book.Text(L"X!A1"), L"BL");
    EXPECT_EQ(book.macros.valuesReset, 1);

    // A run: a reset at its start, the M_20 header, the reset after the diagnosis search, sheet T and the
    // two charts of the diagnosis column.
    int summary = 0;
    const std::uint64_t resetsOfRun = resetsOf([&] { summary = book.macros.RunSteps(); });
    EXPECT_EQ(resetsOfRun,
              1 + 1 + 1 + 2 * kChartsOfX + kChartsOfX2Alone + kResultSheets + kWorkingSheets + 2);
    EXPECT_EQ(summary, 5);
    EXPECT_EQ(book.Text(L"DIAG!B1"), L"AA1");
    EXPECT_EQ(book.Formula(L"X!C3"), L"=STDEV(M_20!AA5:AA7)");
    EXPECT_EQ(book.Formula(L"X2!B2"), L"=M2_20!AA2");
    EXPECT_EQ(book.Formula(L"X2!F2"), L"=0");

    // The pass: the header step, two runs each followed by GR (which always resets), the final reset.
    EXPECT_EQ(resetsOf([&] { book.macros.RunStfMacros(); }), 1 + 2 * (resetsOfRun + 1) + 1);
    EXPECT_EQ(book.Text(L"GR!C3"), book.Text(L"X!A3"));
    EXPECT_EQ(book.Text(L"GR!U3"), L"2");
    EXPECT_FALSE(book.Exists(L"GR!A4"));
}

TEST(StfPassTest, TheWorkingSheets) {
    ReportBook report;
    report.Data("M", 3, {{"BD", [](int) { return "2"; }}});
    report.sheets["M"].push_back({"BC1", "bc"});
    // A gap in column A: the rows after it are no data rows.
    report.sheets["M"].push_back({"A6", "after the gap"});
    report.Data("M2", 2, {});
    report.sheets["S"] = {{"BD2", "5"}};
    report.sheets["M_20"] = {{"BA3", "right of AZ"}, {"B7", "old"}, {"AZ2", "old"}};
    report.sheets["M2_20"] = {{"V2", "old"}};
    MacroBook book(report);
    book.macros.BuildSheetM20();
    EXPECT_EQ(book.macros.valuesReset, 1);
    book.macros.BuildSheetM2_20();
    wbtest::ExpectFormulas(book, {
                                     {L"M_20!A2", L"=M!b2"},
                                     {L"M_20!B2", L"=100*M!BD2"},
                                     {L"M_20!C2", L"=100*S!BD2/M_20!B2"},
                                     {L"M_20!C4", L"=100*S!BD4/M_20!B4"},
                                     {L"M_20!T3", L"=100*M!X3"},
                                     {L"M_20!U3", L"=100*S!X3/M_20!T3"},
                                     {L"M_20!V1", L"=M!BG1"},
                                     {L"M_20!AA4", L"=M!BL4"},
                                     {L"M2_20!A2", L"=M2!b2"},
                                     {L"M2_20!B3", L"=100*M2!BD3"},
                                     {L"M2_20!C3", L"=100*S2!BD3/M2_20!B3"},
                                 });
    // Rows below the data, the template's cells in A to AZ and the columns past U of M2_20 are gone.
    for (const wchar_t* gone : {L"M_20!A5", L"M_20!A6", L"M_20!B7", L"M_20!AZ2", L"M2_20!A4", L"M2_20!V2",
                                L"M2_20!AA2", L"M2_20!V1"}) {
        EXPECT_FALSE(book.Exists(gone)) << gone;
    }
    wbtest::ExpectTexts(
        book, {
                  // Column A shows the date column of its data sheet.
                  {L"M_20!A3", L"2024-01-05 10:03:00"},
                  {L"M_20!BA3", L"right of AZ"},
                  // Headers: the data sheet's header, ".", the caption; an empty header leaves the "." alone.
                  {L"M_20!B1", L".L14"},
                  {L"M_20!C1", L"L37_.L14"},
                  {L"M_20!D1", L"bc.L15"},
                  {L"M_20!E1", L"L37_bc.L15"},
                  {L"M_20!U1", L"L37_.L23"},
                  // Percent of the spread sheet's cell: 100 * 5 / (100 * 2); a missing S cell reads as 0.
                  {L"M_20!B2", L"200"},
                  {L"M_20!C2", L"2.5"},
                  {L"M_20!C3", L"0"},
                  // The spread sheet S2 does not exist: its cells read as empty.
                  {L"M2_20!C2", L"0"},
                  {L"M2_20!A1", L""},
              });
    // MxXLSM keeps a text as the string formula of itself, which the copy in M2_20 computes again; MxSTF
    // keeps the text as a value, so the copy has no formula to compute and shows nothing.
    EXPECT_EQ(book.Text(L"M2_20!B1"), xl::kFullBuild ? L".L14" : L"");
    EXPECT_EQ(book.Text(L"M2_20!E1"), xl::kFullBuild ? L"L37_bc.L15" : L"");
}

// The spreads arrive with the session like the data: tables S and S2 of the data XML fill their sheets, and
// the ratio columns of the working sheets follow them.
TEST(StfPassTest, TheRatioColumnsFollowTheSpreadTables) {
    ReportBook report;
    report.Data("M", 2, {{"BD", [](int) { return "2"; }}});
    report.Data("M2", 2, {{"BD", [](int) { return "4"; }}});
    MacroBook book(report);
    // Records of 56 fields, A to BD, whose last field is the spread.
    const auto table = [](const std::string& name, const std::vector<std::string>& spreads) {
        std::string xml = "<" + name + ">";
        for (const std::string& spread : spreads) {
            xml += "<item>";
            for (int column = 1; column <= 56; ++column) {
                const std::string field = "f" + std::to_string(column);
                xml += "<" + field + ">" + (column == 56 ? spread : "0") + "</" + field + ">";
            }
            xml += "</item>";
        }
        return xml + "</" + name + ">";
    };
    wbtest::TempFolder folder;
    wbtest::WriteBytes(folder / "data.xml",
                       "<stat>" + table("S", {"5", "7"}) + table("S2", {"1", "3"}) + "</stat>");
    ASSERT_TRUE(book.book.workbook.LoadDataXml(folder.Wide("data.xml")));
    book.macros.BuildSheetM20();
    book.macros.BuildSheetM2_20();
    wbtest::ExpectTexts(book, {
                                  {L"S!BD1", L"f56"},
                                  {L"M_20!C2", L"2.5"},
                                  {L"M_20!C3", L"3.5"},
                                  {L"M2_20!C2", L"0.25"},
                                  {L"M2_20!C3", L"0.75"},
                              });
}

TEST(StfPassTest, ARebuiltWorkingSheetKeepsItsDates) {
    ReportBook report;
    report.Data("M", 3, {{"BL", [](int row) { return std::to_string(row); }}});
    report.Data("M2", 3, {});
    MacroBook book(report);
    book.macros.BuildSheetM20();
    book.macros.BuildSheetM2_20();
    book.macros.BuildSheetM20();
    book.macros.BuildSheetM2_20();
    for (const wchar_t* address : {L"M_20!A2", L"M_20!A4", L"M2_20!A3"}) {
        const auto cell = book.book.workbook.GetCell(address);
        ASSERT_TRUE(cell);
        // The cell the sheet holds is the one written.
        EXPECT_EQ(cell->Sheet().FindCell(cell->Address()), cell);
        EXPECT_NE(cell->GetText(), L"") << address;
    }
    // The chart of the diagnosis column reads the dates of M_20.
    EXPECT_EQ(book.macros.BuildSheetXFromM20(L"AA1"), 4);
    EXPECT_EQ(book.Text(L"X!A2"), L"45296.4");
    EXPECT_EQ(book.Text(L"X!B2"), L"3");
    const std::string result = book.book.workbook.WriteResultXml();
    const std::size_t sheet = result.find("<M_20>");
    EXPECT_LT(result.find("<cell addr=\"A2\"", sheet), result.find("</M_20>", sheet));
}

// Bad input never stops the pass: workbooks without the sheets a step reads, texts where numbers belong, a
// diagnosis that no header has. Each step yields its empty result and the data stay as they were.
TEST(StfPassTest, APassOverBadInput) {
    ReportBook bare;
    bare.sheets = {};
    bare.Data("M", 7, {{"BD", [](int) { return "1"; }}});
    bare.Data("M2", 4, {});
    ReportBook texts;
    texts.Data("M", 7, {{"BD", [](int) { return "n/a"; }}, {"BC", [](int) { return "x"; }}});
    texts.Data("M2", 4, {{"BD", [](int) { return "n/a"; }}});
    texts.sheets["DIAG"] = {};
    texts.sheets["M_20"] = {{"AA1", "no such header"}};
    texts.sheets["T2b"] = {{"C5", "low"}, {"E5", "high"}};
    for (const ReportBook* report : {&bare, &texts}) {
        MacroBook book(*report);
        book.macros.RunStfMacros();
        EXPECT_EQ(book.Text(L"M!BD5"), report == &bare ? L"1" : L"n/a");
        EXPECT_EQ(book.Text(L"M!A8"), L"row8");
        EXPECT_FALSE(book.book.workbook.WriteResultXml().empty());
    }
    MacroBook book(texts);
    book.macros.RunStfMacros();
    // No column of M_20 is the diagnosis: the statistics step writes its frame without a column.
    EXPECT_EQ(book.Text(L"DIAG!B1"), L"");
    EXPECT_EQ(book.Text(L"X!A5"), L"2");
    EXPECT_TRUE(book.Exists(L"X!H3"));
    EXPECT_FALSE(book.Exists(L"X!H4"));
    // Texts for bounds and values: T2b rates nothing and has no verdict.
    for (const wchar_t* cell : {L"T2B!F5", L"T2B!A1"}) {
        EXPECT_EQ(book.Text(cell), L"") << cell;
        EXPECT_EQ(book.Colour(cell), L"") << cell;
    }
}

// The fixture report through the pipeline in mode STF: every step over the session's data, in their order.
TEST(StfPassTest, TheModeStfConversion) {
    wbtest::TempFolder folder;
    folder.Copy("stf.xlsx");
    folder.Copy("stf_session.xml");
    ReportConversion conversion([](const std::wstring&) { return true; });
    std::uint64_t retryCount = 99;
    const auto cells = wbtest::ReadResultXml(
        conversion.Run(folder.Wide("stf_session.xml"), folder.Wide("stf.xlsx"), L"stf", retryCount));
    EXPECT_EQ(retryCount, 0u);
    const auto text = [&cells](const std::string& address) {
        const auto cell = cells.find(address);
        return cell == cells.end() ? std::string("<no cell>") : cell->second.value;
    };
    // The diagnosis, the caption of BL, is the header of M_20 column AA.
    EXPECT_EQ(text("DIAG!A1"), "Stress index");
    EXPECT_EQ(text("DIAG!B1"), "AA1");
    EXPECT_EQ(text("DIAG!C1"), "Stress index");
    // The result steps ran: the last column they charted, the captions of the headers of M.
    EXPECT_EQ(text("X!A1"), "BL");
    EXPECT_EQ(text("X!C1"), "deviation");
    EXPECT_EQ(text("M!BG1"), "Tension");
    // X ends holding the chart of the diagnosis column: 12 rows of M, four blocks, summary row 7.
    const double firstBlock = (Value(cells, "M!BL2") + Value(cells, "M!BL3") + Value(cells, "M!BL4")) / 3;
    EXPECT_NEAR(Value(cells, "X!B2"), firstBlock, 1e-3);
    EXPECT_EQ(text("M_20!AA3"), text("M!BL3"));
    EXPECT_EQ(text("X!A7"), "4");
    EXPECT_EQ(text("X!B6"), "<no cell>");
    // The time stamps read the dates that M_20 passes on from M (six digits: about a tenth of a day).
    EXPECT_EQ(text("M_20!A4"), "2024-01-05 09:04:00");
    EXPECT_EQ(text("X!A2"), "45296.4");
    // X2 too: eight rows of M2; M2_20 has no column AA, so the values read empty.
    EXPECT_EQ(text("X2!A11"), "8");
    EXPECT_EQ(text("X2!B9"), "");
    EXPECT_EQ(text("X2!M9"), "8");
    EXPECT_NE(text("X2!A9"), "");
    // GR shows the last chart of X.
    for (const char* row : {"2", "5"}) {
        EXPECT_EQ(text(std::string("GR!A") + row), text(std::string("X!A") + row));
        EXPECT_EQ(text(std::string("GR!C") + row), text("X!A5"));
        EXPECT_EQ(text(std::string("GR!E") + row), text("X!B5"));
        EXPECT_EQ(text(std::string("GR!Q") + row), text("X!K5"));
        EXPECT_EQ(text(std::string("GR!S") + row), "4");
        EXPECT_EQ(text(std::string("GR!U") + row), "4");
    }
    EXPECT_EQ(text("GR!A6"), "<no cell>");
    // Result sheets with captions and colours; T2a takes T2b's verdict when T2b has a row out of its band.
    EXPECT_EQ(text("T!A1"), "Result");
    EXPECT_FALSE(cells.at("T!A1").colour.empty());
    EXPECT_EQ(text("T!A9"), "N5");
    EXPECT_EQ(text("T2!A14"), "T10");
    EXPECT_EQ(text("T2B!A1"), "Result");
    EXPECT_EQ(text("T2B!A2"), "Outside the bands");
    EXPECT_NE(text("T2A!D15"), "0");
    EXPECT_EQ(text("T2A!A2"), "Outside the bands");
    EXPECT_EQ(cells.at("T2A!A2").colour, "8421631");
    // TD labels nothing: the caption of its rating comes with the colour, while a cell that only carries the
    // colour is not listed (MxXLSM lists it for the empty string formula it holds).
    EXPECT_FALSE(text("TD!F5").empty());
    EXPECT_FALSE(cells.at("TD!F5").colour.empty());
    EXPECT_EQ(text("TD!A5"), xl::kFullBuild ? "" : "<no cell>");
    // The row-1 copies of M2_20, and a template formula where the pass wrote a value (kept in MxSTF).
    EXPECT_EQ(text("M_20!B1"), "BD.Measure BD");
    EXPECT_EQ(text("M2_20!B1"), xl::kFullBuild ? "BD.Measure BD" : "<no cell>");
    EXPECT_EQ(text("T!C5") == "2", !xl::kFullBuild);
}

} // namespace
