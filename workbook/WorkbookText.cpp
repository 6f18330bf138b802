#include "workbook/WorkbookText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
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

std::wstring FormatInt(std::int64_t value) {
    char text[24];
    const auto written = std::to_chars(std::begin(text), std::end(text), value);
    return std::wstring(text, written.ptr);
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
