// One cell of a sheet, bound to its "c" element: the element always holds the current formula and value, so
// reading and writing go straight to it. A cell made where no sheet document is written keeps its formula
// and value itself, compactly: a session's data are millions of such cells. Around either the cell keeps its
// identity, the state of its value (valid, fixed), its display properties and its place in a shared formula.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "workbook/CXCellGrid.h"
#include "workbook/WorkbookText.h"

class CXWorkbook;
class CXWorksheet;

// Display properties by name, as a table that exists only once a cell has a property: the result sheets
// colour a few hundred cells, a session's workbook holds millions.
class CXCellProperties {
public:
    using Table = std::map<std::wstring, std::wstring>;

    std::wstring& operator[](const std::wstring& name);
    Table::iterator find(const std::wstring& name);
    std::size_t erase(const std::wstring& name);
    bool empty() const { return !table_ || table_->empty(); }
    Table::iterator begin();
    Table::iterator end();
    Table::const_iterator begin() const;
    Table::const_iterator end() const;

private:
    // Where a cell without properties points its iterators; never changed.
    static Table& None();

    std::unique_ptr<Table> table_;
};

// The value of a cell exactly as the text it was given: nothing, a number held as a double with the form
// its text had (fixed decimals, or the engine's own "%g"), or any other text in UTF-8. A number costs no
// text, and is read as a number without parsing one.
class CXCellValue {
public:
    CXCellValue() = default;
    ~CXCellValue() { Clear(); }
    CXCellValue(const CXCellValue&) = delete;
    CXCellValue& operator=(const CXCellValue&) = delete;

    void Set(std::wstring_view text);
    void Set(const xl::FormedNumber& number);
    void Clear();
    bool Empty() const { return kind_ == Kind::Empty; }
    std::wstring Text() const;
    // The number xl::ReadNumber reads in Text(); nothing when the value is empty.
    std::optional<double> Number() const;
    // The number with its form, nothing for a text or no value.
    std::optional<xl::FormedNumber> Formed() const;

private:
    enum class Kind : std::uint8_t { Empty, Number, Text };
    Kind kind_ = Kind::Empty;
    xl::NumberForm form_;
    union {
        double number_;
        char* text_; // the UTF-8 bytes after their count, an std::uint32_t
    };
};

class CXCell {
public:
    // A cell of a sheet the workbook holds, entered in the sheet's tables under the next identifier; not
    // yet bound to an element.
    static std::shared_ptr<CXCell> CreateInSheet(CXWorksheet& sheet, const std::wstring& address);
    static std::shared_ptr<CXCell> CreateInSheet(CXWorksheet& sheet, CXCellGrid::Position position);

    CXCell(CXWorksheet& sheet, const std::wstring& address, std::int64_t id);
    CXCell(CXWorksheet& sheet, CXCellGrid::Position position, std::int64_t id);
    CXCell(const CXCell&) = delete;
    CXCell& operator=(const CXCell&) = delete;

    void AttachNode(pugi::xml_node element);
    // The element leaves the document: the cell keeps its state but no longer reads or writes anything.
    void DetachNode();
    // Without an element of its own the cell keeps its formula and value itself: cells made on demand where
    // no sheet document is written (MxSTF), and the cells that stand for ranges.
    void KeepOwnValue();
    // The value its element holds, as the first calculation reads it (a shared string's text, an inline
    // string's), becomes the cell's own, and the cell leaves the element.
    void TakeValueOfElement();
    void ReadSharedFormula();

    std::wstring GetFormula() const;
    std::wstring GetSharedFormulaText(const CXCell& master) const;
    // A text beginning with "=" is stored as a formula, any other as a value.
    void SetValue(const std::wstring& text);
    // Stores the text as a value, also when it begins with "=": data and results never become formulas.
    void SetText(const std::wstring& text);
    // The same for the text of a number in its form, which a cell of its own value keeps as the number.
    void SetNumber(const xl::FormedNumber& number);
    void SetFormula(const std::wstring& text);
    // False only when refused because too many calculations are nested already.
    bool Calculate(bool force);
    std::wstring GetText();
    // The number xl::ReadNumber reads in GetText(), read from the stored value without making a text of
    // it; nothing when the value is empty.
    std::optional<double> GetNumber();
    // The value as a number with the form of its text, when it is one: a number read from the session's
    // data or calculated; nothing for any other value.
    std::optional<xl::FormedNumber> GetFormedNumber();
    std::wstring GetFullAddress() const;

    std::int64_t Id() const { return id_; }
    // "B12"; for a cell that stands for a range, or any other address that is no plain one, its text.
    std::wstring Address() const;
    // The row and column of a plain address; 0 and 0 for any other.
    int Row() const { return row_; }
    int Column() const { return column_; }
    // Whether the full address holds ":" or "," after its first character: the cell stands for a range.
    bool StandsForRange() const;
    CXWorksheet& Sheet() const { return *sheet_; }
    pugi::xml_node Element() const { return element_; }
    bool HasFormula() const;
    bool IsFrozen() const { return fixed_ && IsValid(); }
    // Whether Calculate(force) would compute the formula again.
    bool NeedsCalculation(bool force) const;
    void MakeStale();
    void Fix();
    // A value made valid before the workbook's last reset of values is stale, unless the cell is frozen.
    // Reading a valid value calculates nothing.
    bool IsValid() const;

    // Display properties by name; the macros set "Interior.Color".
    CXCellProperties properties;

private:
    CXWorkbook& Workbook() const;
    // Before the cell's own formula text changes or goes: a follower stops following, and the followers of a
    // master receive their own formula texts, so that neither loses the formula it had.
    void LeaveSharedFormula();
    void StoreText(const std::wstring& text);
    void StoreInElement(const std::wstring& text);
    // The value as the element holds it, taken whenever the element's value may have changed: reading a
    // cell reads the copy, without looking into the element.
    void TakeElementValue();
    // The stored value, emptied before a formula is evaluated into it.
    void ClearValue();
    // A value that is valid changes, or goes stale: numbers kept of the sheet's ranges no longer hold.
    void ValueChanging();
    // The stored value, to be changed: every change of the value goes through it.
    CXCellValue& ChangingValue();
    void SetValid(bool valid);

    CXWorksheet* sheet_;
    pugi::xml_node element_;
    // The formula of a cell that keeps its own value, UTF-8 and without its "=", ended by a NUL; none
    // without a formula.
    std::unique_ptr<char[]> formula_;
    // The value: a cell with an element holds a copy of the element's (kept there for the package), any
    // other cell its own.
    CXCellValue value_;
    std::int64_t id_;
    // The workbook's reset generation when the value became valid, and the forced recalculation that last
    // computed it, as their low 32 bits: four thousand million resets would pass before one could be
    // taken for another.
    std::uint32_t validSince_ = 0;
    std::uint32_t forcedPass_ = 0;
    int row_ = 0;
    int column_ = 0;
    int sharedIndex_ = -1;
    bool fixed_ = false;
    bool valid_ = false;
    bool ownValue_ = false;
    // Calculations of this cell now nested one in another: more than one is a reference cycle.
    std::uint8_t calculating_ = 0;
    // The address when it is no plain one.
    std::unique_ptr<std::wstring> otherAddress_;
};

// The text of a string item (a shared string or an inline string): its "t" and the "t" of each of its
// rich-text runs, joined.
std::wstring StringItemText(pugi::xml_node item);
// Formula text as the evaluator reads it: the criterion pieces such as ">="& become the literal 0 and a
// criterion operator, and the prefix "_xlfn." that spreadsheet programs put before newer functions (IFNA,
// STDEV.P) goes.
std::wstring NormalizeFormulaText(std::wstring formula);
// Whether the text is a number with the given decimal separator ("." or ","), exponent allowed.
bool IsNumericText(const std::wstring& text, wchar_t separator);
// Upper case; a range of whole rows (5:7) widened to the columns A to ZZ.
std::wstring NormalizeAddress(const std::wstring& text);
