// The data XML that session results arrive in, written into the sheets of the same names, and the result XML
// that lists every calculated cell.
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "platform/base/Path.h"
#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// A field's text is kept in its element, not in a node of its own: a session's data are millions of fields.
constexpr unsigned kParseFlags =
    pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
// A table replaces columns A to Z of these rows of its sheet.
constexpr const wchar_t* kDataBlock = L"A1:Z20000";

// The tables of the system's session documents: the question test's MI data and the measurement result,
// with the spreads S and S2 that the working sheets set against the measured values.
constexpr std::array<const wchar_t*, 35> kDataTables = {
    L"def",   L"stat",       L"IE",     L"IEA",      L"IEQ",      L"IEV",    L"YN",     L"YNQ",    L"IEQset",
    L"logPV", L"CLR",        L"M",      L"M1",       L"M2",       L"FH",     L"FH1",    L"FH2",    L"FH_info",
    L"LOGML", L"Video_info", L"PE",     L"PulseHRA", L"PulseHRF", L"statX1", L"statX2", L"statX3", L"FT",
    L"htRef", L"htCor",      L"htStat", L"log",      L"log_pre",  L"htVar",  L"S",      L"S2",
};

bool IsNameStart(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || c == L'_' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(wchar_t c) {
    return IsNameStart(c) || c == L'-' || c == L'.' || (c >= L'0' && c <= L'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// The name as an XML element name: characters a name cannot hold become "_", and a name that cannot begin
// as it does gets "_" in front. Sheet names that are names already stay as they are.
std::wstring XmlName(const std::wstring& name) {
    std::wstring result;
    for (const wchar_t c : name) {
        result.push_back(IsNameChar(c) ? c : L'_');
    }
    if (result.empty() || !IsNameStart(result.front())) {
        result.insert(result.begin(), L'_');
    }
    return result;
}

// The result XML written in pieces and joined once at the end: a large session's result is never copied while
// it grows, and each piece goes back to the system as soon as it is joined, since pieces this large are
// mapped memory of their own.
class ResultText {
public:
    void Append(std::string_view text) {
        if (chunks_.empty() || chunks_.back().size() + text.size() > chunks_.back().capacity()) {
            chunks_.emplace_back().reserve(std::max(kChunkBytes, text.size()));
        }
        chunks_.back().append(text);
        size_ += text.size();
    }
    // A text's characters that markup would take for its own written as references; an attribute value
    // (between double quotes) also gets its quote and its line breaks so, since a reader would make blanks
    // of them, and keeps only the tab among the control characters. A NUL ends the text.
    void AppendEscaped(std::string_view text, bool attribute) {
        std::size_t plain = 0;
        const auto flush = [&](std::size_t end) { Append(text.substr(plain, end - plain)); };
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0) {
                flush(i);
                return;
            }
            const char* reference = c == '&'                ? "&amp;"
                                    : c == '<'              ? "&lt;"
                                    : c == '>'              ? "&gt;"
                                    : c == '"' && attribute ? "&quot;"
                                                            : nullptr;
            const bool control = c < 32 && c != '\t' && (attribute || (c != '\n' && c != '\r'));
            if (reference == nullptr && !control) {
                continue;
            }
            flush(i);
            plain = i + 1;
            if (reference != nullptr) {
                Append(reference);
            } else {
                const char digits[] = {'&', '#', static_cast<char>('0' + c / 10),
                                       static_cast<char>('0' + c % 10), ';'};
                Append(std::string_view(digits, sizeof digits));
            }
        }
        flush(text.size());
    }
    std::string Join() {
        std::string text;
        text.reserve(size_);
        for (std::string& chunk : chunks_) {
            text += chunk;
            std::string().swap(chunk);
        }
        return text;
    }

private:
    static constexpr std::size_t kChunkBytes = std::size_t(64) << 20;
    std::vector<std::string> chunks_;
    std::size_t size_ = 0;
};

} // namespace

bool IsDataTableName(const std::wstring& name) {
    for (const wchar_t* table : kDataTables) {
        if (xl::EqualsIgnoringAsciiCase(name, table)) {
            return true;
        }
    }
    return false;
}

std::wstring CXWorkbook::GetDataSheetName(const std::wstring& tableName) const {
    const auto alias = sheetAliases.find(tableName);
    return sheetPrefix + (alias == sheetAliases.end() ? tableName : alias->second);
}

bool CXWorkbook::LoadDataXml(const std::wstring& path) {
    xl::WorkbookGuard guard(lock);
    pugi::xml_document document;
    if (path.empty() || !document.load_file(mx::ToFsPath(path).c_str(), kParseFlags)) {
        return false;
    }
    // Rows past the last have no cells to fill.
    const auto setText = [this](CXWorksheet& sheet, int row, int column, const std::wstring& text) {
        if (row <= kLastRow) {
            CellAt(sheet, {row, column})->SetText(text);
        }
    };
    for (pugi::xml_node table : document.document_element().children()) {
        const std::wstring tableName = xl::FromUtf8(table.name());
        if (table.type() != pugi::node_element || !IsDataTableName(tableName)) {
            continue;
        }
        const std::wstring sheetName = xl::Upper(GetDataSheetName(tableName));
        if (!HasSheet(sheetName)) {
            continue;
        }
        CXWorksheet& sheet = *sheets[sheetName];
        sheet.RemoveCellsInRange(kDataBlock);
        int row = 2;
        for (pugi::xml_node record : table.children()) {
            const std::string_view recordName = record.name();
            if (record.type() != pugi::node_element || (recordName != "item" && recordName != "bt")) {
                continue;
            }
            int column = 1;
            for (pugi::xml_node field : record.children()) {
                if (field.type() != pugi::node_element) {
                    continue;
                }
                if (column > kLastColumn) {
                    break;
                }
                if (row == 2) {
                    sheet.ClearColumn(column);
                    setText(sheet, 1, column, xl::FromUtf8(field.name()));
                }
                setText(sheet, row, column, xl::FromUtf8(field.child_value()));
                ++column;
            }
            ++row;
        }
    }
    ResetValues();
    return true;
}

std::string CXWorkbook::WriteResultXml() {
    xl::WorkbookGuard guard(lock);
    if (sheets.empty()) {
        return "<xls />\n";
    }
    ResultText xml;
    xml.Append("<xls>\n");
    for (const auto& [name, sheet] : sheets) {
        const std::string element = xl::ToUtf8(XmlName(sheet->name));
        bool listed = false;
        for (CXCell* cell : sheet->CellsInAddressOrder()) {
            const std::wstring address = cell->Address();
            const std::wstring value = cell->GetText();
            const std::wstring formula = cell->GetFormula();
            if ((value.empty() && formula.empty()) || address.find_first_of(L":,", 1) != std::wstring::npos) {
                continue;
            }
            if (!listed) {
                xml.Append("\t<" + element + ">\n");
                listed = true;
            }
            xml.Append("\t\t<cell addr=\"");
            xml.AppendEscaped(xl::ToUtf8(address), true);
            if (!formula.empty()) {
                xml.Append("\" fn=\"");
                xml.AppendEscaped(xl::ToUtf8(formula), true);
            }
            for (const auto& [property, text] : cell->properties) {
                xml.Append("\" " + xl::ToUtf8(XmlName(xl::ReplaceAll(property, L".", L"_"))) + "=\"");
                xml.AppendEscaped(xl::ToUtf8(text), true);
            }
            xml.Append("\">");
            xml.AppendEscaped(xl::ToUtf8(value), false);
            xml.Append("</cell>\n");
        }
        xml.Append(listed ? "\t</" + element + ">\n" : "\t<" + element + " />\n");
    }
    xml.Append("</xls>\n");
    return xml.Join();
}
