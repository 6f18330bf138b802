// The CUDA context of one engine of the GPU build: the device it runs on and that device's cores, the frame
// size it was set up for, and the device buffers that the steps keep from frame to frame.
//
// Error policy: every CUDA call's status is tested. The first failure, or a missing device or driver (found
// on first use), is kept with its text; from then on the context is not usable: the engine refuses frames and
// the steps publish nothing, so that a host can tell a device that does not work from a still picture.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngine/cuda/MxCudaProcessObjects.h"
#include "MxEngine/cuda/mmx_array_cuda.h"
#include "MxEngine/modules/WorkerSourceRecord.h"

// CUDA cores per multiprocessor of a compute capability. One missing from the table gives 128 after a line on
// standard output.
int MapSMtoCores(int major, int minor);

class CMXEngineCuda {
public:
    CMXEngineCuda() = default;
    ~CMXEngineCuda();
    CMXEngineCuda(const CMXEngineCuda&) = delete;
    CMXEngineCuda& operator=(const CMXEngineCuda&) = delete;

    // A device to run on: the device count is read on the first call. False without a device or driver, and
    // after any failure.
    bool Usable();
    // Follows a new frame size: every thread's stream goes, and the device is bound again for the size. A
    // size of 0 only drops the streams; the same size does nothing.
    void Reinit(int width, int height);
    // Destroys every thread's stream; the threads get new ones on their next launch.
    void ReleaseStreams();

    // The status, after keeping it as the context's failure when it is one.
    cudaError_t CheckCudaResult(cudaError_t status);
    // The status of the launches made since the last look; false (and the context failed) on a failure.
    bool LaunchSucceeded();
    // A failure that is no runtime status, such as device memory that could not be had.
    void Fail(const std::string& what);
    bool Failed() const { return failed_.load(std::memory_order_acquire); }
    // The failure's text, handed out once: true the first time it is asked for after a failure.
    bool TakeFailureReport(std::string& text);

    // The unit of work division of every launch: cores per multiprocessor times multiprocessors.
    int TotalCores() const { return totalCores_.load(std::memory_order_relaxed); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The calling thread's stream, held until the lease goes.
    CudaStreamTable::Lease LeaseStream() { return CudaStreams().Acquire(); }

    // The sums of the current frame, one record per source slot.
    std::vector<WorkerSourceRecord> records;
    // The frame pair's buffers: each aura group's previous frame and the colour outputs. The pair lock is
    // held while they are used (the groups' steps may run at once) and before the CUDA lock.
    std::mutex pairLock;
    mmx_array2_cuda<float>& PreviousFrame(int group) { return previousFrames_[group]; }
    mmx_array2_cuda<std::uint32_t> resultA;
    mmx_array2_cuda<std::uint32_t> resultB;
    // The isolated-point filter's copy of a plane; used by the emitting thread only.
    mmx_array2_cuda<float> scratch;

private:
    void Init();

    std::atomic<bool> probed_{false};
    std::atomic<bool> failed_{false};
    std::atomic<bool> reported_{false};
    std::mutex failureLock_;
    std::string failureText_;

    // Under the CUDA lock.
    int width_ = 0;
    int height_ = 0;
    std::atomic<int> totalCores_{0};
    // Under the pair lock.
    std::map<int, mmx_array2_cuda<float>> previousFrames_;
};
