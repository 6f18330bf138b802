// The FFmpeg stream reader (type 1): opens any address FFmpeg opens (RTSP, HTTP motion JPEG and the like),
// decodes the first video stream, on a hardware device when the options ask for one and the machine has it,
// and hands every picture, converted to 24-bit BGR of the size the callback asks for, to the callback. Its
// thread reopens the stream 5 ms after every failure until Stop.
//
// Options: space-separated pairs of a key with a leading "-" and its value ("-downrate 3 -hwaccel cuda");
// "downrate" n delivers every n-th picture, every other key is a decoder option, and "hwaccel" also picks the
// hardware device ("cuda", "qsv"; "dxva2" and "d3d11va" take VAAPI, the counterpart on this system).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/ReaderSupport.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct SwsContext;

namespace ipcam {

// The option pairs of an options text: a token is a key (one leading "-" dropped) and the next token its
// value, unless that token begins with "-" too: then the value is empty and that token is the next key. A key
// without a token after it is ignored. Each character is narrowed to its low byte.
std::vector<std::pair<std::string, std::string>> SplitReaderOptions(std::wstring_view options);

} // namespace ipcam

class CRTSPCamera final : public ipcam::ThreadedReader {
public:
    // Pictures come top row first, rows width * 3 bytes apart.
    static constexpr ipcam::PictureLayout kLayout{false, false};

    explicit CRTSPCamera(CIPCameraCallback* callback);
    ~CRTSPCamera() override;
    CRTSPCamera(const CRTSPCamera&) = delete;
    CRTSPCamera& operator=(const CRTSPCamera&) = delete;

    bool StartRecord(const wchar_t*) override { return false; }
    // The decoding state lives as long as the reader.
    bool IsOpen() override { return true; }
    // Waits up to 2000 ms for the first picture.
    bool Start(const wchar_t* address, const wchar_t* options) override;
    void Stop() override;
    // Refused (false) while the reader thread runs: the thread owns the stream then.
    bool Open(const wchar_t* address, const wchar_t* options) override;

    // The hardware device the last Open asked for after the options, 0 for none (an AVHWDeviceType), and
    // whether the decoder then runs on it.
    int RequestedDevice() const { return requestedDevice_.load(); }
    bool DecodesOnDevice() const { return onDevice_.load(); }

private:
    struct Decoding;

    bool OpenStream(const wchar_t* address, const wchar_t* options);
    void CloseStream() override;
    void ReadLoop();
    void ReadPackets();
    void Deliver(AVFrame* frame);
    static int InterruptCallback(void* self);

    CIPCameraCallback* const callback_;
    std::recursive_mutex readerLock_; // held while opening and while the callback runs
    Decoding* decoding_;              // under readerLock_, and the reader thread's while it reads
    std::wstring address_;
    std::wstring options_;
    std::atomic<std::uint64_t> picturesTotal_{0};
    std::atomic<int> requestedDevice_{0};
    std::atomic<bool> onDevice_{false};
};
