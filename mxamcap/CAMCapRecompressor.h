// The capture library's exported recompressor: any media file it can decode rewritten into an AVI file of
// 24-bit rawvideo and 16-bit PCM, every frame and sound block handed to the client's callbacks on the way
// (what they write into the bytes is what the file gets). Runs to the end inside ProcessFile, or in the
// background with Progress and CheckReady.
#pragma once

#include "mxamcap/CAMCapWnd.h"
#include "platform/base/WinTypes.h"

struct CAMCapRecompressorData;

class MX_AMCAP_API CAMCapRecompressor {
public:
    CAMCapRecompressor();
    virtual ~CAMCapRecompressor();
    CAMCapRecompressor(const CAMCapRecompressor&) = delete;
    CAMCapRecompressor& operator=(const CAMCapRecompressor&) = delete;

    // AMCapFrameCallbacks for the frames (with their BITMAPINFOHEADER) and the sound (with its WAVEFORMATEX),
    // for the next ProcessFile only.
    void SetCallback(void* videoCallback, void* audioCallback, void* user);
    // Rewrites input into output (UTF-16 paths); with wait until the file is complete. The input's duration
    // in seconds is stored when duration is given. False when the input cannot be read or the output written.
    virtual bool ProcessFile(const unsigned short* input, const unsigned short* output, bool wait,
                             double* duration);
    // True once the run has ended (completed or failed); everything is released then.
    bool CheckReady();
    // The share of the input written, 0 to 1; 0 without a run.
    double Progress();
    // Ends any run and forgets the callbacks; always false.
    virtual bool Release();

    bool busy = false;
    mx::BITMAPINFOHEADER header{};
    mx::WAVEFORMATEX format{};

private:
    CAMCapRecompressorData* data_;
};
