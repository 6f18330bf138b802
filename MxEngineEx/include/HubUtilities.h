// Small pieces the hub and its parts share: the framework library's folder, shared text buffers, sorts and
// the XML child lookup.
#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <memory>
#include <string>

// The folder of the framework library, ending with "/": the data files of the framework lie beside it.
std::wstring GetModuleFolder();

// A zero-filled buffer of size bytes (null for size 0) holding text when text and its terminator fit; a text
// that does not fit leaves the buffer empty. The last byte is always 0.
std::shared_ptr<char[]> MakeSharedBuffer(std::size_t size, const char* text);

// Ascending, in place. Doubles that are no number (NaN) go to the end.
void SortInts(int* values, std::size_t count);
void SortDoubles(double* values, std::size_t count);

// The first child element of node named name; when there is none and node is an element or the document, a
// new child element of that name appended to it; otherwise an empty handle.
pugi::xml_node XmlChildOrAppend(pugi::xml_node node, const char* name);
