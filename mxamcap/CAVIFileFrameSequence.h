// The capture library's exported video file readers. CAVIFileFrameSequence gives the frames of a video file
// by time: it moves to the time exactly (not to the key frame before it) and keeps the frame there for
// copying; it can also play the file and call the client for every frame. CAVIVideoEdit runs a file into a
// new AVI file, calling the client for every frame so that it can change it in place; the sound goes on
// unchanged. Frames are bottom-up rows of blue, green, red (and a fourth byte at 32 bits), each padded to 4
// bytes.
#pragma once

#include <cstdint>

#include "mxamcap/CAMCapWnd.h"
#include "platform/base/WinTypes.h"

struct CAVIFileFrameSequenceData;
struct CAVIVideoEditData;

class MX_AMCAP_API CAVIFileFrameSequence {
public:
    // The client's frame callback: sample time (s), the frame, width, height and bits per pixel.
    using FrameCallback = void (*)(void* user, double sampleTime, void* frame, int width, int height,
                                   int bitsPerPixel);

    CAVIFileFrameSequence();
    virtual ~CAVIFileFrameSequence();
    CAVIFileFrameSequence(const CAVIFileFrameSequence&) = delete;
    CAVIFileFrameSequence& operator=(const CAVIFileFrameSequence&) = delete;

    // Opens the file (playing its sound too when withAudio) and reads the frame at time 0; false when the
    // file is missing or holds no video it can decode.
    bool SetFile(const wchar_t* path, bool withAudio);
    bool Play(double rate);
    bool Pause();
    // Closes the file and forgets the frame; always true.
    bool Stop();
    // 0 stopped, 1 playing, 2 paused.
    int GetPlay() const;
    bool PutRate(double rate);
    double GetRate() const;
    // The frame at the time, copied to destination (Stride x height bytes) when given. A time beyond the end
    // keeps the frame held before, after a wait of about 2 s. A failed move closes the file.
    bool GetImage(void* destination, unsigned long milliseconds);
    bool Jump(unsigned long milliseconds);
    bool GetImageCur(void* destination);
    // width x height of the frame held (0 without one); the outputs are set when given.
    int GetImageSize(int* width, int* height);
    int GetBPP() const;
    // 24 or 32; anything else is refused.
    bool SetBPP(int bitsPerPixel);
    // Position in ms (seconds stored when given); 0 without a file.
    unsigned long GetCurrentPos(double* seconds);
    unsigned long GetTotalTime();
    void SetCallbackVideo(void* callback, void* user);

private:
    CAVIFileFrameSequenceData* data_;
};

class MX_AMCAP_API CAVIVideoEdit {
public:
    CAVIVideoEdit();
    virtual ~CAVIVideoEdit();
    CAVIVideoEdit(const CAVIVideoEdit&) = delete;
    CAVIVideoEdit& operator=(const CAVIVideoEdit&) = delete;

    // The window whose thread calls OnNotify with this message's parameter; without one Run ends by itself.
    void SetNotify(mx::HWND window, unsigned message);
    // An AMCapFrameCallback, called for every 24-bit frame with its BITMAPINFOHEADER; what it writes into the
    // bytes is what the file receives.
    void SetCallbackOnVideo(void* callback, void* user);
    // Writes the source's video through the callback, and its sound, into the output AVI file; blocks until
    // the file is complete. False when the source cannot be read or the output cannot be written.
    bool Run(const wchar_t* sourcePath, const wchar_t* outputPath, int unused);
    static void OnNotify(std::uint64_t instance);

    // The header of the video of the last Run.
    mx::BITMAPINFOHEADER header{};

private:
    CAVIVideoEditData* data_;
};
