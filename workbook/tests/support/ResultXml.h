// The cells of a result XML as the tests read them back: by "SHEET!ADDRESS", with the value, the formula and
// the colour each carries.
#pragma once

#include <map>
#include <pugixml.hpp>
#include <string>

namespace wbtest {

struct ResultCell {
    std::string value;
    std::string formula; // the "fn" attribute
    std::string colour;  // the "Interior_Color" attribute
    bool operator==(const ResultCell&) const = default;
};

inline std::map<std::string, ResultCell> ReadResultXml(const std::string& xml) {
    std::map<std::string, ResultCell> cells;
    pugi::xml_document document;
    if (!document.load_string(xml.c_str())) {
        return cells;
    }
    for (pugi::xml_node sheet : document.document_element().children()) {
        for (pugi::xml_node cell : sheet.children("cell")) {
            cells[std::string(sheet.name()) + "!" + cell.attribute("addr").value()] = {
                cell.text().get(), cell.attribute("fn").value(), cell.attribute("Interior_Color").value()};
        }
    }
    return cells;
}

} // namespace wbtest
