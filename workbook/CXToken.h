// One element of a tokenized formula: an operator, a function name, a reference, a bracket, a literal value
// or a character not read yet. Reduction rewrites tokens into literals until one value is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workbook/WorkbookText.h"

class CXCell;

// The value of a literal: a text, or a number that keeps the form of its text (as a cell read or an
// operator wrote it), so that no text is made and read again between two operators. A list's text holds
// its arguments joined with ","; a list reads as the number of all but its last argument, as the text of
// the list built before the last argument was added.
class CXTokenValue {
public:
    CXTokenValue() = default;
    explicit CXTokenValue(std::wstring text) : text_(std::move(text)) {}
    explicit CXTokenValue(const xl::FormedNumber& number) : number_(number), isNumber_(true) {}
    // The "%g" text of the number (a text when it is none, "inf").
    static CXTokenValue Calculated(double number);
    // The list of the parts: the text the first holds, ",", the text of the second.
    static CXTokenValue List(std::wstring first, const std::wstring& second);

    std::wstring Text() const;
    // The text, taken out of the value.
    std::wstring TakeText();
    double Number() const;
    const xl::FormedNumber* Formed() const { return isNumber_ ? &number_ : nullptr; }

private:
    std::wstring text_;
    std::size_t firstPart_ = std::wstring::npos;
    xl::FormedNumber number_;
    bool isNumber_ = false;
};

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
    CXTokenValue value;
    std::wstring text;
    // A literal read from the formula keeps its text only once, as its value; a reference's text is its only
    // source text.
    bool textIsValue = false;
    bool fromReference = false;
    // The literal the list operator builds: its arguments and their source texts, in order, however the
    // list was built.
    struct ListParts {
        std::vector<Argument> arguments;
        std::vector<std::wstring> texts;
    };
    std::unique_ptr<ListParts> list;

    std::wstring JoinValues() const;
    double GetNumber() const;
    std::wstring SourceText() const { return textIsValue ? value.Text() : text; }
    // The source texts of the token as an argument: those of a list's arguments, or a reference's own.
    std::vector<std::wstring> SourceTexts() const;
    bool IsOperand() const { return kind == Literal || kind == Function || kind == Reference; }
    bool IsRange() const { return kind == Literal && flags == kRangeFlag; }
    bool IsList() const { return list != nullptr; }
};
