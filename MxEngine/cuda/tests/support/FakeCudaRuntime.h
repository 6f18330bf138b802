// A CUDA runtime for machines without a device: it presents one device of a chosen capability, gives host
// memory as device memory, counting what it was asked, and runs the kernels' thread bodies on the processor
// (or, told not to, leaves the launches to the real runtime, which has no device to run them).
#pragma once

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "MxEngine/cuda/CudaRuntime.h"

class FakeCudaRuntime : public CudaRuntime {
public:
    FakeCudaRuntime() { SetCudaRuntime(this); }
    ~FakeCudaRuntime() override {
        SetCudaRuntime(nullptr);
        for (const auto& [p, bytes] : live_)
            std::free(p);
    }
    FakeCudaRuntime(const FakeCudaRuntime&) = delete;
    FakeCudaRuntime& operator=(const FakeCudaRuntime&) = delete;

    int devices = 1;
    CudaDeviceInfo device{8, 6, 30};
    bool runKernels = true;
    // Copies from the device to the host fail from when this is set, as on a device that stops working.
    std::atomic<bool> failDownloads{false};
    // Allocations beyond this many bytes fail, as on a device without enough memory.
    std::size_t memoryLimit = static_cast<std::size_t>(1) << 40;

    int deviceQueries = 0;
    int uploads = 0;
    int downloads = 0;

    std::size_t LiveAllocations() {
        std::lock_guard hold(lock_);
        return live_.size();
    }

    cudaError_t GetDeviceCount(int* count) override {
        std::lock_guard hold(lock_);
        ++deviceQueries;
        *count = devices;
        return devices > 0 ? cudaSuccess : cudaErrorNoDevice;
    }
    cudaError_t SetDevice(int) override { return cudaSuccess; }
    cudaError_t GetDeviceInfo(int, CudaDeviceInfo& info) override {
        std::lock_guard hold(lock_);
        ++deviceQueries;
        info = device;
        return cudaSuccess;
    }
    cudaError_t Malloc(void** pointer, std::size_t bytes) override {
        std::lock_guard hold(lock_);
        if (bytes > memoryLimit) {
            *pointer = nullptr;
            return cudaErrorMemoryAllocation;
        }
        *pointer = std::calloc(1, bytes == 0 ? 1 : bytes);
        live_[*pointer] = bytes;
        return cudaSuccess;
    }
    cudaError_t Free(void* pointer) override {
        std::lock_guard hold(lock_);
        if (live_.erase(pointer) == 0)
            return cudaErrorInvalidValue;
        std::free(pointer);
        return cudaSuccess;
    }
    cudaError_t Memset(void* pointer, int value, std::size_t bytes) override {
        std::memset(pointer, value, bytes);
        return cudaSuccess;
    }
    cudaError_t Memcpy(void* to, const void* from, std::size_t bytes, cudaMemcpyKind kind) override {
        if (kind == cudaMemcpyDeviceToHost && failDownloads.load())
            return cudaErrorLaunchFailure;
        {
            std::lock_guard hold(lock_);
            uploads += kind == cudaMemcpyHostToDevice;
            downloads += kind == cudaMemcpyDeviceToHost;
        }
        std::memcpy(to, from, bytes);
        return cudaSuccess;
    }
    // No streams: the launches go to the real runtime, which must not be handed a stream it did not make.
    cudaError_t StreamCreate(cudaStream_t* stream) override {
        *stream = nullptr;
        return cudaErrorNotSupported;
    }
    cudaError_t StreamDestroy(cudaStream_t) override { return cudaSuccess; }
    bool RunsKernelsOnHost() override { return runKernels; }

private:
    std::mutex lock_;
    std::map<void*, std::size_t> live_;
};

// Whether this machine has a CUDA device of its own; the tests that need its absence skip where it has one.
inline bool MachineHasCudaDevice() {
    int count = 0;
    return cudaGetDeviceCount(&count) == cudaSuccess && count > 0;
}
