/*
 * Routes device queries, memory calls and stream calls to whichever runtime one atomic pointer
 * names. The pointer starts at an object that forwards to the CUDA library. A replacement is
 * borrowed, not owned, so it must outlive its use here. Statuses come back unchanged for the
 * caller to check.
 */
#include "MxEngine/cuda/CudaRuntime.h"

#include <atomic>

namespace {

class RealCudaRuntime final : public CudaRuntime {
public:
    cudaError_t GetDeviceCount(int* count) override { return cudaGetDeviceCount(count); }
    cudaError_t SetDevice(int device) override { return cudaSetDevice(device); }
    cudaError_t GetDeviceInfo(int device, CudaDeviceInfo& info) override {
        cudaDeviceProp properties{};
        const cudaError_t status = cudaGetDeviceProperties(&properties, device);
        // On failure info keeps the caller's values, so check the status before reading them.
        if (status == cudaSuccess)
            info = {properties.major, properties.minor, properties.multiProcessorCount};
        return status;
    }
    cudaError_t Malloc(void** pointer, std::size_t bytes) override { return cudaMalloc(pointer, bytes); }
    cudaError_t Free(void* pointer) override { return cudaFree(pointer); }
    cudaError_t Memset(void* pointer, int value, std::size_t bytes) override {
        return cudaMemset(pointer, value, bytes);
    }
    cudaError_t Memcpy(void* to, const void* from, std::size_t bytes, cudaMemcpyKind kind) override {
        return cudaMemcpy(to, from, bytes, kind);
    }
    cudaError_t StreamCreate(cudaStream_t* stream) override { return cudaStreamCreate(stream); }
    cudaError_t StreamDestroy(cudaStream_t stream) override { return cudaStreamDestroy(stream); }
};

RealCudaRuntime g_realRuntime;
std::atomic<CudaRuntime*> g_runtime{&g_realRuntime};

} // namespace

CudaRuntime& GetCudaRuntime() {
    // This acquire load pairs with the release store in SetCudaRuntime: a thread that sees a new
    // runtime also sees its finished construction.
    return *g_runtime.load(std::memory_order_acquire);
}

void SetCudaRuntime(CudaRuntime* runtime) {
    g_runtime.store(runtime != nullptr ? runtime : &g_realRuntime, std::memory_order_release);
}

const char* CudaErrorText(cudaError_t status) {
    return cudaGetErrorString(status);
}
