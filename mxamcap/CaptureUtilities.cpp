// The capture library's small utilities.
#include "mxamcap/CaptureUtilities.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>

#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/settings/Registry.h"

namespace {

// Independent helpers for text, paths, timing, settings and pictures. Both SplitByText overloads
// run one template, and the three path functions share one search for the last separator.
// FrameRateMeter keeps its time stamps in a ring that Tick fills and Rate evaluates. StopSignal
// pairs a flag with a condition variable so that one thread can cut short another's sleep. The
// registry readers all read from the local machine root.
template <typename Text>
std::vector<Text> Split(Text text, std::basic_string_view<typename Text::value_type> by) {
    std::vector<Text> parts;
    // An empty separator would be found at every start without moving it on, and the loop below
    // would never end.
    if (by.empty()) {
        if (!text.empty())
            parts.push_back(std::move(text));
        return parts;
    }
    parts.reserve(text.size() / 16);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t found = text.find(by, start);
        if (found == Text::npos)
            break;
        parts.push_back(text.substr(start, found - start));
        start = found + by.size();
        // Traced for "a,b,": "a" and "b" are stored and start becomes 4, the size. Loop and
        // remainder both need start below the size, so the last empty part has to be added here.
        if (start == text.size())
            parts.emplace_back(); // a separator at the end ends an empty part
    }
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

std::size_t LastSeparator(const std::wstring& path) {
    return path.find_last_of(L"/\\");
}

} // namespace

std::wstring ReadTextFileUtf8(const std::wstring& path) {
    std::ifstream in(mx::ToFsPath(path), std::ios::binary);
    if (!in)
        return {};
    std::string bytes;
    // The last block is usually short; that read fails but still reports its bytes, which is why
    // the count is checked as well.
    char block[65536];
    // A read error (a folder opens, but does not read) gives nothing rather than part of a text.
    while (in.read(block, sizeof block) || in.gcount() > 0)
        bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        return {};
    return mx::Utf8ToWide(bytes);
}

std::vector<std::wstring> SplitByText(std::wstring text, std::wstring_view separator) {
    return Split(std::move(text), separator);
}

std::vector<std::string> SplitByText(std::string text, std::string_view separator) {
    return Split(std::move(text), separator);
}

bool FileExists(const std::wstring& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(mx::ToFsPath(path), error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::wstring RemoveFileExtension(const std::wstring& path) {
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t separator = LastSeparator(path);
    // A dot before the last separator belongs to a folder: "a.b/c" stays whole, while "a.tar.gz"
    // loses only ".gz".
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return path;
    return path.substr(0, dot);
}

std::wstring PathFolderPart(const std::wstring& path) {
    const std::size_t separator = LastSeparator(path);
    // The separator stays with the folder, so this part and PathFileNamePart together give the
    // path again.
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring PathFileNamePart(const std::wstring& path) {
    const std::size_t separator = LastSeparator(path);
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

void FrameRateMeter::Reset() {
    stamps_.fill(mx::GetTickCount64());
    head_ = tail_ = 0;
    started_ = true;
}

float FrameRateMeter::Tick() {
    if (!started_) {
        Reset();
        return 0.0f;
    }
    head_ = (head_ + 1) % kSlots;
    stamps_[head_] = mx::GetTickCount64();
    // A full ring gives up its oldest stamp, so head_ equal to tail_ can only mean that there is
    // no interval.
    if (head_ == tail_)
        tail_ = (tail_ + 1) % kSlots;
    // Stamps that have left the window go. After a pause longer than the window only the newest
    // remains, and the rate is 0.
    while (tail_ != head_ && stamps_[head_] - stamps_[tail_] > kWindowMs)
        tail_ = (tail_ + 1) % kSlots;
    return Rate();
}

float FrameRateMeter::Rate() {
    if (head_ == tail_)
        return 0.0f;
    // Distance around the ring: head 3 and tail 98 give 3 + 100 - 98 = 5 intervals.
    const std::size_t intervals = head_ > tail_ ? head_ - tail_ : head_ + kSlots - tail_;
    // Moves the newest stamp to the present, which is why Rate is not const. Ten intervals over
    // 2000 ms then give 5 frames per second.
    stamps_[head_] = mx::GetTickCount64();
    const std::uint64_t elapsed = stamps_[head_] - stamps_[tail_];
    return elapsed == 0 ? 0.0f : static_cast<float>(intervals * 1000.0 / static_cast<double>(elapsed));
}

void CaptureTimer::Reset() {
    mx::QueryPerformanceCounter(&start_);
}

double CaptureTimer::Seconds() const {
    std::int64_t now = 0, frequency = 1;
    mx::QueryPerformanceCounter(&now);
    mx::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now - start_) / static_cast<double>(frequency);
}

void StopSignal::Request() {
    {
        // The flag changes under the lock so that a sleeper cannot check it, miss the notification
        // and then wait.
        std::lock_guard lock(lock_);
        requested_ = true;
    }
    wake_.notify_all();
}

// A request stays set until it is cleared, so a signal that is used again needs this first.
void StopSignal::Clear() {
    std::lock_guard lock(lock_);
    requested_ = false;
}

bool StopSignal::SleepFor(std::uint32_t ms) {
    std::unique_lock lock(lock_);
    // Zero does not wait and only reports the flag.
    if (ms > 0)
        mx::GetClock().WaitFor(lock, wake_, ms, [this] { return requested_.load(); });
    return requested_;
}

float ReadRegistryFloat(const std::wstring& key, const std::wstring& name, float defaultValue) {
    // At most 31 characters are accepted, which leaves room for a terminator.
    const std::optional<std::wstring> text =
        mx::GetRegistryRoot(mx::RegRoot::LocalMachine).GetString(key, name);
    // The value is read into 32 characters.
    if (!text || text->size() >= 32)
        return defaultValue;
    return static_cast<float>(mx::ParseDoubleC(*text));
}

mx::DWORD ReadRegistryDword(const std::wstring& key, const std::wstring& name, mx::DWORD defaultValue) {
    return mx::GetRegistryRoot(mx::RegRoot::LocalMachine).GetDword(key, name).value_or(defaultValue);
}

int ReadRegistryString(const std::wstring& key, const std::wstring& name, wchar_t* buffer, int bufferBytes) {
    if (buffer == nullptr || bufferBytes < static_cast<int>(sizeof(wchar_t)))
        return -1;
    // Emptied first, so a caller that ignores -1 finds an empty text.
    buffer[0] = 0;
    const std::optional<std::wstring> text =
        mx::GetRegistryRoot(mx::RegRoot::LocalMachine).GetString(key, name);
    // Counts bytes, not characters: "abc" needs 16 where wchar_t has 4 bytes. A stored empty text
    // still counts its terminator and so differs from a failure.
    const std::size_t bytes = text ? (text->size() + 1) * sizeof(wchar_t) : 0;
    if (!text || bytes > static_cast<std::size_t>(bufferBytes))
        return -1;
    std::copy(text->begin(), text->end(), buffer);
    buffer[text->size()] = 0;
    return static_cast<int>(bytes);
}

bool ImageFromBytes(mx::Image& image, const void* bytes, std::size_t count) {
    image.Destroy();
    if (bytes == nullptr || count == 0)
        return false;
    std::string error;
    return image.Decode(std::span(static_cast<const std::uint8_t*>(bytes), count), error);
}

std::wstring Utf16ToWide(const unsigned short* text) {
    std::wstring wide;
    for (; text != nullptr && *text != 0; ++text) {
        const unsigned unit = *text;
        // Looking one unit ahead stays inside the text, because the current unit is not the
        // terminator.
        if (unit >= 0xD800 && unit < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which
            // needs a 32-bit wchar_t.
            wide.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (text[1] - 0xDC00u)));
            ++text;
        } else {
            wide.push_back(unit >= 0xD800 && unit < 0xE000 ? L'\uFFFD' : static_cast<wchar_t>(unit));
        }
    }
    return wide;
}
