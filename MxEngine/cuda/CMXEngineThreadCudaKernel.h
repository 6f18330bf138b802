// The GPU build's kernels: their parameter blocks, what one thread of each computes, and the host launchers.
// The thread bodies are written once for the device and the processor: a kernel calls its body with its grid
// indices, and the tests call it for every thread of the same grid on the processor.
//
// Partial results: every thread writes its own sums into a partial array (one entry, or one group of entries,
// per thread, in grid order), and the launcher adds them in that order, so that one video always gives one
// answer, whatever order the device ran the threads in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "MxEngine/cuda/MxCudaRules.h"

class CMXEngineCuda;

namespace mxcuda {

// Every thread body takes the thread's grid position (t the x index, row the y index) and its run length. A
// body runs every thread of a launch's grid on the processor, in grid order.
template <class Data> using ThreadBody = void (*)(const Data& data, long long t, int row, int per);

template <class Data> void RunGridOnHost(ThreadBody<Data> body, const Data& data, const LaunchShape& shape) {
    for (int row = 0; row < shape.gridY; ++row)
        for (long long t = 0; t < shape.gridX; ++t)
            body(data, t, row, shape.per);
}

// ---- element kernels: intake and the processing step's conversions ----

// Grey of 24-bit pixels, masked (mask null: unmasked): dst[i] = grey of src pixel i AND mask[i].
struct GreyData {
    const unsigned char* bgr;
    unsigned char* grey;
    const unsigned char* mask;
    long long n;
};

MX_HD void CvtGs24ToGs8Thread(const GreyData& p, long long t, int /*row*/, int per) {
    const Share s = ShareOf(t, per, p.n);
    for (long long i = s.first; i < s.end; ++i) {
        const unsigned char v = GreyOf(p.bgr + 3 * i);
        p.grey[i] = p.mask != nullptr ? static_cast<unsigned char>(v & p.mask[i]) : v;
    }
}

// Each grey byte v becomes the 24-bit pixel v, v, v.
struct GreyToColourData {
    const unsigned char* grey;
    unsigned char* bgr;
    long long n;
};

MX_HD void CvtGs8ToGs24Thread(const GreyToColourData& p, long long t, int /*row*/, int per) {
    const Share s = ShareOf(t, per, p.n);
    for (long long i = s.first; i < s.end; ++i)
        p.bgr[3 * i] = p.bgr[3 * i + 1] = p.bgr[3 * i + 2] = p.grey[i];
}

// Each byte v becomes the float v.
struct FloatData {
    const unsigned char* bytes;
    float* floats;
    long long n;
};

MX_HD void Cvt8iTo32fThread(const FloatData& p, long long t, int /*row*/, int per) {
    const Share s = ShareOf(t, per, p.n);
    for (long long i = s.first; i < s.end; ++i)
        p.floats[i] = static_cast<float>(p.bytes[i]);
}

// dst = src AND mask over n elements of 8 or 64 bits.
template <class W> struct MaskCopyData {
    W* dst;
    const W* src;
    const W* mask;
    long long n;
};

template <class W> MX_HD void MaskCopyThread(const MaskCopyData<W>& p, long long t, int /*row*/, int per) {
    const Share s = ShareOf(t, per, p.n);
    for (long long i = s.first; i < s.end; ++i)
        p.dst[i] = static_cast<W>(p.src[i] & p.mask[i]);
}

// The masked copy works on 64-bit words when the byte count and all three buffers allow it.
inline bool MaskCopyByWords(long long bytes, const void* dst, const void* src, const void* mask) {
    const auto aligned = [](const void* q) { return reinterpret_cast<std::uintptr_t>(q) % 8 == 0; };
    return bytes % 8 == 0 && aligned(dst) && aligned(src) && aligned(mask);
}

// ---- image kernels of the processing events ----

// Rows kDeltaBorderRows .. height - kDeltaBorderRows - 1 of the delta between the current and the reference
// frame. The grid's row y is frame row y + kDeltaBorderRows. Partials: one sum and one count per thread.
struct cu_tagOnEventDeltaData {
    int width;
    int height;
    const float* current;
    const float* reference;
    float* delta;
    DeltaRule rule;
    float* partialSums;
    int* partialCounts;
    int gridX;
};

MX_HD int DeltaRows(int height) {
    return height > 2 * kDeltaBorderRows ? height - 2 * kDeltaBorderRows : 0;
}

MX_HD void OnEventDeltaThread(const cu_tagOnEventDeltaData& p, long long t, int gridRow, int per) {
    const int w = p.width;
    const long long base = static_cast<long long>(gridRow + kDeltaBorderRows) * w;
    const float* c = p.current + base;
    const Share s = ShareOf(t, per, w);
    float sum = 0.0f;
    int count = 0;
    for (long long x = s.first; x < s.end; ++x) {
        MinMax n{c[x], c[x]};
        if (p.rule.contrast > 0.0f)
            n = MinMax3x3(c - w, c, c + w, static_cast<int>(x), w);
        const float v = DeltaValue(c[x], p.reference[base + x], n.max, n.min, p.rule);
        p.delta[base + x] = v;
        sum += v;
        count += v != 0.0f;
    }
    const long long slot = static_cast<long long>(gridRow) * p.gridX + t;
    p.partialSums[slot] = sum;
    p.partialCounts[slot] = count;
}

// The window step of one source slot over every pixel: the newest delta enters, the leaving one (null:
// none) goes, and the slot's sum, count and result planes follow.
struct cu_tagOnEventSummData {
    int width;
    int height;
    const float* newest;
    const float* leaving;
    float* aSum;
    float* bCount;
    float* aResult;
    float* bResult;
    WindowRule rule;
};

MX_HD void OnEventSummThread(const cu_tagOnEventSummData& p, long long t, int y, int per) {
    const long long base = static_cast<long long>(y) * p.width;
    const Share s = ShareOf(t, per, p.width);
    for (long long x = base + s.first; x < base + s.end; ++x)
        WindowSumPixel(p.newest[x], p.leaving != nullptr ? p.leaving[x] : 0.0f, p.aSum[x], p.bCount[x],
                       p.aResult[x], p.bResult[x], p.rule);
}

// The 16-bit image and the projections of a result plane: the image kernel writes the image, the column
// kernel one column projection entry per thread (rows added top to bottom), the row kernel one row projection
// entry per thread (in the lane order of kProjectionLanes).
struct cu_tagMakeIntResultData {
    int width;
    int height;
    const float* plane;
    std::int16_t* image;
    float* columns;
    float* rows;
};

MX_HD void MakeIntImageThread(const cu_tagMakeIntResultData& p, long long t, int y, int per) {
    const long long base = static_cast<long long>(y) * p.width;
    const Share s = ShareOf(t, per, p.width);
    for (long long x = base + s.first; x < base + s.end; ++x)
        p.image[x] = Rounded16(ProjectionValue(p.plane[x]));
}

MX_HD void MakeIntColumnThread(const cu_tagMakeIntResultData& p, long long t, int /*row*/, int per) {
    const Share s = ShareOf(t, per, p.width);
    for (long long x = s.first; x < s.end; ++x) {
        float sum = 0.0f;
        for (int y = 0; y < p.height; ++y)
            sum += ProjectionValue(p.plane[static_cast<long long>(y) * p.width + x]);
        p.columns[x] = sum;
    }
}

MX_HD void MakeIntRowThread(const cu_tagMakeIntResultData& p, long long t, int /*row*/, int per) {
    const Share s = ShareOf(t, per, p.height);
    for (long long y = s.first; y < s.end; ++y) {
        const float* row = p.plane + y * p.width;
        float lanes[kProjectionLanes] = {};
        int x = 0;
        for (; x + kProjectionLanes <= p.width; x += kProjectionLanes)
            for (int j = 0; j < kProjectionLanes; ++j)
                lanes[j] += ProjectionValue(row[x + j]);
        float sum = 0.0f;
        for (int j = 0; j < kProjectionLanes; ++j)
            sum += lanes[j];
        for (; x < p.width; ++x)
            sum += ProjectionValue(row[x]);
        p.rows[y] = sum;
    }
}

// Sums and non-zero counts of result planes A and B (a null plane is skipped). Partials: two sums and two
// counts per thread, A first.
struct cu_tagMakeSumStatData {
    int width;
    int height;
    const float* planeA;
    const float* planeB;
    float* partialSums;
    int* partialCounts;
    int gridX;
};

MX_HD void MakeSumStatThread(const cu_tagMakeSumStatData& p, long long t, int y, int per) {
    const long long base = static_cast<long long>(y) * p.width;
    const Share s = ShareOf(t, per, p.width);
    const float* planes[2] = {p.planeA, p.planeB};
    const long long slot = 2 * (static_cast<long long>(y) * p.gridX + t);
    for (int k = 0; k < 2; ++k) {
        float sum = 0.0f;
        int count = 0;
        if (planes[k] != nullptr)
            for (long long x = base + s.first; x < base + s.end; ++x) {
                sum += planes[k][x];
                count += planes[k][x] != 0.0f;
            }
        p.partialSums[slot + k] = sum;
        p.partialCounts[slot + k] = count;
    }
}

// The isolated-point filter over rows 1 .. height - 2 (grid row y is frame row y + 1), reading the
// unfiltered copy: the first and last column become 0, and so does every pixel that Isolated finds, the first
// and last frame rows counting as 0 there.
struct cu_tagFilterSPData {
    float* plane;
    const float* scratch;
    int width;
    int height;
};

MX_HD void FilterSPThread(const cu_tagFilterSPData& p, long long t, int gridRow, int per) {
    const int y = gridRow + 1;
    const int w = p.width;
    const long long base = static_cast<long long>(y) * w;
    const Share s = ShareOf(t, per, w);
    for (long long x = s.first; x < s.end; ++x) {
        if (x == 0 || x == w - 1) {
            p.plane[base + x] = 0.0f;
            continue;
        }
        const float up = y - 1 == 0 ? 0.0f : p.scratch[base - w + x];
        const float down = y + 1 == p.height - 1 ? 0.0f : p.scratch[base + w + x];
        if (Isolated(p.scratch[base + x - 1], p.scratch[base + x + 1], up, down))
            p.plane[base + x] = 0.0f;
    }
}

// The frame pair over rows kPairBorderRows .. height - kPairBorderRows - 1 (grid row y is frame row
// y + kPairBorderRows), per thread a run of blocks of kPairBlock pixels. A block counts for A and B when
// their regions hold its first column; it lies in the band when the band holds its first column. Every pixel
// of the rows is copied into the previous frame. Partials per thread: the sums of the current frame, of A, of
// B, in the band and outside it; the counts of blocks in the band and outside it, of pixels in A and in B and
// of the pixels compared.
enum PairSum { kPairCurrent, kPairA, kPairB, kPairInside, kPairOutside, kPairSums };
enum PairCount {
    kPairBlocksInside,
    kPairBlocksOutside,
    kPairCountA,
    kPairCountB,
    kPairEvaluated,
    kPairCounts
};

struct cu_tagProcess2xKernelData {
    int width;
    int height;
    const float* current;
    float* previous;
    PairRule rule;
    bool aOff;
    bool bOff;
    // Per-row first and end columns of the regions; null: no region limits.
    const int* rangeAStart;
    const int* rangeAEnd;
    const int* rangeBStart;
    const int* rangeBEnd;
    // Per row the band's left and right (exclusive) column; null: the fixed band below.
    const int* bandRows;
    int bandLeft;
    int bandRight;
    // Null: no output.
    std::uint32_t* outputA;
    std::uint32_t* outputB;
    std::uint32_t paletteA[256];
    std::uint32_t paletteB[256];
    float* partialSums;
    int* partialCounts;
    int gridX;
};

MX_HD int PairRows(int height) {
    return height > 2 * kPairBorderRows ? height - 2 * kPairBorderRows : 0;
}

MX_HD void Process2xThread(const cu_tagProcess2xKernelData& p, long long t, int gridRow, int per) {
    const int w = p.width;
    const int y = gridRow + kPairBorderRows;
    const long long base = static_cast<long long>(y) * w;
    const float* c = p.current + base;
    float* prev = p.previous + base;
    const int bandLeft = p.bandRows != nullptr ? p.bandRows[2 * y] : p.bandLeft;
    const int bandRight = p.bandRows != nullptr ? p.bandRows[2 * y + 1] : p.bandRight;
    float sums[kPairSums] = {};
    int counts[kPairCounts] = {};
    const Share blocks = ShareOf(t, per, PairBlocks(w));
    for (long long b = blocks.first; b < blocks.end; ++b) {
        const int x = static_cast<int>(b) * kPairBlock;
        bool a = !p.aOff;
        bool bIn = !p.bOff;
        if (p.rangeAStart != nullptr) {
            a = a && p.rangeAStart[y] <= x && x < p.rangeAEnd[y];
            bIn = bIn && p.rangeBStart[y] <= x && x < p.rangeBEnd[y];
        }
        const int n = w - x < kPairBlock ? w - x : kPairBlock;
        if (!a && !bIn) {
            for (int i = x; i < x + n; ++i)
                prev[i] = c[i];
            continue;
        }
        const bool inside = bandLeft <= x && x < bandRight;
        for (int i = x; i < x + n; ++i) {
            MinMax nb{c[i], c[i]};
            if (p.rule.contrast)
                nb = MinMax3x3(c - w, c, c + w, i, w);
            float h = PairValue(c[i], prev[i], nb.max, nb.min, p.rule);
            prev[i] = c[i];
            sums[kPairCurrent] += c[i];
            if (a) {
                sums[kPairA] += h;
                if (p.outputA != nullptr)
                    p.outputA[base + i] = p.paletteA[PaletteIndexA(h)];
            }
            if (bIn) {
                h = h != 0.0f ? 1.0f : 0.0f;
                sums[kPairB] += h;
                if (p.outputB != nullptr)
                    p.outputB[base + i] = p.paletteB[h != 0.0f ? 255 : 0];
            }
            sums[inside ? kPairInside : kPairOutside] += h;
        }
        if (a)
            counts[kPairCountA] += n;
        if (bIn)
            counts[kPairCountB] += n;
        counts[kPairEvaluated] += n;
        ++counts[inside ? kPairBlocksInside : kPairBlocksOutside];
    }
    const long long slot = static_cast<long long>(gridRow) * p.gridX + t;
    for (int k = 0; k < kPairSums; ++k)
        p.partialSums[slot * kPairSums + k] = sums[k];
    for (int k = 0; k < kPairCounts; ++k)
        p.partialCounts[slot * kPairCounts + k] = counts[k];
}

// ---- adding up the partials ----

struct PlaneTotal {
    float sum = 0.0f;
    float count = 0.0f;
};

// Entry k of every group of stride entries, added in grid order.
inline PlaneTotal AddPartials(const float* sums, const int* counts, long long groups, int stride, int k) {
    double sum = 0.0;
    long long count = 0;
    for (long long g = 0; g < groups; ++g) {
        sum += sums[g * stride + k];
        count += counts[g * stride + k];
    }
    return {static_cast<float>(sum), static_cast<float>(count)};
}

} // namespace mxcuda

// ---- launchers ----
// Each launches on the calling thread's stream and copies its results synchronously after the launch; the
// buffers it is given are the device's. False when the launch or a copy failed: the context then holds the
// failure and the results are not to be used. A launch over nothing (n, width or height 0) does nothing and
// succeeds.

bool CudaCvt8iTo32f(CMXEngineCuda& cuda, const unsigned char* src, float* dst, long long n);
bool CudaCvtGs24ToGs8(CMXEngineCuda& cuda, const unsigned char* src, unsigned char* dst, long long n);
bool CudaCvtGs24ToGs8Mask(CMXEngineCuda& cuda, const unsigned char* src, unsigned char* dst, long long n,
                          const unsigned char* mask);
bool CudaCvtGs8ToGs24(CMXEngineCuda& cuda, const unsigned char* src, unsigned char* dst, long long n);
// dst = src AND mask over n bytes, on 64-bit words when MaskCopyByWords allows.
bool CudaMaskCopy(CMXEngineCuda& cuda, unsigned char* dst, const unsigned char* src, long long n,
                  const unsigned char* mask);
// The partial fields of the block are the launcher's.
bool CudaOnEventDeltaLaunch(CMXEngineCuda& cuda, mxcuda::cu_tagOnEventDeltaData block,
                            mxcuda::PlaneTotal& total);
bool CudaOnEventSummLaunch(CMXEngineCuda& cuda, const mxcuda::cu_tagOnEventSummData& block);
// columns and rows are the host's projections (width and height entries).
bool CudaMakeIntResultLaunch(CMXEngineCuda& cuda, const float* plane, std::int16_t* image, int width,
                             int height, float* columns, float* rows);
bool CudaMakeSumStatLaunch(CMXEngineCuda& cuda, mxcuda::cu_tagMakeSumStatData block, mxcuda::PlaneTotal& a,
                           mxcuda::PlaneTotal& b);
// In place on the plane; scratch holds width x height floats.
bool CudaFilterSPLaunch(CMXEngineCuda& cuda, float* plane, float* scratch, int width, int height);
// sums and counts receive the frame's totals by PairSum and PairCount.
bool CudaProcess2xLaunch(CMXEngineCuda& cuda, mxcuda::cu_tagProcess2xKernelData block,
                         double (&sums)[mxcuda::kPairSums], long long (&counts)[mxcuda::kPairCounts]);
