// The text helpers: Base64, time stamps and calendar dates, and numbers read and written whatever locale the
// process runs in.
#include "platform/base/TextHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "platform/base/tests/EnvScope.h"

namespace {

using mx::test::EnvScope;

TEST(Base64, TextsAsTheirUtf8Bytes) {
    // The two characters are the five UTF-8 bytes C3 A9 E2 82 AC: the first three give "w6ni", the
    // last two give "gqw" and one "=" of padding.
    EXPECT_EQ(Base64EncodeText(L"\u00E9\u20AC"), "w6nigqw=");
    EXPECT_EQ(Base64EncodeText(L""), "");
}

TEST(Timestamps, DatesPrintAsTheyAreAndInvalidOnesAsMinusOne) {
    // Every field of an invalid date prints as -1 read as an unsigned 32-bit number, 4294967295.
    // The cases that lead here are 29 February in a common year, month 13, hour 24 and a DateTime
    // with no values given.
    const std::wstring invalid = L"4294967295-4294967295-4294967295 4294967295_4294967295_4294967295";
    const struct {
        DateTime time;
        std::wstring text;
    } cases[] = {
        {{2024, 3, 5, 14, 7, 9}, L"2024-03-05 14_07_09"},
        {{2025, 1, 1, 0, 0, 0}, L"2025-01-01 00_00_00"},
        {{2024, 2, 29, 23, 59, 59}, L"2024-02-29 23_59_59"},
        {{2023, 2, 29, 0, 0, 0}, invalid},
        {{2025, 13, 1, 0, 0, 0}, invalid},
        {{2025, 1, 1, 24, 0, 0}, invalid},
        {{}, invalid},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimestamp(c.time), c.text);
}

TEST(Timestamps, FileTimesBecomeCalendarDates) {
    // File times count steps of 100 ns from 1601, so a second has 10,000,000 of them. The case
    // with 9999999 added is one step short of midnight and must still print second 59: fractions
    // of a second are cut, not rounded.
    constexpr std::int64_t kPerSecond = 10000000;
    const struct {
        std::int64_t fileTime;
        std::wstring text;
    } cases[] = {
        {0, L"1601-01-01 00_00_00"},
        {116444736000000000LL, L"1970-01-01 00_00_00"},
        {116444736000000000LL + 1709164799LL * kPerSecond + 9999999, L"2024-02-28 23_59_59"},
        {116444736000000000LL + 1709164800LL * kPerSecond, L"2024-02-29 00_00_00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimestamp(FromLocalFileTime(c.fileTime)), c.text);
}

TEST(OleDates, DaysSinceTheEndOf1899WithTheTimeAsTheFraction) {
    // The fraction counts forward from midnight even before day 0: 29 December 1899 at 06:00 is
    // day -1 and a quarter, written -1.25, not -0.75.
    const struct {
        DateTime time;
        double days;
    } cases[] = {
        {{1899, 12, 30, 0, 0, 0}, 0.0},      {{1899, 12, 30, 12, 0, 0}, 0.5},
        {{1899, 12, 29, 6, 0, 0}, -1.25},    {{2000, 1, 1, 0, 0, 0}, 36526.0},
        {{2024, 2, 29, 18, 0, 0}, 45351.75}, {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399.0 / 86400},
    };
    for (const auto& c : cases) {
        const OleDate date = ToOleDate(c.time);
        EXPECT_TRUE(date.valid);
        EXPECT_DOUBLE_EQ(date.days, c.days) << c.time.year;
        EXPECT_EQ(FormatTimestamp(FromOleDate(date)), FormatTimestamp(c.time)) << "back again";
    }
    EXPECT_EQ(FormatTimestamp(FromOleDate({36526.0 + 86399.6 / 86400, true})), L"2000-01-02 00_00_00")
        << "to the nearest second, into the next day";
    EXPECT_FALSE(ToOleDate({2023, 2, 29, 0, 0, 0}).valid);
    EXPECT_FALSE(ToOleDate({99, 12, 31, 0, 0, 0}).valid);
    // Day 2958466 is the one after 31 December 9999. NaN compares false with both ends of a range,
    // so a test for "below or above" alone would let it pass.
    for (const OleDate bad : {OleDate{36526.0, false}, OleDate{1e300, true}, OleDate{2958466.0, true},
                              OleDate{std::nan(""), true}})
        EXPECT_FALSE(FromOleDate(bad).IsValid()) << bad.days;
}

// The process runs under a locale whose decimal separator is a comma; the fixed formats do not follow it.
class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override {
        // setlocale returns a pointer to text that a later call may overwrite, hence the copy. It
        // is taken before the skip because TearDown runs after a skipped SetUp too.
        previous_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
            GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/setup.sh makes it)";
    }
    void TearDown() override { std::setlocale(LC_ALL, previous_.c_str()); }

    // LocalizeDecimalPoint follows this variable rather than the process's locale: the inner
    // scopes of its test change nothing else, and the separator changes.
    EnvScope user{"LC_ALL", "de_DE.UTF-8"};

private:
    std::string previous_;
};

TEST_F(CommaLocale, NumbersAreReadWithACommaOrAPoint) {
    const struct {
        const wchar_t* text;
        double value;
    } cases[] = {
        {L"1,5", 1.5}, {L"1.5", 1.5}, {L"2,5e3", 2500}, {L"-0,25", -0.25},
        {L"", 0},      {L"abc", 0},   {L"7,5 kg", 7.5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseNumber(c.text), c.value) << c.text;
}

TEST_F(CommaLocale, TheUsersDecimalSeparatorReplacesThePoint) {
    EXPECT_EQ(LocalizeDecimalPoint(L"1.5;-2.75"), L"1,5;-2,75");
    EXPECT_EQ(LocalizeDecimalPoint(L"12"), L"12");
    {
        EnvScope english("LC_ALL", "C.UTF-8");
        EXPECT_EQ(LocalizeDecimalPoint(L"1.5"), L"1.5");
    }
    {
        EnvScope missing("LC_ALL", "xx_XX.UTF-8");
        EXPECT_EQ(LocalizeDecimalPoint(L"1.5"), L"1.5");
    }
}

TEST_F(CommaLocale, ScansReadPointsAsTheSettingsWriteThem) {
    int x = 0;
    int y = 0;
    // The comma in the format is plain text to match. The result counts the fields read, so "10"
    // alone gives 1.
    EXPECT_EQ(ScanText(L"10,20", L"%i,%i", &x, &y), 2);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    float f = 0;
    EXPECT_EQ(ScanText(L"0.25", L"%f", &f), 1);
    EXPECT_EQ(f, 0.25f);
    EXPECT_EQ(ScanText(L"10", L"%i,%i", &x, &y), 1);
    EXPECT_EQ(ScanText(nullptr, L"%i", &x), EOF);
}

} // namespace
