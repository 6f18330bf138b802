// One sheet of a workbook: its part parsed into an XML document, the cells bound to the "c" elements of its
// sheetData, its shared formulas, and the edits the engine makes to its XML.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "workbook/CXCellGrid.h"
#include "workbook/WorkbookBuild.h"

class CXCell;
class CXCellRange;
class CXWorkbook;

class CXWorksheet {
public:
    // The name upper-cased, with "'" trimmed from both ends.
    CXWorksheet(CXWorkbook& workbook, const std::wstring& name);
    CXWorksheet(const CXWorksheet&) = delete;
    CXWorksheet& operator=(const CXWorksheet&) = delete;

    bool ParseSheetData();
    pugi::xml_node SheetData();
    bool ClearColumn(int column);
    int RemoveCellsInRange(const std::wstring& range);
    CXCellRange Range(const std::wstring& text);
#if MX_WORKBOOK_FULL
    // The row element, made when missing and placed among the rows in ascending order.
    pugi::xml_node GetRow(int row);
    void AddCell(const std::shared_ptr<CXCell>& cell);
    int RemoveEmptyCells();
#endif

    CXWorkbook* workbook;
    std::wstring name;
    pugi::xml_document document;
    std::map<std::wstring, std::shared_ptr<CXCell>> cells;
    std::map<int, std::shared_ptr<CXCell>> sharedFormulas;
    // The sheet's cells of plain addresses by position, as the workbook's index of full addresses holds them
    // (CXWorkbook::EnterCell, TakeOutCell). Only for a sheet whose name is its own upper case, as the index's
    // keys spell it.
    std::optional<CXCellGrid> grid;
#if MX_WORKBOOK_FULL
    std::string partName; // key of the part in the workbook's parts
    std::map<int, pugi::xml_node> rows;
    bool changed = false;
#endif

private:
    // Takes the cell out of the workbook's tables and, where the element goes too, unbinds it first.
    void TakeOutOfIndexes(const std::shared_ptr<CXCell>& cell);
};
