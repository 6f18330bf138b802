// MxXLSM's one lock per workbook: threads that read, write, create and collect cells of one workbook at the
// same time (run under ThreadSanitizer with -DMX_SANITIZE=thread).
#include <gtest/gtest.h>

#include <thread>

#include "workbook/CXCellRange.h"
#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

TEST(ConcurrencyTest, ThreadsShareOneWorkbook) {
    wbtest::OpenBook book({{"X", {{"A1", "1"}, {"Z1", "=SUM(A1:D40)"}}}, {"M", wbtest::SheetCells{}}});
    ASSERT_TRUE(book.opened);
    CXWorkbook& workbook = book.workbook;
    constexpr int kThreads = 4;
    constexpr int kRows = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&workbook, t] {
            const std::wstring column(1, static_cast<wchar_t>(L'A' + t));
            auto& sheet = *workbook.sheets[L"X"];
            for (int row = 1; row <= kRows; ++row) {
                const std::wstring address = L"X!" + column + std::to_wstring(row);
                workbook.GetCell(address)->SetValue(std::to_wstring(row));
                workbook.GetCell(L"X!Z1")->Calculate(true);
                workbook.CollectCells(L"X!A1:D40", row % 2 == 0);
                sheet.Range(column + L"1:" + column + std::to_wstring(row)).GetValue();
                workbook.WriteResultXml();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Every value each thread wrote is there (a range text of its own: collections of the others were cached
    // while cells were still being created).
    workbook.GetCell(L"X!Z2")->SetValue(L"=SUM(A1:D41)");
    EXPECT_EQ(workbook.GetCell(L"X!Z2")->GetText(), xl::FormatNumber(kThreads * kRows * (kRows + 1) / 2));
}

} // namespace
