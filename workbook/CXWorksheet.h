// One sheet of a workbook: its part parsed into an XML document, the cells bound to the "c" elements of its
// sheetData, its shared formulas, and the edits the engine makes to its XML.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/CXCellGrid.h"
#include "workbook/CXRangeNumbers.h"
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

    // The sheet's cells: the one of an address ("B12", normalised; also "A1:B2" for a range), null when
    // none; a cell enters under its own address (taking the place of a cell of the same address) and leaves
    // it only as itself.
    std::shared_ptr<CXCell> FindCell(std::wstring_view address) const;
    void EnterCell(const std::shared_ptr<CXCell>& cell);
    void TakeOutCell(const std::shared_ptr<CXCell>& cell);
    std::size_t CellCount() const {
        return grid.Size() + otherCells.size();
    }
    // Every cell in the ordinal order of its address text (A1, A10, A2, AA1, B1), as listings show them.
    // The cells stay valid while no cell is taken out of the sheet.
    std::vector<CXCell*> CellsInAddressOrder() const;

    CXWorkbook* workbook;
    std::wstring name;
    pugi::xml_document document;
    // The cells of plain addresses by position, and those of any other address ("A1:B2", "B012") by text.
    CXCellGrid grid;
    std::map<std::wstring, std::shared_ptr<CXCell>, std::less<>> otherCells;
    std::map<int, std::shared_ptr<CXCell>> sharedFormulas;
    // Counts the changes of the sheet's formula texts, cells taken out included: formulas written while it
    // stays the same are still there as written.
    std::uint64_t formulaEdits = 0;
    // Counts the changes of valid values of its cells, and their going stale; with the cells that enter or
    // leave it and the workbook's resets, it tells when the numbers kept of its ranges no longer hold.
    std::uint64_t valueEdits = 0;
    CXRangeNumbers::State NumbersState() const;
#if MX_WORKBOOK_FULL
    std::string partName; // key of the part in the workbook's parts
    std::map<int, pugi::xml_node> rows;
    bool changed = false;
#endif
};
