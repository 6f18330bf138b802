// What the workbook tests share: the fixture folder the build makes, temporary folders, outside programs run
// for their verdict, and small packages written by hand from cell texts.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"

namespace wbtest {

inline std::filesystem::path Fixture(const std::string& name) {
    return std::filesystem::path(WORKBOOK_FIXTURES_DIR) / name;
}

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/workbook-test-XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::wstring Wide(const std::string& name) const { return xl::FromUtf8((path_ / name).string()); }
    // The fixture (a file or a folder) copied in, so that a test may change it.
    std::filesystem::path Copy(const std::string& fixture, const std::string& as = {}) const {
        const std::filesystem::path target = path_ / (as.empty() ? fixture : as);
        std::filesystem::copy(Fixture(fixture), target, std::filesystem::copy_options::recursive);
        return target;
    }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a shell command line of the test's own making and collects its standard output.
inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        result.output.append(buffer, n);
    }
    result.status = pclose(pipe);
    return result;
}

inline bool HasProgram(const std::string& program) {
    return RunCommand("command -v " + program + " >/dev/null 2>&1").status == 0;
}

inline constexpr const char* kPython = "/usr/bin/python3";

// Cells of a hand-written sheet: a text beginning with "=" is a formula, a number is a number, anything
// else an inline string.
using SheetCells = std::vector<std::pair<std::string, std::string>>;

inline std::string XmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

inline std::string CellXml(const std::string& address, const std::string& content) {
    if (content.starts_with('=')) {
        return "<c r=\"" + address + "\"><f>" + XmlEscaped(content.substr(1)) + "</f></c>";
    }
    char* end = nullptr;
    std::strtod(content.c_str(), &end);
    if (!content.empty() && end == content.c_str() + content.size()) {
        return "<c r=\"" + address + "\"><v>" + content + "</v></c>";
    }
    return "<c r=\"" + address + "\" t=\"inlineStr\"><is><t>" + XmlEscaped(content) + "</t></is></c>";
}

// The sheet part of the cells, rows in ascending order, cells in the order given.
inline std::string SheetXml(const SheetCells& cells) {
    std::map<int, std::string> rows;
    for (const auto& [address, content] : cells) {
        const int row = xl::RowOfAddress(xl::FromUtf8(address));
        rows[row] += CellXml(address, content);
    }
    std::string xml =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (const auto& [row, text] : rows) {
        xml += "<row r=\"" + std::to_string(row) + "\">" + text + "</row>";
    }
    return xml + "</sheetData></worksheet>";
}

// A package of the sheets in the order given, with the parts every reader needs, written by the engine's own
// zip writer.
inline bool WritePackage(const std::filesystem::path& path,
                         const std::vector<std::pair<std::string, SheetCells>>& sheets) {
    xl::PackageParts parts;
    std::string list;
    std::string rels;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        list += "<sheet name=\"" + XmlEscaped(sheets[i].first) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
                "\"/>";
        rels += "<Relationship Id=\"rId" + n +
                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet" +
                n + ".xml\"/>";
        const std::string name = "xl/worksheets/sheet" + n + ".xml";
        parts[name] = {name, SheetXml(sheets[i].second)};
    }
    std::string overrides;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        overrides +=
            "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i + 1) +
            ".xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    }
    parts["[content_types].xml"] = {
        "[Content_Types].xml",
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>" +
            overrides + "</Types>"};
    parts["_rels/.rels"] = {
        "_rels/.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"xl/workbook.xml\"/></Relationships>"};
    parts["xl/workbook.xml"] = {
        "xl/workbook.xml",
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
            list + "</sheets></workbook>"};
    parts["xl/_rels/workbook.xml.rels"] = {
        "xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
            "</Relationships>"};
    return xl::WritePackage(xl::FromUtf8(path.string()), parts);
}

// A workbook opened from a hand-written package in its own temporary folder.
struct OpenBook {
    explicit OpenBook(const std::vector<std::pair<std::string, SheetCells>>& sheets) {
        const std::filesystem::path path = folder / "book.xlsx";
        opened = WritePackage(path, sheets) && workbook.Open(xl::FromUtf8(path.string()));
    }
    std::wstring Text(const std::wstring& address) {
        const auto cell = workbook.GetCell(address);
        return cell ? cell->GetText() : L"<no cell>";
    }
    TempFolder folder;
    CXWorkbook workbook;
    bool opened = false;
};

struct FormulaCase {
    const char* formula;
    const wchar_t* value;
};

// Each formula in a cell of column AAA of sheet X (beyond the columns a whole-row range reaches), whose
// cells A1.. hold the values given; sheet Y has 55 in B5.
inline void ExpectFormulas(const std::vector<FormulaCase>& cases, const SheetCells& data = {}) {
    SheetCells cells = data;
    std::vector<std::wstring> addresses;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string address = "AAA" + std::to_string(i + 1);
        cells.push_back({address, std::string("=") + cases[i].formula});
        addresses.push_back(L"X!" + xl::FromUtf8(address));
    }
    OpenBook book({{"X", cells}, {"Y", {{"B5", "55"}}}});
    ASSERT_TRUE(book.opened);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(book.Text(addresses[i]), cases[i].value) << cases[i].formula;
    }
}

} // namespace wbtest

#include "platform/base/Clock.h"

namespace wbtest {

// A clock whose sleeps pass at once: the caller's time moves on by the sleep, and an optional hook sees each
// new time, so that a test can let something happen at a given moment of a wait.
class SteppingClock final : public mx::Clock {
public:
    SteppingClock() { mx::SetClock(this); }
    ~SteppingClock() override { mx::SetClock(nullptr); }
    SteppingClock(const SteppingClock&) = delete;
    SteppingClock& operator=(const SteppingClock&) = delete;

    std::uint64_t TickMs() override { return nowUs_ / 1000; }
    std::int64_t PerfCounter() override { return static_cast<std::int64_t>(nowUs_); }
    std::int64_t PerfFrequency() override { return 1000000; }
    std::int64_t LocalFileTime() override {
        return 132000000000000000LL + static_cast<std::int64_t>(nowUs_) * 10;
    }
    void SleepFor(std::chrono::microseconds duration) override {
        nowUs_ += static_cast<std::uint64_t>(duration.count());
        ++sleeps;
        if (onSleep) {
            onSleep(TickMs());
        }
    }
    bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, std::uint32_t timeoutMs,
                 const std::function<bool()>& pred) override {
        if (!pred()) {
            SleepFor(std::chrono::milliseconds(timeoutMs));
        }
        return pred();
    }

    std::function<void(std::uint64_t nowMs)> onSleep;
    int sleeps = 0;

private:
    std::uint64_t nowUs_ = 1000000;
};

} // namespace wbtest
