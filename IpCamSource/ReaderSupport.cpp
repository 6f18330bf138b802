// The readers' shared helpers.
#include "IpCamSource/ReaderSupport.h"

#include "IpCamSource/CIPCameraBase.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace ipcam {

bool StoreReaderText(const wchar_t* text, std::wstring& target) {
    const std::wstring_view given = text != nullptr ? std::wstring_view(text) : std::wstring_view();
    if (given.size() > CIPCameraBase::kMaxText)
        return false;
    target.assign(given);
    return true;
}

// A timeout of 0 returns without sleeping. The elapsed time is looked at between sleeps, so the
// wait can outlast timeoutMs by about one sleep.
void WaitForChange(const std::atomic<std::uint64_t>& count, std::uint64_t start, std::uint32_t timeoutMs) {
    const std::uint64_t begun = mx::GetTickCount64();
    while (count.load() == start && mx::GetTickCount64() - begun < timeoutMs)
        mx::Sleep(10);
}

std::uint64_t TickLongAgo() {
    const std::uint64_t now = mx::GetTickCount64();
    // Ticks are unsigned: with now at 45000 the subtraction would wrap to a huge value, so the
    // first minute of the clock gives 0.
    return now > 60000 ? now - 60000 : 0;
}

std::string AddressForFfmpeg(std::wstring_view address) {
    std::string text = mx::WideToUtf8(address);
    const std::size_t scheme = text.find("://");
    if (scheme == std::string::npos)
        return text;
    // The part after "://" keeps its case, since user names, passwords and paths may depend on it.
    for (std::size_t i = 0; i < scheme; ++i)
        if (text[i] >= 'A' && text[i] <= 'Z')
            text[i] = static_cast<char>(text[i] - 'A' + 'a');
    return text;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; };
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    return true;
}

ThreadedReader::ThreadedReader() : lastPicture_(TickLongAgo()) {}

std::uint64_t ThreadedReader::GetTimeSinceLastFrame() {
    return mx::GetTickCount64() - lastPicture_.load();
}

void ThreadedReader::Close() {
    if (running_.load())
        Stop();
    else
        CloseStream();
}

bool ThreadedReader::StartThread(std::function<void()> loop, std::size_t stackBytes) {
    // Set before the thread starts: a loop that returns at once would otherwise have its false
    // overwritten by a late true, and IsRunning would report an ended thread as running.
    running_.store(true);
    if (thread_.Start(
            [this, loop = std::move(loop)] {
                loop();
                running_.store(false);
            },
            stackBytes))
        return true;
    running_.store(false);
    return false;
}

void ThreadedReader::EndThread(const std::function<void()>& wake) {
    // The flag comes before wake, so that a thread woken from a blocking call finds it set.
    stop_.store(true);
    if (wake)
        wake();
    thread_.Join();
}

} // namespace ipcam
