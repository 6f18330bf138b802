// The reader of a camera that serves its pictures over HTTP as a multipart stream of JPEG images: each part's
// JPEG bytes go to the client's callback as received, with the seconds since the first frame and the type
// "jpg", and the decoded picture is kept (cropped to a width and height that are multiples of 4).
// CIPCameraAMC is the client side without any network: the callback, the frame count, the rate and the
// waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mxamcap/CaptureUtilities.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CIPCameraAMC {
public:
    // The JPEG bytes as received, their count, the seconds since the first frame and the picture type.
    using FrameCallback = void (*)(void* user, const mx::BYTE* jpeg, int count, double seconds,
                                   const wchar_t* type);

    virtual ~CIPCameraAMC() = default;
    // Frames per second over the last seconds.
    virtual float GetRate();
    // One frame: counted, handed to the callback, measured; true.
    virtual bool OnJpegFrame(const mx::BYTE* bytes, int count, bool lock);
    // Sleeps until seconds have passed since the previous wait (or since now, for 0 or before the second
    // frame); true when it slept.
    virtual bool WaitUntil(double seconds);
    virtual void SetCallback(FrameCallback callback, void* user);
    virtual bool HasCallback();
    virtual const wchar_t* GetImageType() { return L"jpg"; }

protected:
    void Deliver(const mx::BYTE* bytes, int count);

    std::recursive_mutex lock_; // the pictures and the connection
    FrameRateMeter meter_;
    CaptureTimer timer_;
    std::uint64_t firstFrameTick_ = 0;
    std::uint64_t lastFrameTick_ = 0;
    int frameCount_ = 0;
    std::uint64_t boundaryCount_ = 0;
    mx::Image image_;
    FrameCallback callback_ = nullptr;
    void* user_ = nullptr;
};

class CIPCamera : public CIPCameraAMC {
public:
    // A part longer than this ends the stream: a camera cannot make the reader hold more.
    static constexpr std::size_t kPartLimit = 4194304;
    // Bytes without any boundary after which the stream is given up and requested again.
    static constexpr std::size_t kBoundarySearchLimit = 2097152;

    ~CIPCamera() override;

    // Decodes the frame; a picture whose width is not a multiple of 4 is kept cropped to multiples of 4.
    bool OnJpegFrame(const mx::BYTE* bytes, int count, bool lock) override;
    // The server's address; true when it is an address that can be requested (nothing is sent yet).
    bool Open(const std::wstring& server, int port, const std::wstring& user, const std::wstring& password,
              const std::wstring& path, const std::wstring& text);
    void Close();
    bool IsOpen();
    bool IsRunning();
    // Starts the worker that requests the stream, again whenever it ends.
    bool Start();
    void Stop();
    // A copy of the latest picture (empty before the first).
    mx::Image LatestImage();

    // The part boundary that a content type names ("--" and the text after "boundary=" up to a ";"); empty
    // when it names none.
    static std::string BoundaryOf(std::string_view contentType);
    // Takes bytes of the stream; false once the stream must end (no boundary in reach, a part that is not a
    // JPEG, too long or not a picture).
    bool Feed(std::string_view contentType, const char* data, std::size_t count);
    // Forgets the stream's state, as for a new request.
    void Restart();

private:
    enum class State { Boundary, Headers, Body };
    void StreamThread();
    bool Step(bool& progressed);

    std::string url_, user_, password_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    StopSignal stop_;
    mx::Image uncropped_;
    bool cropped_ = false;

    // The stream being parsed, on the worker.
    State state_ = State::Boundary;
    std::string buffer_;
    std::string boundaryLine_; // the boundary found first, without its line end
    std::size_t partLength_ = 0;
    bool partIsJpeg_ = false;
};
