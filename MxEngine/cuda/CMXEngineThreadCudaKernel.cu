// The GPU build's device code and its launchers. Each kernel runs the thread body of the same name in
// CMXEngineThreadCudaKernel.h; blocks hold one thread and the grid carries every thread, about one per device
// core, each walking a run of consecutive elements or of one row's pixels.
#include "MxEngine/cuda/CMXEngineThreadCudaKernel.h"

#include <vector>

#include "MxEngine/cuda/CMXEngineCuda.h"

using namespace mxcuda;

namespace {

__device__ __forceinline__ long long ThreadX() {
    return static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x;
}

} // namespace

// Each kernel runs its thread body at the thread's place in the grid.
#define MX_KERNEL(name, Data, Body)                                                                          \
    __global__ void name(Data p, int per) {                                                                  \
        Body(p, ThreadX(), static_cast<int>(blockIdx.y), per);                                               \
    }

MX_KERNEL(cu_cvt_8i_to_32f_kernel, FloatData, Cvt8iTo32fThread)
MX_KERNEL(cu_cvt_gs24_to_gs8_kernel, GreyData, CvtGs24ToGs8Thread)
MX_KERNEL(cu_cvt_gs24_to_gs8_mask_kernel, GreyData, CvtGs24ToGs8Thread)
MX_KERNEL(cu_cvt_gs8_to_gs24_kernel, GreyToColourData, CvtGs8ToGs24Thread)
MX_KERNEL(cu_mask_cpy_kernel8, MaskCopyData<unsigned char>, MaskCopyThread)
MX_KERNEL(cu_mask_cpy_kernel64, MaskCopyData<unsigned long long>, MaskCopyThread)
MX_KERNEL(cu_OnEventDelta_kernel0, cu_tagOnEventDeltaData, OnEventDeltaThread)
MX_KERNEL(cu_OnEventSumm_kernel, cu_tagOnEventSummData, OnEventSummThread)
MX_KERNEL(cu_MakeIntResult_kernel, cu_tagMakeIntResultData, MakeIntImageThread)
MX_KERNEL(cu_MakeIntColumns_kernel, cu_tagMakeIntResultData, MakeIntColumnThread)
MX_KERNEL(cu_MakeIntRows_kernel, cu_tagMakeIntResultData, MakeIntRowThread)
MX_KERNEL(cu_MakeSumStat_kernel, cu_tagMakeSumStatData, MakeSumStatThread)
MX_KERNEL(cu_FilterSP_kernel, cu_tagFilterSPData, FilterSPThread)
MX_KERNEL(cu_Process2x_kernel, cu_tagProcess2xKernelData, Process2xThread)

#undef MX_KERNEL

namespace {

// Launches kernel over shape on the calling thread's stream, which the caller holds until its copies are
// done. A runtime that runs the kernels on the processor gets the thread bodies instead.
template <class Data>
bool Launch(CMXEngineCuda& cuda, void (*kernel)(Data, int), ThreadBody<Data> body, const Data& data,
            const LaunchShape& shape, const CudaStreamTable::Lease& lease) {
    if (shape.gridX == 0 || shape.gridY == 0)
        return true;
    if (GetCudaRuntime().RunsKernelsOnHost()) {
        RunGridOnHost(body, data, shape);
        return true;
    }
    kernel<<<dim3(static_cast<unsigned>(shape.gridX), static_cast<unsigned>(shape.gridY), 1), dim3(1, 1, 1),
             0, lease.Stream()>>>(data, shape.per);
    return cuda.LaunchSucceeded();
}

template <class Data>
bool LaunchElements(CMXEngineCuda& cuda, void (*kernel)(Data, int), ThreadBody<Data> body, const Data& data,
                    long long n) {
    const CudaStreamTable::Lease lease = cuda.LeaseStream();
    return Launch(cuda, kernel, body, data, ElementLaunch(n, cuda.TotalCores()), lease);
}

// Device memory for one launch's partial results.
template <class T> bool Scratch(CMXEngineCuda& cuda, mmx_array_cuda<T>& array, long long count) {
    if (array.SetSize(static_cast<std::size_t>(count)))
        return true;
    cuda.Fail("device memory: no room for a launch's partial results");
    return false;
}

template <class T> bool CopyToHost(CMXEngineCuda& cuda, T* to, const T* from, long long count) {
    return cuda.CheckCudaResult(GetCudaRuntime().Memcpy(to, from, static_cast<std::size_t>(count) * sizeof(T),
                                                        cudaMemcpyDeviceToHost)) == cudaSuccess;
}

// The partials of a launch, copied to the host.
struct HostPartials {
    std::vector<float> sums;
    std::vector<int> counts;
};

// Launches a kernel whose threads each leave stride partial sums and counts, and brings those to the host.
template <class Data>
bool LaunchWithPartials(CMXEngineCuda& cuda, void (*kernel)(Data, int), ThreadBody<Data> body, Data block,
                        const LaunchShape& shape, int stride, HostPartials& partials) {
    const long long entries = static_cast<long long>(shape.gridX) * shape.gridY * stride;
    partials.sums.assign(static_cast<std::size_t>(entries), 0.0f);
    partials.counts.assign(static_cast<std::size_t>(entries), 0);
    if (entries == 0)
        return true;
    mmx_array_cuda<float> sums;
    mmx_array_cuda<int> counts;
    if (!Scratch(cuda, sums, entries) || !Scratch(cuda, counts, entries))
        return false;
    block.partialSums = sums.data();
    block.partialCounts = counts.data();
    block.gridX = shape.gridX;
    const CudaStreamTable::Lease lease = cuda.LeaseStream();
    return Launch(cuda, kernel, body, block, shape, lease) &&
           CopyToHost(cuda, partials.sums.data(), sums.data(), entries) &&
           CopyToHost(cuda, partials.counts.data(), counts.data(), entries);
}

// Entry k of every group of stride partials, added in grid order.
PlaneTotal Total(const HostPartials& partials, int stride, int k) {
    return AddPartials(partials.sums.data(), partials.counts.data(),
                       static_cast<long long>(partials.sums.size()) / stride, stride, k);
}

} // namespace

bool CudaCvt8iTo32f(CMXEngineCuda& cuda, const unsigned char* src, float* dst, long long n) {
    return LaunchElements(cuda, cu_cvt_8i_to_32f_kernel, Cvt8iTo32fThread, FloatData{src, dst, n}, n);
}

bool CudaCvtGs24ToGs8(CMXEngineCuda& cuda, const unsigned char* src, unsigned char* dst, long long n) {
    return LaunchElements(cuda, cu_cvt_gs24_to_gs8_kernel, CvtGs24ToGs8Thread, GreyData{src, dst, nullptr, n},
                          n);
}

bool CudaCvtGs24ToGs8Mask(CMXEngineCuda& cuda, const unsigned char* src, unsigned char* dst, long long n,
                          const unsigned char* mask) {
    return LaunchElements(cuda, cu_cvt_gs24_to_gs8_mask_kernel, CvtGs24ToGs8Thread,
                          GreyData{src, dst, mask, n}, n);
}

bool CudaCvtGs8ToGs24(CMXEngineCuda& cuda, const unsigned char* src, unsigned char* dst, long long n) {
    return LaunchElements(cuda, cu_cvt_gs8_to_gs24_kernel, CvtGs8ToGs24Thread, GreyToColourData{src, dst, n},
                          n);
}

bool CudaMaskCopy(CMXEngineCuda& cuda, unsigned char* dst, const unsigned char* src, long long n,
                  const unsigned char* mask) {
    if (MaskCopyByWords(n, dst, src, mask)) {
        using Word = unsigned long long;
        const MaskCopyData<Word> words{reinterpret_cast<Word*>(dst), reinterpret_cast<const Word*>(src),
                                       reinterpret_cast<const Word*>(mask), n / 8};
        return LaunchElements(cuda, cu_mask_cpy_kernel64, MaskCopyThread<Word>, words, n / 8);
    }
    return LaunchElements(cuda, cu_mask_cpy_kernel8, MaskCopyThread<unsigned char>,
                          MaskCopyData<unsigned char>{dst, src, mask, n}, n);
}

bool CudaOnEventDeltaLaunch(CMXEngineCuda& cuda, cu_tagOnEventDeltaData block, PlaneTotal& total) {
    HostPartials partials;
    if (!LaunchWithPartials(cuda, cu_OnEventDelta_kernel0, OnEventDeltaThread, block,
                            ImageLaunch(block.width, DeltaRows(block.height), cuda.TotalCores()), 1,
                            partials))
        return false;
    total = Total(partials, 1, 0);
    return true;
}

bool CudaOnEventSummLaunch(CMXEngineCuda& cuda, const cu_tagOnEventSummData& block) {
    const CudaStreamTable::Lease lease = cuda.LeaseStream();
    return Launch(cuda, cu_OnEventSumm_kernel, OnEventSummThread, block,
                  ImageLaunch(block.width, block.height, cuda.TotalCores()), lease);
}

bool CudaMakeIntResultLaunch(CMXEngineCuda& cuda, const float* plane, std::int16_t* image, int width,
                             int height, float* columns, float* rows) {
    if (width <= 0 || height <= 0)
        return true;
    mmx_array_cuda<float> projections;
    if (!Scratch(cuda, projections, static_cast<long long>(width) + height))
        return false;
    const cu_tagMakeIntResultData block{
        width, height, plane, image, projections.data(), projections.data() + width};
    const int cores = cuda.TotalCores();
    const CudaStreamTable::Lease lease = cuda.LeaseStream();
    return Launch(cuda, cu_MakeIntResult_kernel, MakeIntImageThread, block, ImageLaunch(width, height, cores),
                  lease) &&
           Launch(cuda, cu_MakeIntColumns_kernel, MakeIntColumnThread, block, ElementLaunch(width, cores),
                  lease) &&
           Launch(cuda, cu_MakeIntRows_kernel, MakeIntRowThread, block, ElementLaunch(height, cores),
                  lease) &&
           CopyToHost(cuda, columns, block.columns, width) && CopyToHost(cuda, rows, block.rows, height);
}

bool CudaMakeSumStatLaunch(CMXEngineCuda& cuda, cu_tagMakeSumStatData block, PlaneTotal& a, PlaneTotal& b) {
    HostPartials partials;
    if (!LaunchWithPartials(cuda, cu_MakeSumStat_kernel, MakeSumStatThread, block,
                            ImageLaunch(block.width, block.height, cuda.TotalCores()), 2, partials))
        return false;
    a = Total(partials, 2, 0);
    b = Total(partials, 2, 1);
    return true;
}

bool CudaFilterSPLaunch(CMXEngineCuda& cuda, float* plane, float* scratch, int width, int height) {
    if (width <= 0 || height <= 2)
        return true;
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(float);
    if (cuda.CheckCudaResult(GetCudaRuntime().Memcpy(scratch, plane, bytes, cudaMemcpyDeviceToDevice)) !=
        cudaSuccess)
        return false;
    const CudaStreamTable::Lease lease = cuda.LeaseStream();
    return Launch(cuda, cu_FilterSP_kernel, FilterSPThread, cu_tagFilterSPData{plane, scratch, width, height},
                  ImageLaunch(width, height - 2, cuda.TotalCores()), lease);
}

bool CudaProcess2xLaunch(CMXEngineCuda& cuda, cu_tagProcess2xKernelData block, double (&sums)[kPairSums],
                         long long (&counts)[kPairCounts]) {
    static_assert(int{kPairSums} == int{kPairCounts}, "one stride serves the sums and the counts");
    HostPartials partials;
    if (!LaunchWithPartials(cuda, cu_Process2x_kernel, Process2xThread, block,
                            ImageLaunch(PairBlocks(block.width), PairRows(block.height), cuda.TotalCores()),
                            kPairSums, partials))
        return false;
    // Sums in double and counts in 64 bits, as the processor's step keeps them.
    for (double& sum : sums)
        sum = 0.0;
    for (long long& count : counts)
        count = 0;
    const std::size_t threads = partials.sums.size() / kPairSums;
    for (std::size_t t = 0; t < threads; ++t) {
        for (int k = 0; k < kPairSums; ++k)
            sums[k] += partials.sums[t * kPairSums + static_cast<std::size_t>(k)];
        for (int k = 0; k < kPairCounts; ++k)
            counts[k] += partials.counts[t * kPairCounts + static_cast<std::size_t>(k)];
    }
    return true;
}
