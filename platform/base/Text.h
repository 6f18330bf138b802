// Text conversion between wide strings (32-bit wchar_t) and UTF-8, and number formatting and parsing in the C
// locale whatever locale the process runs in.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mx {

// Invalid input (bad UTF-8, lone surrogates, values above U+10FFFF) becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
// The same, where a character above U+FFFF may also come as its two UTF-16 surrogates, each written as a
// three-byte sequence (CESU-8, what writers that encode UTF-16 units one by one produce). A surrogate without
// its partner still becomes U+FFFD.
std::wstring Cesu8ToWide(std::string_view text);

// Upper and lower case of every letter that has one (Unicode simple case mapping), whatever locale the
// process runs in.
std::wstring UpperCase(std::wstring_view text);
std::wstring LowerCase(std::wstring_view text);
// Comparisons with the case of letters aside (as LowerCase maps them).
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool EndsWithNoCase(std::wstring_view text, std::wstring_view ending);
// Every occurrence of from, left to right and not overlapping, replaced with to; an empty from changes
// nothing.
std::wstring ReplaceAll(std::wstring_view text, std::wstring_view from, std::wstring_view to);

// The decimal separator of the user's locale (LC_ALL, LC_NUMERIC, else LANG), or nothing when that locale
// cannot be had.
std::wstring UserDecimalSeparator();

// What the only conversion of a printf format takes, so that a format from outside can be given exactly one
// argument: 'd' an int (d, i), 'f' a double (e, f, g, a in either case), 's' a text; 0 when the format holds
// none, more than one, a length modifier, a "*" or any other conversion ("%%" counts as text). *at (when not
// null) receives the position of the conversion's letter.
wchar_t SingleConversion(std::wstring_view format, std::size_t* at = nullptr);

// printf-style formatting in the C locale. In wide formats "%s" takes a narrow string and "%ls" a wide one. A
// null format, or an argument that cannot be converted (a "%s" text that is not UTF-8), gives an empty text.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatCV(const char* format, va_list args);
std::wstring FormatCW(const wchar_t* format, ...);
std::wstring FormatCWV(const wchar_t* format, va_list args);

// strtod/wcstod in the C locale: leading blanks are skipped; *consumed (when not null) receives the number of
// characters taken, 0 when the text does not begin with a number, in which case the result is 0.0.
double ParseDoubleC(std::string_view text, std::size_t* consumed = nullptr);
double ParseDoubleC(std::wstring_view text, std::size_t* consumed = nullptr);
// strtol in base 10 with the same rules; values beyond the range of long are clamped.
long ParseLongC(std::wstring_view text, std::size_t* consumed = nullptr);

// swscanf in the C locale: what vswscanf returns (the fields converted, or EOF). Null text or format give
// EOF.
int ScanCW(const wchar_t* text, const wchar_t* format, ...);
int ScanCWV(const wchar_t* text, const wchar_t* format, va_list args);

// RFC 4648 Base64 ("+", "/", "=" padding, no line breaks) of the bytes.
std::string Base64Encode(const void* bytes, std::size_t count);
// The bytes of such a text; nothing when its length is not a multiple of 4, when a character lies outside the
// alphabet, or when "=" stands anywhere but in the last one or two places. An empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> Base64Decode(std::string_view text);

} // namespace mx
