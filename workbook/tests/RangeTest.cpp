// Addresses and ranges: parsing, expanding, the cell behind an address, collections and their caches, the
// sheet edits, exchange and sort, and the limits that keep large ranges from taking all memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "workbook/CXCellGrid.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXRangeNumbers.h"
#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::OpenBook;

std::vector<std::wstring> Addresses(const CXCellList& cells) {
    std::vector<std::wstring> addresses;
    for (const auto& cell : cells) {
        addresses.push_back(cell->GetFullAddress());
    }
    return addresses;
}

TEST(RangeTest, ParsingRanges) {
    CXWorkbook workbook;
    std::wstring sheet;
    EXPECT_EQ(workbook.ParseRange(L"X!B5:A2", &sheet), (CXRect{1, 2, 2, 5}));
    EXPECT_EQ(sheet, L"X");
    EXPECT_EQ(workbook.ParseRange(L"A1", &sheet), (CXRect{1, 1, 1, 1}));
    EXPECT_EQ(sheet, L"*");
    EXPECT_EQ(workbook.ParseRange(L"X!A1:B2:C3"), CXRect{});
    EXPECT_EQ(workbook.ParseRange(L"X!$B$2:$C$3"), (CXRect{2, 2, 3, 3}));
    EXPECT_EQ(workbook.ParseRange(L"A:AZ"), (CXRect{1, 1, 52, CXRect::kNoBottom}));
}

TEST(RangeTest, ExpandingRanges) {
    CXWorkbook workbook;
    EXPECT_EQ(workbook.ExpandRange(L"X!A1:B2"),
              (std::vector<std::wstring>{L"X!A1", L"X!B1", L"X!A2", L"X!B2"}));
    EXPECT_EQ(workbook.ExpandRange(L"X!A1"), (std::vector<std::wstring>{L"X!A1"}));
    EXPECT_TRUE(workbook.ExpandRange(L"A1:B2").empty());
    EXPECT_TRUE(workbook.ExpandRange(L"X!").empty());
    EXPECT_EQ(workbook.ExpandRange(L"X!A1:B2:C3"), (std::vector<std::wstring>{L"X!A1"}));
    // More cells than a range may list: none.
    EXPECT_TRUE(workbook.ExpandRange(L"X!A1:ZZ20000").empty());
}

TEST(RangeTest, TheCellBehindAnAddress) {
    OpenBook book({{"X", {{"B2", "5"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    const std::int64_t range = wb.GetCellId(L"X!A1:B2");
    EXPECT_NE(range, CXWorkbook::kNoCell);
    EXPECT_EQ(wb.GetCellId(L"x!$A$1:$B$2"), range);
    EXPECT_EQ(wb.GetCell(L"X!A1:B2")->GetText(), L"X!A1:B2");
    EXPECT_EQ(wb.GetCellId(L"'X'!B2"), wb.GetCellId(L"X!B2"));
    const std::wstring invalid[] = {L"NOSHEET!A1", L"A1",         L"X!HELLO", L"X!A0",
                                    L"X!ZZZZ1",    L"X!A1048577", L"X!"};
    for (const std::wstring& address : invalid) {
        EXPECT_EQ(wb.GetCellId(address), CXWorkbook::kNoCell) << address;
    }
    // Cells that stand for ranges, and addresses that are none, are never written into the sheet itself
    // (where MxSTF, which writes no sheet, keeps no element of a value either).
    const pugi::xml_node sheetData = wb.sheets[L"X"]->document.document_element().child("sheetData");
    EXPECT_EQ(std::distance(sheetData.begin(), sheetData.end()), xl::kFullBuild ? 1 : 0);
    if (xl::kFullBuild) {
        EXPECT_STREQ(sheetData.first_child().first_child().attribute("r").value(), "B2");
    }
}

// Plain addresses are found by their sheet's row and column, every other one by its text; both give the cell
// the index of full addresses holds, also after cells of the same place were removed or made anew.
TEST(RangeTest, CellsByPosition) {
    const std::pair<const wchar_t*, std::optional<std::pair<int, int>>> positions[] = {
        {L"B12", {{12, 2}}},         {L"A1", {{1, 1}}},        {L"ZZZ1048576", {{1048576, 18278}}},
        {L"B012", std::nullopt},     {L"b12", std::nullopt},   {L"B0", std::nullopt},
        {L"A1048577", std::nullopt}, {L"AAAA1", std::nullopt}, {L"B", std::nullopt},
        {L"12", std::nullopt},       {L"A1:B2", std::nullopt}, {L"B12 ", std::nullopt},
    };
    for (const auto& [address, expected] : positions) {
        const auto position = CXCellGrid::PlainPosition(address);
        ASSERT_EQ(position.has_value(), expected.has_value()) << address;
        if (position) {
            EXPECT_EQ(std::make_pair(position->row, position->column), *expected) << address;
        }
    }

    OpenBook book({{"X", {{"B12", "1"}, {"B012", "2"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    const auto plain = wb.GetCell(L"X!B12");
    EXPECT_EQ(plain, wb.FindCell(L"X!B12"));
    EXPECT_EQ(plain->GetText(), L"1");
    EXPECT_EQ(wb.GetCell(L"x!$B$12"), plain);
    EXPECT_EQ(wb.GetCell(L"X!B012")->GetText(), L"2");
    // Both texts name the place that is emptied.
    EXPECT_EQ(wb.ClearRange(L"X!B12"), 2);
    EXPECT_EQ(wb.FindCell(L"X!B12"), nullptr);
    EXPECT_EQ(wb.FindCell(L"X!B012"), nullptr);
    const auto remade = wb.GetCell(L"X!B12");
    EXPECT_NE(remade, plain);
    EXPECT_EQ(remade, wb.FindCell(L"X!B12"));
    EXPECT_EQ(remade->GetText(), L"");
}

TEST(RangeTest, CellOfRange) {
    OpenBook book({{"X", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    EXPECT_EQ(book.workbook.CellOfRange(L"X!B2:C3", 0, 0)->GetFullAddress(), L"X!B2");
    EXPECT_EQ(book.workbook.CellOfRange(L"X!B2:C3", 5, 1)->GetFullAddress(), L"X!B6");
    EXPECT_EQ(book.workbook.CellOfRange(L"X!$C$3:B2", 2, 2)->GetFullAddress(), L"X!C3");
    EXPECT_EQ(book.workbook.CellOfRange(L"B2:C3", 1, 1), nullptr);
    EXPECT_EQ(book.workbook.CellOfRange(L"", 1, 1), nullptr);
}

TEST(RangeTest, CollectingCells) {
    OpenBook book({{"X", {{"A1", "1"}, {"B2", "2"}, {"A3", "3"}, {"ZZ900", "9"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    EXPECT_EQ(Addresses(wb.CollectCells(L"X!A1:B3", false)),
              (std::vector<std::wstring>{L"X!A1", L"X!B2", L"X!A3"}));
    // A range far larger than the sheet's cells is found among them, in the same order.
    EXPECT_EQ(Addresses(wb.CollectCells(L"X!A1:ZZ1000", false)),
              (std::vector<std::wstring>{L"X!A1", L"X!B2", L"X!A3", L"X!ZZ900"}));
    EXPECT_TRUE(wb.CollectCells(L"X!C1:D2", false).empty());
    EXPECT_EQ(wb.FindCell(L"X!C1"), nullptr);
    EXPECT_EQ(wb.CollectCells(L"X!C1:D2", true).size(), 4u);
    EXPECT_NE(wb.FindCell(L"X!D2"), nullptr);
    std::vector<std::wstring> values;
    EXPECT_TRUE(wb.GetValues(L"X!A1:A3", values));
    EXPECT_EQ(values, (std::vector<std::wstring>{L"1", L"", L"3"}));
    // Whole rows of every column: too many to create, refused as an error, none listed.
    EXPECT_EQ(wb.errorCount, 0u);
    EXPECT_TRUE(wb.CollectCells(L"X!A1:ZZ20000", true).empty());
    EXPECT_FALSE(wb.GetValues(L"X!A1:ZZ20000", values));
    EXPECT_EQ(wb.errorCount, 2u);
    // The cells collections may create in one workbook are counted; cells that exist cost nothing.
    wb.cellsCreatedByRanges = xl::kMaxCellsCreatedByRanges - 3;
    EXPECT_TRUE(wb.CollectCells(L"X!E1:E4", true).empty());
    EXPECT_EQ(wb.CollectCells(L"X!E1:E3", true).size(), 3u);
    EXPECT_EQ(wb.cellsCreatedByRanges, xl::kMaxCellsCreatedByRanges);
    EXPECT_EQ(wb.CollectCells(L"X!A1:A3", true).size(), 3u);
    EXPECT_TRUE(wb.CollectCells(L"X!A1:B3", true).empty());
}

// A collection lists the cells as they are when it is made: a cell made after an earlier collection of the
// same range joins the next one, and one taken out leaves it.
TEST(RangeTest, CollectionsListTheCellsThatExistNow) {
    OpenBook book({{"X", {{"A1", "1"}, {"A3", "3"}, {"B1", "b"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    EXPECT_EQ(wb.CollectCells(L"X!A1:A3", false).size(), 2u);
    wb.GetCell(L"X!A2")->SetValue(L"2");
    EXPECT_EQ(Addresses(wb.CollectCells(L"X!A1:A3", false)),
              (std::vector<std::wstring>{L"X!A1", L"X!A2", L"X!A3"}));
    EXPECT_EQ(book.Text(L"X!A5"), L"");
    const auto sum = wb.GetCell(L"X!C1");
    sum->SetValue(L"=SUM(A1:A4)");
    EXPECT_EQ(sum->GetText(), L"6");
    wb.GetCell(L"X!A4")->SetValue(L"4");
    // Written again: MxXLSM keeps a calculated formula's value only.
    sum->SetValue(L"=SUM(A1:A4)");
    EXPECT_EQ(sum->GetText(), L"10");
    const CXCellList created = wb.CollectCells(L"X!B1:B2", true);
    EXPECT_EQ(wb.sheets[L"X"]->RemoveCellsInRange(L"B1:B1"), 1);
    // A text written through a range reaches a cell of the sheet, never the removed one.
    wb.sheets[L"X"]->Range(L"B1").SetValue(L"new");
    const CXCellList listed = wb.CollectCells(L"X!B1:B2", true);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_NE(listed[0], created[0]);
    EXPECT_EQ(listed[1], created[1]);
    EXPECT_EQ(wb.FindCell(L"X!B1"), listed[0]);
    EXPECT_EQ(book.Text(L"X!B1"), L"new");
}

// A sheet costs the cells it has, wherever they are: 30,000 rows of one cell each in the last column, ZZZ
// (a package of about 150 KB), open within 256 MiB of address space, as does a cell in the last row.
TEST(RangeTest, CellsFarOutCostNoMoreThanOthers) {
    wbtest::SheetCells cells;
    for (int row = 1; row <= 30000; ++row) {
        cells.push_back({"ZZZ" + std::to_string(row), "1"});
    }
    cells.push_back({"A1048576", "2"});
    wbtest::TempFolder folder;
    const auto path = folder / "far.xlsx";
    ASSERT_TRUE(wbtest::WritePackage(path, {{"X", cells}, {"Y", {{"ZZZ1048576", "3"}}}}));
    const int status = wbtest::RunWithMemoryLimit(256u << 20, [&] {
        CXWorkbook workbook;
        if (!workbook.Open(xl::FromUtf8(path.string()))) {
            return 1;
        }
        const auto sum = workbook.GetCell(L"X!A1");
        sum->SetValue(L"=SUM(ZZZ1:ZZZ30000)+A1048576+Y!ZZZ1048576");
        // The range's own cell comes on top of the 30,003 plain ones.
        return sum->GetText() != L"30005" ? 2 : workbook.CellCount() != 30004 ? 3 : 0;
    });
    EXPECT_EQ(status, 0);
}

// A range lists the cells that exist, however large its area: 11,000 rows of 26 cells are more than a
// range may create, and still sum. A creating collection counts only the cells it would make; one that would
// make too many is an error, never a plausible number.
TEST(RangeTest, LargeRangesOverExistingCells) {
    OpenBook book({{"X", wbtest::SheetCells{}}, {"T", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    for (int row = 1; row <= 11000; ++row) {
        for (int column = 1; column <= 26; ++column) {
            wb.GetCell(wb.FullAddress(L"X", row, column))->SetText(L"1");
        }
    }
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"=SUM(X!A1:Z11000)", L"286000"},    {L"=COUNTIF(X!A1:Z11000,1)", L"286000"},
        {L"=SUM(X!A1:ZZ20000)", L"286000"},   {L"=COUNTIF(X!A1:ZZ20000,1)", L"#N/A"},
        {L"=SUMIF(X!A1:A20000,1)", L"11000"},
    };
    const auto cell = wb.GetCell(L"T!A1");
    for (const auto& [formula, value] : cases) {
        cell->SetValue(formula);
        wb.errorCount = 0;
        EXPECT_EQ(cell->GetText(), value) << formula;
        // Only the refused collection counts as an error.
        EXPECT_EQ(wb.errorCount, std::wstring(value) == L"#N/A" ? 1u : 0u) << formula;
    }
    EXPECT_EQ(wb.FindCell(L"X!AA1"), nullptr);
    EXPECT_NE(wb.FindCell(L"X!A20000"), nullptr);
}

// A running total down 6,000 rows reads 18 million cells in all: that costs time, not memory (a list of every
// range kept for the workbook's life took 300 MB here).
TEST(RangeTest, RunningTotalsWithinAMemoryLimit) {
    wbtest::SheetCells cells;
    for (int row = 1; row <= 6000; ++row) {
        const std::string r = std::to_string(row);
        cells.push_back({"A" + r, "1"});
        cells.push_back({"B" + r, "=SUM(A$1:A" + r + ")"});
    }
    wbtest::TempFolder folder;
    const auto path = folder / "running.xlsx";
    ASSERT_TRUE(wbtest::WritePackage(path, {{"X", cells}}));
    const int status = wbtest::RunWithMemoryLimit(128u << 20, [&] {
        CXWorkbook workbook;
        if (!workbook.Open(xl::FromUtf8(path.string())) || !workbook.Calculate(false)) {
            return 1;
        }
        return workbook.GetCell(L"X!B6000")->GetText() == L"6000" &&
                       workbook.GetCell(L"X!B3000")->GetText() == L"3000"
                   ? 0
                   : 2;
    });
    EXPECT_EQ(status, 0);
}

// A workbook keeps the numbers its ranges gave and gives any rows of a kept range again, over the same
// columns of the same sheet, while the sheet's state stays the one they were kept in. Ranges of a few
// numbers are not kept; past the budget, or past a few ranges, the oldest go first.
TEST(RangeTest, KeptRangeNumbers) {
    CXWorkbook workbook;
    auto x = std::make_shared<CXWorksheet>(workbook, L"X");
    auto y = std::make_shared<CXWorksheet>(workbook, L"Y");
    CXRangeNumbers kept;
    const CXRangeNumbers::State state{1, 2, 3};
    // Rows 2 to 200 of column B without every third one, each holding half its row.
    std::vector<int> rows;
    std::vector<double> numbers;
    for (int row = 2; row <= 200; ++row) {
        if (row % 3 != 1) {
            rows.push_back(row);
            numbers.push_back(row * 0.5);
        }
    }
    kept.Keep(x, {2, 2, 2, 200}, state, rows, numbers);
    const auto append = [&kept](const std::shared_ptr<CXWorksheet>& sheet, const CXRect& rect,
                                const CXRangeNumbers::State& at) {
        std::vector<double> appended{-1.0};
        return kept.Append(sheet, rect, at, appended) ? appended : std::vector<double>();
    };
    const auto rowsOf = [](int top, int bottom) {
        std::vector<double> expected{-1.0};
        for (int row = top; row <= bottom; ++row) {
            if (row % 3 != 1) {
                expected.push_back(row * 0.5);
            }
        }
        return expected;
    };
    for (const auto& [top, bottom] :
         {std::pair(2, 200), std::pair(4, 7), std::pair(5, 199), std::pair(7, 7)}) {
        EXPECT_EQ(append(x, {2, top, 2, bottom}, state), rowsOf(top, bottom)) << top << ":" << bottom;
    }
    for (const CXRect& outside :
         {CXRect{2, 1, 2, 5}, CXRect{2, 5, 2, 201}, CXRect{1, 2, 2, 10}, CXRect{3, 2, 3, 3}}) {
        EXPECT_TRUE(append(x, outside, state).empty());
    }
    EXPECT_TRUE(append(y, {2, 2, 2, 200}, state).empty());
    // Another state of the sheet drops what was kept of it, also for a return to the state before; what was
    // kept of another sheet stays.
    kept.Keep(y, {2, 2, 2, 200}, state, rows, numbers);
    for (const CXRangeNumbers::State& other :
         {CXRangeNumbers::State{2, 2, 3}, CXRangeNumbers::State{1, 3, 3}, CXRangeNumbers::State{1, 2, 4}}) {
        kept.Keep(x, {2, 2, 2, 200}, state, rows, numbers);
        EXPECT_TRUE(append(x, {2, 2, 2, 2}, other).empty());
        EXPECT_TRUE(append(x, {2, 2, 2, 2}, state).empty());
    }
    EXPECT_FALSE(append(y, {2, 2, 2, 2}, state).empty());
    // What was kept of a sheet that is gone is not given to a sheet made after it.
    y.reset();
    const auto later = std::make_shared<CXWorksheet>(workbook, L"Y");
    EXPECT_TRUE(append(later, {2, 2, 2, 2}, state).empty());

    const auto keepColumn = [&](int column, std::size_t count) {
        kept.Keep(x, {column, 1, column, 1}, state, std::vector<int>(count, 1),
                  std::vector<double>(count, column));
    };
    const auto has = [&](int column) { return !append(x, {column, 1, column, 1}, state).empty(); };
    keepColumn(1, 63);
    EXPECT_FALSE(has(1));
    const std::size_t budget = static_cast<std::size_t>(xl::kMaxKeptRangeNumbers);
    keepColumn(1, budget + 1);
    EXPECT_FALSE(has(1));
    for (int column = 1; column <= 3; ++column) {
        keepColumn(column, budget / 3 + 1);
    }
    EXPECT_FALSE(has(1));
    EXPECT_TRUE(has(2));
    EXPECT_TRUE(has(3));
    for (int column = 1; column <= 20; ++column) {
        keepColumn(column, 100);
    }
    EXPECT_FALSE(has(4));
    EXPECT_TRUE(has(5));
    EXPECT_TRUE(has(20));
}

// Numbers kept of a range are given again only while reading its cells would give them: each way a cell of
// the range can change, within one calculation pass or between two, makes the next reading read the cells.
// X!A1:A100 holds 1 in each row but A3, which holds Y!A1 * 3 (3), and A4, which is empty; C1 sums it, and
// after the change D1 sums A1:A90, which the numbers kept of C1's range hold. Then a new pass calculates
// both again.
TEST(RangeTest, KeptNumbersGoWhenACellOfTheRangeChanges) {
    struct Change {
        const char* what;
        std::function<void(CXWorkbook&)> make;
        const wchar_t* partSum;
        const wchar_t* wholeSum;
    };
    // Y!A1 lies on another sheet: only the stale value of X!A3 tells. MxXLSM keeps a calculated formula's
    // value only, so that its X!A3 stays 3, and its C1 stays 101 in every case.
    const wchar_t* const precedentPart = xl::kFullBuild ? L"91" : L"94";
    const Change changes[] = {
        {"nothing", [](CXWorkbook&) {}, L"91", L"101"},
        {"a value", [](CXWorkbook& wb) { wb.GetCell(L"X!A2")->SetText(L"20"); }, L"110", L"120"},
        {"a number",
         [](CXWorkbook& wb) {
             wb.GetCell(L"X!A2")->SetNumber(xl::FormedNumber{7.0, {}});
         },
         L"97", L"107"},
        {"a formula", [](CXWorkbook& wb) { wb.GetCell(L"X!A2")->SetValue(L"=A1+8"); }, L"99", L"109"},
        {"a new cell", [](CXWorkbook& wb) { wb.GetCell(L"X!A4")->SetText(L"4"); }, L"95", L"105"},
        {"a cell removed", [](CXWorkbook& wb) { wb.sheets[L"X"]->RemoveCellsInRange(L"A2:A2"); }, L"90",
         L"100"},
        {"a precedent, the cell made stale",
         [](CXWorkbook& wb) {
             wb.GetCell(L"Y!A1")->SetText(L"2");
             wb.GetCell(L"X!A3")->MakeStale();
         },
         precedentPart, L"104"},
        {"a precedent, then a new pass",
         [](CXWorkbook& wb) {
             wb.GetCell(L"Y!A1")->SetText(L"2");
             wb.Calculate(true);
         },
         precedentPart, L"104"},
    };
    wbtest::SheetCells cells = {{"A3", "=Y!A1*3"}, {"C1", "=SUM(A1:A100)"}, {"D1", "=SUM(A1:A90)"}};
    for (int row = 1; row <= 100; ++row) {
        if (row != 3 && row != 4) {
            cells.push_back({"A" + std::to_string(row), "1"});
        }
    }
    for (const Change& change : changes) {
        OpenBook book({{"X", cells}, {"Y", {{"A1", "1"}}}});
        ASSERT_TRUE(book.opened);
        auto& wb = book.workbook;
        const auto& x = wb.sheets[L"X"];
        EXPECT_EQ(book.Text(L"X!C1"), L"101") << change.what;
        std::vector<double> numbers;
        EXPECT_TRUE(wb.rangeNumbers.Append(x, {1, 1, 1, 100}, x->NumbersState(), numbers)) << change.what;
        EXPECT_EQ(numbers.size(), 99u) << change.what;
        change.make(wb);
        EXPECT_EQ(book.Text(L"X!D1"), change.partSum) << change.what;
        wb.Calculate(true);
        EXPECT_EQ(book.Text(L"X!C1"), xl::kFullBuild ? L"101" : change.wholeSum) << change.what;
        EXPECT_EQ(book.Text(L"X!D1"), change.partSum) << change.what;
    }
}

// Listings give the cells in the order of their address texts: columns of the same rows (whose order is
// worked out once), columns of other rows, and the cells of other addresses among them.
TEST(RangeTest, CellsInTheOrderOfTheirAddressTexts) {
    OpenBook book({{"X", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    for (const wchar_t* column : {L"A", L"B", L"AA", L"Z", L"C"}) {
        for (int row = 1; row <= 120; ++row) {
            if (std::wstring(column) != L"Z" || row % 7 == 0) {
                wb.GetCell(std::wstring(L"X!") + column + xl::FormatInt(row))->SetText(L"1");
            }
        }
    }
    wb.GetCell(L"X!C1048576")->SetText(L"1");
    for (const wchar_t* other : {L"X!A10:A11", L"X!B100:C1", L"X!Z70:Z71", L"X!AA1:AA2", L"X!C9:C10"}) {
        wb.GetCell(other);
    }
    std::vector<std::wstring> listed;
    for (CXCell* cell : wb.sheets[L"X"]->CellsInAddressOrder()) {
        listed.push_back(cell->Address());
    }
    std::vector<std::wstring> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(listed, sorted);
    EXPECT_EQ(listed.size(), 4 * 120 + 120 / 7 + 1 + 5u);
}

TEST(RangeTest, RemovingCells) {
    OpenBook book(
        {{"X", {{"A1", "1"}, {"AZ7", "2"}, {"BA1", "3"}, {"B1", "b1"}, {"B2", "b2"}, {"B20000", "b"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    auto& sheet = *wb.sheets[L"X"];
    EXPECT_TRUE(sheet.ClearColumn(2));
    EXPECT_FALSE(sheet.ClearColumn(3));
    EXPECT_EQ(wb.FindCell(L"X!B20000"), nullptr);
    EXPECT_EQ(sheet.RemoveCellsInRange(L"A:AZ"), 2);
    EXPECT_NE(sheet.FindCell(L"BA1"), nullptr);
    EXPECT_EQ(sheet.CellCount(), 1u);
    EXPECT_EQ(wb.ClearRange(L"X!BA1:BA1"), 1);
    EXPECT_EQ(wb.ClearRange(L"NOSHEET!A1:B2"), 0);
}

#if MX_WORKBOOK_FULL
std::vector<std::string> RowNumbers(CXWorksheet& sheet) {
    std::vector<std::string> rows;
    for (pugi::xml_node row = sheet.SheetData().child("row"); row; row = row.next_sibling("row")) {
        rows.push_back(row.attribute("r").value());
    }
    return rows;
}

std::vector<std::string> CellsOfRow(CXWorksheet& sheet, int row) {
    std::vector<std::string> cells;
    for (pugi::xml_node c = sheet.GetRow(row).child("c"); c; c = c.next_sibling("c")) {
        cells.push_back(c.attribute("r").value());
    }
    return cells;
}

TEST(RangeTest, RowsAndCellsKeepTheirOrder) {
    OpenBook book({{"X", {{"A1", "1"}, {"A2", "a"}, {"D2", "d"}, {"A3", "3"}, {"A9", "9"}}}});
    ASSERT_TRUE(book.opened);
    auto& sheet = *book.workbook.sheets[L"X"];
    sheet.GetRow(5);
    sheet.GetRow(4);
    sheet.GetRow(12);
    EXPECT_EQ(RowNumbers(sheet), (std::vector<std::string>{"1", "2", "3", "4", "5", "9", "12"}));
    book.workbook.GetCell(L"X!C2");
    book.workbook.GetCell(L"X!E2");
    book.workbook.GetCell(L"X!B7");
    EXPECT_EQ(CellsOfRow(sheet, 2), (std::vector<std::string>{"A2", "C2", "D2", "E2"}));
    EXPECT_EQ(CellsOfRow(sheet, 7), (std::vector<std::string>{"B7"}));
    EXPECT_TRUE(sheet.changed);
}

// A range that makes a row of cells in front of a cell further right (COUNTIF over A1:ZZY2 beside ZZZ1 and
// ZZZ2: 36,554 cells) places each one without walking the row; walking it from the first cell took minutes.
TEST(RangeTest, CellsMadeInFrontOfACellFurtherRight) {
    OpenBook book({{"X", {{"ZZZ1", "1"}, {"ZZZ2", "1"}}}, {"T", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    auto& sheet = *book.workbook.sheets[L"X"];
    const auto count = book.workbook.GetCell(L"T!A1");
    count->SetValue(L"=COUNTIF(X!A1:ZZY2,\"\")");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(count->GetText(), L"36554");
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
    const std::vector<std::string> cells = CellsOfRow(sheet, 2);
    ASSERT_EQ(cells.size(), 18278u);
    EXPECT_EQ(cells.front(), "A2");
    EXPECT_EQ(cells[18276], "ZZY2");
    EXPECT_EQ(cells.back(), "ZZZ2");
    EXPECT_EQ(CellsOfRow(sheet, 1).size(), 18278u);
}

TEST(RangeTest, RemovingEmptyElements) {
    OpenBook book({{"X", {{"A1", "1"}, {"A2", "2"}}}});
    ASSERT_TRUE(book.opened);
    auto& sheet = *book.workbook.sheets[L"X"];
    pugi::xml_node row2 = sheet.GetRow(2);
    row2.first_child().remove_children();
    pugi::xml_node styled = sheet.GetRow(3).append_child("c");
    styled.append_attribute("r").set_value("B3");
    styled.append_attribute("s").set_value("2");
    EXPECT_EQ(sheet.RemoveEmptyCells(), 2); // the empty cell and its row
    EXPECT_EQ(RowNumbers(sheet), (std::vector<std::string>{"1", "3"}));
    EXPECT_FALSE(sheet.rows.contains(2));
    EXPECT_EQ(book.workbook.FindCell(L"X!A2"), nullptr);
}
#endif

TEST(RangeTest, SortingRowsDescending) {
    OpenBook book({{"X",
                    {{"A2", "a"},
                     {"B2", "3"},
                     {"A3", "b"},
                     {"B3", "5"},
                     {"A4", "c"},
                     {"B4", "=B3"},
                     {"A5", "d"},
                     {"B5", "1"}}}});
    ASSERT_TRUE(book.opened);
    auto& wb = book.workbook;
    wb.SortRange(L"X!A2:B5", L"X!B1");
    const std::pair<const wchar_t*, const wchar_t*> sorted[] = {
        {L"X!A2", L"b"}, {L"X!B2", L"5"}, {L"X!A3", L"c"}, {L"X!B3", L"5"},
        {L"X!A4", L"a"}, {L"X!B4", L"3"}, {L"X!A5", L"d"}, {L"X!B5", L"1"},
    };
    for (const auto& [address, text] : sorted) {
        EXPECT_EQ(book.Text(address), text) << address;
    }
    // The sorted cells are frozen: a reset and recalculation keep the order.
    EXPECT_TRUE(wb.Calculate(true));
    EXPECT_EQ(book.Text(L"X!B4"), L"3");
    wb.SortRange(L"X!A2:B5", L"X!A1");
    EXPECT_EQ(book.Text(L"X!A2"), L"b");
}

TEST(RangeTest, EqualKeysNeedNotKeepTheirOrder) {
    OpenBook book({{"X", {{"A2", "a"}, {"B2", "2"}, {"A3", "b"}, {"B3", "2"}, {"A4", "c"}, {"B4", "3"}}}});
    ASSERT_TRUE(book.opened);
    book.workbook.SortRange(L"X!A2:B4", L"B1");
    EXPECT_EQ(book.Text(L"X!A2"), L"c");
    EXPECT_EQ(book.Text(L"X!A3"), L"b");
    EXPECT_EQ(book.Text(L"X!A4"), L"a");
}

TEST(RangeTest, SwappingRanges) {
    OpenBook book(
        {{"X", {{"A1", "a1"}, {"B1", "b1"}, {"A2", "a2"}, {"B2", "b2"}, {"A3", "a3"}, {"B3", "=\"b3\""}}}});
    ASSERT_TRUE(book.opened);
    book.workbook.SwapRanges(L"X!A1:B1", L"X!A2:B3");
    EXPECT_EQ(book.Text(L"X!A1"), L"a2");
    EXPECT_EQ(book.Text(L"X!B1"), L"b2");
    EXPECT_EQ(book.Text(L"X!A2"), L"a1");
    EXPECT_EQ(book.Text(L"X!B2"), L"b1");
    EXPECT_EQ(book.Text(L"X!A3"), L"a3");
    // Whole columns are more cells than an exchange takes: nothing moves.
    book.workbook.SwapRanges(L"X!A:A", L"X!B:B");
    EXPECT_EQ(book.Text(L"X!A1"), L"a2");
}

TEST(RangeTest, RangeObjects) {
    OpenBook book({{"X", {{"A1", "1"}, {"A2", "2"}}}});
    ASSERT_TRUE(book.opened);
    auto& sheet = *book.workbook.sheets[L"X"];
    const CXCellRange range = sheet.Range(L"a1:a3");
    EXPECT_EQ(range.Text(), L"X!A1:A3");
    EXPECT_EQ(range.GetValue(), L"1,2");
    EXPECT_EQ(range.Cells(2, 2)->GetFullAddress(), L"X!B2");
    EXPECT_EQ(range.Cells(0, 1), nullptr);
    sheet.Range(L"C1:C2").SetValue(L"=A1*10");
    EXPECT_EQ(book.Text(L"X!C2"), L"10");
    sheet.Range(L"A1").SetValue(L"5");
    sheet.Range(L"C1:C2").Calculate();
    EXPECT_EQ(book.Text(L"X!C1"), L"50");
    // A calculated formula: MxXLSM keeps its value, MxSTF its formula.
    EXPECT_EQ(book.Text(L"X!C2"), xl::kFullBuild ? L"10" : L"50");
}

} // namespace
