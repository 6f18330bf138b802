// The 26 worksheet functions over ranges, single values and lists, with both forms of criteria, and the
// results in which they differ on purpose from the usual spreadsheet meaning.
#include <gtest/gtest.h>

#include "workbook/CXFormulaEval.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::ExpectFormulas;

// Sheet X of the function tables.
const wbtest::SheetCells kData = {
    {"A1", "1"},        {"A2", ""},
    {"A3", "x"}, // a number, an empty text, a text
    {"B1", "1"},        {"B2", "2"},
    {"B3", "3"}, // 1, 2, 3
    {"C1", "3"},        {"C2", "1"},
    {"C3", "2"},                                    // 3, 1, 2; C4 empty
    {"D1", "45000.75"}, {"D2", "2024-01-05 12:30"}, // date and time
    {"E1", "a"},        {"F1", "b"},
    {"G1", "c"},        {"E2", "1"},
    {"F2", "2"},        {"G2", "3"}, // a b c over 1 2 3
    {"H1", "1"},        {"H2", "2"},
    {"H3", "3"},        {"H4", "4"}, // 1..4; H5, H6 empty
    {"I1", "10"},       {"I2", "20"},
    {"I3", "30"},       {"I4", "40"},
    {"J1", "2"}, // a criterion operand
    {"K1", "1,5"},      {"K2", "2,5"},
    {"K3", "0,5"}, // decimal commas
    {"L1", "abc"},      {"L2", "abc"},
    {"L3", "Abc"},      {"B7", "7"},
    {"B4", "b4"},       {"C6", "c6"},
};

// Formulas are written without their leading "=", each paired with the exact text the cell must
// show. No Z cell is in kData, so those ranges are empty: a mean or deviation over nothing is
// "#DIV/0!", while a sum or minimum is 0.
TEST(FunctionTest, Aggregates) {
    // AVERAGE over A1:A3 divides by two, not three: the empty A2 is left out and "x" adds 0, so (1
    // + 0) / 2 = 0.5. For 1, 2, 3 the squared distances from the mean add up to 2: STDEV divides
    // by 2 and gives 1, STDEV.P divides by 3 and gives the root of 0.666667.
    ExpectFormulas(
        {
            {"SUM(X!A1:A3)", L"1"},
            {"MIN(X!A1:A3)", L"0"},
            {"MAX(X!B1:B3)", L"3"},
            {"AVERAGE(X!A1:A3)", L"0.5"}, // kept: a text counts as 0
            {"AVERAGE(X!Z1:Z3)", L"#DIV/0!"},
            {"MIN(X!Z1:Z3)", L"0"},
            {"SUM(X!Z1:Z3)", L"0"},
            {"ABS(-2,5)", L"2"}, // a list: its first element
            {"ABS(X!C1:C3)", L"3"},
            {"SQRT(X!J1*8)", L"4"},
            {"SUM(1,2,3)", L"6"}, // several arguments are several elements
            {"SUM(X!B1:B3,10)", L"16"},
            {"AVERAGE(2,4)", L"3"},
            {"MIN(5,X!B1:B3,0.5)", L"0.5"},
            {"MAX((X!B1:B3))", L"3"},
            {"STDEV(X!B1:B3)", L"1"},
            {"STDEV.P(X!B1:B3)", L"0.816497"}, // the population deviation
            {"STDEV(5)", L"#DIV/0!"},
            {"STDEV.P(5)", L"0"},
            {"STDEV.P(X!Z1:Z2)", L"#DIV/0!"},
        },
        kData);
}

// A date is a day number and a time is a fraction of a day, taken from a number or a text alike:
// 12:30 is 12.5 / 24 = 0.520833, and 18:00:30.5 is 64830.5 / 86400 = 0.750353.
TEST(FunctionTest, DatesAndTimes) {
    ExpectFormulas(
        {
            {"DATEVALUE(X!D1)", L"45000"},
            {"TIMEVALUE(X!D1)", L"0.75"},
            {"DATEVALUE(X!D1)+TIMEVALUE(X!D1)", L"45000.8"}, // kept: six digits
            {"DATEVALUE(X!D2)", L"45296"},
            {"TIMEVALUE(X!D2)", L"0.520833"},
            {"DATEVALUE(\"2024-02-29\")", L"45351"},
            {"DATEVALUE(\"2023/1/5\")", L"44931"},
            {"TIMEVALUE(\"06:00\")", L"0.25"},
            {"TIMEVALUE(\"18:00:30.5\")", L"0.750353"},
            {"DATEVALUE(\"2023-02-29\")", L"2023"}, // no such day: the leading number
            {"DATEVALUE(X!Z1)", L"#DIV/0!"},
            {"TIMEVALUE(X!Z1)", L"#DIV/0!"},
        },
        kData);
}

// A missing argument has its own result in each function: IF without a branch and IFERROR without
// a fallback read empty, but IFNA without one hands the "#N/A" back. IFERROR(1/0,5) is 0 because
// the division gives 0 and leaves no error to catch.
TEST(FunctionTest, Conditions) {
    ExpectFormulas(
        {
            {"IF(0,1,2)", L"2"},
            {"IF(1,1,2)", L"1"},
            {"IF(\"false\",1,2)", L"1"}, // kept: only "FALSE" and "0" are false
            {"IF(\"\",1,2)", L"1"},
            {"IF(1)", L""},
            {"IF(1,\"007\")", L"7"},
            {"IF(1>2,\"yes\",\"no\")", L"no"},
            {"IFERROR(1/0,5)", L"0"},
            {"IFERROR(\"#N/A\",5)", L"5"},
            {"IFERROR(\"#DIV/0!\")", L""},
            {"IFERROR(3,5)", L"3"},
            {"IFNA(\"#N/A\")", L"#N/A"},
            {"IFNA(\"#N/A\",4)", L"4"},
            {"IFNA(2,4)", L"2"},
        },
        kData);
}

// A range argument is joined cell after cell into one text. The case functions change the letters
// a to z here but leave the accented one as it is.
TEST(FunctionTest, TextFunctions) {
    ExpectFormulas(
        {
            {"CONCATENATE(\"a\",\"b\",1)", L"ab1"},
            {"T(5)", L"5"}, // kept: numbers stay
            {"T(\"a\",\"b\")", L"ab"},
            {"UPPER(\"abc\u00e4\")", L"ABC\u00e4"},
            {"LOWER(X!L1:L3)", L"abcabcabc"},
            {"UPPER(X!E1:G1)", L"ABC"},
        },
        kData);
}

// HLOOKUP counts its row from the cell that matched, with 1 as that cell itself: "2" is found in
// F2, so row 1 returns "2" and not the heading "b".
TEST(FunctionTest, LookupsAndReferences) {
    // Without its fourth argument HLOOKUP finds nothing, whereas VLOOKUP takes the last key not
    // above the one sought: 2.5 stops at 2 and returns 20, 9 stops at 4 and returns 40, and 0 lies
    // below the first key.
    ExpectFormulas(
        {
            {"HLOOKUP(\"b\",X!E1:G2,2,0)", L"2"},
            {"HLOOKUP(\"b\",X!E1:G2,\"0x2\",0)", L"2"},
            {"HLOOKUP(\"2\",X!E1:G2,1,0)", L"2"}, // kept: any cell of the range may match
            {"HLOOKUP(\"b\",X!E1:G2,2)", L"#N/A"},
            {"HLOOKUP(\"z\",X!E1:G2,2,0)", L"#N/A"},
            {"VLOOKUP(3,X!H1:I4,2,FALSE)", L"30"},
            {"VLOOKUP(3,X!H1:I4,2)", L"30"},
            {"VLOOKUP(2.5,X!H1:I4,2,TRUE)", L"20"},
            {"VLOOKUP(9,X!H1:I4,2)", L"40"},
            {"VLOOKUP(7,X!H1:I4,2,0)", L"#N/A"},
            {"VLOOKUP(0,X!H1:I4,2)", L"#N/A"},
            {"VLOOKUP(3,X!H1:I4,0,0)", L"#N/A"},
            {"INDEX(X!H1:I4,2,2)", L"20"},
            {"INDEX(X!H1:I4,0,0)", L"1"},
            {"INDEX(X!H1:I4,5,1)", L""}, // past the range's end
            {"OFFSET(X!B5:B5,-1,0)", L"b4"},
            {"OFFSET(B5,1,1)", L"c6"}, // the formula's own sheet
            {"OFFSET(X!A1,-1,0)", L""},
            {"CELL(\"row\",X!B7)", L"7"},
            {"CELL(\"col\",X!B7)", L"2"},
            {"CELL(\"ROW\",X!B7)", L"0"},
            {"CELL(\"row\")", L"0"},
        },
        kData);
}

// An empty cell passes "<5" as 0 but does not equal 0, so H5 and H6 count in the one case and not
// in the other. A rank outside the number of values gives 0, not an error.
TEST(FunctionTest, ConditionalSumsAndCounts) {
    // SUMIF pairs the two ranges by position: with J1 = 2, ">=" picks the second to fourth cells
    // of H, and 20 + 30 + 40 = 90.
    ExpectFormulas(
        {
            {"COUNTIF(X!H1:H4,\">2\")", L"2"},
            {"COUNTIF(X!H1:H4,\"<>3\")", L"3"},
            {"COUNTIF(X!H1:H4,\"=3\")", L"1"},
            {"COUNTIF(X!H1:H4,\"3\")", L"1"}, // without an operator: equality
            {"COUNTIF(X!L1:L3,\"=abc\")", L"2"},
            {"COUNTIF(X!H1:H6,\"<5\")", L"6"}, // kept: empty cells read as 0
            {"COUNTIF(X!H1:H6,\"=0\")", L"0"},
            {"COUNTIF(X!H1:H4,\">\"&X!J1)", L"2"},
            {"COUNTIF(X!H1:H4,\"<=\"&X!J1)", L"2"},
            {"COUNTIF(X!H1:H4,\"<>\"&X!J1)", L"3"},
            {"SUMIF(X!H1:H4,\">2\")", L"7"},
            {"SUMIF(X!H1:H4,\">2\",X!I1:I4)", L"70"},
            {"SUMIF(X!H1:H4,\">=\"&X!J1,X!I1:I4)", L"90"},
            {"SUMIF(X!H1:H4,\">0\",X!I1:I2)", L"30"}, // positions past the sum range add nothing
            {"LARGE(X!C1:C3,1)", L"3"},
            {"SMALL(X!C1:C3,1)", L"1"},
            {"LARGE(X!C1:C3,4)", L"0"},
            {"LARGE(X!C1:C3,0)", L"0"},
            {"SMALL(X!C1:C4,1)", L"0"}, // kept: an empty cell counts as 0
            {"LARGE(X!K1:K3,1)", L"2.5"},
            {"SMALL(X!K1:K3,2)", L"1.5"},
        },
        kData);
}

// An error text in a cell and a step of errorCount are different things: more than four of these
// formulas yield an error text, yet the count is 4.
TEST(FunctionTest, FailedLookupsCountAsErrors) {
    wbtest::OpenBook book({{"X",
                            {{"A1", "a"},
                             {"B1", "=HLOOKUP(\"z\",A1:A1,1,0)"},
                             {"B2", "=HLOOKUP(\"a\",A1:A1,1)"},
                             {"B3", "=VLOOKUP(\"z\",A1:A1,1,0)"},
                             {"B4", "=DATEVALUE(A9)"},
                             {"B5", "=TIMEVALUE(A9)"},
                             {"B6", "=AVERAGE(A9)"},
                             {"B7", "=HLOOKUP(\"a\",A1:A1,1,0)"}}}});
    ASSERT_TRUE(book.opened);
    // Failed formulas do not make the calculation itself fail. The count is checked before any
    // text is read, as reading a cell can calculate too.
    EXPECT_TRUE(book.workbook.Calculate(false));
    EXPECT_EQ(book.workbook.errorCount, 4u);
    EXPECT_EQ(book.Text(L"X!B7"), L"a");
}

TEST(FunctionTest, Criteria) {
    // The rows fill these fields by position, so the field order must stay as it is.
    const struct {
        const wchar_t* value;
        // Either an operator written before the operand, as in ">2", or one operator character, a
        // bar and the operand. An unknown character before the bar matches nothing. Equality
        // compares numbers by value, so "3.0" meets "=3", unlike the "=" of a formula, where 1=1.0
        // is FALSE.
        const wchar_t* criterion;
        bool match;
    } cases[] = {
        {L"3", L">2", true},        {L"2", L">2", false},      {L"2", L">=2", true},
        {L"1", L"<=2", true},       {L"3", L"<2", false},      {L"3", L"<>3", false},
        {L"3.0", L"=3", true},      {L"3", L"=3,0", true},     {L"abc", L"=abc", true},
        {L"ABC", L"=abc", false},   {L"", L"<5", true},        {L"", L"=0", false},
        {L"", L"", true},           {L"x", L"x", true},        {L"2", L"\u203A|1", true},
        {L"2", L"\u2264|1", false}, {L"2", L"\u2550|2", true}, {L"2", L"\u2260|2", false},
        {L"2", L"?|2", false},      {L"abc", L">1", false},
    };
    for (const auto& c : cases) {
        // All rows share this one check, so the message names the pair that failed.
        EXPECT_EQ(CXFormulaEval::MatchCriterion(c.value, c.criterion), c.match)
            << c.value << " " << c.criterion;
    }
}

} // namespace
