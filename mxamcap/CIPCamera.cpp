// The motion-JPEG reader over libcurl's streaming transfer: the bytes of the stream go through a small state
// machine (boundary, part headers, body) as they arrive, so no part is read twice and the part buffer never
// grows beyond one part.
#include "mxamcap/CIPCamera.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/image/ImageBuffer.h"
#include "platform/net/HttpClient.h"

namespace {

// A part without its length must hold more than this before the next boundary to be a picture.
constexpr std::size_t kShortestUnmeasuredPart = 1024;
// Between a stream that ended and the next request: a server that refuses is not asked in a busy loop.
constexpr std::uint32_t kRetryMs = 200;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    // The casts to unsigned char matter because tolower is undefined for negative values, which
    // bytes above 127 would give where char is signed.
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

} // namespace

// ---- the client side ----

float CIPCameraAMC::GetRate() {
    return meter_.Rate();
}

bool CIPCameraAMC::OnJpegFrame(const mx::BYTE* bytes, int count, bool) {
    Deliver(bytes, count);
    return true;
}

// Counts and measures the frame even without a callback. For CIPCamera this runs on the worker
// thread, so the callback must not call Start, Stop or Close, which would make the worker join
// itself.
void CIPCameraAMC::Deliver(const mx::BYTE* bytes, int count) {
    const std::uint64_t now = mx::GetTickCount64();
    lastFrameTick_ = now;
    ++frameCount_;
    if (callback_ != nullptr) {
        // The time base moves along until the second boundary, so the first part's frame gets 0.
        // With frames at ticks 5000 and 5040 the second gets 0.04. The count survives a new
        // request, so times run on across a reconnection.
        if (boundaryCount_ <= 1)
            firstFrameTick_ = now;
        callback_(user_, bytes, count, static_cast<double>(now - firstFrameTick_) / 1000.0, GetImageType());
    }
    meter_.Tick();
}

bool CIPCameraAMC::WaitUntil(double seconds) {
    // The timer is not restarted after a wait, so successive targets count from the last reset:
    // 0.04, then 0.08, for frames 40 ms apart.
    if (seconds == 0.0 || frameCount_ < 2)
        timer_.Reset();
    bool slept = false;
    while (timer_.Seconds() < seconds) {
        mx::Sleep(1);
        slept = true;
    }
    return slept;
}

void CIPCameraAMC::SetCallback(FrameCallback callback, void* user) {
    callback_ = callback;
    user_ = user;
}

bool CIPCameraAMC::HasCallback() {
    return callback_ != nullptr;
}

// ---- the network reader ----

CIPCamera::~CIPCamera() {
    // Joins the worker while the members it uses still exist; destroying a joinable std::thread
    // would also end the program.
    Close();
}

// Keeps the decoded picture under the lock, then passes on the original JPEG bytes, uncropped. A
// false result travels through Step and Feed and ends the transfer, after which StreamThread makes
// a new request.
bool CIPCamera::OnJpegFrame(const mx::BYTE* bytes, int count, bool lock) {
    std::unique_lock hold(lock_, std::defer_lock);
    if (lock)
        hold.lock();
    if (!ImageFromBytes(uncropped_, bytes, static_cast<std::size_t>(count)))
        return false; // not a picture: the stream ends
    // Integer division rounds down: 642 x 481 becomes 640 x 480.
    const int width = uncropped_.Width() / 4 * 4, height = uncropped_.Height() / 4 * 4;
    cropped_ = width != uncropped_.Width() || height != uncropped_.Height();
    if (!cropped_) {
        // The swap avoids copying pixels; uncropped_ takes the previous picture, and the next
        // decode replaces it.
        std::swap(image_, uncropped_);
    } else if (width > 0 && height > 0 &&
               mx::PrepareImageBuffer(image_, width, height, uncropped_.BitsPerPixel()) != nullptr) {
        const std::size_t rowBytes = static_cast<std::size_t>(width) * uncropped_.BitsPerPixel() / 8;
        for (int y = 0; y < height; ++y)
            std::memcpy(image_.Row(y), uncropped_.Row(y), rowBytes);
        image_.Palette() = uncropped_.Palette();
    } else {
        // A picture less than 4 pixels wide or high leaves no kept image, yet its JPEG bytes are
        // still delivered.
        image_.Destroy();
    }
    // Released before the callback, so that a slow client does not block LatestImage.
    if (hold.owns_lock())
        hold.unlock();
    Deliver(bytes, count);
    return true;
}

bool CIPCamera::Open(const std::wstring& server, int port, const std::wstring& user,
                     const std::wstring& password, const std::wstring& path, const std::wstring&) {
    std::lock_guard hold(lock_);
    boundaryCount_ = 0;
    boundaryLine_.clear();
    firstFrameTick_ = mx::GetTickCount64();
    // Cleared before the checks, so a refused address leaves the reader closed rather than on its
    // previous address.
    url_.clear();
    if (server.empty() || path.empty() || port <= 0 || port > 65535)
        return false;
    url_ = "http://" + mx::WideToUtf8(server) + ":" + std::to_string(port) + (path[0] == L'/' ? "" : "/") +
           mx::WideToUtf8(path);
    user_ = mx::WideToUtf8(user);
    password_ = mx::WideToUtf8(password);
    // IsOpen takes lock_ again while it is held here, which works only because the mutex is
    // recursive.
    return IsOpen();
}

void CIPCamera::Close() {
    // Must come before the lock is taken: the worker needs lock_ in OnJpegFrame, and joining it
    // with the lock held could wait forever.
    Stop();
    std::lock_guard hold(lock_);
    url_.clear();
    user_.clear();
    password_.clear();
    image_.Destroy();
    boundaryCount_ = 0;
    boundaryLine_.clear();
}

bool CIPCamera::IsOpen() {
    std::lock_guard hold(lock_);
    return !url_.empty();
}

bool CIPCamera::IsRunning() {
    // True from Start until Stop has joined the worker, whether or not pictures are arriving.
    return worker_.joinable();
}

bool CIPCamera::Start() {
    // A previous worker must be joined first, as assigning to a joinable std::thread ends the
    // program.
    Stop();
    if (!IsOpen())
        return false;
    // Stop has just raised the signal; left set, it would end the new worker at its first pause.
    // running_ must likewise be true before the thread tests it.
    stop_.Clear();
    running_ = true;
    worker_ = std::thread([this] { StreamThread(); });
    return IsRunning();
}

// Clearing running_ makes the transfer's callbacks return false, and the signal cuts the retry
// pause short. The parser's buffer is touched only after the join, because the worker uses it
// without a lock. image_ is kept, so the last picture remains available until Close.
void CIPCamera::Stop() {
    running_ = false;
    stop_.Request();
    if (worker_.joinable())
        worker_.join();
    buffer_.clear();
    buffer_.shrink_to_fit();
    cropped_ = false;
    frameCount_ = 0;
    uncropped_.Destroy();
}

mx::Image CIPCamera::LatestImage() {
    std::lock_guard hold(lock_);
    return image_;
}

void CIPCamera::StreamThread() {
    std::string url, user, password;
    {
        // Copied so that the lock is not held during the transfer; an address set by a later Open
        // is used from the next Start.
        std::lock_guard hold(lock_);
        url = url_;
        user = user_;
        password = password_;
    }
    while (running_) {
        // Drops a half-received part, which would otherwise run into the first bytes of the new
        // response.
        Restart();
        mx::HttpStream(
            url, user, password,
            [this](std::string_view type, const char* data, std::size_t count) {
                return running_ && Feed(type, data, count);
            },
            [this] { return running_.load(); });
        if (stop_.SleepFor(kRetryMs))
            break;
    }
}

// For example, "multipart/x-mixed-replace; boundary=frame; a=b" gives "--frame". An empty result
// makes Step look for the boundary in the data.
std::string CIPCamera::BoundaryOf(std::string_view contentType) {
    const std::size_t at = contentType.find("boundary=");
    if (at == std::string_view::npos || at == 0)
        return {};
    std::string_view value = contentType.substr(at + 9);
    const std::size_t semicolon = value.find(';');
    if (semicolon != std::string_view::npos && semicolon > 0)
        value = value.substr(0, semicolon);
    return "--" + std::string(value);
}

// boundaryLine_ and boundaryCount_ are left alone, so a repeated request goes on with the boundary
// already known.
void CIPCamera::Restart() {
    state_ = State::Boundary;
    buffer_.clear();
    partLength_ = 0;
    partIsJpeg_ = false;
}

bool CIPCamera::Feed(std::string_view contentType, const char* data, std::size_t count) {
    if (boundaryCount_ == 0 && boundaryLine_.empty())
        boundaryLine_ = BoundaryOf(contentType);
    buffer_.append(data, count);
    bool progressed = true;
    // One block of data may complete several parts or none, so steps repeat until one takes
    // nothing and needs more bytes.
    while (progressed)
        if (!Step(progressed))
            return false;
    return true;
}

// One step of the stream's parsing on what the buffer holds; progressed tells whether it took something.
bool CIPCamera::Step(bool& progressed) {
    // A true result without progress means that more bytes are needed; false ends the stream.
    progressed = false;
    switch (state_) {
    case State::Boundary: {
        std::size_t at = std::string::npos, lineEnd = std::string::npos;
        if (!boundaryLine_.empty()) {
            at = buffer_.find(boundaryLine_);
        } else {
            // No boundary named: the first line that begins with dashes is one.
            for (std::size_t start = 0; start < buffer_.size();) {
                const std::size_t end = buffer_.find('\n', start);
                if (end == std::string::npos)
                    break;
                // In "\r\n--frame\r\n" the first line is passed over; the second starts at 2 and
                // ends at 10, and without its "\r" it gives "--frame".
                if (buffer_[start] == '-' && end - start > 2) {
                    at = start;
                    std::size_t last = end;
                    while (last > start && (buffer_[last - 1] == '\r' || buffer_[last - 1] == '\n'))
                        --last;
                    boundaryLine_ = buffer_.substr(start, last - start);
                    break;
                }
                start = end + 1;
            }
        }
        if (at != std::string::npos)
            lineEnd = buffer_.find('\n', at + boundaryLine_.size());
        // The boundary's whole line must be there, or its remainder would later be read as a
        // header.
        if (at == std::string::npos || lineEnd == std::string::npos) {
            if (buffer_.size() > kBoundarySearchLimit)
                return false;
            return true;
        }
        ++boundaryCount_;
        // Also discards whatever came before the boundary, such as the line end after the previous
        // body.
        buffer_.erase(0, lineEnd + 1);
        state_ = State::Headers;
        partLength_ = 0;
        partIsJpeg_ = false;
        progressed = true;
        return true;
    }
    case State::Headers: {
        const std::size_t end = buffer_.find('\n');
        if (end == std::string::npos)
            return buffer_.size() <= 1024; // a header line is no longer
        // The view points into buffer_ and is valid only until the erase below.
        const std::string_view line(buffer_.data(), end + 1);
        if (line.size() <= 2 && (line == "\n" || line == "\r\n")) {
            state_ = State::Body;
        } else if (StartsWithNoCase(line, "Content-length: ")) {
            std::size_t consumed = 0;
            // 16 is the length of the header's name with its colon and blank. A zero or negative
            // length becomes 0, which makes the body end at the next boundary.
            const long length = mx::ParseLongC(mx::Utf8ToWide(std::string(line.substr(16))), &consumed);
            partLength_ = length > 0 ? static_cast<std::size_t>(length) : 0;
        } else if (StartsWithNoCase(line, "Content-type: ")) {
            // The header's name matches in either case, but the value must be lower case; text
            // after "image/jpeg" is ignored.
            partIsJpeg_ = line.substr(14, 10) == "image/jpeg";
        }
        buffer_.erase(0, end + 1);
        progressed = true;
        return true;
    }
    case State::Body: {
        // Tested before waiting for the body, so an announced length over the limit is refused
        // without being collected.
        if (!partIsJpeg_ || partLength_ > kPartLimit)
            return false;
        std::size_t length = partLength_;
        if (length == 0) {
            const std::size_t next = buffer_.find(boundaryLine_);
            if (next == std::string::npos)
                return buffer_.size() <= kPartLimit;
            length = next;
            // The line end before the boundary belongs to the boundary.
            while (length > 0 && (buffer_[length - 1] == '\n' || buffer_[length - 1] == '\r'))
                --length;
            // A boundary found at 1026 after "\r\n" leaves 1024 bytes and ends the stream; one
            // byte more would pass.
            if (length <= kShortestUnmeasuredPart)
                return false;
        } else if (buffer_.size() < length) {
            return true;
        }
        // The callback receives a pointer into buffer_, and the bytes are erased right after, so a
        // client that needs them later must copy them.
        if (!OnJpegFrame(reinterpret_cast<const mx::BYTE*>(buffer_.data()), static_cast<int>(length), true))
            return false;
        buffer_.erase(0, length);
        state_ = State::Boundary;
        progressed = true;
        return true;
    }
    }
    return false;
}
