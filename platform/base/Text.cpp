/*
 * Converts between wide text and UTF-8, compares and replaces text, formats and parses numbers,
 * and codes Base64, independent of the process locale except where the user's separator is asked
 * for. The locale-bound calls rest on one shared C locale object: functions with an "_l" form take
 * it directly, while the printf and scanf families, which have none here, run inside a
 * CLocaleScope that switches the calling thread. Decoding goes character by character through
 * DecodeUtf8At, and broken input turns into U+FFFD instead of stopping the conversion.
 */
#include "platform/base/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <langinfo.h>
#include <locale.h>

namespace mx {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Expects a value up to U+10FFFF that is no surrogate, which WideToUtf8 ensures before calling.
// The lead byte holds the top bits and each following byte six more: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// "C.UTF-8" formats and parses numbers exactly as "C" does, and lets "%s"/"%ls" arguments carry any character
// between narrow (UTF-8) and wide text; plain "C" is the fallback where it is not installed.
// The C locale object, made once and freed when the library holding this code unloads.
class OwnedCLocale {
public:
    OwnedCLocale() {
        locale_ = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
        if (locale_ == nullptr)
            locale_ = newlocale(LC_ALL_MASK, "C", nullptr);
    }
    ~OwnedCLocale() {
        // newlocale may have failed for both names, and freelocale must not be given a null
        // locale.
        if (locale_ != nullptr)
            freelocale(locale_);
    }
    OwnedCLocale(const OwnedCLocale&) = delete;
    OwnedCLocale& operator=(const OwnedCLocale&) = delete;
    locale_t Get() const { return locale_; }

private:
    locale_t locale_;
};

// The object is made on the first call, and the language makes that first call safe to race from
// several threads.
locale_t CLocale() {
    static const OwnedCLocale locale;
    return locale.Get();
}

// Switches the calling thread to the C locale for a scope and back to whatever it used before.
class CLocaleScope {
public:
    // uselocale affects the calling thread alone and returns what was in force, possibly the
    // marker for the global locale, which can be handed back the same way. Scopes may therefore
    // nest, as long as they end in reverse order.
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};

// Maps one character to one character, so lowering never changes the length of a text;
// EqualsNoCase relies on that when it compares sizes first.
wchar_t LowerChar(wchar_t c) {
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), CLocale()));
}

// Bounds the growing buffer of wide formatting, which cannot ask for the length it needs.
constexpr std::size_t kMaxWideFormatChars = std::size_t(1) << 24;

} // namespace

std::string WideToUtf8(std::wstring_view text) {
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast makes a negative wchar_t a value far above U+10FFFF, so the range test below
        // catches it as well.
        char32_t c = static_cast<char32_t>(text[i]);
        // Text that came in as UTF-16 units may still hold a pair; it stands for one character.
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            // Each half carries ten bits above its base. D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        AppendUtf8(utf8, c);
    }
    return utf8;
}

namespace {

// One character from text at i (moved past it); U+FFFD for a broken sequence, whose breaking byte is left for
// the next call. With acceptSurrogates, a three-byte form of a surrogate (ED A0-BF xx) passes as its value.
char32_t DecodeUtf8At(std::string_view text, std::size_t& i, bool acceptSurrogates) {
    // The lead byte is consumed whatever follows, so each call advances by at least one byte and
    // the caller's loop ends.
    const auto lead = static_cast<unsigned char>(text[i++]);
    if (lead < 0x80) {
        return lead;
    }
    // The range allowed for the first continuation byte rules out overlong forms, surrogates and values above
    // U+10FFFF; the later ones are always 0x80-0xBF.
    int continuations = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of characters below
    // 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuations = 1;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuations = 2;
        c = lead & 0x0F;
        // After E0 a second byte below A0 would spell a value that fits in two bytes. After ED one
        // above 9F would spell a surrogate, which passes only when the caller asks for it.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED && !acceptSurrogates ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuations = 3;
        c = lead & 0x07;
        // After F0 a second byte below 90 would be an overlong form, and after F4 one above 8F
        // would exceed U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        // Reached by a stray continuation byte (80-BF), by C0 and C1, and by F5-FF; just this one
        // byte is replaced.
        return kReplacement;
    }
    for (int k = 0; k < continuations; ++k) {
        // The end of the text reads as 0, which lies below every allowed range, so a cut-off
        // sequence is handled like a broken one.
        const auto byte = i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
        if (byte < low || byte > high) {
            // i still points at the offending byte: E2 41 yields U+FFFD, and the next call reads
            // the 41 as "A".
            return kReplacement;
        }
        // Shifts in six bits per byte. For E2 82 AC, c goes from 2 to 0x82 to 0x20AC.
        c = (c << 6) | (byte & 0x3F);
        ++i;
        // Only the first continuation byte has a narrowed range.
        low = 0x80;
        high = 0xBF;
    }
    return c;
}

// With acceptSurrogatePairs false, DecodeUtf8At never returns a surrogate and both surrogate
// branches stay idle. With it true, ED A0 BD ED B8 80 decodes to D83D and DE00, which are joined
// into U+1F600.
std::wstring DecodeUtf8(std::string_view text, bool acceptSurrogatePairs) {
    std::wstring wide;
    // Each pass consumes at least one byte and adds one character, so the result never outgrows
    // this.
    wide.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = DecodeUtf8At(text, i, acceptSurrogatePairs);
        if (IsHighSurrogate(c)) {
            // The partner is read through a copy of the position. If it is no low surrogate, i has
            // not moved, and that character is decoded again on the next pass in its own right.
            std::size_t next = i;
            const char32_t partner = next < text.size() ? DecodeUtf8At(text, next, true) : 0;
            if (IsLowSurrogate(partner)) {
                c = 0x10000 + ((c - 0xD800) << 10) + (partner - 0xDC00);
                i = next;
            } else {
                c = kReplacement;
            }
        } else if (IsLowSurrogate(c)) {
            c = kReplacement;
        }
        wide.push_back(static_cast<wchar_t>(c));
    }
    return wide;
}

} // namespace

std::wstring Utf8ToWide(std::string_view text) {
    return DecodeUtf8(text, false);
}

std::wstring Cesu8ToWide(std::string_view text) {
    return DecodeUtf8(text, true);
}

// Works one character at a time, so the result has as many characters as the input.
std::wstring UpperCase(std::wstring_view text) {
    std::wstring upper(text);
    for (wchar_t& c : upper) {
        c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), CLocale()));
    }
    return upper;
}

std::wstring LowerCase(std::wstring_view text) {
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        c = LowerChar(c);
    }
    return lower;
}

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
    // The sizes must be compared first, because std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return LowerChar(x) == LowerChar(y);
           });
}

bool EndsWithNoCase(std::wstring_view text, std::wstring_view ending) {
    // The size test keeps the subtraction from wrapping. An empty ending matches every text.
    return text.size() >= ending.size() && EqualsNoCase(text.substr(text.size() - ending.size()), ending);
}

// Walks the format as printf would: flags, width, precision, letter. "%-5.2f mm" gives 'f' with
// *at = 5. Length modifiers and "*" are not skipped, so they arrive at the letter test and make
// the result 0.
wchar_t SingleConversion(std::wstring_view format, std::size_t* at) {
    wchar_t kind = 0;
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != L'%')
            continue;
        // Steps onto the character after the percent sign; a second one is literal text, and the
        // loop moves past it.
        if (++i < format.size() && format[i] == L'%')
            continue;
        while (i < format.size() && std::wcschr(L"-+ #0", format[i]) != nullptr)
            ++i;
        while (i < format.size() && std::iswdigit(format[i]))
            ++i;
        if (i < format.size() && format[i] == L'.') {
            ++i;
            while (i < format.size() && std::iswdigit(format[i]))
                ++i;
        }
        // The format ends inside a conversion, which makes the whole format unusable even if an
        // earlier conversion was complete.
        if (i >= format.size())
            return 0;
        const wchar_t c = format[i];
        if (c == L'd' || c == L'i')
            kind = L'd';
        else if (c != 0 && std::wcschr(L"eEfFgGaA", c) != nullptr)
            kind = L'f';
        else if (c == L's')
            kind = L's';
        else
            return 0;
        // Written at every accepted conversion, before their number is known, so the position is
        // meaningful only when the result is not 0.
        if (at != nullptr)
            *at = i;
        ++conversions;
    }
    return conversions == 1 ? kind : 0;
}

std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to) {
    // An empty search text would be found at every position without moving start, and the loop
    // below would never end.
    if (from.empty()) {
        return std::wstring(text);
    }
    std::wstring result;
    result.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found = text.find(from); found != std::wstring_view::npos;
         found = text.find(from, start)) {
        result.append(text.substr(start, found - start));
        result.append(to);
        // The search goes on behind the match in the source, so inserted text is never searched:
        // "aaa" with "aa" replaced by "b" gives "ba".
        start = found + from.size();
    }
    result.append(text.substr(start));
    return result;
}

std::wstring UserDecimalSeparator() {
    locale_t user = newlocale(LC_NUMERIC_MASK, "", nullptr);
    if (user == nullptr) {
        return {};
    }
    // The string belongs to the locale object and must be converted before freelocale. An empty
    // radix is taken as ".", so an empty result tells the caller that the locale could not be
    // opened.
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    std::wstring separator = Utf8ToWide(radix != nullptr && radix[0] != '\0' ? radix : ".");
    freelocale(user);
    return separator;
}

std::string FormatC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatCV(format, args);
    va_end(args);
    return text;
}

std::string FormatCV(const char* format, va_list args) {
    if (format == nullptr) {
        return {};
    }
    CLocaleScope scope;
    va_list measureArgs;
    // Formatting uses up a va_list, so the measuring pass works on a copy and leaves args for the
    // real pass. Both passes run in the same locale scope and so agree on the length.
    va_copy(measureArgs, args);
    const int length = std::vsnprintf(nullptr, 0, format, measureArgs);
    va_end(measureArgs);
    if (length < 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    // The size includes the terminating null, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

std::wstring FormatCW(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::wstring text = FormatCWV(format, args);
    va_end(args);
    return text;
}

std::wstring FormatCWV(const wchar_t* format, va_list args) {
    if (format == nullptr) {
        return {};
    }
    CLocaleScope scope;
    std::wstring text;
    // Tries 256 characters, then doubles up to the limit. The terminator needs a place as well, so
    // a buffer of 256 holds at most 255 characters of text; a result that does not fit the largest
    // buffer comes back empty.
    for (std::size_t capacity = 256; capacity <= kMaxWideFormatChars; capacity *= 2) {
        text.resize(capacity);
        va_list attemptArgs;
        // Each attempt consumes its list, so every round needs a fresh copy.
        va_copy(attemptArgs, args);
        // A leftover EILSEQ from an earlier call would otherwise end the growth after the first
        // short buffer.
        errno = 0;
        const int length = std::vswprintf(text.data(), capacity, format, attemptArgs);
        va_end(attemptArgs);
        if (length >= 0) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        // vswprintf fails alike for a short buffer and for an argument it cannot convert; only the first is
        // worth a bigger buffer.
        if (errno == EILSEQ) {
            break;
        }
    }
    return {};
}

int ScanCW(const wchar_t* text, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int fields = ScanCWV(text, format, args);
    va_end(args);
    return fields;
}

int ScanCWV(const wchar_t* text, const wchar_t* format, va_list args) {
    if (text == nullptr || format == nullptr) {
        return EOF;
    }
    // The scope must last until vswscanf returns, since the thread's locale decides which decimal
    // point it accepts.
    CLocaleScope scope;
    return std::vswscanf(text, format, args);
}

double ParseDoubleC(std::string_view text, std::size_t* consumed) {
    // A view need not end in a null, which strtod_l requires. Offsets in the copy equal offsets in
    // text, so "1.5mm" gives 1.5 with *consumed = 3.
    const std::string terminated(text);
    char* end = nullptr;
    const double value = strtod_l(terminated.c_str(), &end, CLocale());
    if (consumed != nullptr) {
        *consumed = static_cast<std::size_t>(end - terminated.c_str());
    }
    return value;
}

double ParseDoubleC(std::wstring_view text, std::size_t* consumed) {
    const std::wstring terminated(text);
    wchar_t* end = nullptr;
    const double value = wcstod_l(terminated.c_str(), &end, CLocale());
    if (consumed != nullptr) {
        *consumed = static_cast<std::size_t>(end - terminated.c_str());
    }
    return value;
}

long ParseLongC(std::wstring_view text, std::size_t* consumed) {
    const std::wstring terminated(text);
    wchar_t* end = nullptr;
    // Base 10 is fixed, so a prefix has no meaning: "0x10" gives 0 with one character consumed.
    const long value = wcstol_l(terminated.c_str(), &end, 10, CLocale());
    if (consumed != nullptr) {
        *consumed = static_cast<std::size_t>(end - terminated.c_str());
    }
    return value;
}

std::string Base64Encode(const void* bytes, std::size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = static_cast<const unsigned char*>(bytes);
    std::string out;
    // This is the exact output length: every started group of three bytes becomes four characters.
    out.reserve((count + 2) / 3 * 4);
    for (std::size_t i = 0; i < count; i += 3) {
        const std::size_t left = count - i;
        // Packs up to three bytes into 24 bits, with zeros for missing ones, and cuts them into
        // four 6-bit digits. The two bytes 4D 61 give 0x4D6100, digits 19, 22 and 4, and so
        // "TWE=".
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) |
                                    (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                                    (left > 2 ? std::uint32_t{in[i + 2]} : 0);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(left > 1 ? kAlphabet[(group >> 6) & 63] : '=');
        out.push_back(left > 2 ? kAlphabet[group & 63] : '=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text) {
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    // A text that is not empty has at least four characters after the length test, so the one
    // before the last exists.
    if (!text.empty() && text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    const std::size_t digits = text.size() - padding;
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const int v = value(text[i]);
        // "=" is no digit either, so padding anywhere before the last one or two places is refused
        // here: "A===" fails at its second character.
        if (v < 0)
            return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (i % 4 == 3) {
            // Four digits make 24 bits; each cast keeps the low eight bits of the shifted value.
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
        }
    }
    // Three digits hold 18 bits, of which the upper 16 are two bytes. For "TWE=" the group is
    // 0x13584, giving 4D and 61.
    if (padding == 1) {
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    } else if (padding == 2) {
        // Two digits hold 12 bits, of which the upper eight are the last byte.
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    }
    return bytes;
}

} // namespace mx
