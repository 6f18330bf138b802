// Source mask: which pixels of the frame take part (255) and which were erased (0).
// The stored mask keeps the size it was loaded at (from a picture file or the settings); the working mask is
// always at the frame size and is what the frame road and the result drawing use. Mask row 0 is the bottom
// row of the picture, as in every frame image of the engine; picture files show the top row first.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "platform/image/Image.h"

namespace {

constexpr unsigned char kTakesPart = 255;
constexpr unsigned char kErased = 0;

// Picture files show taking part as black and erased as white.
bool IsBlack(const mx::RGBQUAD& colour) {
    return colour.rgbRed == 0 && colour.rgbGreen == 0 && colour.rgbBlue == 0;
}

} // namespace

bool CMXEngineBaseCPU::SrcMaskLoad(const wchar_t* path) {
    bool done = false;
    WithoutThrowing([&] { done = SrcMaskLoadUnguarded(path); });
    return done;
}

bool CMXEngineBaseCPU::SrcMaskLoadUnguarded(const wchar_t* path) {
    if (path == nullptr)
        return false;
    mx::Image picture;
    std::string error;
    if (!picture.Load(path, error))
        return false;

    mx::CritSecLock lock(locks_[kSourceLock]);
    const int w = picture.Width();
    const int h = picture.Height();
    srcMaskStore_->SetSize(w, h, false, 0);
    mmx_array2<unsigned char>& stored = *srcMaskStore_->GetImage();
    for (int i = 0; i < h; ++i) {
        for (int x = 0; x < w; ++x)
            stored(x, i) = IsBlack(picture.PixelColor(x, h - 1 - i)) ? kTakesPart : kErased;
    }
    ++srcMaskStore_->version;
    srcMaskStore_->Sync(true);
    srcMask_->Free();
    RebuildMask();
    return true;
}

// The operator names the file; the path is written as given (any folder the process may write to).
bool CMXEngineBaseCPU::SrcMaskSave(const wchar_t* path) {
    bool done = false;
    WithoutThrowing([&] { done = SrcMaskSaveUnguarded(path); });
    return done;
}

bool CMXEngineBaseCPU::SrcMaskSaveUnguarded(const wchar_t* path) {
    if (path == nullptr || *path == L'\0')
        return false;
    mx::Image picture;
    {
        mx::CritSecLock lock(locks_[kSourceLock]);
        RebuildMask();
        if (srcMask_->IsEmpty())
            return false;
        const std::shared_ptr<FRAME_IMG<unsigned char>>& source =
            srcMaskStore_->IsEmpty() ? srcMask_ : srcMaskStore_;
        const mmx_array2<unsigned char>& mask = *source->GetImage();
        if (!picture.Create(mask.width(), mask.height(), 32))
            return false;
        for (int i = 0; i < mask.height(); ++i) {
            std::uint8_t* pixel = picture.Row(mask.height() - 1 - i);
            for (int x = 0; x < mask.width(); ++x, pixel += 4) {
                const std::uint8_t level = mask(x, i) != 0 ? 0x00 : 0xFF;
                pixel[0] = level;
                pixel[1] = level;
                pixel[2] = level;
            }
        }
    }
    // The file is written outside the source lock, so a slow disk never holds up the frame road.
    std::string error;
    return picture.Save(path, error);
}

bool CMXEngineBaseCPU::SrcMaskLoad() {
    mx::CritSecLock lock(locks_[kSourceLock]);
    srcMask_->Free();
    srcMaskStore_->Free();
    return true;
}

bool CMXEngineBaseCPU::SrcMaskErase(int x, int y) {
    bool done = false;
    WithoutThrowing([&] { done = SrcMaskEraseUnguarded(x, y); });
    return done;
}

bool CMXEngineBaseCPU::SrcMaskEraseUnguarded(int x, int y) {
    mx::CritSecLock lock(locks_[kSourceLock]);
    RebuildMask();
    if (x < 0 || y < 0) {
        srcMaskStore_->Free();
        srcMask_->Free();
        return true;
    }
    const auto [w, h] = FrameSize();
    if (x >= w || y >= h || !MaskableFrame(w, h))
        return false;
    if (srcMask_->IsEmpty() || srcMask_->Width() != w || srcMask_->Height() != h) {
        srcMask_->SetSize(w, h);
        mmx_array2<unsigned char>& working = *srcMask_->GetImage();
        std::fill(working.begin(), working.end(), kTakesPart);
    }
    (*srcMask_->GetImage())(x, y) = kErased;
    ++srcMask_->version;
    srcMask_->Sync(true);
    srcMaskStore_->Free();
    return true;
}

// A frame size the road could not be set up for gets no mask: anyone may write MX_VAR_SIZE, and the mask
// would take whatever memory it names.
bool CMXEngineBaseCPU::MaskableFrame(int width, int height) const {
    return width > 0 && height > 0 && SetupFits(width, height, 2);
}

void CMXEngineBaseCPU::RebuildMask() {
    const auto [w, h] = FrameSize();
    const bool noFrame = !MaskableFrame(w, h);
    if (noFrame && !srcMask_->IsEmpty())
        srcMask_->Free();
    if (noFrame || !srcMask_->IsEmpty() || srcMaskStore_->IsEmpty())
        return;
    const mmx_array2<unsigned char>& stored = *srcMaskStore_->GetImage();
    const long long ws = stored.width();
    const long long hs = stored.height();
    srcMask_->SetSize(w, h, false);
    mmx_array2<unsigned char>& working = *srcMask_->GetImage();
    // Nearest neighbour: working row i, column j from stored row i * hs / h, column j * ws / w.
    for (int i = 0; i < h; ++i) {
        const int from = static_cast<int>(i * hs / h);
        for (int j = 0; j < w; ++j)
            working(j, i) = stored(static_cast<int>(j * ws / w), from);
    }
    ++srcMask_->version;
    srcMask_->Sync(true);
}
