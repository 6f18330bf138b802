// Number, time-stamp and encoding helpers of the framework: decimal separators in both directions, the time
// stamp used in file and folder names, Base64, and a formatted scan that ignores the process's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A calendar date and time of day. A field out of its range makes the whole value invalid.
struct DateTime {
    int year = 0;
    int month = 0; // 1-12
    int day = 0;   // 1-31
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool IsValid() const;
};

// A date as OLE records keep it: days since 1899-12-30 00:00 with the time of day as the fraction (before
// that day the whole days count back and the fraction still counts forward), and whether it holds a date.
struct OleDate {
    double days = 0.0;
    bool valid = false;
};
// To the second; an invalid date, or one outside the years 100-9999, gives an invalid OleDate.
OleDate ToOleDate(const DateTime& time);
// Rounded to the nearest second; an invalid or non-finite date, or one outside the years 100-9999, gives an
// invalid DateTime.
DateTime FromOleDate(const OleDate& date);

// The local date and time now, from the current Clock.
DateTime LocalNow();
// A local file time (100 ns units since 1601-01-01) as a calendar date and time.
DateTime FromLocalFileTime(std::int64_t fileTime);

// Every "," becomes "." and the text is read as a number (C locale, the leading number only; 0 for none).
double ParseNumber(std::wstring_view text);
// Every "." becomes the decimal separator of the user's locale (LC_NUMERIC, else LANG); unchanged when that
// locale cannot be had.
std::wstring LocalizeDecimalPoint(std::wstring_view text);
// "YYYY-MM-DD hh_mm_ss"; every field of an invalid date prints as 4294967295.
std::wstring FormatTimestamp(const DateTime& time);
// The text's UTF-8 bytes in Base64.
std::string Base64EncodeText(std::wstring_view text);
// swscanf in the C locale; the number of fields converted.
int ScanText(const wchar_t* text, const wchar_t* format, ...);
