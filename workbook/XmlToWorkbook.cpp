/*
 * Each table under the data XML's root element is matched by name to a sheet, whose columns are
 * rewritten with one row per record. ProcessXml2Xls drives this on a workbook of its own: it reads
 * the XML before opening the workbook, calls FillSheetFromXml for every table that has a sheet,
 * sets the flags and saves last. All changes stay in memory until that save, so an earlier failure
 * leaves the workbook file untouched.
 */
#include "workbook/XmlToWorkbook.h"

#if MX_WORKBOOK_FULL

#include <algorithm>
#include <vector>

#include "platform/base/Path.h"
#include "workbook/CXCell.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// Text and comment nodes are skipped, so positions in the result count elements only; the row and
// column numbers below are derived from them.
std::vector<pugi::xml_node> ElementChildren(pugi::xml_node node) {
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) {
            children.push_back(child);
        }
    }
    return children;
}

bool IsRecord(pugi::xml_node node) {
    const std::string_view name = node.name();
    return name == "item" || name == "bt";
}

// A workbook without the named sheet is left as it is, and the caller is not told.
void SetFlag(CXWorkbook& workbook, const char* sheetName, const wchar_t* cell) {
    if (const auto sheet = workbook.GetWorksheet(sheetName)) {
        sheet->Range(cell).SetValue(L"1");
    }
}

} // namespace

void FillSheetFromXml(const processXML2XLSe_data_tag& data) {
    CXWorkbook& workbook = *data.workbook;
    std::shared_ptr<CXWorksheet> sheet;
    {
        xl::WorkbookGuard guard(workbook.lock);
        const auto found = workbook.sheets.find(data.sheetName);
        if (found == workbook.sheets.end()) {
            return;
        }
        // The shared pointer keeps the sheet alive once the guard is released.
        sheet = found->second;
    }
    const std::vector<pugi::xml_node> children = ElementChildren(data.element);
    std::size_t records = 0;
    std::size_t firstRecord = children.size();
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (IsRecord(children[i])) {
            if (records == 0) {
                firstRecord = i;
            }
            ++records;
        }
    }
    // The first record alone decides the headings and how many columns are cleared. Without
    // records there are no headings, so no column is cleared.
    const std::vector<pugi::xml_node> headings =
        records > 0 ? ElementChildren(children[firstRecord]) : std::vector<pugi::xml_node>();
    const int lastColumn = static_cast<int>(
        std::min<std::size_t>(headings.size(), static_cast<std::size_t>(CXWorkbook::kLastColumn)));
    for (int column = 1; column <= lastColumn; ++column) {
        sheet->ClearColumn(column);
    }
    sheet->RemoveEmptyCells();
    for (std::size_t row = 1; row <= records + 1; ++row) {
        sheet->GetRow(static_cast<int>(row));
    }
    // Child i is written to row i + 2, so this is the row directly above the first record: for the
    // children note, item, item, firstRecord is 1, the headings go to row 2 and the items to rows
    // 3 and 4.
    const int headingRow = static_cast<int>(firstRecord) + 1;
    const auto setText = [&](int row, int column, const std::wstring& text) {
        if (const auto cell = workbook.GetCell(workbook.FullAddress(sheet->name, row, column))) {
            cell->SetText(text);
        }
    };
    if (records > 0) {
        // Every cell of the block exists, its element in its row in column order.
        workbook.CollectCells(sheet->name + L"!A" + xl::FormatInt(headingRow) + L":" + sheet->name + L"!" +
                                  workbook.ColumnName(std::max(lastColumn, 1)) +
                                  xl::FormatInt(static_cast<std::int64_t>(records) + 2),
                              true);
        for (int column = 1; column <= lastColumn; ++column) {
            setText(headingRow, column, xl::FromUtf8(headings[column - 1].name()));
        }
    }
    int row = 2;
    for (const pugi::xml_node child : children) {
        if (IsRecord(child)) {
            const std::vector<pugi::xml_node> fields = ElementChildren(child);
            const int columns = static_cast<int>(
                std::min<std::size_t>(fields.size(), static_cast<std::size_t>(CXWorkbook::kLastColumn)));
            for (int column = 1; column <= columns; ++column) {
                // Values are placed by position, not by element name: records must keep the first
                // record's field order to stay under the right headings.
                setText(row, column, xl::FromUtf8(fields[column - 1].child_value()));
            }
        }
        // Children that are not records advance the row too, leaving a gap in the sheet;
        // headingRow relies on this count.
        ++row;
    }
}

bool ProcessXml2Xls(const std::wstring& inputXmlPath, const std::wstring& workbookPath,
                    const std::map<std::wstring, std::wstring>& aliases, const xl::WaitBudget& budget,
                    std::string& failure) {
    if (!inputXmlPath.empty()) {
        xl::WaitFileUnlocked(inputXmlPath, budget);
    }
    pugi::xml_document input;
    if (inputXmlPath.empty() || !input.load_file(mx::ToFsPath(inputXmlPath).c_str()) ||
        !input.document_element()) {
        failure = "the data XML could not be read";
        return false;
    }
    CXWorkbook workbook;
    if (!workbook.Open(workbookPath)) {
        failure = "the workbook could not be opened";
        return false;
    }
    for (const pugi::xml_node table : ElementChildren(input.document_element())) {
        const std::wstring tableName = xl::FromUtf8(table.name());
        std::wstring sheetName = xl::Upper(tableName);
        // Aliases are looked up by the upper-case table name, and their value must be spelled
        // exactly as the workbook's key for the sheet, since FillSheetFromXml looks it up
        // unchanged.
        if (const auto alias = aliases.find(sheetName); alias != aliases.end()) {
            sheetName = alias->second;
        }
        if (IsDataTableName(tableName) && workbook.HasSheet(sheetName)) {
            FillSheetFromXml({table, &workbook, sheetName});
        }
    }
    SetFlag(workbook, "FH_INFO", L"B3");
    SetFlag(workbook, "SET", L"B10");
    if (!workbook.Save(workbookPath)) {
        failure = "the workbook could not be saved; the file is unchanged";
        return false;
    }
    return true;
}

#endif
