// The texts of the recording schedule, the names of split recordings and which files of a session folder are
// recordings.
#include "MxEngineEx/core/RecordingSchedule.h"

#include <gtest/gtest.h>

#include "platform/base/Text.h"

namespace {

TEST(RecordingSchedule, TimeTextsAreHoursMinutesAndSecondsWithTheLeadingFieldsOptional) {
    struct Case {
        const wchar_t* text;
        std::optional<std::int64_t> seconds;
    };
    // Three outcomes are kept apart: an empty text is the unset time, "0:0:0" is a real 0, and a
    // malformed text gives no value. Hours do not wrap at 24. The limit is 86781528 / 24 = 3615897
    // whole days, and one second more is refused, as is a number too large for 64 bits.
    const Case cases[] = {
        {L"", kUnsetTime},
        {L"90", 90},
        {L"1:30", 90},
        {L"01:00:05", 3605},
        {L"25:00:00", 90000},
        {L"0:0:0", 0},
        {L"86781528:00:00", 3615897LL * 86400}, // hours up to the largest span
        {L"86781528:00:01", std::nullopt},
        {L"1:2:3:4", std::nullopt},
        {L"12:", std::nullopt},
        {L":30", std::nullopt},
        {L"-5", std::nullopt},
        {L"1:3O", std::nullopt},
        {L" 5", std::nullopt},
        {L"99999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseScheduleTime(c.text), c.seconds) << mx::WideToUtf8(c.text);
}

TEST(RecordingSchedule, TimesAreWrittenAsTheirTimeOfDay) {
    EXPECT_EQ(ScheduleTimeText(kUnsetTime), L"");
    EXPECT_EQ(ScheduleTimeText(90), L"00:01:30");
    // 90000 - 86400 leaves 3600 seconds, one hour. Writing and parsing therefore undo each other
    // only below one day, as 45296 does in the next line.
    EXPECT_EQ(ScheduleTimeText(90000), L"01:00:00") << "whole days are dropped";
    EXPECT_EQ(ScheduleTimeText(*ParseScheduleTime(ScheduleTimeText(45296))), L"12:34:56");
}

TEST(RecordingSchedule, ASplitRecordingsNextPartIsNumberedOn) {
    struct Case {
        const wchar_t* file;
        const wchar_t* next;
    };
    // Only a dot with digits before the extension counts as a part number, so the stem 2026 gets a
    // new one. The number is padded to four digits but may grow to five, and a dot in a folder's
    // name is not taken for an extension.
    const Case cases[] = {
        {L"/s/a.avi", L"/s/a.0002.avi"},
        {L"/s/a.0002.avi", L"/s/a.0003.avi"},
        {L"/s/a.0999.avi", L"/s/a.1000.avi"},
        {L"/s/a.9999.avi", L"/s/a.10000.avi"},
        {L"/s/2026.avi", L"/s/2026.0002.avi"},
        {L"/s.1/a", L"/s.1/a.0002"},
        {L"C:\\s\\\xE4.avi", L"C:\\s\\\xE4.0002.avi"},
        {L"/s/a.b.avi", L"/s/a.b.0002.avi"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextSplitName(c.file), c.next) << mx::WideToUtf8(c.file);
}

TEST(RecordingSchedule, RecordingsAndTheirSideCarsAreKnownByTheirExtensions) {
    // Parts of a split archive are z and exactly two digits in either case, which is why z1 and
    // zz1 are refused below. A name without a dot has no extension, even if it reads "avi".
    for (const wchar_t* name : {L"a.avi", L"A.AVI", L"a.asf", L"a.wmv", L"a.zip", L"a.z01", L"a.Z99"})
        EXPECT_TRUE(IsRecordingFile(name)) << mx::WideToUtf8(name);
    for (const wchar_t* name : {L"a.xml", L"a.html", L"a.xlsx", L"a.z1", L"a.zz1", L"avi", L"a"})
        EXPECT_FALSE(IsRecordingFile(name)) << mx::WideToUtf8(name);
    EXPECT_TRUE(IsRecordingSideCar(L"a.XML"));
    EXPECT_FALSE(IsRecordingSideCar(L"a.avi"));
}

} // namespace
