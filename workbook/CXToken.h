// One element of a tokenized formula: an operator, a function name, a reference, a bracket, a literal value
// or a character not read yet. Reduction rewrites tokens into literals until one value is left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CXCell;

struct CXToken {
    enum Kind : int {
        Operator = 1,
        Function = 2,
        Reference = 3,
        CloseParen = 4,
        OpenParen = 5,
        CloseBracket = 6,
        OpenBracket = 7,
        Literal = 8,
        Char = 10,
    };
    // flags of a literal that stands for a range (a read reference whose cell is a range pseudo-cell).
    static constexpr int kRangeFlag = 9;

    // One argument of a list: its value and whether it stands for a range.
    struct Argument {
        std::wstring value;
        bool range = false;
    };

    int kind = Char;
    int flags = 0;
    std::int64_t index = 0;
    // The cell of a reference, whose identity index is; null for a reference to no cell.
    CXCell* cell = nullptr;
    std::vector<std::wstring> values;
    std::vector<std::wstring> texts;
    std::wstring text;
    // Set on the literal the list operator builds: its arguments, in order, however the list was built.
    bool isList = false;
    std::vector<Argument> arguments;

    std::wstring JoinValues() const;
    double GetNumber() const;
    bool IsOperand() const { return kind == Literal || kind == Function || kind == Reference; }
    bool IsRange() const { return kind == Literal && flags == kRangeFlag; }
};
