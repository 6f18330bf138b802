// The OpenCV reader (type 3): reads a stream through OpenCV's FFmpeg back end (hardware decoding when the
// machine has it), or the local camera whose index an address of digits alone gives, and can record what it
// reads into a video file. Its reader thread reads and queues copies of the pictures (at most 5; further
// ones are dropped while the callback is busy), a delivery thread hands them to the callback, and the stream
// is reopened 500 ms after a failure or its end, until Stop.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "IpCamSource/CIPCameraBase.h"
#include "IpCamSource/ReaderSupport.h"

namespace cv {
class Mat;
class VideoCapture;
class VideoWriter;
} // namespace cv

class CRTSPCameraOCV final : public ipcam::ThreadedReader {
public:
    // Pictures come top row first, rows width * 3 bytes apart.
    static constexpr ipcam::PictureLayout kLayout{false, false};
    static constexpr std::size_t kQueueLimit = 5;

    explicit CRTSPCameraOCV(CIPCameraCallback* callback);
    ~CRTSPCameraOCV() override;
    CRTSPCameraOCV(const CRTSPCameraOCV&) = delete;
    CRTSPCameraOCV& operator=(const CRTSPCameraOCV&) = delete;

    // The next picture opens the file (UTF-8 path) with the first codec that takes it (H.264, MPEG-4, motion
    // JPEG), or, with null, the current file ends; false while no stream is open.
    bool StartRecord(const wchar_t* path) override;
    bool IsOpen() override;
    // Does not wait for a picture. A null address keeps the stored one.
    bool Start(const wchar_t* address, const wchar_t* options) override;
    void Stop() override;
    // The options are accepted and have no effect. Refused (false) while the reader thread runs.
    bool Open(const wchar_t* address, const wchar_t* options) override;

    // Pictures waiting for the delivery thread.
    std::size_t Queued();

private:
    struct Worker;

    bool OpenStream(const wchar_t* address);
    void CloseStream() override;
    void ReadLoop();
    void ReadPictures();
    void Record(const cv::Mat& picture);

    CIPCameraCallback* const callback_;
    std::recursive_mutex readerLock_; // Open, StartRecord and the recording step
    std::unique_ptr<Worker> worker_;  // under readerLock_; present from Open to Close
    std::wstring address_;
    std::wstring options_;
    std::atomic<bool> opened_{false};
};
