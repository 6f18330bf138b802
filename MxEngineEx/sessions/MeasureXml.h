// The measurement documents' element helpers: every value is the text of a child element, numbers in the
// documents' fixed forms whatever locale the program runs in.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

// "%.16f" with a point as decimal mark.
std::string Fixed16(double value);

// The text of element: a number "%.16f", an integer "%d", a narrow (UTF-8) or a wide text.
void SetNumber(pugi::xml_node element, double value);
void SetInteger(pugi::xml_node element, long long value);
void SetText(pugi::xml_node element, std::string_view text);
void SetText(pugi::xml_node element, std::wstring_view text);
// A new child element of node with that text.
pugi::xml_node AppendNumber(pugi::xml_node node, const char* name, double value);
pugi::xml_node AppendInteger(pugi::xml_node node, const char* name, long long value);
pugi::xml_node AppendText(pugi::xml_node node, const char* name, std::string_view text);
pugi::xml_node AppendText(pugi::xml_node node, const char* name, std::wstring_view text);
