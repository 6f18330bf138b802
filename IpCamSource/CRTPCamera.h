// The RTP/JPEG receiver (type 2, and the camera source's reader for "rtp://group:port" addresses): joins the
// IPv4 multicast group on the port, collects each picture's fragments, rebuilds its JPEG headers, decodes it
// and hands it to the callback. Its thread reopens 500 ms after a failure until Stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/ReaderSupport.h"
#include "IpCamSource/RtpJpeg.h"

namespace ipcam {

struct RtpAddress {
    std::string group; // the multicast group, dotted
    std::uint16_t port = 0;
};

// "rtp://" (in any case), the group and, after the last colon, a port of 1 to 65535 in decimal digits.
bool ParseRtpAddress(const std::wstring& address, RtpAddress& parsed);

} // namespace ipcam

class CRTPCamera final : public ipcam::ThreadedReader {
public:
    // Pictures come as the decoder makes bitmaps: bottom row first, rows padded to a multiple of 4 bytes.
    static constexpr ipcam::PictureLayout kLayout{true, true};

    explicit CRTPCamera(CIPCameraCallback* callback);
    ~CRTPCamera() override;
    CRTPCamera(const CRTPCamera&) = delete;
    CRTPCamera& operator=(const CRTPCamera&) = delete;

    bool StartRecord(const wchar_t*) override { return false; }
    bool IsOpen() override;
    // The options are ignored. Waits up to 2000 ms for the first picture.
    bool Start(const wchar_t* address, const wchar_t* options) override;
    void Stop() override;
    // Refused (false) while the reader thread runs.
    bool Open(const wchar_t* address, const wchar_t* options) override;

private:
    bool OpenSocket(const wchar_t* address);
    void CloseStream() override;
    void ReadLoop();
    void ReceiveLoop();
    bool Decode(std::span<const std::uint8_t> jpeg);

    CIPCameraCallback* const callback_;
    std::mutex socketLock_; // guards socket_
    int socket_ = -1;
    int wake_ = -1; // an event descriptor that Stop signals, so that a silent group never holds it up
    std::wstring address_;
    ipcam::RtpJpegAssembler assembler_; // the reader thread's
    std::atomic<std::uint64_t> pictures_{0};
};
