// The video display window: frames copied in under the lock, painted by stretching.
#include "MxEngineEx/views/CDirectShowWnd.h"

#include <cstdlib>
#include <cstring>

#include "platform/draw/DrawContext.h"

bool CDirectShowWnd::PutFrame(const void* bits, int width, int height, int, int stride) {
    const int rows = std::abs(height);
    if (width < 1 || rows < 1)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    // Rows closer together than a row is long would overlap: they are taken as packed.
    const std::size_t step = stride > 0 && static_cast<std::size_t>(stride) >= rowBytes ? stride : rowBytes;
    {
        std::lock_guard guard(lock);
        if (image_.Width() != width || image_.Height() != rows || image_.BitsPerPixel() != 32) {
            mx::Image resized;
            if (!resized.Create(width, rows, 32))
                return false;
            image_ = std::move(resized);
        }
        if (bits != nullptr) {
            const auto* source = static_cast<const std::uint8_t*>(bits);
            for (int y = 0; y < rows; ++y) {
                const int sourceRow = height >= 1 ? y : rows - 1 - y;
                std::memcpy(image_.Row(y), source + static_cast<std::size_t>(sourceRow) * step, rowBytes);
            }
        }
        frameWidth_ = width;
        frameHeight_ = height;
    }
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    return true;
}

int CDirectShowWnd::FrameWidth() const {
    std::lock_guard guard(lock);
    return frameWidth_;
}

int CDirectShowWnd::FrameHeight() const {
    std::lock_guard guard(lock);
    return frameHeight_;
}

mx::Image CDirectShowWnd::Frame() const {
    std::lock_guard guard(lock);
    return image_;
}

void CDirectShowWnd::DrawFrame(mx::DrawContext& dc) {
    std::lock_guard guard(lock);
    if (image_.IsNull())
        return;
    dc.SetStretchBltMode(mx::COLORONCOLOR);
    dc.DrawImage(ClientRect(), image_);
}

void CDirectShowWnd::OnPaint(mx::DrawContext& dc) {
    DrawFrame(dc);
}

bool CDirectShowWnd::OnMouse(const mx::MouseEvent& event) {
    if (Parent() == nullptr)
        return true;
    if (event.action == mx::MouseAction::Wheel)
        return Parent()->OnMouse(event);
    ForwardMouseToParent(event);
    return true;
}
