// What the stream readers share: their texts, the wait of Start, the row layout they hand pictures over in,
// and the form of an address that other people may see.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "IpCamSource/CIPCameraBase.h"
#include "platform/base/Thread.h"

namespace ipcam {

// Copies text into target; null leaves target empty. A text beyond CIPCameraBase::kMaxText characters is
// refused (false, target unchanged): a shortened address would name another stream.
bool StoreReaderText(const wchar_t* text, std::wstring& target);

// Polls every 10 ms of the clock until count differs from start or timeoutMs have passed.
void WaitForChange(const std::atomic<std::uint64_t>& count, std::uint64_t start, std::uint32_t timeoutMs);

// The tick the readers keep for "no picture yet": a minute before now.
std::uint64_t TickLongAgo();

// How a reader lays out the pictures it delivers: the order of the rows in memory and the bytes from one row
// to the next (width * 3, or that padded to a multiple of 4 as bitmaps are).
struct PictureLayout {
    bool bottomUp = false;
    bool paddedRows = false;

    std::size_t Stride(int width) const {
        const std::size_t bytes = static_cast<std::size_t>(width) * 3;
        return paddedRows ? (bytes + 3) & ~std::size_t{3} : bytes;
    }
};

// The address in UTF-8 with its scheme in lower case ("HTTP://cam" becomes "http://cam"): schemes ignore
// case, and FFmpeg finds its protocols by their lower-case names.
std::string AddressForFfmpeg(std::wstring_view address);

// Whether text begins with prefix, ASCII letters compared without case.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);

// What the readers' threads have in common: the stop flag, the thread and whether it runs, and the tick of
// the last picture (a minute before construction until one comes).
class ThreadedReader : public CIPCameraBase {
public:
    bool IsRunning() override { return running_.load(); }
    std::uint64_t GetLastFrameTime() override { return lastPicture_.load(); }
    std::uint64_t GetTimeSinceLastFrame() override;
    // While the thread runs, Close from another thread stops it first: the thread owns the stream then.
    void Close() override;

protected:
    ThreadedReader();

    // The reader's own closing of its stream.
    virtual void CloseStream() = 0;
    // Runs loop on the reader thread, which counts as running until loop returns; false when it cannot start.
    bool StartThread(std::function<void()> loop, std::size_t stackBytes = 0);
    // Sets the stop flag, lets wake hurry the thread on (it may be blocked) and waits for the thread to end.
    // The stop flag stays set for the rest of the reader's Stop.
    void EndThread(const std::function<void()>& wake = {});

    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> lastPicture_;

private:
    std::atomic<bool> running_{false};
    mx::Thread thread_;
};

} // namespace ipcam
