#include "workbook/CXWorkbook.h"

#include "workbook/CXCell.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

class StringWriter final : public pugi::xml_writer {
public:
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

} // namespace

std::int64_t CXRect::Area() const {
    if (left <= 0 || top <= 0 || right < left || bottom < top) {
        return 0;
    }
    return (static_cast<std::int64_t>(right) - left + 1) * (static_cast<std::int64_t>(bottom) - top + 1);
}

CXWorkbook::CXWorkbook() {
    InitColumnNames();
}

CXWorkbook::~CXWorkbook() {
    Clear();
}

std::string CXWorkbook::Print(const pugi::xml_document& document) {
    StringWriter writer;
    document.save(writer, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return std::move(writer.text);
}

void CXWorkbook::Clear() {
    xl::WorkbookGuard guard(lock);
    parts.clear();
    workbookDocument.reset();
    sheets.clear();
    relationships.clear();
    sharedStrings.clear();
    // The cells of the package that is gone are bound to its documents: none of them may be reached again.
    cellsById.clear();
    cellsByFullAddress.clear();
    for (auto& cache : collectCache) {
        cache.clear();
    }
    errorCount = 0;
}

void CXWorkbook::CellsChanged() {
#if MX_WORKBOOK_FULL
    // MxXLSM lists a range's cells anew once cells were loaded or removed; MxSTF keeps its lists for the life
    // of the workbook.
    collectCache[0].clear();
#endif
}

std::shared_ptr<CXWorksheet> CXWorkbook::GetWorksheet(const char* name) {
    xl::WorkbookGuard guard(lock);
    const auto found = sheets.find(xl::Upper(xl::FromUtf8(name != nullptr ? name : "")));
    return found == sheets.end() ? nullptr : found->second;
}

bool CXWorkbook::HasSheet(const std::wstring& name) const {
    xl::WorkbookGuard guard(lock);
    return sheets.contains(xl::Upper(name));
}

void CXWorkbook::InitColumnNames() {
    xl::WorkbookGuard guard(lock);
    columnNumbers.clear();
    columnNames.clear();
    int number = 0;
    const auto enter = [&](std::wstring letters) {
        ++number;
        columnNumbers[letters] = number;
        columnNames[number] = std::move(letters);
    };
    for (wchar_t a = L'A'; a <= L'Z'; ++a) {
        enter(std::wstring(1, a));
    }
    for (wchar_t a = L'A'; a <= L'Z'; ++a) {
        for (wchar_t b = L'A'; b <= L'Z'; ++b) {
            enter(std::wstring{a, b});
        }
    }
    for (wchar_t a = L'A'; a <= L'Z'; ++a) {
        for (wchar_t b = L'A'; b <= L'Z'; ++b) {
            for (wchar_t c = L'A'; c <= L'Z'; ++c) {
                enter(std::wstring{a, b, c});
            }
        }
    }
}

int CXWorkbook::ColumnNumber(const std::wstring& addressOrLetters) const {
    const std::size_t bang = addressOrLetters.rfind(L'!');
    const std::wstring letters = xl::LettersOfAddress(
        bang == std::wstring::npos ? addressOrLetters : addressOrLetters.substr(bang + 1));
    const auto found = columnNumbers.find(letters);
    return found == columnNumbers.end() ? 0 : found->second;
}

std::wstring CXWorkbook::ColumnName(int column) const {
    const auto found = columnNames.find(column);
    return found == columnNames.end() ? std::wstring() : found->second;
}

std::wstring CXWorkbook::FullAddress(const std::wstring& sheet, int row, int column) const {
    return xl::Upper(sheet + L"!" + CellAddress(row, column));
}

std::wstring CXWorkbook::CellAddress(int row, int column) const {
    return ColumnName(column) + xl::FormatInt(row);
}

std::wstring CXWorkbook::RangeAddress(const std::wstring& sheet, int row1, int column1, int row2,
                                      int column2) const {
    return sheet + L"!" + CellAddress(row1, column1) + L":" + CellAddress(row2, column2);
}
