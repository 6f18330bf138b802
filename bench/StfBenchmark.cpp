// The macro pass of mode STF on a session of the largest size: the data XML fills sheets M and M2 with 20,000
// records of the 58 fields A to BF each, a report workbook holds every sheet the pass works with, and the
// program runs the pipeline's steps one by one on a thread whose stack it paints first, then prints the time
// of each step, the cells made, the peak resident memory and the stack the conversion used. A checksum of
// the result XML tells whether a change of the engine left every result as it was.
//
//   bench_stf_MxSTF [records]   records of each data set (default 20000)
#include <sys/mman.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <unistd.h>

#include "workbook/CXCell.h"
#include "workbook/CXStfMacros.h"
#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStackBytes = std::size_t(256) << 20;
constexpr unsigned char kPaint = 0xA5;
constexpr int kLastField = 58; // BF

const char* const kSheets[] = {"M",    "M2",  "S",    "S2", "M_20", "M2_20", "X",   "X2", "GR",
                               "DIAG", "Set", "lang", "T",  "TD",   "T2",    "T2a", "T2b"};

std::string Sheet(const std::string& rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

std::string TextCell(const std::string& address, const std::string& text) {
    return "<c r=\"" + address + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

std::string NumberCell(const std::string& address, double value) {
    return "<c r=\"" + address + "\"><v>" + xl::ToUtf8(xl::FormatNumber(value)) + "</v></c>";
}

std::string Letters(int column) {
    return xl::ToUtf8(CXWorkbook::ColumnName(column));
}

void WriteWorkbook(const std::string& path, int records) {
    std::string workbook = "<workbook xmlns:r=\"r\"><sheets>";
    std::string relationships = "<Relationships>";
    xl::PackageParts parts;
    for (std::size_t i = 0; i < std::size(kSheets); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook += "<sheet name=\"" + std::string(kSheets[i]) + "\" r:id=\"rId" + n + "\"/>";
        relationships += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
        std::string rows;
        const std::string name = kSheets[i];
        if (name == "S" || name == "S2") {
            // The spreads that the working sheets set against the measured values.
            for (int row = 2; row <= records + 1; ++row) {
                const std::string r = std::to_string(row);
                rows += "<row r=\"" + r + "\">";
                for (std::size_t k = 0; k < xl::kSourceColumns.size(); ++k) {
                    rows += NumberCell(xl::ToUtf8(xl::kSourceColumns[k]) + r, 0.1 + k * 0.01);
                }
                rows += "</row>";
            }
        } else if (name == "lang") {
            for (int row = 8; row <= 37; ++row) {
                rows += "<row r=\"" + std::to_string(row) + "\">" +
                        TextCell("B" + std::to_string(row), "caption " + std::to_string(row)) + "</row>";
            }
        } else if (name == "M") {
            // The diagnosis: the caption of the sixth indicator, which M_20!AA1 shows.
            rows = "<row r=\"1\"><c r=\"BL1\"><f>lang!B8</f></c></row>";
        } else if (name == "M_20") {
            rows = "<row r=\"1\"><c r=\"AA1\"><f>M!BL1</f></c></row>";
        } else if (name == "Set") {
            rows = "<row r=\"1\">" + NumberCell("B1", 2) + "</row><row r=\"2\">" + NumberCell("B2", 3) +
                   "</row>";
        } else if (name == "T2b") {
            for (int row = 5; row <= 14; ++row) {
                const std::string r = std::to_string(row);
                rows +=
                    "<row r=\"" + r + "\">" + NumberCell("C" + r, 30) + NumberCell("E" + r, 60) + "</row>";
            }
        }
        const std::string part = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
        parts[part] = {part, Sheet(rows)};
    }
    parts["xl/workbook.xml"] = {"xl/workbook.xml", workbook + "</sheets></workbook>"};
    parts["xl/_rels/workbook.xml.rels"] = {"xl/_rels/workbook.xml.rels", relationships + "</Relationships>"};
    xl::WritePackage(xl::FromUtf8(path), parts);
}

void WriteTable(std::ofstream& file, const char* table, int records, double offset) {
    file << '<' << table << '>';
    char value[32];
    for (int i = 0; i < records; ++i) {
        file << "<item>";
        for (int column = 1; column <= kLastField; ++column) {
            const std::string field = Letters(column);
            if (column == 1) {
                std::snprintf(value, sizeof value, "r%d", i);
            } else if (column == 2) {
                std::snprintf(value, sizeof value, "2024-01-05 %02d:%02d:%02d", (i / 3600) % 24,
                              (i / 60) % 60, i % 60);
            } else {
                std::snprintf(value, sizeof value, "%.16f", offset + ((i * column) % 97) * 0.005);
            }
            file << '<' << field << '>' << value << "</" << field << '>';
        }
        file << "</item>";
    }
    file << "</" << table << '>';
}

void WriteData(const std::string& path, int records) {
    std::ofstream file(path);
    file << "<stat>";
    WriteTable(file, "M", records, 0.2);
    WriteTable(file, "M2", records, 0.3);
    file << "</stat>";
}

// FNV-1a over the bytes: two runs that agree in it wrote the same result XML.
std::uint64_t Checksum(const std::string& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : bytes) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

struct Run {
    std::string workbookPath;
    std::string dataPath;
    int records = 0;
};

// The pipeline's steps of mode STF, each timed.
void* Convert(void* argument) {
    const Run& run = *static_cast<const Run*>(argument);
    const auto start = Clock::now();
    CXWorkbook workbook;
    workbook.Open(xl::FromUtf8(run.workbookPath));
    workbook.LoadDataXml(xl::FromUtf8(run.dataPath));
    const double load = Seconds(start);
    auto step = Clock::now();
    workbook.Calculate(false);
    const double calculate = Seconds(step);
    step = Clock::now();
    CXStfMacros macros(workbook);
    macros.RunStfMacros();
    const double pass = Seconds(step);
    step = Clock::now();
    workbook.Calculate(false);
    const std::string result = workbook.WriteResultXml();
    const double write = Seconds(step);

    std::printf("%s, %d records of %d fields in M and in M2, %zu cells\n",
                xl::kFullBuild ? "MxXLSM" : "MxSTF", run.records, kLastField, workbook.CellCount());
    std::printf("open and load data %.2f s, calculate %.2f s, macro pass %.2f s, result XML %.2f s\n", load,
                calculate, pass, write);
    std::printf("total %.2f s, result XML %.1f MB (checksum %016llx), X!B2 %ls, GR!U2 %ls\n", Seconds(start),
                result.size() / 1e6, static_cast<unsigned long long>(Checksum(result)),
                workbook.GetCell(L"X!B2")->GetText().c_str(), workbook.GetCell(L"GR!U2")->GetText().c_str());
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    Run run;
    run.records = argc > 1 ? std::atoi(argv[1]) : 20000;
    char pattern[] = "/tmp/workbook-stf-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    run.workbookPath = (folder / "stf.xlsx").string();
    run.dataPath = (folder / "session.xml").string();
    WriteWorkbook(run.workbookPath, run.records);
    WriteData(run.dataPath, run.records);

    // A stack of its own, painted, so that what the conversion wrote into it shows afterwards.
    void* stack = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) {
        return 1;
    }
    std::memset(stack, kPaint, kStackBytes);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, kStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attributes, Convert, &run) != 0) {
        return 1;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const auto* bytes = static_cast<const unsigned char*>(stack);
    std::size_t untouched = 0;
    while (untouched < kStackBytes && bytes[untouched] == kPaint) {
        ++untouched;
    }
    munmap(stack, kStackBytes);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak stack %.0f KiB, peak resident memory %.0f MiB\n", (kStackBytes - untouched) / 1024.0,
                usage.ru_maxrss / 1024.0);
    std::filesystem::remove_all(folder);
    return 0;
}
