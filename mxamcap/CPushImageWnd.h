// The capture library's exported push image window: shows the pictures handed to it one by one, through the
// library's push source into a video window that fills this window. Pure blue while it shows no video.
#pragma once

#include "mxamcap/CAMCapWnd.h"
#include "platform/base/WinTypes.h"
#include "platform/window/Window.h"

struct CPushImageWndData;

class MX_AMCAP_API CPushImageWnd : public mx::Window {
public:
    CPushImageWnd();
    ~CPushImageWnd() override;

    // A picture from a file, from bottom-up pixel rows (each padded to 4 bytes), from encoded bytes, or as
    // it is. False before the window exists, and for what is no picture; a picture of another size or depth
    // than the one before starts the video again.
    bool PutImage(const wchar_t* imageFile);
    bool PutImage(void* pixels, int width, int height, int bitsPerPixel);
    bool PutImage(void* bytes, int length);
    bool PutImage(const mx::Image& picture);

    mx::COLORREF background = 0x00FF0000; // blue

protected:
    void OnPaint(mx::DrawContext& dc) override;
    void OnSize(int width, int height) override;
    void OnDestroy() override;

private:
    CPushImageWndData* data_ = nullptr;
};
