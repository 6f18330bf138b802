// The CUDA runtime calls of the GPU build other than kernel launches: the device query, device memory and
// streams. They go through a replaceable runtime, so that tests can present a device on machines without one.
#pragma once

#include <cstddef>

#include <cuda_runtime_api.h>

// What the context reads of a device.
struct CudaDeviceInfo {
    int major = 0;
    int minor = 0;
    int multiProcessors = 0;
};

class CudaRuntime {
public:
    virtual ~CudaRuntime() = default;

    virtual cudaError_t GetDeviceCount(int* count) = 0;
    virtual cudaError_t SetDevice(int device) = 0;
    virtual cudaError_t GetDeviceInfo(int device, CudaDeviceInfo& info) = 0;
    virtual cudaError_t Malloc(void** pointer, std::size_t bytes) = 0;
    virtual cudaError_t Free(void* pointer) = 0;
    virtual cudaError_t Memset(void* pointer, int value, std::size_t bytes) = 0;
    virtual cudaError_t Memcpy(void* to, const void* from, std::size_t bytes, cudaMemcpyKind kind) = 0;
    virtual cudaError_t StreamCreate(cudaStream_t* stream) = 0;
    virtual cudaError_t StreamDestroy(cudaStream_t stream) = 0;
    // A runtime without a device may run the kernels' thread bodies itself, on the processor over the memory
    // it gives out (the tests' device); the real runtime launches them on the device.
    virtual bool RunsKernelsOnHost() { return false; }
};

// The runtime in use; SetCudaRuntime(nullptr) restores the real one. Not meant to be swapped while an engine
// of the GPU build runs.
CudaRuntime& GetCudaRuntime();
void SetCudaRuntime(CudaRuntime* runtime);

// The runtime's text for a status.
const char* CudaErrorText(cudaError_t status);
