// The capture library's push source ("mxpushimagesrc"): a source element with a video pad ("OutputVideo")
// and a sound pad ("OutputAudio") that deliver whatever was last put into them. Stream times come from the
// count of frames or sound blocks put, not from the times the caller gives, so a client that puts frames at
// an uneven pace still gets an even stream. A pad may instead be pulled: its callback fills each buffer.
#pragma once

#include <gst/gst.h>

#include <string>

#include "mxamcap/GstHandles.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CPushImageSource {
public:
    static constexpr const char* kFactoryName = "mxpushimagesrc";
    static constexpr const char* kVideoPad = "OutputVideo";
    static constexpr const char* kAudioPad = "OutputAudio";

    // The pull callback: fills buffer (size bytes; video in bottom-up rows of the current format) for the
    // stream times start to end in seconds. 0: new data, delivered; 2: the end of the pad's stream; anything
    // else: nothing is delivered and the same times are asked again a millisecond later.
    using PullCallback = int (*)(void* user, double start, double end, mx::BYTE* buffer, int size);

    static GType Type();
    // A new push source, or null while the library's filters are not registered.
    static amcap::ElementRef Create();

    // Frame duration = 10^7 / fps (100 ns units), rounded; false for a rate that is not above 0.
    static bool SetFrameRate(GstElement* source, float framesPerSecond);
    static void SetType(GstElement* source, const std::wstring& type);
    static std::wstring GetType(GstElement* source);
    // A frame as a BMP file in memory; false when the bytes are no picture or one of another format than
    // the frames before it.
    static bool PutBitmapFile(GstElement* source, const mx::BYTE* bytes, int length, double time);
    // A frame as pixels in bottom-up rows; false unless a frame of this size and depth came before.
    static bool PutPixels(GstElement* source, const void* pixels, int width, int height, int bitsPerPixel,
                          double time);
    // A frame as a picture (8, 24 or 32 bits); false for an empty picture or one of another format than the
    // frames before it.
    static bool PutImage(GstElement* source, const mx::Image& picture, double time);
    // The sound format and, when samples is not null and length above 0, one block of sound.
    static bool PutSound(GstElement* source, const mx::WAVEFORMATEX& format, const void* samples, int length,
                         double time);
    static void SetVideoCallback(GstElement* source, PullCallback callback, void* user);
    static void SetAudioCallback(GstElement* source, PullCallback callback, void* user);
    // Waits until the sound pad, then the video pad, has delivered everything put into it, or the element
    // stopped running, at most timeoutMs on each pad.
    static void WaitDelivered(GstElement* source, unsigned timeoutMs = 10000);
    // Ends both pads' streams.
    static void EndOfStream(GstElement* source);
};
