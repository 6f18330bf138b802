// Objects the GPU build shares across its engines: the CUDA lock, the selected device and the table of the
// launching threads' streams. Each lives from module load to unload.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/cuda/CudaRuntime.h"
#include "platform/base/Sync.h"

// Device allocation, free and clear, frame-image transfers, the stream table and the context's set-up take
// it; it nests. Kernel launches and their parameter copies run without it.
mx::CriticalSection& CudaLock();

// The device every device-memory operation selects first. Written under the CUDA lock.
int SelectedCudaDevice();
void SelectCudaDevice(int device);

// Shared holds and exclusive holds, the exclusive ones first: once one waits, no new shared hold begins, so
// that a stream of short shared holds on several threads cannot keep it waiting for ever.
class WriterFirstLock {
public:
    void lock_shared();
    void unlock_shared();
    void lock();
    void unlock();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int shared_ = 0;
    int exclusiveWaiting_ = 0;
    bool exclusive_ = false;
};

// One stream per launching thread, made on the thread's first launch: blocking streams, so that the
// synchronous copies on the default stream after a launch start once its kernel has ended.
//
// A thread holds its stream through a lease for as long as it launches and copies on it, and holds one lease
// at a time. Releasing the streams waits until no lease is held, so that no thread's stream is destroyed
// under a launch. Lock order: a lease (or the release) first, then the CUDA lock; code that holds the CUDA
// lock takes no lease.
class CudaStreamTable {
public:
    class Lease {
    public:
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = default;
        // The thread's stream; null (the default stream) when none could be made, and then the next lease
        // tries again.
        cudaStream_t Stream() const { return stream_; }

    private:
        friend class CudaStreamTable;
        Lease(std::shared_lock<WriterFirstLock> hold, cudaStream_t stream)
            : hold_(std::move(hold)), stream_(stream) {}
        std::shared_lock<WriterFirstLock> hold_;
        cudaStream_t stream_;
    };

    Lease Acquire();
    // Destroys every thread's stream, once no lease is held.
    void ReleaseAll();
    int Count();

private:
    WriterFirstLock inUse_;
    // Under the CUDA lock.
    std::map<std::thread::id, cudaStream_t> streams_;
};

CudaStreamTable& CudaStreams();
