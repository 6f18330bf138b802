#include "workbook/WorkbookText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "platform/base/Text.h"

namespace xl {

namespace {

bool IsDigit(wchar_t c) {
    return c >= L'0' && c <= L'9';
}

template <typename Text, typename View> std::vector<Text> Split(View text, View separator) {
    std::vector<Text> items;
    if (text.empty()) {
        return items;
    }
    if (separator.empty()) {
        items.emplace_back(text);
        return items;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(separator, start);
        if (found == View::npos) {
            items.emplace_back(text.substr(start));
            return items;
        }
        items.emplace_back(text.substr(start, found - start));
        start = found + separator.size();
        if (start == text.size()) {
            items.emplace_back();
            return items;
        }
    }
}

// The text with every character from first to last moved by shift (one case of the ASCII letters to the
// other).
template <typename Char>
std::basic_string<Char> ShiftedAsciiRange(std::basic_string_view<Char> text, Char first, Char last,
                                          int shift) {
    std::basic_string<Char> shifted(text);
    for (Char& c : shifted) {
        if (c >= first && c <= last) {
            c = static_cast<Char>(c + shift);
        }
    }
    return shifted;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v';
}

// Length of the leading decimal number after blanks, 0 when there is none.
template <typename Char> std::size_t DecimalPrefixLength(std::basic_string_view<Char> text) {
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    return i;
}

template <typename Char> double LeadingNumberOf(std::basic_string_view<Char> text) {
    const std::size_t length = DecimalPrefixLength(text);
    if (length == 0) {
        return 0.0;
    }
    // The formulas read every cell of their ranges: a number of the usual length is read without the C
    // library's locale-bound conversion, with the same correctly rounded result.
    std::array<char, 64> digits;
    std::size_t count = 0;
    for (const Char c : text.substr(0, length)) {
        if (c == '+' || IsBlank(c)) {
            continue;
        }
        if (count == digits.size()) {
            return mx::ParseDoubleC(text.substr(0, length));
        }
        digits[count++] = static_cast<char>(c);
    }
    double value = 0.0;
    const auto read = std::from_chars(digits.data(), digits.data() + count, value);
    // Out of range (overflow, underflow) is left to the C library, which gives infinity or the nearest
    // value as it always has.
    if (read.ec != std::errc() || read.ptr != digits.data() + count) {
        return mx::ParseDoubleC(text.substr(0, length));
    }
    return value;
}

template <typename Char> double ReadNumberOf(std::basic_string_view<Char> text) {
    if (text.find(',') == std::basic_string_view<Char>::npos) {
        return LeadingNumberOf(text);
    }
    std::basic_string<Char> points(text);
    std::replace(points.begin(), points.end(), Char(','), Char('.'));
    return LeadingNumberOf(std::basic_string_view<Char>(points));
}

} // namespace

// Numbers, addresses and formulas, most of what a workbook holds, are ASCII: they are copied as they are.
std::wstring FromUtf8(std::string_view bytes) {
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return std::wstring(bytes.begin(), bytes.end());
    }
    return mx::Cesu8ToWide(bytes);
}

std::string ToUtf8(std::wstring_view text) {
    if (std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0 && c < 0x80; })) {
        std::string ascii(text.size(), '\0');
        std::transform(text.begin(), text.end(), ascii.begin(),
                       [](wchar_t c) { return static_cast<char>(c); });
        return ascii;
    }
    return mx::WideToUtf8(text);
}

std::wstring Upper(std::wstring_view text) {
    // Addresses and most sheet names are ASCII: no locale's case table is needed for them.
    for (const wchar_t c : text) {
        if (c >= 0x80) {
            return mx::UpperCase(text);
        }
    }
    return AsciiUpper(text);
}

std::wstring AsciiLower(std::wstring_view text) {
    return ShiftedAsciiRange(text, L'A', L'Z', L'a' - L'A');
}

std::string AsciiLower(std::string_view text) {
    return ShiftedAsciiRange(text, 'A', 'Z', 'a' - 'A');
}

std::wstring AsciiUpper(std::wstring_view text) {
    return ShiftedAsciiRange(text, L'a', L'z', L'A' - L'a');
}

bool EqualsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && AsciiUpper(a) == AsciiUpper(b);
}

std::vector<std::wstring> SplitString(std::wstring_view text, std::wstring_view separator) {
    return Split<std::wstring>(text, separator);
}

std::vector<std::string> SplitStringA(std::string_view text, std::string_view separator) {
    return Split<std::string>(text, separator);
}

std::wstring RemoveAll(std::wstring_view text, wchar_t c) {
    std::wstring result;
    result.reserve(text.size());
    for (const wchar_t x : text) {
        if (x != c) {
            result.push_back(x);
        }
    }
    return result;
}

std::wstring TrimChar(std::wstring_view text, wchar_t c) {
    const std::size_t first = text.find_first_not_of(c);
    if (first == std::wstring_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(c);
    return std::wstring(text.substr(first, last - first + 1));
}

std::wstring Join(const std::vector<std::wstring>& items, std::wstring_view separator) {
    std::wstring joined;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            joined.append(separator);
        }
        joined.append(items[i]);
    }
    return joined;
}

double LeadingNumber(std::wstring_view text) {
    return LeadingNumberOf(text);
}

double ReadNumber(std::wstring_view text) {
    return ReadNumberOf(text);
}

double ReadNumber(std::string_view text) {
    return ReadNumberOf(text);
}

int LeadingInt(std::wstring_view text) {
    const long value = mx::ParseLongC(text);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int RowOfAddress(std::wstring_view address) {
    const std::size_t digit = address.find_first_of(L"0123456789");
    return digit == std::wstring_view::npos ? 0 : LeadingInt(address.substr(digit));
}

std::wstring LettersOfAddress(std::wstring_view address) {
    return std::wstring(address.substr(0, address.find_first_of(L"0123456789")));
}

// The evaluator writes every intermediate value: printf's "%g" (six significant digits) without a locale
// switch per number.
std::wstring FormatNumber(double value) {
    char text[32];
    const auto written =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general, 6);
    return std::wstring(text, written.ptr); // ASCII
}

std::wstring FormatNumber(const FormedNumber& number) {
    char text[400];
    const auto written = number.form.general ? std::to_chars(std::begin(text), std::end(text), number.number,
                                                             std::chars_format::general, 6)
                                             : std::to_chars(std::begin(text), std::end(text), number.number,
                                                             std::chars_format::fixed, number.form.decimals);
    return written.ec == std::errc() ? std::wstring(text, written.ptr) : std::wstring();
}

std::optional<FormedNumber> ExactNumber(std::wstring_view text) {
    // Whole numbers of up to 15 digits without a leading zero are exact doubles written back as they are.
    if (!text.empty() && text.size() <= 16) {
        const bool negative = text[0] == L'-';
        const std::wstring_view digits = text.substr(negative ? 1 : 0);
        if (!digits.empty() && digits.size() <= 15 && (digits[0] != L'0' || digits.size() == 1) &&
            std::all_of(digits.begin(), digits.end(), [](wchar_t c) { return IsDigit(c); })) {
            std::int64_t whole = 0;
            for (const wchar_t c : digits) {
                whole = whole * 10 + (c - L'0');
            }
            const double number = static_cast<double>(whole);
            return FormedNumber{negative ? -number : number, {false, 0}};
        }
    }
    // Digits with at most one point after the first (fixed), or with an exponent ("%g"), as the forms write
    // them; every other text is kept as a text.
    char ascii[40];
    if (text.empty() || text.size() >= sizeof ascii) {
        return std::nullopt;
    }
    std::size_t decimals = 0;
    bool point = false;
    bool exponent = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        ascii[i] = static_cast<char>(c);
        if (IsDigit(c)) {
            decimals += point && !exponent ? 1 : 0;
        } else if (c == L'.' && !point && !exponent && i > 0) {
            point = true;
        } else if (c == L'-' && (i == 0 || text[i - 1] == L'e')) {
        } else if ((c == L'e' && !exponent) || (c == L'+' && i > 0 && text[i - 1] == L'e')) {
            exponent = true;
        } else {
            return std::nullopt;
        }
    }
    if (point && decimals == 0) {
        return std::nullopt;
    }
    // Up to 15 significant digits, from the first that is not 0, come back from the nearest double as
    // they are; without a leading zero ("007") a fixed text of them needs no check.
    std::size_t significant = 0;
    bool leading = true;
    for (std::size_t i = 0; !exponent && i < text.size(); ++i) {
        leading = leading && (text[i] == L'0' || text[i] == L'-' || text[i] == L'.');
        significant += !leading && IsDigit(text[i]) ? 1 : 0;
    }
    const std::size_t integerStart = text[0] == L'-' ? 1 : 0;
    const bool leadingZero =
        text.size() > integerStart + 1 && text[integerStart] == L'0' && text[integerStart + 1] != L'.';
    const std::string_view digits(ascii, text.size());
    // Only a sign, digits, a point and an exponent are left, which the conversion reads as ReadNumber does.
    FormedNumber number{0.0, {exponent, static_cast<std::uint8_t>(exponent ? 0 : decimals)}};
    if (std::from_chars(digits.data(), digits.data() + digits.size(), number.number).ptr !=
        digits.data() + digits.size()) {
        return std::nullopt;
    }
    if (!exponent && !leadingZero && significant <= 15) {
        return number;
    }
    char formatted[400];
    const auto written = exponent ? std::to_chars(std::begin(formatted), std::end(formatted), number.number,
                                                  std::chars_format::general, 6)
                                  : std::to_chars(std::begin(formatted), std::end(formatted), number.number,
                                                  std::chars_format::fixed, static_cast<int>(decimals));
    if (written.ec != std::errc() || std::string_view(formatted, written.ptr - formatted) != digits) {
        return std::nullopt;
    }
    return number;
}

std::optional<FormedNumber> GeneralNumber(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    if (value == 0.0) {
        return FormedNumber{value, {}};
    }
    // The six digits are the value scaled to 100000..999999 and rounded: the scaled value is off by at most
    // half a unit of its last bit, far less than the distance to a half of the rounded digit unless it lies
    // next to one, which goes the long way. Scale and rounded digits are exact, and one rounded quotient or
    // product of them is the number the six digits name.
    static constexpr std::array<double, 23> kPowers = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double magnitude = std::fabs(value);
    int binaryExponent = 0;
    std::frexp(magnitude, &binaryExponent);
    int power = static_cast<int>(std::floor((binaryExponent - 1) * 0.30102999566398119521));
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int scale = 5 - power;
        if (scale < -22 || scale > 22) {
            break;
        }
        const double scaled = scale >= 0 ? magnitude * kPowers[static_cast<std::size_t>(scale)]
                                         : magnitude / kPowers[static_cast<std::size_t>(-scale)];
        // Also the limits of the scale are halves.
        const double whole = std::floor(scaled);
        if (std::fabs(scaled - whole - 0.5) < 1e-9) {
            break;
        }
        if (scaled >= 999999.5) {
            ++power;
            continue;
        }
        if (scaled < 99999.5) {
            --power;
            continue;
        }
        const double digits = scaled - whole > 0.5 ? whole + 1 : whole;
        const double rounded = scale >= 0 ? digits / kPowers[static_cast<std::size_t>(scale)]
                                          : digits * kPowers[static_cast<std::size_t>(-scale)];
        return FormedNumber{value < 0 ? -rounded : rounded, {}};
    }
    char text[32];
    const auto written =
        std::to_chars(std::begin(text), std::end(text), value, std::chars_format::general, 6);
    // The text is a plain decimal number, which the conversion reads as ReadNumber does.
    FormedNumber number;
    std::from_chars(text, written.ptr, number.number);
    return number;
}

void AppendInt(std::wstring& text, std::int64_t value) {
    char digits[24];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), value);
    text.append(digits, written.ptr);
}

std::wstring FormatInt(std::int64_t value) {
    std::wstring text;
    AppendInt(text, value);
    return text;
}

bool IsSimpleNumber(std::wstring_view text) {
    if (!text.empty() && (text[0] == L'+' || text[0] == L'-')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return false;
    }
    int separators = 0;
    for (const wchar_t c : text) {
        if (c == L',' || c == L'.') {
            ++separators;
        } else if (!IsDigit(c)) {
            return false;
        }
    }
    return separators <= 1;
}

} // namespace xl
