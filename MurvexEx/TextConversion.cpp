/*
 * Decodes UTF-8 by hand, one sequence at a time, and leaves encoding to the platform's text helper
 * and XML output to pugixml.
 */
#include "MurvexEx/TextConversion.h"

#include <pugixml.hpp>

#include <sstream>

#include "platform/base/Text.h"

std::wstring Utf8ToWide(const char* text) {
    std::wstring wide;
    if (text == nullptr)
        return wide;
    const auto* at = reinterpret_cast<const unsigned char*>(text);
    // The bytes a sequence needs after its first one; each takes six bits.
    auto take = [&at](int count, unsigned first) -> long {
        unsigned value = first;
        for (int n = 1; n <= count; ++n) {
            // The closing zero is looked for before each further byte, so a sequence cut short
            // never makes the loop read past the text.
            if (at[n] == 0)
                return -1;
            value = (value << 6) | (at[n] & 0x3F);
        }
        at += count + 1;
        return static_cast<long>(value);
    };
    while (*at != 0) {
        const unsigned b0 = *at;
        long character;
        if (b0 < 0x80) {
            character = static_cast<long>(b0);
            ++at;
        } else if (b0 < 0xC0 || b0 >= 0xF8) {
            character = L' ';
            ++at;
        } else if (b0 < 0xE0) {
            // For C3 A9, first is 3 and the next byte gives 0x29: (3 << 6) | 0x29 is 0xE9.
            character = take(1, b0 & 0x1F);
        } else if (b0 < 0xF0) {
            character = take(2, b0 & 0x0F);
        } else {
            character = take(3, b0 & 0x07);
            if (character > 0x10FFFF)
                character = L' '; // no character has that number
        }
        // Only a cut sequence is negative; what was decoded before it is still returned.
        if (character < 0)
            break;
        wide.push_back(static_cast<wchar_t>(character));
    }
    return wide;
}

std::string WideToUtf8(const wchar_t* text) {
    return text != nullptr ? mx::WideToUtf8(text) : std::string();
}

std::string XmlDocumentToString(const pugi::xml_document& document) {
    std::ostringstream text;
    // pugixml's own declaration is turned off because the fixed line below takes its place.
    document.save(text, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + text.str();
}
