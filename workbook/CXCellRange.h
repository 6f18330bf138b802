// A range of one sheet as the macros read and write it: only its text, with the sheet name in front; every
// operation collects the cells anew.
#pragma once

#include <memory>
#include <string>

#include "workbook/CXCellGrid.h"

class CXCell;
class CXWorksheet;

class CXCellRange {
public:
    CXCellRange(CXWorksheet& sheet, std::wstring text);

    // Counted from 1 at the top-left cell; indexes past the end reach the cells beyond it. Created when
    // missing; null when the position is no cell.
    std::shared_ptr<CXCell> Cells(int rowIndex, int columnIndex) const;
    // The values of the existing cells joined with ",".
    std::wstring GetValue() const;
    // Every cell of the range, created when missing, gets the text (a formula when it begins with "=").
    void SetValue(const std::wstring& text) const;
    // Forced calculation of every existing cell.
    void Calculate() const;

    const std::wstring& Text() const { return text_; }

private:
    CXWorksheet& sheet_;
    std::wstring text_;
    // The rectangle of the text and its sheet part, read once: the macros address hundreds of thousands of
    // cells through a few ranges.
    mutable bool parsed_ = false;
    mutable CXRect rect_;
    mutable std::wstring sheetName_;
};
