// The formula evaluator: operators, precedence, constants, references, failures, shared formulas, cycles and
// chains of references far deeper than the stack would allow to recurse.
#include <gtest/gtest.h>

#include <clocale>

#include "platform/base/Thread.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXFormulaEval.h"
#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::OpenBook;

using wbtest::ExpectFormulas;

TEST(FormulaTest, OperatorsAndPrecedence) {
    ExpectFormulas({
        {"-5", L"-5"},
        {"1+2*3", L"7"},
        {"(1+2)*3", L"9"},
        {"7-2-1", L"4"},
        {"2^3^2", L"64"},  // left to right, as spreadsheets do
        {"(-2)^3", L"-8"}, // the base keeps its sign
        {"-2^2", L"4"},    // a sign binds tighter than "^"
        {"2^-1", L"0.5"},
        {"--5", L"5"},
        {"2*-3", L"-6"},
        {"1--2", L"3"},
        {"-(2+3)*2", L"-10"},
        {"1/0", L"0"},          // kept: division by zero gives 0
        {"1/3*3", L"0.999999"}, // kept: every intermediate has six digits
        {"1234567*1", L"1.23457e+06"},
        {"\"1234567\"", L"1234567"},
        {"3>2", L"TRUE"},
        {"2>=3", L"FALSE"},
        {"1<=1", L"TRUE"},
        {"2<1", L"FALSE"},
        {"\"a\"=\"a\"", L"TRUE"},
        {"\"a\"=\"A\"", L"FALSE"}, // kept: "=" compares texts with case
        {"1=1.0", L"FALSE"},
        {"\"a\"<>\"b\"", L"TRUE"},
        {"\"a\"@\"b\"", L"ab"},
        {"[2-5]", L"3"},
        {"2*[2-5]", L"6"},
        {"(1,2,3)", L"1,2,3"},
        {"true", L"1"},
        {"False", L"0"},
        {"PI", L"3.14159265358979323846"},
        {"PI*1", L"3.14159"},
        {"#N/A", L"#N/A"},
        {"\"say \"\"hi\"\"\"", L"say \"hi\""},
        {"        1", L"1"},
        {"1 + 2 ", L"3"},
    });
}

TEST(FormulaTest, ReferencesAndRanges) {
    ExpectFormulas(
        {
            {"A1=5", L"TRUE"},
            {"A2=5", L"FALSE"},
            {"[A1-A3]", L"2"},
            {"A1+A3", L"8"},
            {"A4*2", L"5"}, // a decimal comma reads as a point
            {"A9+1", L"1"}, // a cell that does not exist reads as empty
            {"x!a1", L"5"},
            {"X!$A$1", L"5"},
            {"'X'!A1", L"5"},
            {"Y!B5", L"55"},
            {"NOSHEET!A1+1", L"1"}, // a sheet that does not exist reads as empty and creates nothing
            {"X!A1:A3", L"X!A1:A3"},
            {"sum(A1:A3)", L"X!A1:A3"}, // a lower-case name is no function: it drops out
            {"SUM(1:3)", L"20"},        // whole rows reach the columns A to ZZ
            {"SUM(X!1:1)", L"5"},
            {"\"#DIV/0!\"+1", L"1"},
        },
        {{"A1", "5"}, {"A2", "5.0"}, {"A3", "3"}, {"A4", "2,5"}, {"B2", "7"}});
}

TEST(FormulaTest, FormulasThatDoNotEvaluateReadEmpty) {
    const std::string longWord(256, 'A');
    ExpectFormulas({
        {"1+", L""},
        {"+1", L""}, // there is no unary plus
        {"SUM()", L""},
        {"SUM", L""},
        {"(1+2", L""},
        {"1+2)", L""},
        {"(]", L""},
        {"1 2", L""},
        {"\"open", L""},
        {longWord.c_str(), L""},
        {"1+2 xyz", L"3"}, // the word that never became a token drops out
    });
}

// A host whose locale writes a decimal comma changes no number the engine reads or writes.
TEST(FormulaTest, NumbersInTheCLocaleWhateverTheProcessLocale) {
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no de_DE.UTF-8 locale (tools/setup.sh makes it)";
    }
    ExpectFormulas({{"1.5*3", L"4.5"}, {"A1/4", L"0.625"}, {"1/3", L"0.333333"}, {"A2+0.5", L"3"}},
                   {{"A1", "2.5"}, {"A2", "2,5"}});
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(FormulaTest, MissingSheetsCreateNothing) {
    OpenBook book({{"X", {{"A1", "=NOSHEET!B2+NOSHEET!C1:C3"}}}});
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.Text(L"X!A1"), L"0");
    EXPECT_EQ(book.workbook.CellCount(), book.workbook.sheets[L"X"]->CellCount());
    EXPECT_EQ(book.workbook.GetCell(L"NOSHEET!B2"), nullptr);
}

TEST(FormulaTest, CriterionPiecesAreNormalised) {
    OpenBook book({{"X", {{"A1", "=COUNTIF(A2:A9,\">=\"&B1)"}, {"B2", "=_xlfn.IFNA(A1,0)"}}}});
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.workbook.GetCell(L"X!A1")->GetFormula(), L"COUNTIF(A2:A9,0\u2265B1)");
    EXPECT_EQ(book.workbook.GetCell(L"X!B2")->GetFormula(), L"IFNA(A1,0)");
}

TEST(FormulaTest, SharedFormulaReferencesMove) {
    OpenBook book({{"X", {{"A1", "1"}}}});
    ASSERT_TRUE(book.opened);
    CXFormulaEval evaluator(*book.workbook.sheets[L"X"], true);
    evaluator.Parse(L"A1+$B$1+X!C1+\"t\"\"x\"+SUM(A1:B2)");
    EXPECT_EQ(evaluator.ShiftReferences(1, 1), 4);
    EXPECT_EQ(evaluator.ToText(), L"B2+B1+X!D2+\"t\"\"x\"+SUM(B2:C3)");
}

// Calculations nest along references, each with its own frames: the limit must hold on a thread of the 1 MiB
// stack that the framework's threads may have, whatever the stack of the test's own thread.
void OnSmallStack(const std::function<void()>& body) {
    mx::Thread thread;
    ASSERT_TRUE(thread.Start(body, std::size_t(1) << 20));
    thread.Join();
}

// Long formulas: a sum of 50,000 terms, a list of 50,000 arguments and 20,000 nested brackets are each
// evaluated on a small stack (bench_formulas measures that each costs its length once; a pass per fold took
// the sum 53 s). A cell's formula is calculated up to 8,192 characters; a longer one reads as "#N/A".
TEST(FormulaTest, LongFormulasInLinearTime) {
    const auto repeated = [](const std::wstring& piece, int count) {
        std::wstring text;
        for (int i = 0; i < count; ++i) {
            text += piece;
        }
        return text;
    };
    const std::wstring sum = L"1" + repeated(L"+1", 49999);
    const std::wstring list = L"SUM(1" + repeated(L",1", 49999) + L")";
    const std::wstring nested = repeated(L"(", 20000) + L"7" + repeated(L")", 20000);
    OpenBook book({{"X", {{"A1", "1"}}}});
    ASSERT_TRUE(book.opened);
    const auto cell = book.workbook.GetCell(L"X!B1");
    for (const auto& [formula, value] : {std::pair{sum, L"50000"}, {list, L"50000"}, {nested, L"7"}}) {
        OnSmallStack([&] {
            CXFormulaEval evaluator(*book.workbook.sheets[L"X"], false);
            ASSERT_TRUE(evaluator.Parse(formula));
            ASSERT_TRUE(evaluator.Evaluate(*cell));
        });
        EXPECT_EQ(cell->GetText(), value) << formula.substr(0, 20);
    }
    // 8,192 characters: "10" and 4,095 times "+1"; one character more is refused.
    const std::wstring longest = L"10" + repeated(L"+1", 4095);
    ASSERT_EQ(longest.size(), 8192u);
    for (const auto& [formula, value] :
         {std::pair{longest, L"4105"}, {L"1" + longest, L"#N/A"}, {sum, L"#N/A"}}) {
        cell->SetValue(L"=" + formula);
        EXPECT_EQ(cell->GetText(), value) << formula.size();
    }
}

TEST(FormulaTest, ASelfReferenceIsCutAtTheNestingLimit) {
    OpenBook book({{"X", {{"A1", "=A1+1"}, {"B1", "=C1+1"}, {"C1", "=B1+1"}, {"D1", "=SUM(D1:D1)+1"}}}});
    ASSERT_TRUE(book.opened);
    std::wstring a, b, c, d;
    OnSmallStack([&] {
        a = book.Text(L"X!A1");
        b = book.Text(L"X!B1");
        c = book.Text(L"X!C1");
        d = book.Text(L"X!D1");
    });
    // Each of the 101 nested calculations adds one to the value the one inside it left.
    EXPECT_EQ(a, L"101");
    EXPECT_FALSE(b.empty());
    EXPECT_EQ(c, xl::FormatNumber(xl::ReadNumber(b) - 1));
    EXPECT_FALSE(d.empty());
}

// A range that holds its own cell is read again by each of the 101 nested calculations of the cycle: past a
// bound on what a cycle may read, its collections are refused as errors, so that such a formula costs
// milliseconds (one over 70,000 cells took a minute; bench_formulas measures it), while the same range read
// from outside it is whole.
TEST(FormulaTest, CyclesThroughLargeRangesAreCutShort) {
    wbtest::SheetCells block;
    for (int row = 1; row <= 2000; ++row) {
        for (char column = 'A'; column <= 'Z'; ++column) {
            block.push_back({std::string(1, column) + std::to_string(row), "1"});
        }
    }
    OpenBook book({{"X", block}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    for (const wchar_t* formula : {L"=SUM(A1:Z2000)", L"=COUNTIF(A1:Z2000,1)"}) {
        wb.GetCell(L"X!M5")->SetValue(formula);
        wb.errorCount = 0;
        OnSmallStack([&] { book.Text(L"X!M5"); });
        EXPECT_GT(wb.errorCount, 0u) << formula;
    }
    wb.GetCell(L"X!M5")->SetValue(L"1");
    wb.GetCell(L"X!AA1")->SetValue(L"=SUM(A1:Z2000)");
    wb.errorCount = 0;
    EXPECT_EQ(book.Text(L"X!AA1"), L"52000");
    EXPECT_EQ(wb.errorCount, 0u);
}

// A running total over 20,000 rows, read from its far end first.
TEST(FormulaTest, DeepChainsNeitherCrashNorStop) {
    wbtest::SheetCells cells = {{"A1", "1"}, {"B1", "1"}, {"C1", "1"}};
    constexpr int kRows = 20000;
    for (int row = 2; row <= kRows; ++row) {
        const std::string previous = std::to_string(row - 1);
        cells.push_back({"A" + std::to_string(row), "=A" + previous + "+1"});
        cells.push_back({"B" + std::to_string(row), "=SUM(B" + previous + ":B" + previous + ")+1"});
        cells.push_back({"C" + std::to_string(row), "=IF(1,C" + previous + "+1,0)"});
    }
    OpenBook book({{"X", cells}});
    ASSERT_TRUE(book.opened);
    const std::wstring last = xl::FormatInt(kRows);
    OnSmallStack([&] {
        EXPECT_EQ(book.Text(L"X!A" + last), L"20000");
        EXPECT_EQ(book.Text(L"X!B" + last), L"20000");
        EXPECT_EQ(book.Text(L"X!C" + last), L"20000");
        EXPECT_EQ(book.Text(L"X!A1000"), L"1000");
        // A forced recalculation of the chain through its ranges computes every cell once more.
        book.workbook.sheets[L"X"]->Range(L"B" + last).Calculate();
        EXPECT_EQ(book.Text(L"X!B" + last), L"20000");
        EXPECT_TRUE(book.workbook.Calculate(true));
        EXPECT_EQ(book.Text(L"X!C" + last), L"20000");
    });
}

} // namespace
