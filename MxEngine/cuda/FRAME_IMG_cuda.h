// FRAME_IMG_cuda<T>: a frame image of the GPU build, its host image paired with a device image of the same
// size. Content moves between them only in Sync, and only when they are out of step.
//
// The image records which side changed last. A writer of host pixels adds 1 to version, as in every build; a
// step that changed the device pixels calls MarkDeviceChanged. Sync(true) then uploads only content that is
// newer on the host and Sync(false) downloads only content that is newer on the device, so neither direction
// can overwrite the other side's newer pixels. GetImage downloads first; OnDevice uploads first.
//
// Sizes and emptiness are the device image's. A device image that could not be allocated stays empty; Sync
// then counts the sides as in step without copying, and the step that needs the device pixels reports it.
// Every operation holds the CUDA lock, so readers on several threads may sync one image.
#pragma once

#include <cstdint>
#include <memory>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/cuda/mmx_array_cuda.h"

template <class T> class FRAME_IMG_cuda final : public FRAME_IMG<T> {
    using Host = FRAME_IMG<T>;

public:
    const std::shared_ptr<mmx_array2<T>>& GetImage() override {
        Sync(false);
        return Host::GetImage();
    }

    void SetSize(int width, int height, bool clear = false, int padding = 0) override {
        CritSecGuard hold(CudaLock());
        const bool wasSynced = syncedVersion_ == this->version;
        const bool deviceWasNewer = deviceVersion_ == this->version;
        const bool resized = width != device_.width() || height != device_.height();
        padding_ = padding;
        device_.SetSize(width, height, clear, padding);
        Host::SetSize(width, height, clear, padding);
        if (resized || clear) {
            syncedVersion_ = this->version; // both sides fresh: cleared, or both undefined
        } else {
            // Nothing changed: the sides stay as they were.
            if (wasSynced)
                syncedVersion_ = this->version;
            if (deviceWasNewer)
                deviceVersion_ = this->version;
        }
    }

    // Clears the device image; the next GetImage downloads the zeros.
    void Clear() override {
        CritSecGuard hold(CudaLock());
        if (device_.empty()) {
            Host::Clear();
            return;
        }
        device_.Clear();
        MarkDeviceChanged();
    }

    void Sync(bool toDevice) override {
        CritSecGuard hold(CudaLock());
        if (syncedVersion_ == this->version)
            return;
        const bool deviceNewer = deviceVersion_ == this->version;
        mmx_array2<T>& host = *Host::GetImage();
        if (toDevice) {
            if (deviceNewer)
                return;
            if (device_.width() != host.width() || device_.height() != host.height())
                device_.SetSize(host.width(), host.height());
            if (!device_.empty())
                GetCudaRuntime().Memcpy(device_.data(), host.data(), device_.size() * sizeof(T),
                                        cudaMemcpyHostToDevice);
        } else {
            if (!deviceNewer)
                return;
            if (host.width() != device_.width() || host.height() != device_.height())
                host.SetSize(device_.width(), device_.height(), false, padding_);
            if (!device_.empty())
                GetCudaRuntime().Memcpy(host.data(), device_.data(), device_.size() * sizeof(T),
                                        cudaMemcpyDeviceToHost);
        }
        syncedVersion_ = this->version;
    }

    void Free() override {
        CritSecGuard hold(CudaLock());
        Host::Free();
        device_.Free();
        syncedVersion_ = this->version;
    }

    bool IsEmpty() const override { return device_.empty(); }
    int Width() const override { return device_.width(); }
    int Height() const override { return device_.height(); }

    // The device pixels, holding the newest content: newer host pixels are uploaded first. A step that writes
    // them calls MarkDeviceChanged afterwards. Null when the device image is empty.
    T* OnDevice() {
        Sync(true);
        return device_.data();
    }

    // The host image holds pixels that the device image has no room for: its allocation failed.
    bool DeviceMissing() {
        CritSecGuard hold(CudaLock());
        return device_.empty() && Host::GetImage()->data() != nullptr;
    }

    void MarkDeviceChanged() {
        CritSecGuard hold(CudaLock());
        ++this->version;
        deviceVersion_ = this->version;
    }

private:
    mmx_array2_cuda<T> device_;
    int padding_ = 0;
    // The version at which both sides held the same content (-1: never, so the first Sync compares), and the
    // version the last device change left.
    std::int64_t syncedVersion_ = -1;
    std::int64_t deviceVersion_ = -2;
};

// The GPU form of a frame image, or null for an image of another kind.
template <class T> FRAME_IMG_cuda<T>* DeviceFrame(FRAME_IMG<T>* image) {
    return dynamic_cast<FRAME_IMG_cuda<T>*>(image);
}
