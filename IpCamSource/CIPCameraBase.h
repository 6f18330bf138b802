// The stream readers of the camera source module and the callback they deliver pictures to. Other programs
// reach the readers through CIPCameraBaseCreate and CIPCameraBaseClose; the camera source element drives one
// of them per camera.
//
// Both classes are called by slot: the declaration order of their virtual functions is a binary contract and
// must not change.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

// Receives the pictures of a reader. A picture is 24-bit BGR; its row order and row stride are each reader's
// own (see the reader's class). The pixels are valid only during the call.
class CIPCameraCallback {
public:
    virtual ~CIPCameraCallback() = default;
    // The picture size the reader should deliver; a zero component keeps the stream's own.
    virtual mx::SIZE GetRequestedSize() { return {0, 0}; }
    virtual bool OnFrame(const unsigned char* pixels, int width, int height) {
        (void)pixels, (void)width, (void)height;
        return false;
    }
};

// Addresses and options are wide texts of at most kMaxText characters; longer ones are refused.
class CIPCameraBase {
public:
    static constexpr std::size_t kMaxText = 1023;

    // Starts recording to the file, or stops recording when path is null; readers without recording answer
    // false.
    /* 1 */ virtual bool StartRecord(const wchar_t* path) = 0;
    // Closes the stream and frees the decoding state.
    /* 2 */ virtual void Close() = 0;
    /* 3 */ virtual bool IsOpen() = 0;
    // The reader thread exists.
    /* 4 */ virtual bool IsRunning() = 0;
    // Stops, keeps the address and options and starts the reader thread, which opens, reads and reopens the
    // stream until Stop.
    /* 5 */ virtual bool Start(const wchar_t* address, const wchar_t* options) = 0;
    /* 6 */ virtual void Stop() = 0;
    /* 7 */ virtual const wchar_t* GetFormatName() { return L"bmp"; }
    // Tick count (milliseconds) of the last delivered picture, and the milliseconds since.
    /* 8 */ virtual std::uint64_t GetLastFrameTime() = 0;
    /* 9 */ virtual std::uint64_t GetTimeSinceLastFrame() = 0;
    // Opens the stream on the calling thread; null arguments take the stored ones.
    /* 10 */ virtual bool Open(const wchar_t* address, const wchar_t* options) = 0;
    // Stops the reader's threads, closes its stream and frees it.
    virtual ~CIPCameraBase() = default;
};

// Reader types of CIPCameraBaseCreate.
constexpr int kIpCameraFfmpeg = 1; // CRTSPCamera: any address FFmpeg opens
constexpr int kIpCameraRtp = 2;    // CRTPCamera: RTP/JPEG over IPv4 multicast
constexpr int kIpCameraOpenCV = 3; // CRTSPCameraOCV: a stream or a local camera through OpenCV

extern "C" {
// A new reader of the type bound to the callback (which may be null), nothing opened or started; null for an
// unknown type.
CIPCameraBase* CIPCameraBaseCreate(CIPCameraCallback* callback, int type);
// Destroys the reader; null is ignored.
void CIPCameraBaseClose(CIPCameraBase* reader);
}
