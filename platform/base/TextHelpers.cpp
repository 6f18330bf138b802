// The text helpers over the platform's C-locale conversions and the standard calendar.
#include "platform/base/TextHelpers.h"

#include <chrono>
#include <cmath>
#include <cstdarg>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

// File times count 100 ns units from 1601-01-01; this many of them lie before 1970-01-01.
constexpr std::int64_t kFileTimeAt1970 = 116444736000000000LL;
constexpr std::int64_t kFileTimeUnitsPerSecond = 10000000;
constexpr int kSecondsPerDay = 86400;

// Day 0 of OLE dates.
constexpr std::chrono::sys_days kOleEpoch = std::chrono::sys_days{std::chrono::year(1899) / 12 / 30};

bool InOleRange(int year) {
    return year >= 100 && year <= 9999;
}

} // namespace

// The plain integer tests on month and day are needed beside date.ok(), because the chrono types
// store these in a small field and a large number may not survive the conversion. date.ok() adds
// the length of the month and leap years, so 30 February is refused.
bool DateTime::IsValid() const {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && date.ok() && hour >= 0 && hour < 24 &&
           minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

// The value is taken as local time already and no zone is applied; sys_seconds merely serves for
// the calendar arithmetic. Fractions of a second are dropped. One day and one hour after
// kFileTimeAt1970 gives 1970-01-02 01:00:00.
DateTime FromLocalFileTime(std::int64_t fileTime) {
    using namespace std::chrono;
    const std::int64_t seconds = (fileTime - kFileTimeAt1970) / kFileTimeUnitsPerSecond;
    const sys_seconds instant{std::chrono::seconds(seconds)};
    // floor, unlike a truncating cast, keeps the time of day from going negative for dates before
    // 1970.
    const sys_days days = floor<std::chrono::days>(instant);
    const year_month_day date{days};
    const hh_mm_ss clock{instant - days};
    return DateTime{static_cast<int>(date.year()),
                    static_cast<int>(static_cast<unsigned>(date.month())),
                    static_cast<int>(static_cast<unsigned>(date.day())),
                    static_cast<int>(clock.hours().count()),
                    static_cast<int>(clock.minutes().count()),
                    static_cast<int>(clock.seconds().count())};
}

OleDate ToOleDate(const DateTime& time) {
    using namespace std::chrono;
    if (!time.IsValid() || !InOleRange(time.year))
        return {};
    const sys_days day{std::chrono::year(time.year) / time.month / time.day};
    const double wholeDays = static_cast<double>((day - kOleEpoch).count());
    const double fraction = (time.hour * 3600.0 + time.minute * 60.0 + time.second) / kSecondsPerDay;
    // In an OLE date the fraction is the time of day without regard to the sign, so before day 0
    // it is subtracted: 1899-12-29 06:00 is -1.25, not -0.75.
    return {wholeDays < 0 ? wholeDays - fraction : wholeDays + fraction, true};
}

DateTime FromOleDate(const OleDate& date) {
    using namespace std::chrono;
    // Far enough outside the years 100-9999 to be refused without overflowing the conversions below.
    if (!date.valid || !std::isfinite(date.days) || std::abs(date.days) > 4.0e6)
        return {};
    double wholeDays = std::trunc(date.days);
    // Truncation and the absolute value undo the sign rule of ToOleDate: -1.25 splits into day -1
    // and 21600 seconds, 06:00. Rounding is needed because most times of day have no exact binary
    // fraction.
    long long seconds = std::llround(std::abs(date.days - wholeDays) * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        wholeDays += date.days < 0 ? -1 : 1;
    }
    const year_month_day ymd{kOleEpoch + std::chrono::days(static_cast<long long>(wholeDays))};
    const int year = static_cast<int>(ymd.year());
    // The coarse limit above still lets through years past 9999, as 4.0e6 days are almost 11000
    // years; the exact test needs the converted year.
    if (!InOleRange(year))
        return {};
    return DateTime{year,
                    static_cast<int>(static_cast<unsigned>(ymd.month())),
                    static_cast<int>(static_cast<unsigned>(ymd.day())),
                    static_cast<int>(seconds / 3600),
                    static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60)};
}

DateTime LocalNow() {
    return FromLocalFileTime(mx::GetLocalFileTime());
}

// Takes either "," or "." as the decimal mark, so "1,5" and "1.5" both give 1.5. Thousands
// separators are not known. Text behind the number is ignored, and a text without a number gives
// 0.0.
double ParseNumber(std::wstring_view text) {
    std::wstring pointed(text);
    for (wchar_t& c : pointed) {
        if (c == L',')
            c = L'.';
    }
    return mx::ParseDoubleC(pointed);
}

std::wstring LocalizeDecimalPoint(std::wstring_view text) {
    const std::wstring separator = mx::UserDecimalSeparator();
    // Every point in the text is replaced, not just one between digits, so pass a bare number.
    // Without a known separator the text stays as it is.
    return separator.empty() ? std::wstring(text) : mx::ReplaceAll(text, L".", separator);
}

std::wstring FormatTimestamp(const DateTime& time) {
    const bool valid = time.IsValid();
    // An invalid time is still formatted, with all six fields printed as 4294967295.
    auto field = [&](int value) { return valid ? static_cast<unsigned>(value) : 4294967295u; };
    // The precision sets the least number of digits, which pads with zeros: 2024-03-07 09_05_00.
    return mx::FormatCW(L"%0.4u-%0.2u-%0.2u %0.2u_%0.2u_%0.2u", field(time.year), field(time.month),
                        field(time.day), field(time.hour), field(time.minute), field(time.second));
}

std::string Base64EncodeText(std::wstring_view text) {
    // The bytes encoded are those of the UTF-8 form, not of the wide characters: "é" is C3 A9 and
    // gives "w6k=".
    const std::string utf8 = mx::WideToUtf8(text);
    return mx::Base64Encode(utf8.data(), utf8.size());
}

int ScanText(const wchar_t* text, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    // Variable arguments can be passed on only as a va_list, hence ScanCWV and not ScanCW.
    const int fields = mx::ScanCWV(text, format, args);
    va_end(args);
    return fields;
}
