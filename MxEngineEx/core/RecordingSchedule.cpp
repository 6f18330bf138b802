/*
 * Converts schedule texts to whole seconds and back, reads the local clock and works on recording
 * file names. The functions keep no state, so they can be called in any order. The splitter and
 * both file tests find the extension the same way, but the splitter keeps its letter case while
 * the tests compare a lower-case copy. Schedule times are seconds and the clock gives
 * milliseconds, so a caller must scale one before comparing.
 */
#include "MxEngineEx/core/RecordingSchedule.h"

#include <cwctype>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

constexpr std::int64_t kLargestDays = 3615897;
// A field longer than this could not be a time within the largest span anyway.
constexpr std::size_t kLongestField = 12;

// The position of the file name's extension dot, npos when the name has none.
std::size_t ExtensionDot(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    const std::size_t dot = path.rfind(L'.');
    // A dot in a folder name does not count: in "C:\rec.d\clip" the dot at 6 lies before the
    // separator at 8.
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return std::wstring::npos;
    return dot;
}

std::wstring ExtensionOf(const std::wstring& name) {
    const std::size_t dot = ExtensionDot(name);
    return dot == std::wstring::npos ? std::wstring() : mx::LowerCase(name.substr(dot));
}

} // namespace

std::optional<std::int64_t> ParseScheduleTime(const std::wstring& text) {
    if (text.empty())
        return kUnsetTime;
    std::int64_t seconds = 0;
    int fields = 0;
    for (std::size_t start = 0;;) {
        const std::size_t colon = std::min(text.find(L':', start), text.size());
        const std::wstring field = text.substr(start, colon - start);
        if (field.empty() || field.size() > kLongestField || ++fields > 3)
            return std::nullopt;
        std::int64_t value = 0;
        for (const wchar_t c : field) {
            if (c < L'0' || c > L'9')
                return std::nullopt;
            value = value * 10 + (c - L'0');
        }
        // Each further field moves the earlier ones up by 60: "1:30:05" runs through 1, 90 and
        // 5405. Testing the limit after every field also keeps the next multiplication inside 64
        // bits.
        seconds = seconds * 60 + value;
        if (seconds > kLargestDays * kSecondsPerDay)
            return std::nullopt;
        if (colon == text.size())
            return seconds;
        start = colon + 1;
    }
}

std::wstring ScheduleTimeText(std::int64_t seconds) {
    if (seconds == kUnsetTime)
        return {};
    const std::int64_t ofDay = seconds % kSecondsPerDay;
    return mx::FormatCW(L"%02lld:%02lld:%02lld", static_cast<long long>(ofDay / 3600),
                        static_cast<long long>(ofDay / 60 % 60), static_cast<long long>(ofDay % 60));
}

std::int64_t LocalMillisecondsNow() {
    return mx::GetLocalFileTime() / 10000;
}

std::wstring NextSplitName(const std::wstring& captureFile) {
    const std::size_t dot = ExtensionDot(captureFile);
    const std::wstring extension = dot == std::wstring::npos ? std::wstring() : captureFile.substr(dot);
    std::wstring rest = captureFile.substr(0, dot);
    int number = 2;
    // A numbered part: "." and digits at the end of the file name.
    std::size_t digits = rest.size();
    while (digits > 0 && std::iswdigit(rest[digits - 1]) != 0)
        --digits;
    const std::size_t separator = rest.find_last_of(L"\\/");
    const bool inName = separator == std::wstring::npos || digits > separator + 1;
    if (digits < rest.size() && digits > 0 && rest[digits - 1] == L'.' && inName &&
        rest.size() - digits <= 9) {
        // At most nine digits keep both stoi and the + 1 within int. For "a.0002.avi" the scan
        // stopped at index 2, so number becomes 3 and rest shrinks to "a".
        number = std::stoi(rest.substr(digits)) + 1;
        rest.resize(digits - 1);
    }
    return rest + mx::FormatCW(L".%0.4d", number) + extension;
}

bool IsRecordingFile(const std::wstring& name) {
    const std::wstring extension = ExtensionOf(name);
    if (extension == L".avi" || extension == L".asf" || extension == L".wmv" || extension == L".zip")
        return true;
    // The size counts the dot and must be tested before the indexing: ".z01" passes, ".z1" does
    // not.
    return extension.size() == 4 && extension[1] == L'z' && std::iswdigit(extension[2]) != 0 &&
           std::iswdigit(extension[3]) != 0;
}

bool IsRecordingSideCar(const std::wstring& name) {
    return ExtensionOf(name) == L".xml";
}
