// The macro pass of mode STF on sessions of 2,000 and of the largest size: the data XML fills sheets M and M2
// with the records of the 58 fields A to BF each, a report workbook holds every sheet the pass works with,
// and the program runs the pipeline's steps one by one on a thread whose stack it paints first, then prints
// the time of each step, the cells made, the heap they take per cell, the peak resident memory and the stack
// the conversion used. A checksum of the result XML tells whether a change of the engine left every result
// as it was. Each size runs in a process of its own, so that its peak memory is its own. When soffice is
// installed, the workbook as MxXLSM saves it after the pass is loaded, recalculated and written as CSV by
// LibreOffice, the spreadsheet program a user would take instead, and the ratio of the times is printed.
//
//   bench_stf_MxSTF [records ...]           records of each data set (default 2000 and 20000)
//   bench_stf_MxXLSM --save records path    the workbook after the pass, saved (for the comparison)
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <pthread.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/process/Process.h"
#include "workbook/CXCell.h"
#include "workbook/CXStfMacros.h"
#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace {

using Clock = std::chrono::steady_clock;

// The conversion uses a few tens of KiB: painting more would only show as resident memory.
constexpr std::size_t kStackBytes = std::size_t(8) << 20;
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
    // A package as spreadsheet programs read it: its content types, the package relationship, and the
    // workbook's relationships with their types.
    std::string workbook =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
    std::string relationships =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    std::string types =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
        "Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
        "PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    xl::PackageParts parts;
    for (std::size_t i = 0; i < std::size(kSheets); ++i) {
        const std::string n = std::to_string(i + 1);
        workbook +=
            "<sheet name=\"" + std::string(kSheets[i]) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
        relationships +=
            "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" +
            n + ".xml\"/>";
        types +=
            "<Override PartName=\"/xl/worksheets/sheet" + n +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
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
    parts["[content_types].xml"] = {"[Content_Types].xml", types + "</Types>"};
    parts["_rels/.rels"] = {
        "_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"};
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

// Bytes the heap holds now, in every arena.
double HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

struct Run {
    std::string workbookPath;
    std::string dataPath;
    std::string savePath; // MxXLSM: the workbook after the pass is saved there
    int records = 0;
};

// The pipeline's steps of mode STF, each timed.
void* Convert(void* argument) {
    const Run& run = *static_cast<const Run*>(argument);
    const auto start = Clock::now();
    CXWorkbook workbook;
    workbook.Open(xl::FromUtf8(run.workbookPath));
    const double open = Seconds(start);
    const std::size_t templateCells = workbook.CellCount();
    const double heapBefore = HeapBytes();
    auto step = Clock::now();
    workbook.LoadDataXml(xl::FromUtf8(run.dataPath));
    const double load = Seconds(step);
    const std::size_t dataCells = workbook.CellCount() - templateCells;
    const double perDataCell =
        (HeapBytes() - heapBefore) / static_cast<double>(std::max<std::size_t>(dataCells, 1));
    step = Clock::now();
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
    const double total = Seconds(start);
    const std::size_t cells = workbook.CellCount();

    std::printf("%s, %d records of %d fields in M and in M2: %zu cells, %zu of them from the data\n",
                xl::kFullBuild ? "MxXLSM" : "MxSTF", run.records, kLastField, cells, dataCells);
    std::printf(
        "  open %.2f s, load data %.2f s, calculate %.2f s, macro pass %.2f s, calculate and result XML "
        "%.2f s: total %.2f s\n",
        open, load, calculate, pass, write, total);
    std::printf("  heap %.0f bytes per data cell, %.0f per cell of the workbook at the end\n", perDataCell,
                HeapBytes() / static_cast<double>(cells));
    std::printf("  result XML %.1f MB, checksum %016llx (X!B2 %ls, GR!U2 %ls)\n", result.size() / 1e6,
                static_cast<unsigned long long>(Checksum(result)),
                workbook.GetCell(L"X!B2")->GetText().c_str(), workbook.GetCell(L"GR!U2")->GetText().c_str());
#if MX_WORKBOOK_FULL
    if (!run.savePath.empty()) {
        step = Clock::now();
        const bool saved = workbook.Save(xl::FromUtf8(run.savePath));
        std::printf("  %s in %.2f s\n", saved ? "saved" : "could not save", Seconds(step));
    }
#endif
    return nullptr;
}

// The conversion on a thread of a painted stack, then its peak stack and the process's peak memory.
int ConvertOnPaintedStack(Run& run) {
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
    std::printf("  peak resident memory %.0f MiB (the painted stack of %zu MiB included), stack %.0f KiB\n",
                usage.ru_maxrss / 1024.0, kStackBytes >> 20, (kStackBytes - untouched) / 1024.0);
    return 0;
}

// The time LibreOffice takes to load the workbook saved after the pass, recalculate every formula and write
// each sheet as CSV, with a profile of its own that recalculates on loading.
std::optional<double> SpreadsheetSeconds(const std::filesystem::path& saved) {
    const std::filesystem::path folder = saved.parent_path();
    std::filesystem::create_directories(folder / "profile/user");
    std::ofstream(folder / "profile/user/registrymodifications.xcu")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><oor:items xmlns:oor=\"http://openoffice.org/2001/"
           "registry\"><item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
           "oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\"><value>0</value></prop></item></oor:items>";
    const auto start = Clock::now();
    const auto child =
        mx::SpawnProcess({"soffice", "--headless", "--norestore",
                          "-env:UserInstallation=file://" + (folder / "profile").string(), "--convert-to",
                          "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,"
                          "false,false,false,-1",
                          "--outdir", (folder / "csv").string(), saved.string()});
    if (!child || mx::WaitProcess(*child) != 0 || !std::filesystem::exists(folder / "csv")) {
        return std::nullopt;
    }
    return Seconds(start);
}

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t start = 0; start <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// One size in a process of its own: the conversion, and the spreadsheet program beside it.
int RunSize(int records, bool compare) {
    char pattern[] = "/tmp/workbook-stf-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    const std::filesystem::path folder = pattern;
    Run run;
    run.records = records;
    run.workbookPath = (folder / "stf.xlsx").string();
    run.dataPath = (folder / "session.xml").string();
    WriteWorkbook(run.workbookPath, run.records);
    WriteData(run.dataPath, run.records);
    const auto start = Clock::now();
    int status = ConvertOnPaintedStack(run);
    const double engine = Seconds(start);
    if (status == 0 && compare) {
        // The sibling build saves the workbook after the pass, as only MxXLSM can.
        const std::filesystem::path saved = folder / "after-pass.xlsx";
        const std::filesystem::path saver =
            std::filesystem::read_symlink("/proc/self/exe").parent_path() / "bench_stf_MxXLSM";
        const auto child =
            mx::SpawnProcess({saver.string(), "--save", std::to_string(records), saved.string()});
        const std::optional<double> spreadsheet =
            child && mx::WaitProcess(*child) == 0 ? SpreadsheetSeconds(saved) : std::nullopt;
        if (spreadsheet) {
            std::printf(
                "  LibreOffice: the workbook as MxXLSM saves it after the pass loaded, recalculated and "
                "written as CSV in %.1f s, %.1f times the engine's %.1f s\n",
                *spreadsheet, *spreadsheet / engine, engine);
        } else {
            std::printf("  LibreOffice: the comparison could not be made\n");
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 4 && std::string(argv[1]) == "--save") {
        if (!xl::kFullBuild) {
            return 2;
        }
        char pattern[] = "/tmp/workbook-stf-save-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return 1;
        }
        Run run;
        run.records = std::atoi(argv[2]);
        run.workbookPath = (std::filesystem::path(pattern) / "stf.xlsx").string();
        run.dataPath = (std::filesystem::path(pattern) / "session.xml").string();
        run.savePath = argv[3];
        WriteWorkbook(run.workbookPath, run.records);
        WriteData(run.dataPath, run.records);
        const int status = ConvertOnPaintedStack(run);
        std::filesystem::remove_all(pattern);
        return status;
    }
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {2000, 20000};
    }
    const bool compare = OnPath("soffice");
    int status = 0;
    for (const int records : sizes) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            _exit(RunSize(records, compare));
        }
        int childStatus = 0;
        waitpid(child, &childStatus, 0);
        status = status != 0 ? status : (WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 1);
    }
    return status;
}
