// Filling a workbook from data XML and saving it over itself (MxXLSM): what the sheet then holds, read by the
// engine, by its own XML and by openpyxl.
#include <gtest/gtest.h>

#if MX_WORKBOOK_FULL

#include "workbook/CXWorksheet.h"
#include "workbook/CommandLine.h"
#include "workbook/MxWorkbookExports.h"
#include "workbook/XmlToWorkbook.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::TempFolder;

std::string Base64(const std::string& text) {
    return wbtest::RunCommand("printf '%s' '" + text + "' | base64 -w0").output;
}

// Runs the export as a caller would, with the tokens made by coreutils.
void Fill(const std::filesystem::path& data, const std::filesystem::path& workbook, const std::string& mode) {
    const std::string line = "\"/lib/libMxXLSM.so\",processXML2XLS_fn " + Base64(data.string()) + " " +
                             Base64(workbook.string()) + " " + Base64("/unused") + " " + mode;
    processXML2XLS_fn(nullptr, nullptr, line.c_str(), 0);
}

TEST(XmlToWorkbookTest, FillsTheSheetsOfTheData) {
    TempFolder folder;
    const auto workbook = folder.Copy("fill.xlsx");
    Fill(wbtest::Fixture("fill.xml"), workbook, "XML2XLS_MI");
    const auto cells = wbtest::OpenpyxlValues(workbook);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.at("M!A1"), "s:a");
    EXPECT_EQ(cells.at("M!B1"), "s:b");
    EXPECT_EQ(cells.at("M!A2"), "s:r1");
    EXPECT_EQ(cells.at("M!B2"), "n:10");
    EXPECT_EQ(cells.at("M!A11"), "s:r10");
    EXPECT_EQ(cells.at("M!B11"), "n:100");
    EXPECT_EQ(cells.at("M!C1"), "s:kept");
    EXPECT_FALSE(cells.contains("M!A50")); // the whole column belongs to the data
    EXPECT_EQ(cells.at("SET!B10"), "n:1");
    EXPECT_FALSE(cells.contains("FH_INFO!B3"));
    // "ieq" goes to IEQMX through the alias; its text beginning with "=" stays a text.
    EXPECT_EQ(cells.at("IEQMX!A1"), "s:n");
    EXPECT_EQ(cells.at("IEQMX!B2"), "s:=2*3");
    EXPECT_EQ(cells.at("LOGIC!A1"), "s:keep"); // no data table of that name fills a template's own sheet

    CXWorkbook reopened;
    ASSERT_TRUE(reopened.Open(xl::FromUtf8(workbook.string())));
    EXPECT_EQ(reopened.GetCell(L"IEQMX!B2")->GetText(), L"=2*3");
    EXPECT_EQ(reopened.GetCell(L"M!B5")->GetText(), L"40");
    // The block reaches one row beyond the records, with empty cells.
    EXPECT_NE(reopened.FindCell(L"M!A12"), nullptr);
    EXPECT_EQ(reopened.GetCell(L"M!A12")->GetText(), L"");
}

// Rows in ascending order, each cell once, the template's styled cell kept.
TEST(XmlToWorkbookTest, TheSavedSheetIsWellOrdered) {
    TempFolder folder;
    const auto workbook = folder.Copy("fill.xlsx");
    Fill(wbtest::Fixture("fill.xml"), workbook, "XML2XLS_M");
    const auto order = wbtest::RunCommand(
        std::string(wbtest::kPython) +
        " -c \"import zipfile,sys,re\n"
        "x=zipfile.ZipFile(sys.argv[1]).read('xl/worksheets/sheet1.xml').decode()\n"
        "rows=[int(r) for r in re.findall(r'<row r=.(\\\\d+)', x)]\n"
        "cells=re.findall(r'<c r=.([A-Z]+\\\\d+)', x)\n"
        "print(rows==sorted(rows), len(cells)==len(set(cells)), 'D3' in cells, rows[-2:])\" '" +
        workbook.string() + "'");
    EXPECT_EQ(order.output, "True True True [12, 50]\n");
    const auto font =
        wbtest::RunCommand(std::string(wbtest::kPython) +
                           " -c \"import openpyxl,sys\nprint(openpyxl.load_workbook(sys.argv[1])['M']"
                           "['D3'].font.i)\" '" +
                           workbook.string() + "'");
    EXPECT_EQ(font.output, "True\n");
}

TEST(XmlToWorkbookTest, TheHeadingIsTheRowAboveTheFirstRecord) {
    TempFolder folder;
    const auto workbook = folder.Copy("fill_info.xlsx");
    const auto data = folder / "data.xml";
    wbtest::WriteBytes(data, "<stat><M><head/><item><a>1</a><b>2</b></item><item><a>3</a></item></M></stat>");
    Fill(data, workbook, "XML2XLS_M");
    CXWorkbook filled;
    ASSERT_TRUE(filled.Open(xl::FromUtf8(workbook.string())));
    const std::pair<const wchar_t*, const wchar_t*> cells[] = {
        {L"M!A2", L"a"}, {L"M!B2", L"b"}, {L"M!A3", L"1"},       {L"M!B3", L"2"},
        {L"M!A4", L"3"}, {L"M!A1", L""},  {L"FH_INFO!B3", L"1"}, {L"SET!B10", L"1"},
    };
    for (const auto& [address, text] : cells) {
        EXPECT_EQ(filled.GetCell(address)->GetText(), text) << address;
    }
}

TEST(XmlToWorkbookTest, CallsThatDoNothing) {
    TempFolder folder;
    const auto workbook = folder.Copy("fill.xlsx");
    const std::string before = wbtest::ReadBytes(workbook);
    Fill(wbtest::Fixture("fill.xml"), workbook, "xml2xls_mi");                      // mode compared with case
    Fill(folder / "missing.xml", workbook, "XML2XLS_M");                            // no data
    Fill(wbtest::Fixture("notazip.xlsx"), workbook, "XML2XLS_M");                   // data not XML
    processXML2XLS_fn(nullptr, nullptr, "x,processXML2XLS_fn a b c  XML2XLS_M", 0); // five items
    processXML2XLS_fn(nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(wbtest::ReadBytes(workbook), before);
    // A workbook that does not open is left as it is.
    const auto broken = folder.Copy("truncated.xlsx");
    const std::string brokenBefore = wbtest::ReadBytes(broken);
    Fill(wbtest::Fixture("fill.xml"), broken, "XML2XLS_M");
    EXPECT_EQ(wbtest::ReadBytes(broken), brokenBefore);
}

} // namespace

#endif
