// The workbook engine on a session of the largest size the data XML carries: 20,000 records of 26 fields are
// loaded into a workbook whose formulas sum, average and count every column and run a total down 20,000 rows;
// the program prints the time of each pipeline step, the size of the result XML and the peak resident memory.
//
//   bench_workbook_MxSTF [records]   records (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace {

using Clock = std::chrono::steady_clock;

// The rows go in as they are, so the caller must pass well-formed XML with its text already
// escaped. An empty string gives a sheet without cells.
std::string Sheet(const std::string& rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// Formula text is not escaped here either, which is why the COUNTIF below spells its sign as &gt;.
// No value element is written beside the formula, so a result has to come from calculating it.
std::string FormulaCell(const std::string& address, const std::string& formula) {
    return "<c r=\"" + address + "\"><f>" + formula + "</f></c>";
}

// Builds three sheets: M, left empty for the data XML to fill, TOTALS with 26 x 3 formulas, and
// CHAIN with the running total. The formulas expect records from row 2 on, so the last row is
// records + 1: with 3 records, column B is summed as SUM(M!B2:B4).
void WriteWorkbook(const std::string& path, int records) {
    const std::string last = std::to_string(records + 1);
    std::string totals;
    for (char column = 'A'; column <= 'Z'; ++column) {
        const std::string range = std::string("M!") + column + "2:" + column + last;
        const std::string c(1, column);
        totals += FormulaCell(c + "1", "SUM(" + range + ")") +
                  FormulaCell(c + "2", "AVERAGE(" + range + ")") +
                  FormulaCell(c + "3", "COUNTIF(" + range + ",\"&gt;5\")");
    }
    // The constant 0 in A1 starts the running total, so row 2 can use the same formula as the rows
    // after it: A2 is A1+M!A2, A3 is A2+M!A3. Each row needs the one above it, which makes a
    // dependency chain as long as the record count.
    std::string chain = "<row r=\"1\"><c r=\"A1\"><v>0</v></c></row>";
    for (int row = 2; row <= records + 1; ++row) {
        const std::string r = std::to_string(row);
        chain += "<row r=\"" + r + "\">" + FormulaCell("A" + r, "A" + std::to_string(row - 1) + "+M!A" + r) +
                 "</row>";
    }
    xl::PackageParts parts;
    // The part name is both the map key and the first member of the part, so the two cannot
    // differ.
    const auto add = [&](const std::string& name, const std::string& text) { parts[name] = {name, text}; };
    add("xl/workbook.xml",
        "<workbook xmlns:r=\"r\"><sheets><sheet name=\"M\" r:id=\"rId1\"/><sheet name=\"TOTALS\" "
        "r:id=\"rId2\"/><sheet name=\"CHAIN\" r:id=\"rId3\"/></sheets></workbook>");
    add("xl/_rels/workbook.xml.rels",
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/><Relationship "
        "Id=\"rId2\" "
        "Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Target=\"worksheets/sheet3.xml\"/>"
        "</Relationships>");
    add("xl/worksheets/sheet1.xml", Sheet(""));
    add("xl/worksheets/sheet2.xml", Sheet("<row r=\"1\">" + totals + "</row>"));
    add("xl/worksheets/sheet3.xml", Sheet(chain));
    xl::WritePackage(xl::FromUtf8(path), parts);
}

// The item element repeats under M once per record, with fields a to z. Values repeat every 100
// records: record 123, field c, gives 23 x 0.1 + 2 = 4.3. The stream closes when the function
// returns, so the file is complete before main loads it.
void WriteData(const std::string& path, int records) {
    std::ofstream file(path);
    file << "<stat><M>";
    char value[32];
    for (int i = 0; i < records; ++i) {
        file << "<item>";
        for (char field = 'a'; field <= 'z'; ++field) {
            // The largest value is 9.9 + 25 = 34.9, which with 16 decimals takes 19 characters and
            // fits the buffer.
            std::snprintf(value, sizeof value, "%.16f", (i % 100) * 0.1 + (field - 'a'));
            file << '<' << field << '>' << value << "</" << field << '>';
        }
        file << "</item>";
    }
    file << "</M></stat>";
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 20000;
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/workbook-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    const std::string workbookPath = (folder / "book.xlsx").string();
    const std::string dataPath = (folder / "data.xml").string();
    WriteWorkbook(workbookPath, records);
    WriteData(dataPath, records);

    // The clock starts after both input files are written, so the total covers the engine's work
    // and not the making of its input.
    const auto start = Clock::now();
    CXWorkbook workbook;
    workbook.Open(xl::FromUtf8(workbookPath));
    const double open = Seconds(start);
    auto step = Clock::now();
    workbook.LoadDataXml(xl::FromUtf8(dataPath));
    const double load = Seconds(step);
    step = Clock::now();
    workbook.Calculate(false);
    const double calculate = Seconds(step);
    // The same loaded data is calculated a second time with the other flag value, and timed apart
    // from the first pass.
    step = Clock::now();
    workbook.Calculate(true);
    const double recalculate = Seconds(step);
    step = Clock::now();
    const std::string result = workbook.WriteResultXml();
    const double write = Seconds(step);
    const double total = Seconds(start);

    // The peak covers the whole process, including the strings built for the input files. Linux
    // reports ru_maxrss in KiB, hence the division by 1024 for MiB, while the XML size is in units
    // of 1e6 bytes.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%s, %d records of 26 fields, %zu cells\n", xl::kFullBuild ? "MxXLSM" : "MxSTF", records,
                workbook.CellCount());
    std::printf("open %.3f s, load data %.3f s, calculate %.3f s, recalculate %.3f s, result XML %.3f s\n",
                open, load, calculate, recalculate, write);
    // The chain end is the last CHAIN row, A20001 for 20000 records. Field a then adds up to 200 x
    // 495 = 99000, a figure to hold the printed total against.
    std::printf("total %.3f s, result XML %.1f MB, chain end %ls, peak resident memory %.0f MiB\n", total,
                result.size() / 1e6,
                workbook.GetCell(L"CHAIN!A" + xl::FormatInt(records + 1))->GetText().c_str(),
                usage.ru_maxrss / 1024.0);
    std::filesystem::remove_all(folder);
    return 0;
}
