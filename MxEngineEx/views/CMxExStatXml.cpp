// The statistics histogram objects' exported texts ("statx" of the items, "PE" of the statistics blocks),
// the duration text of the question test's report, and the small conversions of the statistics views.
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <list>
#include <sstream>

#include "MxEngineEx/views/CMxExStat.h"
#include "platform/base/Text.h"

namespace {

// The document as the framework writes its XML texts: no declaration, one element a line, a tab a level.
int Deliver(const pugi::xml_document& document, char* out, int size) {
    // The whole text is built before any cut, so the result is the full length in bytes whatever
    // the buffer. A caller can pass a null out to learn the length, then offer that length plus 1.
    std::ostringstream text;
    document.save(text, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string xml = text.str();
    if (out != nullptr && size > 0) {
        // For a text of 100 bytes and a size of 10, 9 bytes and the terminator are written and 100
        // is returned.
        const std::size_t kept = std::min(xml.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(out, xml.data(), kept);
        out[kept] = '\0';
    }
    return static_cast<int>(xml.size());
}

// Numbers are written with a point whatever the user's locale.
void Child(pugi::xml_node parent, const char* name, const std::string& value) {
    // pugixml copies the string, so a temporary may be passed, and it escapes characters such as &
    // and < when the document is saved.
    parent.append_child(name).text().set(value.c_str());
}

// Sixteen decimals always follow the point: 0.5 is written as 0.5000000000000000.
std::string Fixed(double value) {
    return mx::FormatC("%.16f", value);
}

std::string Whole(int value) {
    return mx::FormatC("%d", value);
}

} // namespace

// The items keep the order in which GetLHist lists them. With no items the text is just an empty
// statx element, so the length is not 0.
int WriteStatXml(CMxStatHist& histogram, char* out, int size) {
    std::list<CMxStatHist::tagLHIST> items;
    histogram.GetLHist(items);
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("statx");
    for (const CMxStatHist::tagLHIST& item : items) {
        pugi::xml_node node = root.append_child("item");
        Child(node, "posL", Whole(item.block));
        Child(node, "posV", Whole(item.index));
        Child(node, "t0", Fixed(item.time));
        Child(node, "M", Fixed(item.M));
        Child(node, "S", Fixed(item.S));
        Child(node, "D", Fixed(item.D));
        Child(node, "vMin", Fixed(item.vMin));
        Child(node, "vMax", Fixed(item.vMax));
        Child(node, "xMax", Whole(item.xMax));
        Child(node, "xMaxA", Whole(item.xMaxA));
        Child(node, "fps", Fixed(item.cFPS));
        Child(node, "fpsMax", Fixed(item.mFPS));
        Child(node, "nq", Whole(item.nq));
        Child(node, "id", Whole(item.id));
        // wcsnlen stops at the array's end, so a tag that fills its array without a terminator is
        // not read past it.
        Child(node, "tag", mx::WideToUtf8(std::wstring(item.tag, wcsnlen(item.tag, std::size(item.tag)))));
        Child(node, "nGroup", Whole(item.nGroup));
        Child(node, "cMarker", Whole(item.cMarker));
        Child(node, "tSys", Fixed(item.tSys));
    }
    return Deliver(document, out, size);
}

// A null out gives 0 here, unlike in WriteStatXml, so the length cannot be asked for without a
// buffer. A buffer that is too small still gets the cut text and the full length is returned.
int CMxExStatHist::GetPulsmarkXML(char* out, int size) {
    std::list<tagPE_LIST> blocks;
    const int count = GetPE(blocks, false);
    if (out == nullptr || size <= 0)
        return 0;
    // Done before the count is tested, so a caller with no records finds an empty string and not
    // old buffer contents.
    out[0] = '\0';
    if (count == 0)
        return 0;
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("PE");
    for (const tagPE_LIST& block : blocks) {
        pugi::xml_node node = root.append_child("BLOCK");
        // COLORREF 0x00BBGGRR as #RRGGBB.
        const unsigned colour = static_cast<unsigned>(block.colour);
        // Red and blue change places and green stays: 0x00332211 gives 0x112233, written as
        // #112233.
        const unsigned rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
        node.append_attribute("color").set_value(mx::FormatC("#%06X", rgb).c_str());
        for (const tagPE& record : block.records) {
            pugi::xml_node item = node.append_child("item");
            // %g keeps six significant digits and drops trailing zeros: 0.1234567 becomes 0.123457
            // and 2.0 becomes 2.
            item.append_attribute("I").set_value(mx::FormatC("%g", record.I).c_str());
            item.append_attribute("E").set_value(mx::FormatC("%g", record.E).c_str());
            item.append_attribute("t").set_value(mx::FormatC("%g", record.t).c_str());
        }
    }
    return Deliver(document, out, size);
}

// Adding 0.5 before the cut to whole seconds rounds values from 0 up, so 59.5 gives 01:00. For
// 93784 seconds the parts are 1 day, 26 - 24 = 2 hours, 1563 - 1560 = 3 minutes and 4 seconds:
// 1:02:03:04.
std::wstring FormatDuration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    const long long days = s / 86400;
    const long long hours = s / 3600 - days * 24;
    const long long minutes = s / 60 - (s / 3600) * 60;
    const long long secs = s % 60;
    if (days > 0)
        return mx::FormatCW(L"%lli:%0.2lli:%0.2lli:%0.2lli", days, hours, minutes, secs);
    if (hours > 0)
        return mx::FormatCW(L"%0.2lli:%0.2lli:%0.2lli", hours, minutes, secs);
    return mx::FormatCW(L"%0.2lli:%0.2lli", minutes, secs);
}

// The pairs are read at fixed places, so a bad one does not shift those after it: "4a4G5" gives
// the bytes 0x4A and 0x00, and the 5 is dropped.
std::string BytesFromHex(std::wstring_view text) {
    const auto digit = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        // Folding to upper case lets "4a" and "4A" give the same byte, 4 * 16 + 10 = 74.
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
        return c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
    };
    std::string bytes(text.size() / 2, '\0');
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const int high = digit(text[2 * n]);
        const int low = digit(text[2 * n + 1]);
        bytes[n] = high < 0 || low < 0 ? '\0' : static_cast<char>(high * 16 + low);
    }
    return bytes;
}

// A count of 0 gives an empty text without reading bytes.
std::wstring HexOfBytes(const void* bytes, std::size_t count) {
    std::wstring text;
    const auto* data = static_cast<const unsigned char*>(bytes);
    for (std::size_t n = 0; n < count; ++n)
        text += mx::FormatCW(L"%0.2X", data[n]);
    return text;
}

// The full width is tried first. For a 200 by 100 rect at 4:3 the height would be 150, so the
// width becomes 200 * 100 / 150 = 133 and the height 100; centred, that is left 33 and right 166.
mx::RECT AspectFit(const mx::RECT& rect, int cx, int cy) {
    const int room = rect.bottom - rect.top;
    int width = rect.right - rect.left;
    // A cx of 0 has no aspect to follow, so the whole rect is used and the division is avoided.
    int height = cx != 0 ? width * cy / cx : room;
    if (height > room) {
        // The width must be scaled before height is overwritten, since it needs the height that
        // did not fit.
        width = height != 0 ? width * room / height : width;
        height = room;
    }
    const int left = rect.left + (rect.right - rect.left - width) / 2;
    const int top = rect.top + (room - height) / 2;
    return {left, top, left + width, top + height};
}

// At 16:9, 640 by 480 gives 640 by 360. In 640 by 300 the height of 360 is too much, so the width
// shrinks to 640 * 300 / 360 = 533.
mx::SIZE AspectFit(int width, int height, int cx, int cy) {
    mx::SIZE size{width, cx != 0 ? width * cy / cx : height};
    if (size.cy > height) {
        size.cx = size.cy != 0 ? size.cx * height / size.cy : size.cx;
        size.cy = height;
    }
    return size;
}

// Signs, spaces and points make it false. The length is not limited, so true does not mean that
// the number fits an int.
bool DigitsOnly(const wchar_t* text) {
    if (text == nullptr || *text == L'\0')
        return false;
    for (; *text != L'\0'; ++text)
        if (*text < L'0' || *text > L'9')
            return false;
    return true;
}
