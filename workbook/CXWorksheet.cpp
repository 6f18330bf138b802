/*
 * Holds a sheet's cells in two stores and keeps them in step with the "row" and "c" elements of
 * its XML document. Cells with a plain position live in the grid and the rest in a map keyed by
 * address text, so each lookup, entry and removal first has to choose the store. Parsing empties
 * both stores and refills them from the document; later edits change stores and elements under the
 * workbook's lock. Methods that hold the lock call others that take it again, so it has to be
 * re-entrant.
 */
#include "workbook/CXWorksheet.h"

#include <array>
#include <vector>

#include "workbook/CXCell.h"
#include "workbook/CXCellRange.h"
#include "workbook/CXWorkbook.h"
#include "workbook/WorkbookText.h"

namespace {

#if MX_WORKBOOK_FULL
// A row element that carries formatting of its own is kept even without cells.
bool HasRowFormatting(pugi::xml_node row) {
    static constexpr std::array<const char*, 9> kFormatting = {
        "s",         "customFormat", "ht",      "customHeight", "hidden", "outlineLevel",
        "collapsed", "thickTop",     "thickBot"};
    for (const char* name : kFormatting) {
        // Presence decides, not the value: a row with hidden="0" counts as formatted too.
        if (row.attribute(name)) {
            return true;
        }
    }
    return false;
}
#endif

} // namespace

// The sheet keeps a bare pointer to its workbook, so the workbook has to outlive it.
CXWorksheet::CXWorksheet(CXWorkbook& owner, const std::wstring& sheetName)
    : workbook(&owner), name(xl::Upper(xl::TrimChar(sheetName, L'\''))) {}

// Takes no lock itself. The choice of store here has to agree with the test on Column() in
// EnterCell and TakeOutCell, or a cell would be entered in one store and looked for in the other.
std::shared_ptr<CXCell> CXWorksheet::FindCell(std::wstring_view address) const {
    if (const auto position = CXCellGrid::PlainPosition(address)) {
        return grid.Find(*position);
    }
    const auto found = otherCells.find(address);
    return found == otherCells.end() ? nullptr : found->second;
}

void CXWorksheet::EnterCell(const std::shared_ptr<CXCell>& cell) {
    xl::WorkbookGuard guard(workbook->lock);
    if (cell->Column() > 0) {
        grid.Put({cell->Row(), cell->Column()}, cell);
    } else {
        otherCells[cell->Address()] = cell;
    }
}

void CXWorksheet::TakeOutCell(const std::shared_ptr<CXCell>& cell) {
    xl::WorkbookGuard guard(workbook->lock);
    // Counted before the stores are searched, so the count rises even when the cell was no longer
    // entered.
    ++formulaEdits;
    if (cell->Column() > 0) {
        // The cell's own pointer goes along, and the map branch compares it too, so that a newer
        // cell which took over the address is not removed in place of the old one.
        grid.Remove({cell->Row(), cell->Column()}, cell.get());
    } else if (const auto found = otherCells.find(cell->Address());
               found != otherCells.end() && found->second == cell) {
        otherCells.erase(found);
    }
}

// Combines three counters: cells entering or leaving the grid, value changes, and workbook resets.
// A difference in one of them means that numbers kept for a range have to be gathered again.
CXRangeNumbers::State CXWorksheet::NumbersState() const {
    return {grid.Changes(), valueEdits, workbook->resetGeneration};
}

std::vector<CXCell*> CXWorksheet::CellsInAddressOrder() const {
    xl::WorkbookGuard guard(workbook->lock);
    std::vector<CXCell*> plain = grid.InAddressOrder();
    if (otherCells.empty()) {
        return plain;
    }
    // The few cells of other addresses go in among the plain ones by their texts. The address of each plain
    // cell is written into one text, whose column letters change only from column to column.
    std::vector<CXCell*> cells;
    cells.reserve(plain.size() + otherCells.size());
    auto other = otherCells.begin();
    std::wstring address;
    std::size_t letters = 0;
    int column = 0;
    for (CXCell* cell : plain) {
        // The address text is needed only for comparing, so it is no longer built once the other
        // cells have run out.
        if (other != otherCells.end()) {
            if (cell->Column() != column) {
                column = cell->Column();
                address = CXWorkbook::ColumnName(column);
                letters = address.size();
            }
            // Cuts off the previous row number and keeps the column letters: "B12" becomes "B",
            // then "B13".
            address.resize(letters);
            xl::AppendInt(address, cell->Row());
        }
        // Merges two sorted sequences. With plain cells A1, A10 and A2 and the other address
        // "A1:B2", the result is A1, A10, A1:B2, A2, because ":" sorts after "0" but "1" sorts
        // before "2".
        for (; other != otherCells.end() && other->first < address; ++other) {
            cells.push_back(other->second.get());
        }
        cells.push_back(cell);
    }
    for (; other != otherCells.end(); ++other) {
        cells.push_back(other->second.get());
    }
    return cells;
}

pugi::xml_node CXWorksheet::SheetData() {
    pugi::xml_node root = document.document_element();
    pugi::xml_node sheetData = root.child("sheetData");
    // A document without sheetData gets an empty one, so callers can add rows without a test of
    // their own.
    return sheetData ? sheetData : root.append_child("sheetData");
}

bool CXWorksheet::ParseSheetData() {
    xl::WorkbookGuard guard(workbook->lock);
    // Everything derived from the document is dropped first, so that a second parse leaves no
    // cells or shared formulas of the first.
    grid.Clear();
    otherCells.clear();
    sharedFormulas.clear();
    ++formulaEdits;
#if MX_WORKBOOK_FULL
    rows.clear();
#endif
    for (pugi::xml_node row = SheetData().child("row"); row;) {
        // The next row is fetched before the work on this one, which may remove it from the
        // document; a removed node has no usable sibling. The cell loop does the same.
        const pugi::xml_node nextRow = row.next_sibling("row");
#if MX_WORKBOOK_FULL
        rows[xl::LeadingInt(xl::FromUtf8(row.attribute("r").value()))] = row;
#endif
        for (pugi::xml_node element = row.child("c"); element;) {
            const pugi::xml_node next = element.next_sibling("c");
            const std::wstring address = NormalizeAddress(xl::FromUtf8(element.attribute("r").value()));
            // An element whose address normalises to nothing gets no cell and stays in the
            // document.
            if (!address.empty()) {
                std::shared_ptr<CXCell> cell = FindCell(address);
                // An address that already has a cell, as when two elements name the same one,
                // reuses it, and the element read last is the one attached.
                if (!cell) {
                    cell = CXCell::CreateInSheet(*this, address);
                }
                cell->AttachNode(element);
                cell->ReadSharedFormula();
#if !MX_WORKBOOK_FULL
                // MxSTF writes no sheet document: a cell without a formula takes its value out of its
                // element, which goes, so that a template's columns of values cost what the session's data
                // cost.
                if (!element.child("f")) {
                    // The value has to be taken before the element is removed, since it is read
                    // from there.
                    cell->TakeValueOfElement();
                    row.remove_child(element);
                }
#endif
            }
            element = next;
        }
#if !MX_WORKBOOK_FULL
        // This also drops rows that had no children to begin with.
        if (!row.first_child()) {
            row.parent().remove_child(row);
        }
#endif
        row = nextRow;
    }
    return true;
}

bool CXWorksheet::ClearColumn(int column) {
    xl::WorkbookGuard guard(workbook->lock);
    ++formulaEdits;
    // The vector shares ownership of the cells, which keeps them alive after they leave the
    // stores, until their elements have been removed below.
    std::vector<std::shared_ptr<CXCell>> taken = grid.TakeRect({column, 1, column, CXRect::kNoBottom});
    for (auto it = otherCells.begin(); it != otherCells.end();) {
        if (workbook->ColumnNumber(it->first) == column) {
            taken.push_back(it->second);
            it = otherCells.erase(it);
        } else {
            ++it;
        }
    }
#if MX_WORKBOOK_FULL
    for (const auto& cell : taken) {
        // The element is copied out before the cell lets go of it, because it is still needed to
        // remove it from its row.
        const pugi::xml_node element = cell->Element();
        cell->DetachNode();
        element.parent().remove_child(element);
    }
    changed = changed || !taken.empty();
#endif
    return !taken.empty();
}

int CXWorksheet::RemoveCellsInRange(const std::wstring& range) {
    xl::WorkbookGuard guard(workbook->lock);
    // A range without a sheet gets this sheet's name in front: on sheet DATA, "A1:B2" is parsed as
    // "DATA!A1:B2".
    const CXRect rect =
        workbook->ParseRange(range.find(L'!') == std::wstring::npos ? name + L"!" + range : range);
    ++formulaEdits;
    std::size_t removed = grid.TakeRect(rect).size();
    for (auto it = otherCells.begin(); it != otherCells.end();) {
        const int column = workbook->ColumnNumber(it->first);
        const int row = xl::RowOfAddress(it->first);
        // All four bounds are inclusive, so a range of a single cell has left equal to right and
        // top equal to bottom.
        if (column >= rect.left && column <= rect.right && row >= rect.top && row <= rect.bottom) {
            it = otherCells.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return static_cast<int>(removed);
}

CXCellRange CXWorksheet::Range(const std::wstring& text) {
    // The sheet's name is upper-cased already, so the range text is brought to the same case
    // before the two are joined.
    const std::wstring upper = xl::Upper(text);
    return CXCellRange(*this, upper.find(L'!') == std::wstring::npos ? name + L"!" + upper : upper);
}

#if MX_WORKBOOK_FULL

pugi::xml_node CXWorksheet::GetRow(int row) {
    xl::WorkbookGuard guard(workbook->lock);
    if (const auto found = rows.find(row); found != rows.end()) {
        return found->second;
    }
    pugi::xml_node sheetData = SheetData();
    // Spreadsheet programs read rows only in ascending order.
    const auto following = rows.upper_bound(row);
    // The new row goes before the first one with a higher number: with rows 1, 5 and 9, row 6 goes
    // before 9 and row 12 at the end. The parent is checked because a node can only be inserted
    // before a child of the same sheetData.
    pugi::xml_node element = following != rows.end() && following->second.parent() == sheetData
                                 ? sheetData.insert_child_before("row", following->second)
                                 : sheetData.append_child("row");
    element.append_attribute("r").set_value(row);
    // Entered at once, so that the next call for this number finds the element and makes no second
    // one.
    rows[row] = element;
    changed = true;
    return element;
}

void CXWorksheet::AddCell(const std::shared_ptr<CXCell>& cell) {
    xl::WorkbookGuard guard(workbook->lock);
    EnterCell(cell);
    pugi::xml_node row = GetRow(xl::RowOfAddress(cell->Address()));
    const int column = workbook->ColumnNumber(cell->Address());
    const auto columnOf = [](pugi::xml_node element) {
        // Columns are compared as numbers, because as text "AA1" would come before "B1" although
        // column 27 lies right of column 2.
        return CXWorkbook::ColumnNumber(xl::FromUtf8(element.attribute("r").value()));
    };
    // A row's cells are in column order, and new ones mostly arrive in column order, often in front of a
    // cell further right (a range made beside a far cell): the place is looked for from the row's end, so
    // that making a row of cells costs no walk along it for each.
    pugi::xml_node following;
    // With cells in A, B and F and a new one in C, F is passed and the walk stops at B, so the new
    // element goes before F. If no cell lies further right, following stays null and the element
    // is appended.
    for (pugi::xml_node sibling = row.last_child(); sibling && columnOf(sibling) > column;
         sibling = sibling.previous_sibling()) {
        following = sibling;
    }
    pugi::xml_node element = following ? row.insert_child_before("c", following) : row.append_child("c");
    element.append_attribute("r").set_value(xl::ToUtf8(cell->Address()).c_str());
    cell->AttachNode(element);
    cell->MakeStale();
    cell->SetText(L"");
}

// Works in two passes, cells first, so that rows emptied by the first pass are found by the
// second. The result counts removed cells and rows together.
int CXWorksheet::RemoveEmptyCells() {
    xl::WorkbookGuard guard(workbook->lock);
    int removed = 0;
    pugi::xml_node sheetData = SheetData();
    for (pugi::xml_node row = sheetData.child("row"); row; row = row.next_sibling("row")) {
        for (pugi::xml_node element = row.child("c"); element;) {
            const pugi::xml_node next = element.next_sibling("c");
            // A styled empty cell is formatting of the template, not an empty cell.
            if (!element.first_child() && !element.attribute("s")) {
                const auto cell = FindCell(NormalizeAddress(xl::FromUtf8(element.attribute("r").value())));
                // Of several elements with one address only one is bound to the cell; removing
                // another must not take the cell out.
                if (cell && cell->Element() == element) {
                    TakeOutCell(cell);
                    cell->DetachNode();
                }
                row.remove_child(element);
                ++removed;
            }
            element = next;
        }
    }
    for (pugi::xml_node row = sheetData.child("row"); row;) {
        const pugi::xml_node next = row.next_sibling("row");
        if (!row.first_child() && !HasRowFormatting(row)) {
            const auto entry = rows.find(xl::LeadingInt(xl::FromUtf8(row.attribute("r").value())));
            // The map entry goes only if it refers to this very element, as another row with the
            // same number may hold it.
            if (entry != rows.end() && entry->second == row) {
                rows.erase(entry);
            }
            sheetData.remove_child(row);
            ++removed;
        }
        row = next;
    }
    return removed;
}

#endif
