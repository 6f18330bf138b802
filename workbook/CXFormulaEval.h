// The evaluator of one cell formula. It cuts the formula into tokens, resolving references to cells while it
// reads them, and reduces the token list to one value: bracketed groups first, innermost first, then function
// calls, then prefix signs, then the binary operators level by level, leftmost first. Every value is a text;
// numbers are read from texts when an operator needs them and written back with six significant digits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "workbook/CXToken.h"

class CXCell;
class CXWorkbook;
class CXWorksheet;

class CXFormulaEval {
public:
    // recalcFlag: the cells of range arguments are calculated with this force flag.
    CXFormulaEval(CXWorksheet& sheet, bool recalcFlag);

    // False when the text could not be read to its end; the tokens read until then stay.
    bool Parse(const std::wstring& formula);
    // Reduces the tokens, which it uses up; one literal left is stored into the cell as its value.
    bool Evaluate(CXCell& cell);
    // Moves the relative references by the deltas; the number of references rewritten.
    int ShiftReferences(int rowDelta, int columnDelta);
    std::wstring ToText() const;
    // Brings every formula cell that the references and range arguments read up to date, the farthest first,
    // without nesting one calculation in another, so that long chains of references cost no stack.
    void CalculatePrecedents();

    bool CallFunction(const CXToken& function, const CXToken& argument, CXToken& result);
    static bool MatchCriterion(const std::wstring& value, const std::wstring& criterion);

    // Function identity 1 to 26 in the table order; 0 for a name that is none.
    static std::int64_t FunctionId(const std::wstring& name);
    static bool IsReference(const std::wstring& text);
    std::int64_t ResolveReference(const std::wstring& text);

private:
    bool ReadToken(const std::wstring& formula, std::size_t& position, CXToken& token);
    bool Reduce(std::vector<CXToken>& list);
    bool ReduceGroups(std::vector<CXToken>& list);
    bool ReduceFlat(std::vector<CXToken>& list);
    // Folds every operator the test picks, each with the tokens next to it, from the left.
    bool FoldLeftToRight(std::vector<CXToken>& list, const std::function<bool(const CXToken&)>& folds);
    bool ReduceOperand(CXToken& token);
    // The operands are used up: they leave the list with the fold.
    bool ApplyOperator(CXToken& left, CXToken& op, CXToken& right);
    void ReadReference(CXToken& token);
    // The cell a reference text names, made when missing; null for a reference to no cell (a sheet the
    // workbook lacks); nothing for a text that names no cell to resolve (a whole column).
    std::optional<CXCell*> ReferencedCell(const std::wstring& reference);

    CXWorksheet& sheet_;
    CXWorkbook& workbook_;
    bool recalcFlag_;
    std::vector<CXToken> tokens_;
    std::wstring tokenText_;
};
