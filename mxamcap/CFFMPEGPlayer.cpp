// The FFMPEG device: the child's argument vector, its diagnostics, the frames from its pipe and the watchdog.
#include "mxamcap/CFFMPEGPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CMXAMCapApp.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/process/Process.h"

namespace {

// Runs ffmpeg as a child process and turns the raw video on its output pipe into bitmaps for the
// window. ThreadBody starts one child after another through BuildAndRun. ParseLog reads the
// child's messages on a second thread to learn the frame size, and until it has, FrameLoop reads
// no pixels. The two share a Run, whose running flag either may clear to end the child.
// CheckWatchdog, called from outside, ends a child that has gone silent so that the next can
// start; Close(true) ends the whole reader and joins its thread.
constexpr std::uint64_t kStartWatchdogMs = 10000;  // a child that prints nothing at all
constexpr std::uint64_t kRunningWatchdogMs = 2000; // a child that printed or wrote before
constexpr std::uint64_t kNoProgressMs = 10000;     // no progress line while frames should come
constexpr int kPollMs = 200;
constexpr std::uint32_t kRetryMs = 1000; // between children that delivered nothing

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \r\n\t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \r\n\t") - first + 1);
}

// The frame as the pipe gives it (top row first, packed rows) made a bottom-up bitmap with rows padded to 4
// bytes; rgb24 also has its red and blue exchanged.
void ToBitmap(const std::uint8_t* frame, int width, int height, bool rgb, std::vector<std::uint8_t>& bitmap) {
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // A width of 5 gives 15 bytes of pixels and a stride of 16.
    const std::size_t stride = static_cast<std::size_t>(DibStride(width, 24));
    bitmap.resize(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = frame + row * static_cast<std::size_t>(y);
        std::uint8_t* out = bitmap.data() + stride * static_cast<std::size_t>(height - 1 - y);
        if (!rgb) {
            std::copy(in, in + row, out);
        } else {
            for (std::size_t x = 0; x < row; x += 3) {
                out[x] = in[x + 2];
                out[x + 1] = in[x + 1];
                out[x + 2] = in[x];
            }
        }
        // The bitmap buffer is reused from frame to frame and resize does not clear it, so the
        // padding is zeroed here.
        std::fill(out + row, out + stride, std::uint8_t{0});
    }
}

} // namespace

// ---- Diagnostics ----

std::vector<std::string> FfmpegDiagnostics::SplitOutside(const std::string& text, char separator) {
    // Starting with one part means the result is never empty, so callers may take element 0
    // unchecked.
    std::vector<std::string> parts(1);
    std::string open;
    const auto closing = [](char c) {
        return c == ')' ? '(' : c == '>' ? '<' : c == '}' ? '{' : c == ']' ? '[' : 0;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '<' || c == '{' || c == '[') {
            open.push_back(c);
        } else if (closing(c) != 0) {
            // A closing bracket without its partner changes nothing on the stack but still stays
            // in the text.
            if (!open.empty() && open.back() == closing(c))
                open.pop_back();
        } else if (c == '\'' || c == '"' || c == '`') {
            if (open.empty())
                open.push_back(c);
            else
                open.pop_back();
        } else if (c == separator && open.empty()) {
            // A separator at the very end opens no further part, while two in a row give an empty
            // part between them.
            if (i + 1 < text.size())
                parts.emplace_back();
            continue;
        }
        parts.back().push_back(c);
    }
    return parts;
}

// Reads one line of ffmpeg's messages. levels_ keeps the tokens of the last line at each
// indentation, so that an indented stream line can be judged by the heading above it.
FfmpegDiagnostics::Verdict FfmpegDiagnostics::TakeLine(const std::string& raw) {
    // Pairs of blanks become one, left to right in one pass.
    std::string line;
    // Two blanks of indentation become depth 1, three or four become depth 2.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        line.push_back(raw[i]);
        if (raw[i] == ' ' && i + 1 < raw.size() && raw[i + 1] == ' ')
            ++i;
    }
    if (line.empty())
        return Verdict::None;
    const std::size_t depth = line.find_first_not_of(' ');
    if (depth == std::string::npos || depth >= 10)
        return Verdict::None;
    // A new line closes whatever stood deeper, so tokens of an earlier section are not taken for
    // its children.
    for (std::size_t level = depth + 1; level < 10; ++level)
        levels_[level].clear();
    std::vector<std::string>& tokens = levels_[depth];
    tokens = SplitOutside(line, ',');
    for (std::string& token : tokens)
        token = Trimmed(token);
    // At depth 0 this is the line just stored; deeper down it is the last unindented heading.
    const std::vector<std::string>& top = levels_[0];
    // The output's stream line stands under "Output #0", indented by two blanks (as ffmpeg 5 prints it) or
    // by four; its format may carry its colour details in brackets ("bgr24(pc, gbr/unknown, progressive)").
    if (!top.empty() && top[0] == "Output #0" && (depth == 1 || depth == 2) && tokens.size() >= 3 &&
        StartsWith(tokens[0], "Stream #0")) {
        const std::string format = tokens[1].substr(0, tokens[1].find('('));
        if (format == "rgb24" || format == "bgr24") {
            // From "640x480 [SAR 1:1]" the blank split keeps "640x480", and the split at x gives
            // 640 and 480.
            const std::vector<std::string> size = SplitOutside(SplitOutside(tokens[2], ' ')[0], 'x');
            if (size.size() >= 2) {
                pixelFormat_ = format;
                width_ = std::atoll(size[0].c_str());
                height_ = std::atoll(size[1].c_str());
                // atoll gives 0 for text that is no number, so such a size is not reported as a
                // format.
                if (width_ > 0 && height_ > 0)
                    return Verdict::Format;
            }
        }
    }
    if (depth == 0 && !top.empty()) {
        // Lines about the input start with its address. The search begins behind it, so an address
        // that itself contains "error" does not count as a failure.
        if (!url_.empty() && StartsWith(top[0], url_)) {
            if (line.size() > url_.size() + 1 && line.find("error", url_.size() + 1) != std::string::npos)
                return Verdict::Failed;
        } else if (StartsWith(top[0], "frame=")) {
            return Verdict::Progress;
        }
    }
    return Verdict::None;
}

// ---- The reader ----

// One child and what its two readers know of it.
struct CMXVideoFFMPEG::Run {
    std::shared_ptr<mx::PipedProcess> process;
    std::wstring url;
    // Cleared by whichever side first sees the end; the other notices at its next poll.
    std::atomic<bool> running{true};
    // Tells FrameLoop that the size is there to be read. It is set after the three fields are
    // filled, inside the same lock.
    std::atomic<bool> formatKnown{false};
    std::atomic<std::uint64_t> lastProgress{0};
    std::mutex formatLock; // the three below
    std::string pixelFormat;
    int width = 0;
    int height = 0;
};

CMXVideoFFMPEG::CMXVideoFFMPEG(CFFMPEGPlayer* owner) : owner_(owner) {
    stop_.Request(); // stopped until Start
    lastDelivery_ = mx::GetTickCount64();
}

CMXVideoFFMPEG::~CMXVideoFFMPEG() {
    // The threads hold the reader, so none is left by now.
}

// Means started and not yet closed: the thread stays in the list until Close(true), even if its
// body has already returned.
bool CMXVideoFFMPEG::IsRunning() const {
    std::lock_guard lock(threadsLock_);
    return !threads_.empty();
}

// Returns a shared copy, so the child object stays alive for the caller even if BuildAndRun drops
// its own meanwhile.
std::shared_ptr<mx::PipedProcess> CMXVideoFFMPEG::Process() const {
    std::lock_guard lock(processLock_);
    return process_;
}

int CMXVideoFFMPEG::ChildId() const {
    const std::shared_ptr<mx::PipedProcess> process = Process();
    return process ? process->Id() : -1;
}

// Without a child or with a limit of 0 nothing is overdue. With the 2000 ms limit, a child silent
// for 2001 ms is.
bool CMXVideoFFMPEG::Overdue(std::uint64_t nowMs) const {
    const std::uint64_t limit = watchdogMs_;
    return limit != 0 && ChildId() > 0 && nowMs - lastActivity_ > limit;
}

void CMXVideoFFMPEG::Start(const std::wstring&, float fps) {
    if (IsRunning())
        Close(true);
    frameCount_ = 0;
    frameRate_ = fps;
    stop_.Clear();
    timer_.Reset();
    std::lock_guard lock(threadsLock_);
    // The thread holds a shared reference, so the reader lives until its body returns. The lock is
    // held while the thread is stored, and the thread's first act is to take it. The address
    // passed in is not used: each child reads the device record anew.
    threads_.emplace_back([self = shared_from_this()] { self->ThreadBody(); });
}

// With final false only the present child is ended and ThreadBody goes on to the next; with true
// the loop stops as well and the thread is joined.
bool CMXVideoFFMPEG::Close(bool final) {
    // Requested before the child is ended; otherwise ThreadBody could start another in between.
    if (final)
        stop_.Request();
    if (const std::shared_ptr<mx::PipedProcess> process = Process()) {
        // ffmpeg's own quit key lets it end its output cleanly; a child that does not listen is ended.
        if (frameCount_ > 0 && process->Write("q\r", 2))
            process->WaitForEnd(500);
        process->Stop(500);
    }
    if (!final)
        return true;
    // The threads are moved out under the lock and joined without it, since a thread just starting
    // needs that lock to get going.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(threadsLock_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach(); // the reader thread itself closes: it ends when this call has returned
        else
            thread.join();
    }
    return true;
}

void CMXVideoFFMPEG::ThreadBody() {
    { std::lock_guard lock(threadsLock_); } // Start has stored this thread
    if (stop_.Requested())
        return;
    timer_.Reset();
    while (!stop_.Requested() && !owner_->Window()->Busy()) {
        lastActivity_ = mx::GetTickCount64();
        // If the count has grown when the child ends, the next one starts at once; if not,
        // kRetryMs passes first.
        const long long before = frameCount_;
        BuildAndRun();
        // A child that could not start or gave up without a frame is not started again at once.
        if (frameCount_ == before && stop_.SleepFor(kRetryMs))
            break;
    }
    stop_.SleepFor(100);
}

bool CMXVideoFFMPEG::BuildAndRun() {
    // A new child gets the long limit again, as connecting may take a while before anything is
    // printed.
    watchdogMs_ = kStartWatchdogMs;
    lastActivity_ = mx::GetTickCount64();
    // A copy, so arguments, log text and address all come from one state of the record even if it
    // changes meanwhile.
    const tagAMCAP_DEVICE record = owner_->Record();
    std::vector<std::string> argv = CFFMPEGPlayer::CommandArguments(record);
    const std::wstring program = FindFfmpegProgram();
    argv.insert(argv.begin(), mx::WideToUtf8(program));
    auto process = std::make_shared<mx::PipedProcess>();
    std::string error;
    if (program.empty() || !process->Start(argv, mx::WideToUtf8(GetCaptureModuleFolder()), &error)) {
        FormatErrorText(L"Cannot start ffmpeg for %ls: %s", AddressForLog(record.url).c_str(),
                        program.empty() ? "no ffmpeg program" : error.c_str());
        return false;
    }
    Run run;
    run.process = process;
    run.url = record.url;
    run.lastProgress = mx::GetTickCount64();
    runUrl_ = record.url;
    {
        std::lock_guard lock(processLock_);
        // From here on Close and the watchdog can reach the child.
        process_ = process;
    }
    // The thread refers to the local run, so it has to be joined before this method returns.
    std::thread diagnostics([this, &run] { ParseLog(run); });
    FrameLoop(run);
    // The order matters: the flag tells ParseLog to leave, stopping the child ends what it is
    // reading, and only then is the join short.
    run.running = false;
    process->Stop(500);
    diagnostics.join();
    {
        std::lock_guard lock(processLock_);
        process_.reset();
    }
    // The pipes close with the last holder of the child, now that nobody reads them.
    return false;
}

// Gathers the pipe's bytes into whole frames; a read may return any part of one, and fill keeps
// the place between reads.
void CMXVideoFFMPEG::FrameLoop(Run& run) {
    std::vector<std::uint8_t> frame, bitmap;
    std::size_t fill = 0;
    while (!stop_.Requested()) {
        if (!run.running || owner_->Window()->Busy())
            return;
        // A new address in the device record ends this child; the next one reads the new address.
        if (owner_->Record().url != runUrl_) {
            run.running = false;
            return;
        }
        int width = 0, height = 0;
        bool rgb = false;
        if (run.formatKnown) {
            std::lock_guard lock(run.formatLock);
            width = run.width;
            height = run.height;
            rgb = run.pixelFormat == "rgb24";
        }
        if (width <= 0 || height <= 0) {
            stop_.SleepFor(100);
            continue;
        }
        // The pipe carries packed rows without padding: 640 x 480 is 640 * 480 * 3 = 921,600
        // bytes.
        const std::size_t size = static_cast<std::size_t>(width) * height * 3;
        // When the size changes, the partly filled frame is thrown away, as its bytes belong to
        // the old layout.
        if (frame.size() != size) {
            frame.assign(size, 0);
            fill = 0;
        }
        // Asks for no more than the rest of this frame, so bytes of the next one stay in the pipe.
        const long got =
            run.process->Read(mx::PipedStream::Output, frame.data() + fill, size - fill, kPollMs);
        if (got < 0) {
            run.running = false; // the child ended or closed its output
            return;
        }
        if (got == 0)
            continue; // nothing yet: the watchdog decides how long that may last
        // Once the child has written something, the watchdog's patience drops from 10 s to 2 s.
        watchdogMs_ = kRunningWatchdogMs;
        lastActivity_ = mx::GetTickCount64();
        fill += static_cast<std::size_t>(got);
        if (fill < size || stop_.Requested())
            continue;
        fill = 0;
        ToBitmap(frame.data(), width, height, rgb, bitmap);
        DeliverFrame(bitmap.data(), width, height);
    }
}

// Cuts the child's messages into lines, hands them to FfmpegDiagnostics and acts on its verdicts.
void CMXVideoFFMPEG::ParseLog(Run& run) {
    lastActivity_ = mx::GetTickCount64();
    FfmpegDiagnostics diagnostics(mx::WideToUtf8(run.url));
    std::string line;
    char buffer[512];
    while (!stop_.Requested() && run.running && !owner_->Window()->Busy()) {
        const long got = run.process->Read(mx::PipedStream::Error, buffer, sizeof buffer, kPollMs);
        if (stop_.Requested() || !run.running)
            break;
        if (got < 0) {
            run.running = false; // the child ended
            break;
        }
        if (got == 0) {
            // Looked at only when nothing was read. Before the format is known this limit does not
            // apply, and the watchdog alone decides.
            if (run.formatKnown && mx::GetTickCount64() - run.lastProgress > kNoProgressMs) {
                run.running = false;
                break;
            }
            continue;
        }
        watchdogMs_ = kRunningWatchdogMs;
        lastActivity_ = mx::GetTickCount64();
        for (long i = 0; i < got && run.running; ++i) {
            const char c = buffer[i];
            // ffmpeg ends its progress lines with a carriage return to overwrite them on a
            // terminal, so that ends a line too. The empty line between \r and \n yields no
            // verdict.
            if (c != '\r' && c != '\n') {
                // An overlong line loses what was gathered and goes on from the present character,
                // which bounds the memory it can take.
                if (line.size() >= 2047)
                    line.clear();
                line.push_back(c);
                continue;
            }
            switch (diagnostics.TakeLine(line)) {
            case FfmpegDiagnostics::Verdict::Format: {
                std::lock_guard lock(run.formatLock);
                run.pixelFormat = diagnostics.PixelFormat();
                run.width = static_cast<int>(std::min<long long>(diagnostics.Width(), 1 << 15));
                run.height = static_cast<int>(std::min<long long>(diagnostics.Height(), 1 << 15));
                run.formatKnown = true;
                // The ten seconds without progress count from here, not from the child's start.
                run.lastProgress = mx::GetTickCount64();
                break;
            }
            case FfmpegDiagnostics::Verdict::Progress:
                run.lastProgress = mx::GetTickCount64();
                break;
            case FfmpegDiagnostics::Verdict::Failed:
                FormatErrorText(L"ffmpeg cannot read %ls", AddressForLog(run.url).c_str());
                run.running = false;
                break;
            case FfmpegDiagnostics::Verdict::None:
                break;
            }
            line.clear();
        }
    }
    // A busy window ends the whole reader, not just this child, so ThreadBody starts no other.
    if (owner_->Window()->Busy()) {
        stop_.Request();
        run.running = false;
    }
    run.formatKnown = false;
}

void CMXVideoFFMPEG::DeliverFrame(std::uint8_t* frame, int width, int height) {
    const std::uint64_t now = mx::GetTickCount64();
    // The first frame has no predecessor, so its elapsed time is 0.
    if (frameCount_ == 0)
        lastDelivery_ = now;
    const std::uint64_t elapsed = now - lastDelivery_;
    lastDelivery_ = now;
    ++frameCount_;
    owner_->OnFrame(timer_.Seconds(), frame, width, height);
    if (frameCount_ > 1 && frameRate_ > 0.0f) {
        // Half a frame's interval at least between frames, so that a burst from the pipe is spread out.
        const std::uint64_t gap =
            static_cast<std::uint64_t>(static_cast<unsigned>(1000.0f / frameRate_) >> 1);
        // At 25 frames a second the interval is 40 ms and the gap 20 ms: a frame arriving 5 ms
        // after the last is followed by a 15 ms sleep. The frame itself is already delivered; the
        // sleep holds back the next read.
        if (elapsed < gap)
            stop_.SleepFor(static_cast<std::uint32_t>(gap - elapsed));
    }
}

// ---- The player ----

CFFMPEGPlayer::CFFMPEGPlayer(CAMCapWndBase* window, int device) : window_(window), device_(device) {}

CFFMPEGPlayer::~CFFMPEGPlayer() {
    std::lock_guard lock(lock_);
    // The reader keeps a bare pointer to this player, so its thread must be done first. Close
    // joins it while lock_ is held, which works because Record and OnFrame, called on that thread,
    // do not take lock_.
    if (reader_)
        reader_->Close(true);
    reader_.reset();
}

tagAMCAP_DEVICE CFFMPEGPlayer::Record() const {
    return window_->DeviceRecord(device_);
}

std::shared_ptr<CMXVideoFFMPEG> CFFMPEGPlayer::Reader() const {
    std::lock_guard lock(lock_);
    return reader_;
}

// Each start makes a fresh reader after closing the old one. True says only that the reader was
// started; a missing ffmpeg program shows later, on the reader's thread, as an error text.
bool CFFMPEGPlayer::Start() {
    std::lock_guard lock(lock_);
    if (reader_)
        reader_->Close(true);
    reader_ = std::make_shared<CMXVideoFFMPEG>(this);
    const tagAMCAP_DEVICE record = Record();
    reader_->Start(record.url, record.fps);
    return true;
}

// Has to be called regularly by the owner. Only the child is ended; the reader stays and starts
// another.
void CFFMPEGPlayer::CheckWatchdog() {
    std::lock_guard lock(lock_);
    if (reader_ && reader_->Overdue(mx::GetTickCount64()))
        reader_->Close(false);
}

void CFFMPEGPlayer::OnFrame(double sampleTime, std::uint8_t* pixels, int width, int height) {
    if (window_->Busy())
        return;
    window_->DeliverRgb24Frame(sampleTime, pixels, width, height);
}

// 640 x 480 at 29.97 gives "-s 640x480 -r 30". Without a size the rate is left out too.
std::wstring CFFMPEGPlayer::GetSizeRateOptions(const tagAMCAP_DEVICE& record) {
    if (record.w == 0 || record.h == 0)
        return {};
    if (record.fps > 0.0f)
        return mx::FormatCW(L"-s %dx%d -r %d", record.w, record.h, static_cast<int>(std::lround(record.fps)));
    return mx::FormatCW(L"-s %dx%d", record.w, record.h);
}

// Builds the arguments without the program name. The order carries meaning for ffmpeg: the
// device's own options stand before -i and so apply to the input, while size and rate come after
// it and apply to the output.
std::vector<std::string> CFFMPEGPlayer::CommandArguments(const tagAMCAP_DEVICE& record) {
    const std::string url = mx::WideToUtf8(record.url);
    std::vector<std::string> arguments = {"-y", "-hide_banner"};
    // The text is split first and {URL} replaced afterwards, so an address with blanks stays
    // inside one argument.
    const auto addSplit = [&](const std::wstring& text) {
        for (const std::wstring& piece : SplitByText(text, L" "))
            if (!piece.empty())
                arguments.push_back(mx::WideToUtf8(mx::ReplaceAll(piece, L"{URL}", record.url)));
    };
    addSplit(record.url_opt);
    // The address is one argument whatever it holds: no blank or dash in it can add an option.
    arguments.push_back("-i");
    arguments.push_back(url);
    addSplit(GetSizeRateOptions(record));
    // Takes all streams except sound and writes bare bgr24 frames to standard output, the pipe
    // that FrameLoop reads.
    for (const char* fixed : {"-map", "0", "-map", "-0:a", "-c:v", "rawvideo", "-f", "rawvideo", "-vcodec",
                              "rawvideo", "-pix_fmt", "bgr24", "pipe:1"})
        arguments.push_back(fixed);
    return arguments;
}

std::wstring AddressForLog(const std::wstring& url) {
    const std::size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos)
        return url;
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(url.find_first_of(L"/?#", start), url.size());
    const std::size_t at = url.rfind(L'@', end == 0 ? 0 : end - 1);
    if (at == std::wstring::npos || at < start)
        return url;
    return url.substr(0, start) + url.substr(at + 1);
}
