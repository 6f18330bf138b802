/*
 * Keeps the process-wide state of CUDA work: one lock, the chosen device and a stream per
 * launching thread. Acquire takes a shared hold, then the CUDA lock, finds or creates the calling
 * thread's stream and moves the hold into the lease it returns. ReleaseAll takes the same hold
 * exclusively, so it waits for outstanding leases before destroying streams.
 */
#include "MxEngine/cuda/MxCudaProcessObjects.h"

#include <atomic>

namespace {

std::atomic<int> g_selectedDevice{0};

} // namespace

mx::CriticalSection& CudaLock() {
    static mx::CriticalSection lock;
    return lock;
}

int SelectedCudaDevice() {
    return g_selectedDevice.load(std::memory_order_relaxed);
}

void SelectCudaDevice(int device) {
    g_selectedDevice.store(device, std::memory_order_relaxed);
}

void WriterFirstLock::lock_shared() {
    std::unique_lock hold(lock_);
    // A second shared hold on one thread would deadlock once a writer waits: this wait needs the
    // writer gone, and the writer needs the first hold released.
    changed_.wait(hold, [this] { return !exclusive_ && exclusiveWaiting_ == 0; });
    ++shared_;
}

void WriterFirstLock::unlock_shared() {
    std::lock_guard hold(lock_);
    if (--shared_ == 0)
        changed_.notify_all();
}

void WriterFirstLock::lock() {
    std::unique_lock hold(lock_);
    ++exclusiveWaiting_;
    changed_.wait(hold, [this] { return !exclusive_ && shared_ == 0; });
    --exclusiveWaiting_;
    exclusive_ = true;
}

void WriterFirstLock::unlock() {
    std::lock_guard hold(lock_);
    exclusive_ = false;
    // Readers and writers wait on the same variable, so all are woken and each rechecks its own
    // condition.
    changed_.notify_all();
}

CudaStreamTable::Lease CudaStreamTable::Acquire() {
    std::shared_lock<WriterFirstLock> hold(inUse_);
    CritSecGuard table(CudaLock());
    const std::thread::id self = std::this_thread::get_id();
    auto it = streams_.find(self);
    if (it != streams_.end() && it->second != nullptr)
        return Lease(std::move(hold), it->second);
    cudaStream_t stream = nullptr;
    // A failure leaves the thread on the default stream for this lease; it is not the frame's failure, so the
    // runtime's record of it is dropped before it could be taken for a launch's.
    if (GetCudaRuntime().StreamCreate(&stream) != cudaSuccess || stream == nullptr) {
        cudaGetLastError();
        return Lease(std::move(hold), nullptr);
    }
    streams_[self] = stream;
    return Lease(std::move(hold), stream);
}

void CudaStreamTable::ReleaseAll() {
    std::unique_lock<WriterFirstLock> hold(inUse_);
    CritSecGuard table(CudaLock());
    for (const auto& [thread, stream] : streams_)
        if (stream != nullptr)
            GetCudaRuntime().StreamDestroy(stream);
    // Without this, a thread's next Acquire would find and return its destroyed stream.
    streams_.clear();
}

int CudaStreamTable::Count() {
    CritSecGuard table(CudaLock());
    return static_cast<int>(streams_.size());
}

CudaStreamTable& CudaStreams() {
    static CudaStreamTable table;
    return table;
}
