// A workbook package held in memory: every part of the archive, the sheets parsed into XML documents with
// their cells bound to the cell elements, the shared strings, the column tables, and the operations on
// addresses and ranges, data XML and result XML that the pipeline and the macros work with.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "workbook/CXCellGrid.h"
#include "workbook/CXRangeNumbers.h"
#include "workbook/WorkbookBuild.h"
#include "workbook/ZipPackage.h"

class CXCell;
class CXWorksheet;

using CXCellList = std::vector<std::shared_ptr<CXCell>>;

// Whether a data table of that name (any case) may fill the sheet of its name: the tables of the system's
// session documents, never the template's own sheets.
bool IsDataTableName(const std::wstring& name);

class CXWorkbook {
public:
    // The identifier that stands for no cell: a reference to a sheet the workbook lacks, or an address that
    // is no cell. Real identifiers start at 10000.
    static constexpr std::int64_t kNoCell = 0;

    CXWorkbook();
    ~CXWorkbook();
    CXWorkbook(const CXWorkbook&) = delete;
    CXWorkbook& operator=(const CXWorkbook&) = delete;

    // Package.
    bool Open(const std::wstring& path);
#if MX_WORKBOOK_FULL
    // Changed sheets printed back into their parts, then every part into a new archive that replaces the file
    // only once it is complete. False when the archive could not be written; the file is then as it was.
    bool Save(const std::wstring& path);
#endif
    void Clear();
    // A document printed with one tab per level, each node on its own line, without declaration.
    static std::string Print(const pugi::xml_document& document);
    bool ReadSharedStrings();
    bool ReadRelationships();
    bool ReadSheets();
    std::shared_ptr<CXWorksheet> GetWorksheet(const char* name);
    bool HasSheet(const std::wstring& name) const;

    // Columns and address texts. Columns are "A" to "ZZZ", 1 to 18278: A..Z, then AA..ZZ with the first
    // letter slower, then AAA..ZZZ; letters are upper case only.
    static constexpr int kLastColumn = 18278;
    static constexpr int kLastRow = 1048576;
    // The number of the column letters in front of the first digit (after the last "!"), 0 for letters that
    // name no column ("ab").
    static int ColumnNumber(const std::wstring& addressOrLetters);
    // The letters of a column, empty for a number outside 1..18278.
    static std::wstring ColumnName(int column);
    std::wstring FullAddress(const std::wstring& sheet, int row, int column) const;
    std::wstring CellAddress(int row, int column) const;
    std::wstring RangeAddress(const std::wstring& sheet, int row1, int column1, int row2, int column2) const;

    // Addresses, ranges and sorting.
    CXRect ParseRange(const std::wstring& range, std::wstring* sheetPart = nullptr) const;
    std::vector<std::wstring> ExpandRange(const std::wstring& range) const;
    std::int64_t GetCellId(const std::wstring& address);
    std::shared_ptr<CXCell> GetCell(const std::wstring& address);
    // The cell at a place of one of the workbook's sheets, made when missing.
    std::shared_ptr<CXCell> CellAt(CXWorksheet& sheet, CXCellGrid::Position position);
    double GetNumber(const std::wstring& sheet, int row, int column);
    // The cells of a range row by row, each row from the left: the cells that exist, whatever the area, or
    // with create every cell of it, the missing ones made first. Making more cells than a range or the
    // workbook may make is refused: the list is then empty, and errorCount counts one error.
    CXCellList CollectCells(const std::wstring& range, bool create);
    // The same as cells that stay valid while no cell is taken out of a sheet, appended to the list; false
    // when refused.
    bool CollectCells(const std::wstring& range, bool create, std::vector<CXCell*>& cells);
    // The numbers of a range's cells, as GetNumber gives them, of the cells that have one, appended to the
    // list; each cell calculated first with the force flag. False when refused. Read again while no cell
    // of its sheet changes, a range gives the numbers it gave before without reading its cells.
    bool CollectNumbers(const std::wstring& range, bool force, std::vector<double>& numbers);
    // The values of every cell of a range, the missing ones made; false when refused.
    bool GetValues(const std::wstring& range, std::vector<std::wstring>& values);
    std::shared_ptr<CXCell> CellOfRange(const std::wstring& range, int rowIndex, int columnIndex);
    int ClearRange(const std::wstring& range);
    void ResetValues();
    bool Calculate(bool reset);
    void SwapRanges(const std::wstring& range1, const std::wstring& range2);
    void SortRange(const std::wstring& range, const std::wstring& keyCell);

    // Data XML and result XML.
    bool LoadDataXml(const std::wstring& path);
    std::string WriteResultXml();
    std::wstring GetDataSheetName(const std::wstring& tableName) const;

    // The cell held under a full address as the tables spell it ("SHEET!B12"), null when none.
    std::shared_ptr<CXCell> FindCell(std::wstring_view canonical) const;
    // The cells of all sheets.
    std::size_t CellCount() const;

    mutable xl::WorkbookMutex lock;
    std::int64_t nextCellId = 10000;
    xl::PackageParts parts;
    std::map<std::wstring, std::wstring> relationships;
    std::map<int, std::wstring> sharedStrings;
    std::map<std::wstring, std::wstring> sheetAliases;
    std::wstring sheetPrefix;
    pugi::xml_document workbookDocument;
    std::map<std::wstring, std::shared_ptr<CXWorksheet>, std::less<>> sheets;
    std::uint64_t errorCount = 0;

    // Calculations now nested one in another, and the number of the forced recalculation now running, in
    // which every cell is recalculated at most once.
    int calculationNesting = 0;
    std::uint64_t forcedPass = 0;
    // Counts the resets of all calculated values: a value made valid before the last one is stale.
    std::uint64_t resetGeneration = 0;
    // Cells that collections of ranges have created so far (kMaxCellsCreatedByRanges).
    std::int64_t cellsCreatedByRanges = 0;
    // Calculations now running within a calculation of the same cell, and the cells that collections have
    // listed while any did, since the outermost calculation began (kMaxCellsReadInCycles).
    int cyclicCalculations = 0;
    std::int64_t cellsReadInCycles = 0;
    // The numbers of ranges that CollectNumbers read, while they hold.
    CXRangeNumbers rangeNumbers;

private:
    // The cell of an address as the tables hold it ("SHEET!B12"), created when missing and asked to.
    std::shared_ptr<CXCell> CellOfCanonical(const std::wstring& canonical, bool create);
    std::shared_ptr<CXCell> CreateCellOnDemand(const std::wstring& canonical);
    // A cell just made gets the element of the sheet's document (MxXLSM) or keeps its own value.
    void PlaceNewCell(const std::shared_ptr<CXCell>& cell, bool range);
    // A range text as the collections read it: its key (upper case, no "$", the sheet without apostrophes),
    // where its "!" is, the texts between colons after it, and for two corners the sheet (null when the
    // workbook lacks it) and the rectangle they span.
    struct Collection {
        std::wstring key;
        std::size_t bang = std::wstring::npos;
        std::vector<std::wstring> corners;
        std::shared_ptr<CXWorksheet> sheet;
        CXRect rect;
    };
    Collection ReadCollection(const std::wstring& range) const;
    // CollectCells into a list of shared or of plain cells.
    template <typename List> bool CollectInto(const Collection& collection, bool create, List& cells);
};
