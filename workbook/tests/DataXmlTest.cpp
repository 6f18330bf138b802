// Data XML into sheets and the result XML out of them.
#include <gtest/gtest.h>

#include <map>

#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::OpenBook;

bool Load(OpenBook& book, const std::string& xml) {
    const auto path = book.folder / "data.xml";
    wbtest::WriteBytes(path, xml);
    return book.workbook.LoadDataXml(xl::FromUtf8(path.string()));
}

TEST(DataXmlTest, TablesGoIntoTheirSheets) {
    OpenBook book(
        {{"M", {{"A9", "old"}, {"AA1", "beyond Z"}, {"AA2", "kept"}}}, {"IEQ", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    ASSERT_TRUE(Load(book, "<stat><M><x>skipped</x><item><t>1.5</t><n>abc</n></item>"
                           "<bt><t>2,5</t><n>=1+1</n><extra>c3</extra></bt></M>"
                           "<ieq><item><v>lower</v></item></ieq></stat>"));
    const std::pair<const wchar_t*, const wchar_t*> cells[] = {
        {L"M!A1", L"t"},    {L"M!B1", L"n"}, {L"M!A2", L"1.5"},   {L"M!B2", L"abc"}, {L"M!A3", L"2.5"},
        {L"M!B3", L"=1+1"}, // a data text beginning with "=" stays a text
        {L"M!C3", L"c3"},   {L"M!C1", L""},  {L"M!AA2", L"kept"}, {L"IEQ!A1", L"v"}, {L"IEQ!A2", L"lower"},
    };
    for (const auto& [address, text] : cells) {
        EXPECT_EQ(book.Text(address), text) << address;
    }
    // The old data of columns A to Z is gone, and so is all of a heading column beyond Z.
    EXPECT_EQ(book.workbook.FindCell(L"M!A9"), nullptr);
}

TEST(DataXmlTest, ReloadingReplacesTheData) {
    OpenBook book({{"M", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    std::string ten = "<stat><M>";
    for (int i = 1; i <= 10; ++i) {
        ten += "<item><v>" + std::to_string(i) + "</v></item>";
    }
    ASSERT_TRUE(Load(book, ten + "</M></stat>"));
    ASSERT_TRUE(Load(book, "<stat><M><item><v>a</v></item><item><v>b</v></item><item><v>c</v></item>"
                           "<item><v>d</v></item><item><v>e</v></item></M></stat>"));
    EXPECT_EQ(book.Text(L"M!A6"), L"e");
    for (int row = 7; row <= 11; ++row) {
        EXPECT_EQ(book.workbook.FindCell(L"M!A" + std::to_wstring(row)), nullptr) << row;
    }
}

TEST(DataXmlTest, SheetNamesOfTables) {
    OpenBook book({{"IEQMX", wbtest::SheetCells{}},
                   {"IEQ", wbtest::SheetCells{}},
                   {"MX_IEQMX", wbtest::SheetCells{}},
                   {"MX_M", wbtest::SheetCells{}},
                   {"X_SRTPV", {{"A1", "logic"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    wb.sheetAliases = {{L"IEQ", L"IEQMX"}, {L"YN", L"YNMX"}};
    ASSERT_TRUE(Load(book, "<stat><IEQ><item><a>1</a></item></IEQ><ieq><item><a>2</a></item></ieq>"
                           "<X_SRTPV><item><a>overwritten</a></item></X_SRTPV></stat>"));
    EXPECT_EQ(book.Text(L"IEQMX!A2"), L"1");
    EXPECT_EQ(book.Text(L"IEQ!A2"), L"2");         // the alias is looked up with case
    EXPECT_EQ(book.Text(L"X_SRTPV!A1"), L"logic"); // no table replaces a template's own sheet
    wb.sheetPrefix = L"MX_";
    EXPECT_EQ(wb.GetDataSheetName(L"IEQ"), L"MX_IEQMX");
    EXPECT_EQ(wb.GetDataSheetName(L"M"), L"MX_M");
    EXPECT_TRUE(IsDataTableName(L"fh_info"));
    EXPECT_FALSE(IsDataTableName(L"DEF2"));
}

TEST(DataXmlTest, FilesThatLoadNothing) {
    OpenBook book({{"M", {{"A1", "kept"}}}});
    ASSERT_TRUE(book.opened);
    EXPECT_FALSE(book.workbook.LoadDataXml(book.folder.Wide("missing.xml")));
    EXPECT_FALSE(Load(book, "<stat><M><item>"));
    EXPECT_FALSE(book.workbook.LoadDataXml(L""));
    EXPECT_EQ(book.Text(L"M!A1"), L"kept");
}

TEST(DataXmlTest, TheResultXml) {
    OpenBook book({{"B", wbtest::SheetCells{}},
                   {"A", {{"A10", "10"}, {"A2", "2"}, {"C1", "a<b&c"}, {"C2", "=\"q\"\"\""}}}});
    ASSERT_TRUE(book.opened);
    book.workbook.GetCell(L"A!B1")->SetValue(L"7");
    book.workbook.GetCell(L"A!B1")->properties[L"Interior.Color"] = L"255";
    book.workbook.GetCell(L"A!A10:A11"); // a cell that stands for a range is not written
    // A colour without a value or formula is not written (MxXLSM gives a new cell the empty string formula);
    // in an attribute ">" is escaped as in a text, and the tab is the one control character that stays as
    // it is. MxXLSM keeps a text as the string formula of itself.
    book.workbook.GetCell(L"A!B2")->properties[L"Interior.Color"] = L"255";
    book.workbook.GetCell(L"A!B3")->SetText(L"t>\t\x01");
    book.workbook.GetCell(L"A!B3")->properties[L"Note"] = L"q>\t\r\n\x01";
    EXPECT_EQ(
        book.workbook.WriteResultXml(),
        "<xls>\n"
        "\t<A>\n"
        "\t\t<cell addr=\"A10\">10</cell>\n"
        "\t\t<cell addr=\"A2\">2</cell>\n"
        "\t\t<cell addr=\"B1\" Interior_Color=\"255\">7</cell>\n" +
            std::string(xl::kFullBuild
                            ? "\t\t<cell addr=\"B2\" fn=\"&quot;&quot;\" Interior_Color=\"255\"></cell>\n"
                              "\t\t<cell addr=\"B3\" fn=\"&quot;t&gt;\t&#01;&quot;\""
                            : "\t\t<cell addr=\"B3\"") +
            " Note=\"q&gt;\t&#13;&#10;&#01;\">t&gt;\t&#01;</cell>\n"
            "\t\t<cell addr=\"C1\">a&lt;b&amp;c</cell>\n"
            "\t\t<cell addr=\"C2\" fn=\"&quot;q&quot;&quot;&quot;\">q\"</cell>\n"
            "\t</A>\n"
            "\t<B />\n"
            "</xls>\n");
}

// The result XML as one document of every listed cell prints it, but for the tab, which an attribute keeps as
// it is; the writer prints batches of cells.
std::string ResultAsOneDocument(CXWorkbook& workbook, const std::map<std::wstring, std::string>& names) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("xls");
    for (const auto& [name, sheet] : workbook.sheets) {
        pugi::xml_node element = root.append_child(names.at(name).c_str());
        for (CXCell* cell : sheet->CellsInAddressOrder()) {
            const std::wstring address = cell->Address();
            const std::wstring value = cell->GetText();
            const std::wstring formula = cell->GetFormula();
            if ((value.empty() && formula.empty()) || address.find(L':') != std::wstring::npos) {
                continue;
            }
            pugi::xml_node entry = element.append_child("cell");
            entry.append_attribute("addr").set_value(xl::ToUtf8(address).c_str());
            if (!formula.empty()) {
                entry.append_attribute("fn").set_value(xl::ToUtf8(formula).c_str());
            }
            for (const auto& [property, text] : cell->properties) {
                entry.append_attribute(xl::ToUtf8(xl::ReplaceAll(property, L".", L"_")).c_str())
                    .set_value(xl::ToUtf8(text).c_str());
            }
            entry.text().set(xl::ToUtf8(value).c_str());
        }
    }
    std::string printed = CXWorkbook::Print(document);
    for (std::size_t at = printed.find("&#09;"); at != std::string::npos; at = printed.find("&#09;", at)) {
        printed.replace(at, 5, "\t");
    }
    return printed;
}

TEST(DataXmlTest, TheResultXmlOfManyCells) {
    wbtest::SheetCells many;
    for (int row = 1; row <= 5000; ++row) {
        many.push_back({"A" + std::to_string(row), std::to_string(row * 0.5)});
    }
    OpenBook book(
        {{"Many", many},
         {"Texts", {{"A1", "a<b>&\"c'"}, {"A2", "=\"x\"\"y\""}, {"A3", "\u00e9t\u00e9"}, {"A4", "=A9"}}},
         {"Ranges", wbtest::SheetCells{}},
         {"Empty", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    wb.GetCell(L"TEXTS!B1")->SetText(L"tab\tline\nreturn\rcontrol\x01");
    wb.GetCell(L"TEXTS!B2")->properties[L"Interior.Color"] = L"8421631";
    wb.GetCell(L"RANGES!A1:B2");
    wb.Calculate(false);
    EXPECT_EQ(wb.WriteResultXml(),
              ResultAsOneDocument(
                  wb, {{L"MANY", "MANY"}, {L"TEXTS", "TEXTS"}, {L"RANGES", "RANGES"}, {L"EMPTY", "EMPTY"}}));
}

TEST(DataXmlTest, FormulasInTheResultDifferByBuild) {
    OpenBook book({{"A", {{"A1", "=1+1"}, {"A2", "abc"}, {"A3", "=A9"}}}});
    ASSERT_TRUE(book.opened);
    book.workbook.Calculate(false);
    const std::string xml = book.workbook.WriteResultXml();
    // MxXLSM keeps a calculated formula's value, a number as a number and a text as the string formula of
    // itself; MxSTF keeps the formula. A cell with a formula and an empty value is written too.
    const char* expected[] = {"<cell addr=\"A1\">2</cell>", "<cell addr=\"A1\" fn=\"1+1\">2</cell>",
                              "<cell addr=\"A3\" fn=\"&quot;&quot;\"></cell>",
                              "<cell addr=\"A3\" fn=\"A9\"></cell>"};
    EXPECT_NE(xml.find(expected[xl::kFullBuild ? 0 : 1]), std::string::npos) << xml;
    EXPECT_NE(xml.find(expected[xl::kFullBuild ? 2 : 3]), std::string::npos) << xml;
    EXPECT_NE(xml.find("<cell addr=\"A2\">abc</cell>"), std::string::npos) << xml;
}

TEST(DataXmlTest, SheetNamesBecomeValidElementNames) {
    OpenBook book({{"My Sheet", {{"A1", "1"}}}, {"1st", {{"A1", "2"}}}, {"\u00dcbersicht", {{"A1", "3"}}}});
    ASSERT_TRUE(book.opened);
    const std::string xml = book.workbook.WriteResultXml();
    EXPECT_NE(xml.find("<MY_SHEET>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<_1ST>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<\xc3\x9c"
                       "BERSICHT>"),
              std::string::npos)
        << xml;
    const auto folder = book.folder / "result.xml";
    wbtest::WriteBytes(folder, xml);
    EXPECT_EQ(wbtest::RunCommand("xmllint --noout '" + folder.string() + "' 2>&1").status, 0);
}

TEST(DataXmlTest, AWorkbookWithoutSheets) {
    CXWorkbook workbook;
    EXPECT_EQ(workbook.WriteResultXml(), "<xls />\n");
}

} // namespace
