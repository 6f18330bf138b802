// The shell's text converters, used for every text of its XML files (captions, language keys, settings):
// UTF-8 to wide text and back, and an XML document as the UTF-8 text of a file.
#pragma once

#include <string>

namespace pugi {
class xml_document;
}

// One character per sequence: bytes below 0x80 as they are, stray continuation bytes and 0xF8-0xFF as a
// blank, two, three and four byte sequences as their character (continuation bytes are not checked; a number
// beyond U+10FFFF is a blank too); a sequence that the end of the text cuts short ends the text. Null reads
// as empty.
std::wstring Utf8ToWide(const char* text);
// Standard UTF-8 of every character; a lone surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string WideToUtf8(const wchar_t* text);
// The document without a declaration of its own, after the line "<?xml version="1.0" encoding="UTF-8"?>"
// and CR LF.
std::string XmlDocumentToString(const pugi::xml_document& document);
