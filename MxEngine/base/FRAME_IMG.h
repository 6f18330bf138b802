// Frame images shared by the engine and the engine front, the queued source image and the source slot record.
// Header-only on purpose: the front reads these images (width, height and pixels) and links no engine code.
//
// FRAME_IMG<T>: versioned holder of one host image (mmx_array2<T>), always held through std::shared_ptr.
// - frameNumber: MX_VAR_NFRAME when the owner last put a frame into it (0 when made).
// - version: +1 for every change of content or size; a writer of pixels through GetImage() adds 1 itself.
// - GetImage() gives the image holder; SetSize(width, height, clear, padding), Clear() and Free() add 1 to
//   version; Sync(toDevice) does nothing (the processor builds keep no device copy); IsEmpty(), Width() and
//   Height() read the host image.
// MakeFrameImage<T>(): a new empty frame image of the build's kind; the GPU build's pair the host image with
//   a device copy (FRAME_IMG_cuda, made by the CUDA path).
// SRC_IMG<T>: time (GetTickCount64 at the last refill), floatFrame and byteFrame, both made empty.
// MXSourceSlot: countVariable (id of the variable whose i1 is the integration length), floatPlanes and
//   shortPlanes (width x 4*height: four stacked planes of width x height), both made empty.
// IntListMedian9: median of the newest nine values of a list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/base/mmx_array.h"

template <class T> class FRAME_IMG {
public:
    std::int64_t frameNumber = 0;
    std::int64_t version = 0;

    FRAME_IMG() : image_(std::make_shared<mmx_array2<T>>()) {}
    virtual ~FRAME_IMG() = default;
    FRAME_IMG(const FRAME_IMG&) = delete;
    FRAME_IMG& operator=(const FRAME_IMG&) = delete;

    virtual const std::shared_ptr<mmx_array2<T>>& GetImage() { return image_; }

    virtual void SetSize(int width, int height, bool clear = false, int padding = 0) {
        image_->SetSize(width, height, clear, padding);
        ++version;
    }

    virtual void Clear() {
        if (image_->data() != nullptr)
            MxMemset(image_->data(), 0, image_->size() * sizeof(T));
        ++version;
    }

    virtual void Sync(bool /*toDevice*/) {}

    // Empties the image; its storage stays reserved for the next SetSize.
    virtual void Free() {
        image_->SetSize(0, 0);
        ++version;
    }

    virtual bool IsEmpty() const { return image_->data() == nullptr; }
    virtual int Width() const { return image_->width(); }
    virtual int Height() const { return image_->height(); }

private:
    std::shared_ptr<mmx_array2<T>> image_;
};

template <class T> std::shared_ptr<FRAME_IMG<T>> MakeDeviceFrameImage();

template <class T> std::shared_ptr<FRAME_IMG<T>> MakeFrameImage() {
#if MX_ENGINE_GPU
    return MakeDeviceFrameImage<T>();
#else
    return std::make_shared<FRAME_IMG<T>>();
#endif
}

template <class T> struct SRC_IMG {
    std::uint64_t time = 0;
    std::shared_ptr<FRAME_IMG<float>> floatFrame = MakeFrameImage<float>();
    std::shared_ptr<FRAME_IMG<T>> byteFrame = MakeFrameImage<T>();
};

// Planes of floatPlanes, in order: running magnitude sum, running change count, result A, result B.
// Planes 0 and 1 of shortPlanes: result A and result B as 16-bit integers.
struct MXSourceSlot {
    int countVariable = 0;
    std::shared_ptr<FRAME_IMG<float>> floatPlanes = MakeFrameImage<float>();
    std::shared_ptr<FRAME_IMG<short>> shortPlanes = MakeFrameImage<short>();
};

// Trims the list to its newest nine values (dropping from the front), then returns the median of what is
// left: the middle value for an odd count, the mean of the two middle values (integer division) for an even
// one, 0 for an empty list.
inline int IntListMedian9(std::list<int>& values) {
    while (values.size() > 9)
        values.pop_front();
    if (values.empty())
        return 0;
    std::vector<int> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    if (n % 2 == 1)
        return sorted[n / 2];
    return static_cast<int>((static_cast<std::int64_t>(sorted[n / 2 - 1]) + sorted[n / 2]) / 2);
}
