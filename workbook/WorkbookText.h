// Texts as the workbook engine reads and writes them: wide texts inside, UTF-8 (or the framework's CESU-8) at
// every file and XML boundary, numbers read from the leading decimal number of a text and written like "%g",
// all in the C locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Text.h"

namespace xl {

std::wstring FromUtf8(std::string_view bytes);
std::string ToUtf8(std::wstring_view text);

std::wstring Upper(std::wstring_view text);
// Only A-Z and a-z change, as the worksheet functions LOWER and UPPER do.
std::wstring AsciiLower(std::wstring_view text);
std::string AsciiLower(std::string_view text);
std::wstring AsciiUpper(std::wstring_view text);
bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);

// Pieces between the separators, from left to right: "a//b" gives a, "", b; "a/" gives a, ""; "" gives none.
std::vector<std::wstring> SplitString(std::wstring_view text, std::wstring_view separator);
std::vector<std::string> SplitStringA(std::string_view text, std::string_view separator);

using mx::ReplaceAll;
std::wstring RemoveAll(std::wstring_view text, wchar_t c);
std::wstring TrimChar(std::wstring_view text, wchar_t c);
std::wstring Join(const std::vector<std::wstring>& items, std::wstring_view separator);

// The leading decimal number of the text (blanks, sign, digits, point, exponent; no "inf", "nan" or hex),
// 0 when there is none. ReadNumber first turns every "," into ".".
double LeadingNumber(std::wstring_view text);
double ReadNumber(std::wstring_view text);
// The same for UTF-8 text: the number is ASCII, and whatever is not ends it.
double ReadNumber(std::string_view text);
// The leading decimal integer (blanks, sign, digits), 0 when there is none, clamped to 32 bits.
int LeadingInt(std::wstring_view text);
// LeadingInt of the text from its first digit on (the row of an address), 0 when it has no digit.
int RowOfAddress(std::wstring_view address);
// The text in front of the first digit (the column letters of an address).
std::wstring LettersOfAddress(std::wstring_view address);

// "%g" and "%i".
std::wstring FormatNumber(double value);
std::wstring FormatInt(std::int64_t value);
// FormatInt appended to a text.
void AppendInt(std::wstring& text, std::int64_t value);

// How a number's text is written: "%g" (every number the engine calculates) or "%.Nf" (numbers of the
// session data, N decimals), so that a number can be kept as a double and still give its text back.
struct NumberForm {
    bool general = true;
    std::uint8_t decimals = 0;
};
struct FormedNumber {
    double number = 0.0;
    NumberForm form;
};
std::wstring FormatNumber(const FormedNumber& number);
// The number of a text that the number, written in its form, gives back character for character; nothing
// for any other text (a leading "+" or zero, a decimal comma, "1e5", a word).
std::optional<FormedNumber> ExactNumber(std::wstring_view text);
// The number as FormatNumber writes it and ReadNumber reads that text back: six significant digits.
// Nothing for a value whose text is no number ("inf", "nan").
std::optional<FormedNumber> GeneralNumber(double value);

// One optional "+" or "-", then at least one of the digits, "," and ".", with at most one "," or "." in all.
bool IsSimpleNumber(std::wstring_view text);

} // namespace xl
