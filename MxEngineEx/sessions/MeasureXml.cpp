// The measurement documents' element helpers.
#include "MxEngineEx/sessions/MeasureXml.h"

#include <charconv>

#include "platform/base/Text.h"

// The widest finite value takes a sign, 309 digits, the point and 16 decimals, 327 characters in
// all, so the buffer cannot run out. For example 0.5 becomes "0.5000000000000000".
std::string Fixed16(double value) {
    // Finite doubles need at most 309 digits before the point.
    char text[400];
    // std::to_chars ignores the locale, which keeps the decimal mark a point, and it writes no
    // terminating null.
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 16);
    // The length must therefore come from written.ptr; the rest of the buffer is uninitialized.
    return std::string(text, written.ptr);
}

void SetNumber(pugi::xml_node element, double value) {
    // Setting the text replaces what the element held, so a second call overwrites and does not
    // append.
    element.text().set(Fixed16(value).c_str());
}

void SetInteger(pugi::xml_node element, long long value) {
    element.text().set(std::to_string(value).c_str());
}

void SetText(pugi::xml_node element, std::string_view text) {
    // A string_view need not end in a null, which pugixml's set expects; the copy supplies one.
    element.text().set(std::string(text).c_str());
}

void SetText(pugi::xml_node element, std::wstring_view text) {
    element.text().set(mx::WideToUtf8(text).c_str());
}

pugi::xml_node AppendNumber(pugi::xml_node node, const char* name, double value) {
    // With a null node append_child gives a null element, setting its text then does nothing, and
    // the caller gets the null element back.
    pugi::xml_node element = node.append_child(name);
    SetNumber(element, value);
    return element;
}

pugi::xml_node AppendInteger(pugi::xml_node node, const char* name, long long value) {
    pugi::xml_node element = node.append_child(name);
    SetInteger(element, value);
    return element;
}

pugi::xml_node AppendText(pugi::xml_node node, const char* name, std::string_view text) {
    pugi::xml_node element = node.append_child(name);
    SetText(element, text);
    return element;
}

pugi::xml_node AppendText(pugi::xml_node node, const char* name, std::wstring_view text) {
    pugi::xml_node element = node.append_child(name);
    SetText(element, text);
    return element;
}
