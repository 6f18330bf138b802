// Small utilities that the capture window and its frame sources share: whole text files, splitting text,
// parts of paths, a frames-per-second meter, single values of the machine-wide settings and pictures decoded
// from bytes in memory.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

// The whole file decoded from UTF-8; empty when it cannot be read or is empty.
std::wstring ReadTextFileUtf8(const std::wstring& path);

// The parts between separators: "a|" gives "a" and an empty part, "|a" an empty part and "a", an empty text
// no part, a text without the separator one part; an empty separator gives the whole text as one part.
std::vector<std::wstring> SplitByText(std::wstring text, std::wstring_view separator);
std::vector<std::string> SplitByText(std::string text, std::string_view separator);

// Text of the exported interfaces' UTF-16 arguments (null: empty); a lone surrogate becomes U+FFFD.
std::wstring Utf16ToWide(const unsigned short* text);

// Whether the path names something that is not a folder.
bool FileExists(const std::wstring& path);
// Paths are separated by "/" and, as paths of the system's settings may come, "\".
// The path up to its last "." when that dot lies after the last separator; else the path unchanged.
std::wstring RemoveFileExtension(const std::wstring& path);
// The text up to and including the last separator; empty when there is none.
std::wstring PathFolderPart(const std::wstring& path);
// The text after the last separator; the whole path when there is none.
std::wstring PathFileNamePart(const std::wstring& path);

// Frames per second over the last 5 s (at most 99 intervals), from the injectable clock's milliseconds. Not
// locked: its owner calls it from one thread or under a lock of its own.
class FrameRateMeter {
public:
    static constexpr std::size_t kSlots = 100;
    static constexpr std::uint64_t kWindowMs = 5000;

    // Every slot the time now; the meter runs.
    void Reset();
    // One frame; the rate. The first tick of a new meter only starts it and answers 0.
    float Tick();
    // The rate as if a frame came now, so that it falls while frames stay away; 0 without two stamps.
    float Rate();

private:
    std::array<std::uint64_t, kSlots> stamps_{};
    std::size_t head_ = 0;
    std::size_t tail_ = 0;
    bool started_ = false;
};

// Seconds on the injectable clock's high-resolution counter since the last Reset (or the construction): the
// clock of the frame sources' sample times and pacing.
class CaptureTimer {
public:
    CaptureTimer() { Reset(); }
    void Reset();
    double Seconds() const;

private:
    std::int64_t start_ = 0;
};

// A stop request for a frame source's thread that its sleeps see at once: the thread sleeps on the injectable
// clock until its time has passed or a stop is requested.
class StopSignal {
public:
    void Request();
    void Clear();
    bool Requested() const { return requested_; }
    // Sleeps up to ms of the clock (INFINITE: until the request); true when a stop was requested.
    bool SleepFor(std::uint32_t ms);

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::atomic<bool> requested_{false};
};

// Single values of the machine-wide settings: the text of a value read as a number (the default when it
// cannot be read), a 32-bit value, and a text copied into a buffer of bufferBytes bytes (the bytes stored,
// terminator included; -1 when the value cannot be read or does not fit).
float ReadRegistryFloat(const std::wstring& key, const std::wstring& name, float defaultValue);
mx::DWORD ReadRegistryDword(const std::wstring& key, const std::wstring& name, mx::DWORD defaultValue);
int ReadRegistryString(const std::wstring& key, const std::wstring& name, wchar_t* buffer, int bufferBytes);

// The picture the bytes encode (PNG, JPEG, BMP or GIF); the image's old picture goes first, so a failed
// decode leaves it empty.
bool ImageFromBytes(mx::Image& image, const void* bytes, std::size_t count);
