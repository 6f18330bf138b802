// The formula evaluator's costs that must stay linear or bounded: long formulas (a sum of 50,000 terms, a
// list of 50,000 arguments, 20,000 nested brackets) and a reference cycle through a range of 52,000 cells,
// which each of the cycle's nested calculations would read again were its collections not cut short.
//
//   bench_formulas
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "workbook/CXCell.h"
#include "workbook/CXFormulaEval.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace {

// A workbook of one sheet X whose cells A1:Z<rows> hold 1, opened from a package in a folder of its own.
class Book {
public:
    explicit Book(int rows) {
        char pattern[] = "/tmp/formula-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder_ = pattern;
        std::string data;
        for (int row = 1; row <= rows; ++row) {
            const std::string r = std::to_string(row);
            data += "<row r=\"" + r + "\">";
            for (char column = 'A'; column <= 'Z'; ++column)
                data += std::string("<c r=\"") + column + r + "\"><v>1</v></c>";
            data += "</row>";
        }
        xl::PackageParts parts;
        const auto add = [&](const std::string& name, const std::string& text) {
            parts[name] = {name, text};
        };
        add("xl/workbook.xml",
            "<workbook xmlns:r=\"r\"><sheets><sheet name=\"X\" r:id=\"rId1\"/></sheets></workbook>");
        add("xl/_rels/workbook.xml.rels",
            "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
        add("xl/worksheets/sheet1.xml",
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                data + "</sheetData></worksheet>");
        const std::wstring path = xl::FromUtf8((folder_ / "book.xlsx").string());
        if (!xl::WritePackage(path, parts) || !workbook.Open(path))
            std::abort();
    }
    ~Book() { std::filesystem::remove_all(folder_); }
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    CXWorkbook workbook;

private:
    std::filesystem::path folder_;
};

std::wstring Repeated(const std::wstring& piece, int count) {
    std::wstring text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// 0: a sum of 50,000 terms; 1: SUM of 50,000 arguments; 2: 20,000 nested brackets.
void BM_LongFormula(benchmark::State& state) {
    Book book(1);
    const std::wstring formula = state.range(0) == 0   ? L"1" + Repeated(L"+1", 49999)
                                 : state.range(0) == 1 ? L"SUM(1" + Repeated(L",1", 49999) + L")"
                                                       : Repeated(L"(", 20000) + L"7" + Repeated(L")", 20000);
    const auto cell = book.workbook.GetCell(L"X!B1");
    for (auto _ : state) {
        CXFormulaEval evaluator(*book.workbook.sheets[L"X"], false);
        if (!evaluator.Parse(formula) || !evaluator.Evaluate(*cell))
            state.SkipWithError("the formula was refused");
    }
}
BENCHMARK(BM_LongFormula)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// 0: SUM, 1: COUNTIF over A1:Z2000 from a cell inside the range.
void BM_CycleThroughLargeRange(benchmark::State& state) {
    Book book(2000);
    const auto cell = book.workbook.GetCell(L"X!M5");
    const wchar_t* formula = state.range(0) == 0 ? L"=SUM(A1:Z2000)" : L"=COUNTIF(A1:Z2000,1)";
    for (auto _ : state) {
        cell->SetValue(formula);
        benchmark::DoNotOptimize(cell->GetText());
    }
}
BENCHMARK(BM_CycleThroughLargeRange)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
