// Opening a package: its parts, shared strings, relationships and sheets; and, in MxXLSM, saving it.
#include <vector>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/WorkbookText.h"

namespace {

// Whitespace-only text is kept when it is an element's sole content, so a string that is just a
// blank survives parsing; the default flags alone would drop it.
constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Names must be passed in lower case, as the literals here and ResolvePartName give them. A part
// that is absent and one that is not well-formed both yield false. The document gets its own copy
// of the bytes, so the part stays intact for Save.
bool ParsePart(const xl::PackageParts& parts, const std::string& name, pugi::xml_document& document) {
    const auto part = parts.find(name);
    return part != parts.end() && document.load_buffer(part->second.bytes.data(), part->second.bytes.size(),
                                                       kParseFlags, pugi::encoding_utf8);
}

// The part a relationship of the workbook part points to: targets are relative to "xl/" unless they begin
// with "/" (relative to the package root, as openpyxl writes them); "." and ".." segments are resolved.
std::string ResolvePartName(const std::string& target) {
    // "worksheets/Sheet1.xml" and "/xl/worksheets/Sheet1.xml" both end as
    // "xl/worksheets/sheet1.xml", and "../media/a.xml" as "media/a.xml".
    const std::string path = target.starts_with('/') ? target.substr(1) : "xl/" + target;
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string segment = path.substr(start, end - start);
        if (segment == "..") {
            // A ".." above the package root is ignored; popping an empty vector would be
            // undefined.
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        start = end + 1;
    }
    std::string name;
    for (const std::string& segment : segments) {
        name += (name.empty() ? "" : "/") + segment;
    }
    return xl::AsciiLower(name);
}

} // namespace

// Relationships must be read before the sheets, whose ids are resolved through them. A package
// without shared strings still opens, since that result is not checked, but any other failure
// clears whatever was loaded. The readers called here take the same lock again, so it has to be
// re-entrant.
bool CXWorkbook::Open(const std::wstring& path) {
    xl::WorkbookGuard guard(lock);
    Clear();
    bool opened = false;
    if (xl::ReadPackage(path, parts) == xl::PackageRead::Read) {
        ReadSharedStrings();
        if (ReadRelationships() && ParsePart(parts, "xl/workbook.xml", workbookDocument)) {
            opened = ReadSheets();
        }
    }
    if (!opened) {
        Clear();
    }
    return opened;
}

bool CXWorkbook::ReadSharedStrings() {
    xl::WorkbookGuard guard(lock);
    pugi::xml_document document;
    if (!ParsePart(parts, "xl/sharedstrings.xml", document)) {
        return false;
    }
    sharedStrings.clear();
    int number = 0;
    for (pugi::xml_node item = document.document_element().child("si"); item;
         item = item.next_sibling("si")) {
        // The key is the item's zero-based position among the "si" elements: the third one gets 2.
        sharedStrings[number++] = StringItemText(item);
    }
    return true;
}

bool CXWorkbook::ReadRelationships() {
    xl::WorkbookGuard guard(lock);
    pugi::xml_document document;
    if (!ParsePart(parts, "xl/_rels/workbook.xml.rels", document)) {
        return false;
    }
    for (pugi::xml_node relationship : document.document_element().children()) {
        if (relationship.type() == pugi::node_element) {
            // When an Id occurs twice, the later target wins.
            relationships[xl::FromUtf8(relationship.attribute("Id").value())] =
                xl::FromUtf8(relationship.attribute("Target").value());
        }
    }
    return true;
}

// True means that the sheet list was found, not that each sheet was read: an entry whose part is
// missing or unreadable is left out and the rest still load.
bool CXWorkbook::ReadSheets() {
    xl::WorkbookGuard guard(lock);
    const pugi::xml_node list = workbookDocument.document_element().child("sheets");
    if (!list) {
        return false;
    }
    for (pugi::xml_node entry : list.children()) {
        if (entry.type() != pugi::node_element) {
            continue;
        }
        const auto relationship = relationships.find(xl::FromUtf8(entry.attribute("r:id").value()));
        const std::string partName = relationship == relationships.end()
                                         ? std::string()
                                         : ResolvePartName(xl::ToUtf8(relationship->second));
        auto sheet = std::make_shared<CXWorksheet>(*this, xl::FromUtf8(entry.attribute("name").value()));
#if MX_WORKBOOK_FULL
        sheet->partName = partName;
#endif
        // A later sheet of the same name replaces the earlier one, cells and all.
        sheets.erase(sheet->name);
        // The XML is parsed into the sheet's own document, which has to outlive this call because
        // Save prints from it.
        if (ParsePart(parts, partName, sheet->document)) {
            sheets[sheet->name] = sheet;
            sheet->ParseSheetData();
        }
    }
    return true;
}

#if MX_WORKBOOK_FULL
bool CXWorkbook::Save(const std::wstring& path) {
    xl::WorkbookGuard guard(lock);
    for (const auto& [name, sheet] : sheets) {
        // Parts of unchanged sheets go out with the bytes already held in the package.
        if (!sheet->changed) {
            continue;
        }
        const auto part = parts.find(sheet->partName);
        if (part != parts.end()) {
            // The parse flags drop the XML declaration, so it is put back in front of the printed
            // document.
            part->second.bytes = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + Print(sheet->document);
        }
    }
    return xl::WritePackage(path, parts);
}
#endif
