// What the recording of the video source reckons with besides the capture: the times of its clock schedule
// (durations and clock times in whole seconds, read from and written as "H:M:S" texts), the local wall time
// they are compared with, and the names of the numbered parts of a split recording.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A schedule time that is not set.
inline constexpr std::int64_t kUnsetTime = -1;
inline constexpr std::int64_t kSecondsPerDay = 86400;

// "H:M:S", "M:S" or "S" in decimal, each field from 0: the seconds; kUnsetTime for the empty text. Nothing
// for a text that is no time, or a time beyond 3615897 days.
std::optional<std::int64_t> ParseScheduleTime(const std::wstring& text);
// "%H:%M:%S" of the time of day (whole days are dropped); the empty text for kUnsetTime.
std::wstring ScheduleTimeText(std::int64_t seconds);

// The local wall time in milliseconds (since 1601-01-01 00:00 local time), and the start of its day.
std::int64_t LocalMillisecondsNow();
inline std::int64_t DayStart(std::int64_t localMilliseconds) {
    return localMilliseconds - localMilliseconds % (kSecondsPerDay * 1000);
}

// The next part of a split recording: "a.avi" gives "a.0002.avi", "a.0002.avi" gives "a.0003.avi".
std::wstring NextSplitName(const std::wstring& captureFile);

// Whether a file of a session folder is a recording or the side-car of one (by its extension, in any letter
// case): ".avi", ".asf", ".wmv", ".zip", ".z" and two digits (the further archives of an image sequence), and
// ".xml".
bool IsRecordingFile(const std::wstring& name);
bool IsRecordingSideCar(const std::wstring& name);
