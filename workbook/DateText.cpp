/*
 * Turns date and time texts into serial day numbers by reading them once from left to right. A
 * Reader holds the position; the date and time readers advance it and give nothing when the text
 * does not fit. The date is tried first, and if that fails the text is read again from its start
 * as a time alone. A result counts only when the whole text has been used up.
 */
#include "workbook/DateText.h"

#include <cstdint>

namespace xl {

namespace {

class Reader {
public:
    explicit Reader(std::wstring_view text) : text_(text) {}

    bool AtEnd() const { return position_ == text_.size(); }
    bool Take(wchar_t c) {
        if (!AtEnd() && text_[position_] == c) {
            ++position_;
            return true;
        }
        return false;
    }
    // Between minDigits and maxDigits digits.
    std::optional<int> Number(int minDigits, int maxDigits) {
        int value = 0;
        int digits = 0;
        // Stops at maxDigits and leaves further digits unread: "123" read with at most two digits
        // gives 12, and the 3 then fails the caller's next test. Digits read stay consumed even
        // when there are too few.
        while (digits < maxDigits && !AtEnd() && text_[position_] >= L'0' && text_[position_] <= L'9') {
            value = value * 10 + (text_[position_++] - L'0');
            ++digits;
        }
        return digits >= minDigits ? std::optional<int>(value) : std::nullopt;
    }
    // Digits after a decimal point, as a fraction.
    double Fraction() {
        double fraction = 0.0;
        double scale = 0.1;
        while (!AtEnd() && text_[position_] >= L'0' && text_[position_] <= L'9') {
            // For "250" this adds 0.2, 0.05 and 0.
            fraction += (text_[position_++] - L'0') * scale;
            scale /= 10.0;
        }
        return fraction;
    }
    std::size_t Position() const { return position_; }
    void Reset(std::size_t position) { position_ = position; }

private:
    std::wstring_view text_;
    std::size_t position_ = 0;
};

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    // Years are counted from March, so the leap day falls at the end and does not shift the months
    // after it. January and February therefore belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Rounds down for negative years too, which keeps yearOfEra between 0 and 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    // For 2024-01-05 the month index is 10, so (1530 + 2) / 5 + 5 - 1 = 310. With era 5 and year
    // 23 of it, the day of the era is 8710 and the result 19727.
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month has to be between 1 and 12, as it indexes the table; ReadDate tests that before
    // calling.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

std::optional<double> ReadDate(Reader& reader) {
    const auto year = reader.Number(4, 4);
    if (!year) {
        return std::nullopt;
    }
    const wchar_t separator = reader.Take(L'-') ? L'-' : reader.Take(L'/') ? L'/' : L'\0';
    const auto month = separator != L'\0' ? reader.Number(1, 2) : std::nullopt;
    // The same separator is required again, so "2024-1/5" is refused. A missing month leaves the
    // day empty as well, and the test below needs to look only at the day.
    const auto day = month && reader.Take(separator) ? reader.Number(1, 2) : std::nullopt;
    if (!day || *month < 1 || *month > 12 || *day < 1 || *day > DaysInMonth(*year, *month)) {
        return std::nullopt;
    }
    // 2024-01-05 gives 19727 + 25569 = 45296.
    return static_cast<double>(DaysFromCivil(*year, *month, *day) - DaysFromCivil(1899, 12, 30));
}

std::optional<double> ReadTime(Reader& reader) {
    const auto hours = reader.Number(1, 2);
    const auto minutes = hours && reader.Take(L':') ? reader.Number(2, 2) : std::nullopt;
    if (!minutes || *hours > 23 || *minutes > 59) {
        return std::nullopt;
    }
    double seconds = 0.0;
    // Seconds may be left out, but after a second colon two digits are required.
    if (reader.Take(L':')) {
        const auto whole = reader.Number(2, 2);
        if (!whole || *whole > 59) {
            return std::nullopt;
        }
        seconds = *whole + (reader.Take(L'.') ? reader.Fraction() : 0.0);
    }
    // 12:30 gives 45000 / 86400, about 0.5208.
    return (*hours * 3600.0 + *minutes * 60.0 + seconds) / 86400.0;
}

std::wstring_view Trimmed(std::wstring_view text) {
    while (!text.empty() && text.front() == L' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == L' ') {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace

std::optional<double> ParseDateTimeText(std::wstring_view text) {
    Reader reader(Trimmed(text));
    if (const auto date = ReadDate(reader)) {
        if (reader.AtEnd()) {
            return date;
        }
        if (!reader.Take(L' ') && !reader.Take(L'T')) {
            return std::nullopt;
        }
        const auto time = ReadTime(reader);
        return time && reader.AtEnd() ? std::optional<double>(*date + *time) : std::nullopt;
    }
    // The failed date attempt may have consumed digits, as it does with the "12" of "12:30", so
    // reading starts over.
    reader.Reset(0);
    const auto time = ReadTime(reader);
    return time && reader.AtEnd() ? time : std::nullopt;
}

} // namespace xl
