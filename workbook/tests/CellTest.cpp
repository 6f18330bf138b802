// The cell model: what storing a value does to the element in each build, frozen cells, reading numbers,
// shared formulas, and the text tests the cells and the evaluator share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "workbook/CXCell.h"
#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::OpenBook;

std::string ElementXml(const CXCell& cell) {
    struct Writer : pugi::xml_writer {
        std::string text;
        void write(const void* data, std::size_t size) override {
            text.append(static_cast<const char*>(data), size);
        }
    } writer;
    cell.Element().print(writer, "", pugi::format_raw);
    return writer.text;
}

TEST(CellTest, StoringAValue) {
    OpenBook book({{"X", {{"A1", "=1+1"}, {"A2", "1"}, {"A3", "1"}, {"A4", "1"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    wb.GetCell(L"X!A2")->Element().append_attribute("s").set_value("4");
    // MxSTF writes no sheet document: a cell without a formula keeps its value itself and has no element.
    struct Case {
        const wchar_t* address;
        const wchar_t* text;
        const char* full;  // the element in MxXLSM
        const char* light; // the element in MxSTF
        const wchar_t* read;
    };
    const Case cases[] = {
        {L"X!A2", L"12,5", "<c r=\"A2\" s=\"4\"><v>12.5</v></c>", "", L"12.5"},
        {L"X!A3", L"abc", "<c r=\"A3\" t=\"str\"><f>\"abc\"</f><v>abc</v></c>", "", L"abc"},
        {L"X!A4", L"", "<c r=\"A4\" t=\"str\"><f>\"\"</f><v></v></c>", "", L""},
        {L"X!A4", L"a\"b", "<c r=\"A4\" t=\"str\"><f>\"a\"\"b\"</f><v>a\"b</v></c>", "", L"a\"b"},
        {L"X!A1", L"abc", "<c r=\"A1\" t=\"str\"><f>\"abc\"</f><v>abc</v></c>",
         "<c r=\"A1\"><f>1+1</f><v>abc</v></c>", L"abc"},
        {L"X!A2", L"-1.5E+3", "<c r=\"A2\" s=\"4\"><v>-1.5E+3</v></c>", "", L"-1.5E+3"},
    };
    for (const Case& c : cases) {
        const auto cell = wb.GetCell(c.address);
        cell->SetValue(c.text);
        EXPECT_EQ(ElementXml(*cell), xl::kFullBuild ? c.full : c.light) << c.address << " " << c.text;
        EXPECT_EQ(cell->GetText(), c.read);
    }
}

// A formula written again as the cell holds it leaves the element as it is, but the value is stale all the
// same: the next read computes it from what its precedents hold now, with or without a reset in between.
TEST(CellTest, AFormulaWrittenAgain) {
    OpenBook book({{"X", {{"A1", "=B1*2"}, {"B1", "1"}, {"C1", "=B1+1"}, {"D1", "=\u00e9&B1"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    const auto a1 = wb.GetCell(L"X!A1");
    const auto c1 = wb.GetCell(L"X!C1");
    EXPECT_EQ(a1->GetText(), L"2");
    EXPECT_EQ(c1->GetText(), L"2");
    wb.GetCell(L"X!B1")->SetValue(L"5");
    // Calculated values stay until a reset or a write.
    EXPECT_EQ(a1->GetText(), L"2");
    a1->SetValue(L"=B1*2");
    EXPECT_EQ(a1->GetText(), L"10");
    EXPECT_EQ(c1->GetText(), L"2");
    c1->SetValue(L"=B1+1");
    wb.ResetValues();
    EXPECT_EQ(c1->GetText(), L"6");
    // The element holds exactly what one write leaves, also for an empty formula and a text beyond ASCII.
    for (const wchar_t* formula : {L"=B1*3", L"=", L"=\u00e9@B1"}) {
        const auto d1 = wb.GetCell(L"X!D1");
        d1->SetValue(formula);
        const std::string once = ElementXml(*d1);
        d1->SetValue(formula);
        EXPECT_EQ(ElementXml(*d1), once) << formula;
    }
    EXPECT_EQ(wb.GetCell(L"X!D1")->GetFormula(), L"\u00e9@B1");
}

// A number is kept as a double only when its text comes back from it character for character; a calculated
// number holds exactly what writing it with six digits and reading that back gives.
TEST(CellTest, NumbersKeepTheirTexts) {
    const std::pair<const wchar_t*, bool> texts[] = {
        {L"0.2050000000000000", true},
        {L"12345678901234.5", true},
        {L"0.000123", true},
        {L"-0.5", true},
        {L"0.10000000000000001", true},
        {L"1.2050000000000000", false},
        {L"52.8307", true},
        {L"1.23457e+06", true},
        {L"1e-05", true},
        {L"-0", true},
        {L"1.20", true},
        {L"123456789012345", true},
        {L"007", false},
        {L"+5", false},
        {L"1e5", false},
        {L"1,5", false},
        {L".5", false},
        {L"5.", false},
        {L"inf", false},
        {L"-", false},
        {L"1234567890123456789", false},
        {L"0.1000000000000000055511151231257827", true},
    };
    for (const auto& [text, number] : texts) {
        const std::optional<xl::FormedNumber> formed = xl::ExactNumber(text);
        EXPECT_EQ(formed.has_value(), number) << text;
        if (formed) {
            EXPECT_EQ(xl::FormatNumber(*formed), text);
            EXPECT_EQ(formed->number, xl::ReadNumber(std::wstring_view(text))) << text;
        }
        CXCellValue value;
        value.Set(text);
        EXPECT_EQ(value.Text(), text);
        EXPECT_EQ(value.Number(), xl::ReadNumber(std::wstring_view(text))) << text;
    }
    // Ties at the seventh digit, carries into a new digit, both signs and every magnitude, then a sample.
    std::vector<double> values = {1.234565,     1.2345650000000001,
                                  0.0000123455, 999999.5,
                                  9999995.0,    99999.95,
                                  -1.234565,    57.390699999999995,
                                  5e-324,       1e300,
                                  -0.0,         0.0,
                                  1e21,         1e22,
                                  1e23,         1e-22,
                                  1e-23,        123456.5};
    std::mt19937_64 random(29);
    for (int i = 0; i < 200000; ++i) {
        const double mantissa = std::uniform_real_distribution<double>(-10.0, 10.0)(random);
        const double value = std::ldexp(mantissa, static_cast<int>(random() % 200) - 100);
        values.push_back(value);
        values.push_back(std::round(value * 1e6) / 1e6);
    }
    // Seven digits ending in 5 (the halves of the sixth digit) at every scale, the limits of the six digits
    // among them.
    for (int power = -12; power <= 12; ++power) {
        for (const std::int64_t digits : {1000005LL, 9999995LL, 1234565LL, 5000005LL, 1000000LL, 9999999LL}) {
            values.push_back(static_cast<double>(digits) * std::pow(10.0, power));
            values.push_back(static_cast<double>(digits) / std::pow(10.0, power));
        }
    }
    for (const double value : values) {
        const std::wstring text = xl::FormatNumber(value);
        const std::optional<xl::FormedNumber> general = xl::GeneralNumber(value);
        ASSERT_TRUE(general.has_value()) << value;
        ASSERT_EQ(general->number, xl::ReadNumber(std::wstring_view(text))) << text;
        ASSERT_EQ(xl::FormatNumber(*general), text);
    }
    EXPECT_FALSE(xl::GeneralNumber(std::numeric_limits<double>::infinity()).has_value());
}

TEST(CellTest, DisplayProperties) {
    CXCellProperties properties;
    EXPECT_TRUE(properties.empty());
    EXPECT_EQ(properties.find(L"Interior.Color"), properties.end());
    EXPECT_EQ(properties.begin(), properties.end());
    EXPECT_EQ(properties.erase(L"Interior.Color"), 0u);
    properties[L"Interior.Color"] = L"255";
    properties[L"Font.Bold"] = L"1";
    EXPECT_FALSE(properties.empty());
    EXPECT_EQ(properties.find(L"Interior.Color")->second, L"255");
    std::vector<std::wstring> names;
    for (const auto& [name, value] : properties) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Font.Bold", L"Interior.Color"}));
    EXPECT_EQ(properties.erase(L"Interior.Color"), 1u);
    EXPECT_EQ(properties.erase(L"Font.Bold"), 1u);
    EXPECT_TRUE(properties.empty());
    EXPECT_EQ(properties.find(L"Interior.Color"), properties.end());
}

TEST(CellTest, AFormulaStoredInAFollowerStopsFollowing) {
    OpenBook book({{"X", {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"B1", "=0"}, {"B2", "=0"}, {"B3", "=0"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    // B1 holds the shared formula A1*10 for B1:B3.
    for (const int row : {1, 2, 3}) {
        const auto cell = wb.GetCell(L"X!B" + std::to_wstring(row));
        cell->Element().remove_children();
        cell->Element().remove_attribute("t");
        pugi::xml_node f = cell->Element().append_child("f");
        f.append_attribute("t").set_value("shared");
        f.append_attribute("si").set_value("0");
        if (row == 1) {
            f.append_attribute("ref").set_value("B1:B3");
            f.text().set("A1*10");
        }
        cell->ReadSharedFormula();
        cell->MakeStale();
    }
    EXPECT_EQ(wb.GetCell(L"X!B3")->GetFormula(), L"A3*10");
    wb.GetCell(L"X!B2")->SetValue(L"=A2+100");
    EXPECT_EQ(book.Text(L"X!B2"), L"102");
    // The master's own formula changes: its followers keep the formula they had.
    wb.GetCell(L"X!B1")->SetValue(L"=0");
    EXPECT_EQ(wb.GetCell(L"X!B3")->GetFormula(), L"A3*10");
    EXPECT_EQ(book.Text(L"X!B3"), L"30");
    EXPECT_EQ(book.Text(L"X!B1"), L"0");
}

// Two elements of one address, the first a master, the second a follower of the same formula: the cell
// follows nothing it could lead back to, and reading it ends.
TEST(CellTest, ADamagedSharedFormulaEnds) {
    wbtest::TempFolder folder;
    const auto path = folder / "damaged.xlsx";
    xl::PackageParts parts;
    const auto add = [&](const std::string& name, const std::string& text) { parts[name] = {name, text}; };
    add("xl/workbook.xml",
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"X\" r:id=\"rId1\"/></sheets></workbook>");
    add("xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    add("xl/worksheets/sheet1.xml",
        "<worksheet><sheetData><row r=\"1\"><c r=\"B1\"><f t=\"shared\" si=\"0\" ref=\"B1:B2\">1+1</f></c>"
        "<c r=\"B1\"><f t=\"shared\" si=\"0\"/></c><c r=\"C1\"><f t=\"shared\" si=\"0\"/></c></row>"
        "</sheetData></worksheet>");
    ASSERT_TRUE(xl::WritePackage(xl::FromUtf8(path.string()), parts));
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(xl::FromUtf8(path.string())));
    EXPECT_EQ(workbook.GetCell(L"X!B1")->GetFormula(), L"");
    EXPECT_EQ(workbook.GetCell(L"X!C1")->GetText(), L"");
    EXPECT_TRUE(workbook.Calculate(true));
}

TEST(CellTest, FrozenCellsIgnoreWritesAndForcedCalculations) {
    OpenBook book({{"X", {{"A1", "=2+2"}, {"A2", "1"}}}});
    ASSERT_TRUE(book.opened);
    const auto cell = book.workbook.GetCell(L"X!A1");
    EXPECT_EQ(cell->GetText(), L"4");
    cell->Fix();
    cell->SetValue(L"9");
    cell->SetText(L"8");
    EXPECT_TRUE(cell->Calculate(true));
    book.workbook.ResetValues();
    EXPECT_EQ(cell->GetText(), L"4");
}

TEST(CellTest, ReadingNumbers) {
    OpenBook book(
        {{"X", {{"A1", "3,5"}, {"A2", "-0,25"}, {"A3", "1,234.5"}, {"A4", "1e5"}, {"A5", "+3,5"}}}});
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.Text(L"X!A1"), L"3.5");
    EXPECT_EQ(book.Text(L"X!A2"), L"-0.25");
    EXPECT_EQ(book.Text(L"X!A3"), L"1,234.5");
    EXPECT_EQ(book.Text(L"X!A4"), L"1e5");
    EXPECT_EQ(book.Text(L"X!A5"), L"+3.5");
}

TEST(CellTest, NumberTexts) {
    const std::pair<const wchar_t*, bool> simple[] = {
        {L"-5", true}, {L"1.5", true},    {L"1,5", true},  {L".", true},     {L"", false},
        {L"-", false}, {L"1.2.3", false}, {L"1E5", false}, {L"1,2.", false},
    };
    for (const auto& [text, expected] : simple) {
        EXPECT_EQ(xl::IsSimpleNumber(text), expected) << text;
    }
    const std::pair<const wchar_t*, bool> numeric[] = {
        {L"12.5", true}, {L".5", true},   {L"5.", true},     {L"-1.5E+3", true},
        {L"1e5", true},  {L"1,5", false}, {L"1.2.3", false}, {L"1e5.3", false},
        {L"1e", false},  {L"abc", false}, {L"-", false},     {L"", false},
    };
    for (const auto& [text, expected] : numeric) {
        EXPECT_EQ(IsNumericText(text, L'.'), expected) << text;
    }
    EXPECT_TRUE(IsNumericText(L"1,5", L','));
    const std::pair<const wchar_t*, double> read[] = {
        {L"2,5x", 2.5}, {L"abc", 0.0},      {L"inf", 0.0}, {L"nan", 0.0},
        {L"0x10", 0.0}, {L" -1e2", -100.0}, {L"1e", 1.0},
    };
    for (const auto& [text, value] : read) {
        EXPECT_EQ(xl::ReadNumber(text), value) << text;
    }
}

// The numbers of texts as the C library reads them in the C locale, to the last bit: the short forms the
// evaluator writes, signs, blanks, long digit strings, the ends of the range and what lies beyond them.
TEST(CellTest, NumbersReadAsTheCLibraryReadsThem) {
    const char* const texts[] = {
        "52.8307",
        "-0.25",
        "+3.5",
        "  \t-1.5e+3",
        "5.",
        ".5",
        "-.5e-2",
        "0",
        "-0",
        "1e5",
        "1E-5",
        "0.1",
        "0.30000000000000004",
        "1e308",
        "1.7976931348623157e308",
        "1e309",
        "-1e400",
        "4.9e-324",
        "2e-324",
        "1e-400",
        "123456789012345678901234567890",
        "0.2000000000000000111022302462515654042",
        "9007199254740993",
        "2.2250738585072011e-308",
        "12.5abc",
        "7e",
        "7e+",
        "0000000000000000000000000000000000000000000000000000000000000000000001.5",
    };
    for (const char* text : texts) {
        const double expected = std::strtod(text, nullptr);
        const double read = xl::LeadingNumber(xl::FromUtf8(text));
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof read), 0) << text << ": " << read << " " << expected;
        const double readFromUtf8 = xl::ReadNumber(std::string_view(text));
        EXPECT_EQ(std::memcmp(&readFromUtf8, &expected, sizeof read), 0) << text;
    }
}

// A cell's number is what ReadNumber makes of its text, read without the text; an empty value has none.
TEST(CellTest, NumbersOfValues) {
    OpenBook book({{"X",
                    {{"A1", "3,5"},
                     {"A2", "-0,25"},
                     {"A3", "1,234.5"},
                     {"A4", "abc"},
                     {"A5", "\u00e95"},
                     {"A6", " +2e3x"},
                     {"A7", "=A1*2"},
                     {"A8", "=A9"}}}});
    ASSERT_TRUE(book.opened);
    for (const wchar_t* address : {L"X!A1", L"X!A2", L"X!A3", L"X!A4", L"X!A5", L"X!A6", L"X!A7", L"X!A8"}) {
        const auto cell = book.workbook.GetCell(address);
        const std::wstring text = cell->GetText();
        const std::optional<double> number = cell->GetNumber();
        ASSERT_EQ(number.has_value(), !text.empty()) << address;
        if (number) {
            EXPECT_EQ(*number, xl::ReadNumber(text)) << address;
        }
    }
    EXPECT_EQ(book.workbook.GetCell(L"X!A3")->GetNumber(), 1.234);
}

TEST(CellTest, AddressNormalisation) {
    EXPECT_EQ(NormalizeAddress(L"x!b5"), L"X!B5");
    EXPECT_EQ(NormalizeAddress(L"5:7"), L"A5:ZZ7");
    EXPECT_EQ(NormalizeAddress(L"X!5:7"), L"X!A5:ZZ7");
    EXPECT_EQ(NormalizeAddress(L"a1:b2"), L"A1:B2");
}

TEST(CellTest, ResultsBeginningWithAnEqualsSignStayTexts) {
    OpenBook book({{"X", {{"A1", "=\"=\"@\"1+1\""}, {"A2", "=A1"}}}});
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.Text(L"X!A1"), L"=1+1");
    book.workbook.Calculate(true);
    EXPECT_EQ(book.Text(L"X!A2"), L"=1+1");
}

} // namespace
