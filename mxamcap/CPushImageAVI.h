// The capture library's exported AVI writer: an AVI file written from pictures and sound blocks handed to it
// one by one, through the library's push source and an AVI multiplexer. The first frame builds and starts the
// writing; the frames that follow must have its size and depth. Stream times come from the count of frames
// and blocks put: frame n of a 10 fps file lasts from n / 10 s to (n + 1) / 10 s whatever time it was given.
#pragma once

#include <cstdint>

#include "mxamcap/CAMCapWnd.h"
#include "platform/base/WinTypes.h"

namespace mx {
class Image;
}

struct CPushImageAVIData;

class MX_AMCAP_API CPushImageAVI {
public:
    // The pull callback of the push source: see CPushImageSource::PullCallback.
    using PullCallback = int (*)(void* user, double start, double end, mx::BYTE* buffer, int size);

    CPushImageAVI();
    virtual ~CPushImageAVI(); // completes the file
    CPushImageAVI(const CPushImageAVI&) = delete;
    CPushImageAVI& operator=(const CPushImageAVI&) = delete;

    // The file (UTF-16) and rate of the next frames; the same file and rate while writing change nothing,
    // another completes the file written so far. True when the path is not empty.
    bool SetFile(const unsigned short* path, float framesPerSecond, bool flag);
    // A frame from a picture file, from encoded bytes (PNG, JPEG, BMP, GIF), from bottom-up pixel rows (each
    // padded to 4 bytes; 8 bits are grey levels) or from a picture. False when the frame is no picture, is of
    // another size or depth than the first frame, or the writing cannot start.
    bool PutImage(const wchar_t* imageFile, double time);
    bool PutImage(void* bytes, int length, double time);
    bool PutImage(void* pixels, int width, int height, int bitsPerPixel, double time);
    bool PutImage(const mx::Image& picture, double time);
    // One block of PCM sound. Called before the first frame with the format, the file gets sound (the call
    // itself answers false: the block is not written).
    bool PutSound(const mx::WAVEFORMATEX* format, void* samples, int length, double time);
    // Waits until everything put has been handed to the multiplexer.
    void Sync();
    // Completes the file; false without a file being written or when it cannot be completed.
    bool Stop();
    bool IsStarted() const;
    const wchar_t* GetType() const;
    // Kept only for callers that set it; nothing compresses. False once writing has started.
    bool SetCompression(int compression);
    int GetCompression() const;
    // Kept only for callers that set it: the file writer starts every file empty, so nothing is reserved.
    void SetPreAlloc(std::int64_t bytes);
    std::int64_t GetPreAlloc() const;
    // Pull callbacks, in effect from the next start of writing.
    void SetCallbackOnGetVideo(void* callback, void* user);
    void SetCallbackOnGetAudio(void* callback, void* user);

private:
    CPushImageAVIData* data_ = nullptr;
};
