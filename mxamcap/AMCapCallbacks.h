// The callbacks a client of the capture window registers, all called with the client's user datum first.
#pragma once

#include "platform/base/WinTypes.h"

namespace mx {
class DrawContext;
}

// A video frame or audio buffer: sample time (s), the bytes, their count, and a BITMAPINFOHEADER for video or
// a WAVEFORMATEX for audio. A video callback answers 1 when it changed the frame.
using AMCapFrameCallback = int (*)(void* user, double sampleTime, mx::BYTE* data, long size,
                                   const void* format);
// After the window painted the last frame: the drawing context it painted with and the picture's rectangle.
using AMCapPaintCallback = void (*)(void* user, mx::DrawContext* dc, const mx::RECT* picture);
// A text message of the web channel.
using AMCapRtcCallback = void (*)(void* user, const char* text);
// A frame of an image-sequence capture: PNG bytes and their count, the sample time and the file extension.
using AMCapPngCallback = int (*)(void* user, const mx::BYTE* png, unsigned length, double sampleTime,
                                 const wchar_t* extension);
