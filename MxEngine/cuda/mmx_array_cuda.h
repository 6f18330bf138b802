// Device-memory counterparts of the engine's arrays: mmx_array_cuda<T> (count elements) and
// mmx_array2_cuda<T> (width x height, rows following each other without padding, as in mmx_array2<T>). Device
// memory is never pitched. Every operation that touches the device takes the CUDA lock and selects the device
// first; a failure leaves the array empty (null data, count 0), and operations on an empty array do nothing.
#pragma once

#include <cstddef>

#include "MxEngine/cuda/CudaRuntime.h"
#include "MxEngine/cuda/MxCudaProcessObjects.h"

template <class T> class mmx_array_cuda {
public:
    mmx_array_cuda() = default;
    virtual ~mmx_array_cuda() { Free(); }
    mmx_array_cuda(const mmx_array_cuda&) = delete;
    mmx_array_cuda& operator=(const mmx_array_cuda&) = delete;

    // count elements plus padding bytes; the same count again only clears when asked. The old buffer goes
    // before the new one is allocated, so a re-size never holds two buffers of the device's memory.
    // True when the array holds count elements afterwards.
    bool SetSize(std::size_t count, bool clear = false, int padding = 0) {
        CritSecGuard hold(CudaLock());
        if (count == count_) {
            if (clear)
                Clear();
            return data_ != nullptr || count == 0;
        }
        Free();
        if (count == 0)
            return true;
        CudaRuntime& runtime = GetCudaRuntime();
        runtime.SetDevice(SelectedCudaDevice());
        const std::size_t pad = padding > 0 ? static_cast<std::size_t>(padding) : 0;
        void* p = nullptr;
        if (count > (static_cast<std::size_t>(-1) - pad) / sizeof(T) ||
            runtime.Malloc(&p, count * sizeof(T) + pad) != cudaSuccess)
            return false;
        data_ = static_cast<T*>(p);
        count_ = count;
        if (clear)
            Clear();
        return true;
    }

    void Clear() {
        CritSecGuard hold(CudaLock());
        if (data_ != nullptr)
            GetCudaRuntime().Memset(data_, 0, count_ * sizeof(T));
    }

    void Free() {
        CritSecGuard hold(CudaLock());
        if (data_ != nullptr) {
            CudaRuntime& runtime = GetCudaRuntime();
            runtime.SetDevice(SelectedCudaDevice());
            runtime.Free(data_);
        }
        data_ = nullptr;
        count_ = 0;
    }

    T* data() const { return data_; }
    std::size_t size() const { return count_; }
    bool empty() const { return data_ == nullptr; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

template <class T> class mmx_array2_cuda : public mmx_array_cuda<T> {
public:
    // A changed width or height frees the buffer first; the same size only clears when asked. True when the
    // array holds width x height elements afterwards (a width or height of 0 or below empties it).
    bool SetSize(int width, int height, bool clear = false, int padding = 0) {
        CritSecGuard hold(CudaLock());
        if (width == width_ && height == height_) {
            if (clear)
                this->Clear();
            return !this->empty() || width_ == 0;
        }
        Free();
        if (width <= 0 || height <= 0)
            return true;
        if (!mmx_array_cuda<T>::SetSize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                        clear, padding))
            return false;
        width_ = width;
        height_ = height;
        return true;
    }

    void Free() {
        mmx_array_cuda<T>::Free();
        width_ = 0;
        height_ = 0;
    }

    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
};
