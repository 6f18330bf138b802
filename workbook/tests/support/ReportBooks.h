// Report workbooks for the macro pass, written by hand: every sheet the pass works with, the captions of
// sheet "lang" named after their cells ("L26" in B26), and data rows made from functions of the row.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "workbook/CXStfMacros.h"
#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace wbtest {

using RowText = std::function<std::string(int row)>;

inline std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

struct ReportBook {
    ReportBook() {
        for (const char* name : {"M", "M2", "S", "S2", "M_20", "M2_20", "X", "X2", "GR", "DIAG", "Set", "T",
                                 "TD", "T2", "T2a", "T2b"}) {
            sheets[name];
        }
        for (int row = 8; row <= 37; ++row) {
            sheets["lang"].push_back({"B" + std::to_string(row), "L" + std::to_string(row)});
        }
    }
    // Data rows 2 to count + 1 of a data sheet: A names the row, B holds a date and time, the other columns
    // what their functions give.
    void Data(const std::string& sheet, int count,
              const std::vector<std::pair<std::string, RowText>>& columns) {
        for (int row = 2; row <= count + 1; ++row) {
            const std::string r = std::to_string(row);
            sheets[sheet].push_back({"A" + r, "row" + r});
            sheets[sheet].push_back({"B" + r, "2024-01-05 10:" + std::string(row % 60 < 10 ? "0" : "") +
                                                  std::to_string(row % 60) + ":00"});
            for (const auto& [column, text] : columns) {
                sheets[sheet].push_back({column + r, text(row)});
            }
        }
    }
    void Without(const std::string& sheet) { sheets.erase(sheet); }
    std::vector<std::pair<std::string, SheetCells>> Sheets() const { return {sheets.begin(), sheets.end()}; }
    std::map<std::string, SheetCells> sheets;
};

// The workbook, calculated once as the pipeline has it before the macros, and the macro object over it.
struct MacroBook {
    explicit MacroBook(const ReportBook& report) : book(report.Sheets()), macros(book.workbook) {
        book.workbook.Calculate(false);
    }
    std::wstring Text(const std::wstring& address) { return book.Text(address); }
    // The cell at a full address, without making it; null when it does not exist.
    std::shared_ptr<CXCell> Existing(const std::wstring& address) {
        return book.workbook.FindCell(xl::Upper(address));
    }
    bool Exists(const std::wstring& address) { return Existing(address) != nullptr; }
    // The formula text of a cell as stored, with its "=", empty when the cell has none or does not exist.
    std::wstring Formula(const std::wstring& address) {
        const auto cell = Existing(address);
        return cell && cell->HasFormula() ? L"=" + cell->GetFormula() : std::wstring();
    }
    std::wstring Colour(const std::wstring& address) {
        const auto cell = Existing(address);
        if (!cell) {
            return L"<no cell>";
        }
        const auto colour = cell->properties.find(L"Interior.Color");
        return colour == cell->properties.end() ? std::wstring() : colour->second;
    }
    OpenBook book;
    CXStfMacros macros;
};

// An address and the text expected there: its value text, or its formula text with the "=".
struct TextCase {
    const wchar_t* address;
    const wchar_t* text;
};

inline void ExpectTexts(MacroBook& book, const std::vector<TextCase>& cases) {
    for (const auto& [address, text] : cases) {
        EXPECT_EQ(book.Text(address), text) << address;
    }
}

// Formula texts are compared before anything is calculated: MxXLSM keeps a calculated formula's value only.
inline void ExpectFormulas(MacroBook& book, const std::vector<TextCase>& cases) {
    for (const auto& [address, text] : cases) {
        EXPECT_EQ(book.Formula(address), text) << address;
    }
}

inline constexpr const wchar_t* kGreen = L"8454016";
inline constexpr const wchar_t* kYellow = L"8454143";
inline constexpr const wchar_t* kRed = L"8421631";

} // namespace wbtest
