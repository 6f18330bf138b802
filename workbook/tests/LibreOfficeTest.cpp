// The engine against a spreadsheet program: LibreOffice computes the same workbooks, and (MxXLSM) reads a
// workbook the engine filled. One conversion run serves every check.
#include <gtest/gtest.h>

#include "workbook/XmlToWorkbook.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::TempFolder;

// Results in which the engine departs from the usual spreadsheet meaning on purpose, with its own value.
struct Departure {
    const char* formula;
    const wchar_t* value;
};
const Departure kDepartures[] = {
    {"AVERAGE(X!F1:F3)", L"14999.4"},   // a text counts as 0
    {"T(5)", L"5"},                     // numbers stay
    {"IF(X!Z9,1,2)", L"1"},             // only "FALSE" and "0" are false
    {"HLOOKUP(20,X!A1:B4,1,0)", L"20"}, // any cell of the range may match
    {"COUNTIF(X!A1:A6,\"<5\")", L"6"},  // empty cells read as 0
    {"SMALL(X!C1:C4,1)", L"0"},         // empty cells read as 0
    {"\"a\"=\"A\"", L"FALSE"},          // "=" compares with case
    {"1/3*3", L"0.999999"},             // six significant digits in every intermediate
    {"1/0", L"0"},                      // division by zero gives 0
    {"IFERROR(1/0,5)", L"0"},           // ... which is no error
    {"DATEVALUE(X!D1)", L"45000"},      // a serial number splits into day and time
    {"TIMEVALUE(X!D1)", L"0.75"},
};

// LibreOffice's value as the engine writes it: numbers with "%g", truth values as TRUE and FALSE.
std::wstring AsEngineText(const std::string& typed) {
    const std::string value = typed.substr(2);
    if (typed.starts_with("n:")) {
        return xl::FormatNumber(std::strtod(value.c_str(), nullptr));
    }
    if (typed.starts_with("b:")) {
        return value == "True" ? L"TRUE" : L"FALSE";
    }
    return xl::FromUtf8(value);
}

TEST(LibreOfficeTest, ResultsEqualWhatLibreOfficeComputes) {
    if (!wbtest::HasProgram("soffice")) {
        GTEST_SKIP() << "soffice is not installed (Debian package libreoffice-calc-nogui)";
    }
    TempFolder folder;
    const auto functions = folder.Copy("functions.xlsx");
    wbtest::SheetCells departures = {{"A1", "1"},        {"A2", "2"},   {"A3", "3"},   {"A4", "4"},
                                     {"B1", "10"},       {"B2", "20"},  {"B3", "30"},  {"B4", "40"},
                                     {"C1", "3"},        {"C2", "1"},   {"C3", "2"},   {"D1", "45000.75"},
                                     {"F1", "45000.75"}, {"F2", "abc"}, {"F3", "-2.5"}};
    wbtest::SheetCells departureFormulas;
    for (std::size_t i = 0; i < std::size(kDepartures); ++i) {
        departureFormulas.push_back({"A" + std::to_string(i + 1), std::string("=") + kDepartures[i].formula});
    }
    const auto departed = folder / "departures.xlsx";
    ASSERT_TRUE(wbtest::WritePackage(departed, {{"X", departures}, {"D", departureFormulas}}));
    std::vector<std::filesystem::path> inputs = {functions, departed};
#if MX_WORKBOOK_FULL
    const auto filled = folder.Copy("fill_info.xlsx", "filled.xlsx");
    xl::WaitBudget budget;
    std::string failure;
    ASSERT_TRUE(ProcessXml2Xls(xl::FromUtf8(wbtest::Fixture("fill.xml").string()),
                               xl::FromUtf8(filled.string()), {{L"IEQ", L"IEQMX"}}, budget, failure))
        << failure;
    inputs.push_back(filled);
#endif

    // A profile of its own that recalculates every formula when a file is loaded.
    std::filesystem::create_directories(folder / "profile/user");
    wbtest::WriteBytes(
        folder / "profile/user/registrymodifications.xcu",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><oor:items xmlns:oor=\"http://openoffice.org/2001/"
        "registry\"><item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
        "oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item></oor:items>");
    std::string command = "cd '" + folder.Path().string() + "' && soffice --headless --norestore " +
                          "-env:UserInstallation=file://" + (folder / "profile").string() +
                          " --convert-to xlsx --outdir out";
    for (const auto& input : inputs) {
        command += " '" + input.string() + "'";
    }
    const auto converted = wbtest::RunCommand(command + " 2>&1");
    ASSERT_EQ(converted.status, 0) << converted.output;
    std::map<std::string, std::string> computed;
    for (const auto& converted : std::filesystem::directory_iterator(folder / "out")) {
        for (const auto& [cell, value] : wbtest::OpenpyxlValues(converted.path())) {
            computed[converted.path().filename().string() + "|" + cell] = value;
        }
    }
    ASSERT_FALSE(computed.empty());

    CXWorkbook engine;
    ASSERT_TRUE(engine.Open(xl::FromUtf8(functions.string())));
    int compared = 0;
    for (int row = 1;; ++row) {
        const std::string key = "functions.xlsx|F!B" + std::to_string(row);
        if (!computed.contains(key)) {
            break;
        }
        const std::wstring formula = engine.GetCell(L"F!A" + xl::FormatInt(row))->GetText();
        EXPECT_EQ(engine.GetCell(L"F!B" + xl::FormatInt(row))->GetText(), AsEngineText(computed[key]))
            << formula;
        ++compared;
    }
    EXPECT_GE(compared, 60);

    CXWorkbook own;
    ASSERT_TRUE(own.Open(xl::FromUtf8(departed.string())));
    for (std::size_t i = 0; i < std::size(kDepartures); ++i) {
        const std::wstring address = L"D!A" + xl::FormatInt(static_cast<std::int64_t>(i) + 1);
        const std::wstring value = own.GetCell(address)->GetText();
        EXPECT_EQ(value, kDepartures[i].value) << kDepartures[i].formula;
        const std::string key = "departures.xlsx|D!A" + std::to_string(i + 1);
        EXPECT_NE(computed.contains(key) ? AsEngineText(computed[key]) : L"", value)
            << kDepartures[i].formula << " is no departure";
    }

#if MX_WORKBOOK_FULL
    const std::pair<const char*, const char*> fill[] = {
        {"filled.xlsx|M!A1", "s:a"},        {"filled.xlsx|M!B1", "s:b"},       {"filled.xlsx|M!A2", "s:r1"},
        {"filled.xlsx|M!B11", "n:100"},     {"filled.xlsx|FH_INFO!B3", "n:1"}, {"filled.xlsx|SET!B10", "n:1"},
        {"filled.xlsx|IEQMX!B2", "s:=2*3"}, {"filled.xlsx|M!C1", "s:kept"},
    };
    for (const auto& [key, value] : fill) {
        EXPECT_EQ(computed[key], value) << key;
    }
#endif
}

} // namespace
