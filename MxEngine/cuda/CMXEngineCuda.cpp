/*
 * Keeps the CUDA side of the engine ready for one frame size and records its first failure. Reinit
 * drops the streams, stores the new size and runs Init, which selects the device and works out its
 * core count. Device calls pass their status through CheckCudaResult into Fail, which keeps one
 * text for TakeFailureReport to hand out once.
 */
#include "MxEngine/cuda/CMXEngineCuda.h"

#include <cstdio>

namespace {

struct SmCores {
    int capability; // major * 16 + minor
    int cores;
};

// The last row doubles as the fallback for an unlisted version, so appending a row changes that
// answer too.
constexpr SmCores kSmCores[] = {
    {0x30, 192}, {0x32, 192}, {0x35, 192}, {0x37, 192}, {0x50, 128}, {0x52, 128},
    {0x53, 128}, {0x60, 64},  {0x61, 128}, {0x62, 128}, {0x70, 64},  {0x72, 64},
    {0x75, 64},  {0x80, 64},  {0x86, 128}, {0x87, 128}, {0x89, 128}, {0x90, 128},
};

} // namespace

// Version 8.6 gives 8 * 16 + 6 = 134, which is 0x86, so 128 cores.
int MapSMtoCores(int major, int minor) {
    const int capability = major * 16 + minor;
    for (const SmCores& row : kSmCores)
        if (row.capability == capability)
            return row.cores;
    const int fallback = kSmCores[std::size(kSmCores) - 1].cores;
    std::printf("MapSMtoCores for SM %d.%d is undefined.  Default to use %d Cores/SM\n", major, minor,
                fallback);
    std::fflush(stdout);
    return fallback;
}

CMXEngineCuda::~CMXEngineCuda() {
    ReleaseStreams();
}

bool CMXEngineCuda::Usable() {
    // The device count is asked for once: the second check, under the lock, stops threads that
    // waited there from probing again.
    if (!probed_.load(std::memory_order_acquire)) {
        CritSecGuard hold(CudaLock());
        if (!probed_.load(std::memory_order_relaxed)) {
            int count = 0;
            const cudaError_t status = GetCudaRuntime().GetDeviceCount(&count);
            if (status != cudaSuccess)
                Fail(std::string("no CUDA device: ") + CudaErrorText(status));
            else if (count < 1)
                Fail("no CUDA device");
            // Set only after a possible Fail, so a thread that skips the lock also sees the
            // probe's failure.
            probed_.store(true, std::memory_order_release);
        }
    }
    return !Failed();
}

void CMXEngineCuda::Reinit(int width, int height) {
    if (width <= 0 || height <= 0) {
        ReleaseStreams();
        return;
    }
    {
        CritSecGuard hold(CudaLock());
        if (width == width_ && height == height_)
            return;
    }
    // The streams go first: a lease is never waited for under the CUDA lock.
    ReleaseStreams();
    // pairLock is taken before the CUDA lock; taking them in the opposite order elsewhere could
    // deadlock.
    std::lock_guard pair(pairLock);
    CritSecGuard hold(CudaLock());
    width_ = width;
    height_ = height;
    Init();
}

// Reinit calls this with the CUDA lock held, and Usable may take it again, so that lock must be
// re-entrant.
void CMXEngineCuda::Init() {
    if (width_ == 0 || height_ == 0 || !Usable())
        return;
    CudaRuntime& runtime = GetCudaRuntime();
    // Device 0, whatever the machine holds.
    constexpr int kDevice = 0;
    SelectCudaDevice(kDevice);
    CudaDeviceInfo info;
    if (CheckCudaResult(runtime.SetDevice(kDevice)) != cudaSuccess ||
        CheckCudaResult(runtime.GetDeviceInfo(kDevice, info)) != cudaSuccess)
        return;
    totalCores_.store(MapSMtoCores(info.major, info.minor) * info.multiProcessors, std::memory_order_relaxed);
    // Every group's previous frame starts again, at the new size, on its next frame pair.
    previousFrames_.clear();
}

void CMXEngineCuda::ReleaseStreams() {
    CudaStreams().ReleaseAll();
}

cudaError_t CMXEngineCuda::CheckCudaResult(cudaError_t status) {
    if (status != cudaSuccess)
        Fail(std::string("CUDA call failed: ") + CudaErrorText(status));
    return status;
}

bool CMXEngineCuda::LaunchSucceeded() {
    return CheckCudaResult(cudaGetLastError()) == cudaSuccess;
}

void CMXEngineCuda::Fail(const std::string& what) {
    std::lock_guard hold(failureLock_);
    if (failed_.load(std::memory_order_relaxed))
        return; // the first failure is the one reported
    failureText_ = what;
    // The release store follows the text, so whoever sees the flag with an acquire load finds the
    // text complete.
    failed_.store(true, std::memory_order_release);
}

bool CMXEngineCuda::TakeFailureReport(std::string& text) {
    // The exchange lets one caller through, even when several ask at once.
    if (!Failed() || reported_.exchange(true))
        return false;
    std::lock_guard hold(failureLock_);
    text = failureText_;
    return true;
}
