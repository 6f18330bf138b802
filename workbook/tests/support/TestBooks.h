// Small packages written by hand from cell texts, opened as workbooks, and tables of formulas evaluated in
// them.
#pragma once

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"
#include "workbook/ZipPackage.h"
#include "workbook/tests/support/TestFiles.h"

namespace wbtest {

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
