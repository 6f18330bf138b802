/*
 * Empties a workbook, finds sheets by name, prints XML documents to UTF-8 text and converts
 * between column numbers, letters and address texts. ColumnName supplies the letters, CellAddress
 * adds the row, and the full and range forms put the sheet in front. Clear and the sheet lookups
 * hold the workbook's lock, while the address functions read no member state and take none.
 */
#include "workbook/CXWorkbook.h"

#include "workbook/CXCell.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

class StringWriter final : public pugi::xml_writer {
public:
    explicit StringWriter(std::string& text) : text_(text) {}
    void write(const void* data, std::size_t size) override {
        // pugixml may hand over a document in several pieces, so each is appended.
        text_.append(static_cast<const char*>(data), size);
    }

private:
    std::string& text_;
};

constexpr unsigned kPrintFormat = pugi::format_indent | pugi::format_no_declaration;

} // namespace

CXWorkbook::CXWorkbook() = default;

CXWorkbook::~CXWorkbook() {
    Clear();
}

std::string CXWorkbook::Print(const pugi::xml_document& document) {
    std::string text;
    StringWriter writer(text);
    document.save(writer, "\t", kPrintFormat, pugi::encoding_utf8);
    return text;
}

void CXWorkbook::Clear() {
    xl::WorkbookGuard guard(lock);
    parts.clear();
    workbookDocument.reset();
    sheets.clear();
    relationships.clear();
    sharedStrings.clear();
    // The cells of the package that is gone went with their sheets.
    errorCount = 0;
}

std::shared_ptr<CXWorksheet> CXWorkbook::GetWorksheet(const char* name) {
    xl::WorkbookGuard guard(lock);
    // Keys are upper case, so a name matches in any case; null is looked up as the empty name.
    const auto found = sheets.find(xl::Upper(xl::FromUtf8(name != nullptr ? name : "")));
    return found == sheets.end() ? nullptr : found->second;
}

bool CXWorkbook::HasSheet(const std::wstring& name) const {
    xl::WorkbookGuard guard(lock);
    return sheets.contains(xl::Upper(name));
}

int CXWorkbook::ColumnNumber(const std::wstring& addressOrLetters) {
    const std::size_t bang = addressOrLetters.rfind(L'!');
    const std::wstring letters = xl::LettersOfAddress(
        bang == std::wstring::npos ? addressOrLetters : addressOrLetters.substr(bang + 1));
    if (letters.empty() || letters.size() > 3) {
        return 0;
    }
    int number = 0;
    for (const wchar_t c : letters) {
        if (c < L'A' || c > L'Z') {
            return 0;
        }
        // Letters count from A = 1, with no zero digit: "AB" gives 1 * 26 + 2 = 28.
        number = number * 26 + (c - L'A' + 1);
    }
    return number;
}

std::wstring CXWorkbook::ColumnName(int column) {
    if (column < 1 || column > kLastColumn) {
        return {};
    }
    std::wstring letters;
    // Taking 1 off first makes up for the missing zero digit: 52 gives Z (51 % 26 = 25), then 51 /
    // 26 = 1 gives A, so "AZ".
    for (int rest = column; rest > 0; rest = (rest - 1) / 26) {
        letters.insert(letters.begin(), static_cast<wchar_t>(L'A' + (rest - 1) % 26));
    }
    return letters;
}

std::wstring CXWorkbook::FullAddress(const std::wstring& sheet, int row, int column) const {
    return xl::Upper(sheet + L"!" + CellAddress(row, column));
}

std::wstring CXWorkbook::CellAddress(int row, int column) const {
    // A column out of range adds no letters, leaving the row number alone.
    return ColumnName(column) + xl::FormatInt(row);
}

std::wstring CXWorkbook::RangeAddress(const std::wstring& sheet, int row1, int column1, int row2,
                                      int column2) const {
    // Unlike FullAddress, this keeps the case of the sheet name.
    return sheet + L"!" + CellAddress(row1, column1) + L":" + CellAddress(row2, column2);
}
