/*
 * Runs the emission's stages, the frame conversions and the frame pair on the device by filling
 * parameter blocks and calling the kernel launchers. The delta stage writes the newest delta, the
 * window stage or the frequency picture turns it into result planes A and B of each source slot,
 * and the later stages derive 16-bit images, projections, centroids and sums from those planes, so
 * the stages have to run in that order. Each stage tests the stop request on entry and reaches a
 * slot through ForEachSource, which hands over pointers into the slot's own images. An image is
 * marked as changed on the device only after the work on it succeeded, and failures gather in the
 * shared context.
 */
#include "MxEngine/cuda/CMXEngineCudaSteps.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "MxEngine/cuda/CMXEngineCuda.h"
#include "MxEngine/cuda/CMXEngineThreadCudaKernel.h"
#include "MxEngine/cuda/FRAME_IMG_cuda.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/MxPlaneRoutines.h"
#include "MxEngine/modules/Process2x.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Thread.h"

namespace {

constexpr int kSourceSlotSwitches = 3; // MX_FILTER_DISABLE_MX0 .. MX_FILTER_DISABLE_MX2

// The device side of a frame image, holding the newest pixels; null (and the context failed) when the image
// is not of the GPU build or its device memory could not be had.
template <class T> T* DevicePixels(CMXEngineCuda& cuda, FRAME_IMG<T>& image) {
    FRAME_IMG_cuda<T>* device = DeviceFrame(&image);
    T* pixels = device != nullptr ? device->OnDevice() : nullptr;
    if (pixels == nullptr)
        cuda.Fail("device memory: a frame image has no device copy");
    return pixels;
}

// The image holds width x height pixels on the device. Another size is passed by, as the processor build
// passes it by, unless the image's device copy is missing: that is the device's failure.
template <class T> bool DeviceSized(CMXEngineCuda& cuda, FRAME_IMG<T>& image, int width, int height) {
    if (image.Width() == width && image.Height() == height)
        return true;
    FRAME_IMG_cuda<T>* device = DeviceFrame(&image);
    if (device == nullptr || device->DeviceMissing())
        cuda.Fail("device memory: a frame image has no device copy");
    return false;
}

// Tells the image that its device pixels are now the newer ones. Called after a successful write,
// since the kernels write through raw pointers that the image cannot watch. An image without a
// device side is left alone.
template <class T> void MarkDeviceChanged(FRAME_IMG<T>& image) {
    if (FRAME_IMG_cuda<T>* device = DeviceFrame(&image))
        device->MarkDeviceChanged();
}

// CheckCudaResult keeps a failed status in the context before it is compared, so callers need only
// chain the result with && and return.
bool CopyToDevice(CMXEngineCuda& cuda, void* to, const void* from, std::size_t bytes) {
    return cuda.CheckCudaResult(GetCudaRuntime().Memcpy(to, from, bytes, cudaMemcpyHostToDevice)) ==
           cudaSuccess;
}

bool CopyOnDevice(CMXEngineCuda& cuda, void* to, const void* from, std::size_t bytes) {
    return cuda.CheckCudaResult(GetCudaRuntime().Memcpy(to, from, bytes, cudaMemcpyDeviceToDevice)) ==
           cudaSuccess;
}

// A frame's bytes on the device, for one conversion.
bool Upload(CMXEngineCuda& cuda, mmx_array_cuda<unsigned char>& buffer, const unsigned char* pixels,
            std::size_t bytes) {
    // The buffer belongs to the caller and must outlive the conversion that reads it.
    if (!buffer.SetSize(bytes)) {
        cuda.Fail("device memory: no room for a frame");
        return false;
    }
    return CopyToDevice(cuda, buffer.data(), pixels, bytes);
}

// Width is the first and height the second integer of MX_VAR_SIZE; the stages read it anew on
// entry and compare every image with it.
std::pair<int, int> FrameSize(const CudaRoad& road) {
    return {road.store->I1(MX_VAR_SIZE), road.store->I2(MX_VAR_SIZE)};
}

// Only slots 0 to 2 have a switch of their own, found by adding the slot to MX_FILTER_DISABLE_MX0;
// a higher slot counts as switched on. While the engine starts, slot 0 is the only one that can
// pass, and its switch still applies.
bool TakesPart(const CudaRoad& road, int slot) {
    const int switchOff = slot < kSourceSlotSwitches ? road.store->I1(MX_FILTER_DISABLE_MX0 + slot) : 0;
    return switchOff == 0 && (!road.starting || slot == 0);
}

// One source slot's device planes and scales for the current frame.
struct SourcePlanes {
    // Set last by PrepareSource, so every early return hands back planes that ForEachSource skips.
    bool valid = false;
    const float* leaving = nullptr; // the delta leaving the window; null: none
    // These six pointers point into the slot's two images and own nothing; they hold only as long
    // as the images keep their device memory.
    float* aSum = nullptr;
    float* bCount = nullptr;
    float* aResult = nullptr;
    float* bResult = nullptr;
    std::int16_t* aImage = nullptr;
    std::int16_t* bImage = nullptr;
    float scaleA = 1.0f;
    float scaleB = 1.0f;
};

// Finds the slot's planes and the delta that leaves its window. The result is invalid without a
// delta, for a frame of no pixels, for slot images of another size or after a device failure. It
// runs on the slot's own thread when the stage is threaded.
SourcePlanes PrepareSource(CMXEngineCuda& cuda, const CudaRoad& road, int slot) {
    SourcePlanes planes;
    const auto [w, h] = FrameSize(road);
    const MXSourceSlot& source = (*road.slots)[static_cast<std::size_t>(slot)];
    const std::vector<std::shared_ptr<FRAME_IMG<float>>>& deltas = *road.deltas;
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Each slot image stacks four planes of the frame's size, hence the height of 4 * h.
    if (deltas.empty() || plane == 0 || !DeviceSized(cuda, *source.floatPlanes, w, 4 * h) ||
        !DeviceSized(cuda, *source.shortPlanes, w, 4 * h))
        return planes;
    const WindowStep window = WindowStepAt(road.store->I1(source.countVariable), deltas.front()->frameNumber,
                                           road.store->I1(MX_VAR_NFRAME), road.store->F1(MX_FILTER_AM));
    if (window.leaves) {
        // The leaving delta is looked up by frame number, not by position in the ring. When the
        // ring has none with that number, or it has another size, leaving stays null and the
        // kernel subtracts 0 for every pixel.
        const auto match = std::find_if(deltas.begin(), deltas.end(),
                                        [&](const auto& d) { return d->frameNumber == window.leavingFrame; });
        if (match != deltas.end() && DeviceSized(cuda, **match, w, h) &&
            (planes.leaving = DevicePixels(cuda, **match)) == nullptr)
            return planes;
        // DeviceSized gives false both for another size, which is passed by, and for a missing
        // device copy, which is a failure; only the context's state tells the two apart.
        if (cuda.Failed())
            return planes;
    }
    float* f = DevicePixels(cuda, *source.floatPlanes);
    std::int16_t* i = DevicePixels(cuda, *source.shortPlanes);
    if (f == nullptr || i == nullptr)
        return planes;
    // The float planes follow one another as sum, count, result A and result B. For 640 x 480,
    // plane is 307200, so bCount starts at element 307200, aResult at 614400 and bResult at
    // 921600. CudaUploadSources relies on the two results being adjacent.
    planes.aSum = f;
    planes.bCount = f + plane;
    planes.aResult = f + 2 * plane;
    planes.bResult = f + 3 * plane;
    // Only the first two planes of the 16-bit image are used here, one for each result plane.
    planes.aImage = i;
    planes.bImage = i + plane;
    planes.scaleA = window.scaleA;
    planes.scaleB = window.scaleB;
    planes.valid = true;
    return planes;
}

// Runs work(slot, planes) for every source slot that takes part in the frame and whose planes are ready: one
// after the other until a failure, or each on a thread of its own, so that the slots' launches overlap on the
// device (a slot whose thread cannot be made runs on the caller).
template <class Work>
void ForEachSource(CMXEngineCuda& cuda, const CudaRoad& road, bool threaded, Work work) {
    const auto one = [&](int s) {
        if (!TakesPart(road, s))
            return;
        const SourcePlanes planes = PrepareSource(cuda, road, s);
        if (planes.valid)
            work(s, planes);
    };
    const int slots = static_cast<int>(road.slots->size());
    // The sequential form is for work that shares buffers between slots, such as the filter's
    // scratch plane. Work run with threaded set must write nothing but its own slot's data.
    if (!threaded) {
        for (int s = 0; s < slots && !cuda.Failed(); ++s)
            one(s);
        return;
    }
    // The slot number is captured by value because the loop goes on changing it. The lambda and
    // all it refers to live on this stack frame, so the threads must be joined before returning.
    std::vector<mx::Thread> threads(static_cast<std::size_t>(slots));
    for (int s = 0; s < slots; ++s)
        if (!threads[static_cast<std::size_t>(s)].Start([&one, s] { one(s); }))
            one(s);
    for (mx::Thread& t : threads)
        t.Join();
}

} // namespace

// Fills the newest delta and spreads its totals over the records. At least two frames are needed,
// as the newest one is never compared with itself.
void CudaOnEventDelta(CMXEngineCuda& cuda, const CudaRoad& road) {
    if (road.halted())
        return;
    const auto& frames = *road.frames;
    if (frames.size() < 2 || road.deltas->empty())
        return;
    // The newest frame is at index 0, so the step is also the index to compare with. A step of 5
    // with 3 frames held gives min(5, 2) = 2, the oldest; a step of 0 or 1 gives 1.
    const int step = road.frameStep;
    // A ring shorter than the frame step compares with the oldest frame it holds.
    const std::size_t back =
        std::min<std::size_t>(step > 1 ? static_cast<std::size_t>(step) : 1u, frames.size() - 1);
    const auto [w, h] = FrameSize(road);
    FRAME_IMG<float>& cur = *frames.front();
    FRAME_IMG<float>& old = *frames[back];
    FRAME_IMG<float>& out = *road.deltas->front();
    // All three sizes are tested before anything is written, so a frame held over from another
    // size leaves the delta and the records as they were.
    for (FRAME_IMG<float>* image : {&cur, &old, &out})
        if (!DeviceSized(cuda, *image, w, h))
            return;
    mxcuda::PlaneTotal total;
    // Until the frame number exceeds the step, the delta is cleared and the totals stay 0. With a
    // step of 2, frame number 2 still gives an empty delta and 3 is the first to be compared.
    if (road.store->I1(MX_VAR_NFRAME) > step) {
        const float* c = DevicePixels(cuda, cur);
        const float* o = DevicePixels(cuda, old);
        float* d = DevicePixels(cuda, out);
        if (c == nullptr || o == nullptr || d == nullptr)
            return;
        // The partial arrays and gridX stay zero here; the launcher takes the block by value and
        // sets them itself.
        mxcuda::cu_tagOnEventDeltaData block{};
        block.width = w;
        block.height = h;
        block.current = c;
        block.reference = o;
        block.delta = d;
        block.rule =
            mxcuda::MakeDeltaRule(road.store->F1(MX_FILTER_DELTA_LO),
                                  road.store->I1(MX_FILTER_DELTA_STRETCH) != 0, road.store->F1(MX_FILTER_CT));
        if (!CudaOnEventDeltaLaunch(cuda, block, total))
            return;
        MarkDeviceChanged(out);
    } else {
        out.Clear();
    }
    // The delta is the same for all slots, so every record gets the same totals. Resizing keeps
    // the other fields of records that already exist, which later stages fill.
    cuda.records.resize(road.slots->size());
    for (WorkerSourceRecord& r : cuda.records) {
        r.deltaSum = total.sum;
        r.deltaCount = total.count;
    }
}

// Moves each slot's window on by one frame: the newest delta enters, the leaving one goes, and the
// result planes follow. With both A and B switched off nothing is launched and the sums stay as
// they are.
void CudaOnEventSummAll(CMXEngineCuda& cuda, const CudaRoad& road) {
    if (road.halted() || road.deltas->empty())
        return;
    const bool a = road.store->I1(MX_FILTER_DISABLE_A) == 0;
    const bool b = road.store->I1(MX_FILTER_DISABLE_B) == 0;
    if (!a && !b)
        return;
    const auto [w, h] = FrameSize(road);
    FRAME_IMG<float>& entering = *road.deltas->front();
    // The device pointer is taken once, before the slot threads start, and they only read through
    // it.
    const float* newest = DeviceSized(cuda, entering, w, h) ? DevicePixels(cuda, entering) : nullptr;
    if (newest == nullptr)
        return;
    const float threshold = road.store->F1(MX_VAR_TH);
    ForEachSource(cuda, road, true, [&](int s, const SourcePlanes& p) {
        const mxcuda::cu_tagOnEventSummData block{
            w,         h,         newest,
            p.leaving, p.aSum,    p.bCount,
            p.aResult, p.bResult, {p.scaleA, p.scaleB, threshold, a, b}};
        if (CudaOnEventSummLaunch(cuda, block))
            MarkDeviceChanged(*(*road.slots)[static_cast<std::size_t>(s)].floatPlanes);
    });
}

// Replaces both result planes of every slot that takes part, so it must come after the window sums
// and before the stages that read the results.
void CudaUploadSources(CMXEngineCuda& cuda, const CudaRoad& road) {
    if (road.halted() ||
        (road.store->I1(MX_FILTER_DISABLE_A) != 0 && road.store->I1(MX_FILTER_DISABLE_B) != 0))
        return;
    const auto [w, h] = FrameSize(road);
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // The picture is copied as one run of plane floats, so only one of exactly the frame's size is
    // taken. With any other size, or none, the planes are cleared instead of keeping older
    // results.
    const bool picture =
        road.frequencyPicture != nullptr && road.pictureWidth == w && road.pictureHeight == h;
    // The picture crosses from the host once for each slot into plane A, and B is copied from A on
    // the device. Clearing sets 2 * bytes from plane A on, which covers both planes in one call.
    ForEachSource(cuda, road, false, [&](int s, const SourcePlanes& p) {
        const std::size_t bytes = plane * sizeof(float);
        // Result plane B follows result plane A.
        const bool done =
            picture ? CopyToDevice(cuda, p.aResult, road.frequencyPicture, bytes) &&
                          CopyOnDevice(cuda, p.bResult, p.aResult, bytes)
                    : cuda.CheckCudaResult(GetCudaRuntime().Memset(p.aResult, 0, 2 * bytes)) == cudaSuccess;
        if (done)
            MarkDeviceChanged(*(*road.slots)[static_cast<std::size_t>(s)].floatPlanes);
    });
}

// Turns each switched-on result plane into its 16-bit image and its column and row projections,
// then gives the projections to the statistic sets and the centroids to the store. A failure ends
// the slot's work at once, and ForEachSource then starts no further slot.
void CudaMakeIntResult(CMXEngineCuda& cuda, const CudaRoad& road) {
    if (road.halted())
        return;
    CMXEngineConfig& store = *road.store;
    const auto [w, h] = FrameSize(road);
    const bool filter = store.I1(MX_FILTER_SP) != 0;
    const int groups = road.groups;
    // A single group uses set 0; with more, set 0 is left out. For 4 groups the sets 1, 2 and 3
    // are filled.
    const int firstGroup = groups == 1 ? 0 : 1;
    // These host arrays are reused for every slot and for both planes, one reason why this stage
    // cannot run its slots on threads.
    mmx_array<float> columns;
    mmx_array<float> rows;
    ForEachSource(cuda, road, false, [&](int s, const SourcePlanes& p) {
        if (static_cast<std::size_t>(s) >= road.statSets->size())
            return;
        const MXSourceSlot& source = (*road.slots)[static_cast<std::size_t>(s)];
        for (const bool b : {false, true}) {
            if (store.I1(b ? MX_FILTER_DISABLE_B : MX_FILTER_DISABLE_A) != 0)
                continue;
            float* plane = b ? p.bResult : p.aResult;
            if (filter) {
                // The filter judges a pixel by its neighbours while it writes zeros into the
                // plane, so it reads an unfiltered copy. Without that, the result would depend on
                // the order in which the device's threads ran.
                if (!cuda.scratch.SetSize(w, h)) {
                    cuda.Fail("device memory: no room for the filter's copy of a plane");
                    return;
                }
                if (!CudaFilterSPLaunch(cuda, plane, cuda.scratch.data(), w, h))
                    return;
                // The filter works in place, so the image, the projections and the sums of the
                // next stage all see the filtered plane.
                MarkDeviceChanged(*source.floatPlanes);
            }
            columns.SetSize(static_cast<std::size_t>(w));
            rows.SetSize(static_cast<std::size_t>(h));
            if (!CudaMakeIntResultLaunch(cuda, plane, b ? p.bImage : p.aImage, w, h, columns.data(),
                                         rows.data()))
                return;
            MarkDeviceChanged(*source.shortPlanes);
            // Every group of the slot takes the same projections.
            StatLineSetGroup& sets = (*road.statSets)[static_cast<std::size_t>(s)];
            for (int g = firstGroup; g < groups; ++g) {
                StatLineSet& set = sets[static_cast<std::size_t>(g)];
                CMXEngineXHist& column = b ? set.columnB : set.columnA;
                CMXEngineXHist& row = b ? set.rowB : set.rowA;
                column.values = columns;
                row.values = rows;
                const bool columnCentroid = column.Normalise();
                const bool rowCentroid = row.Normalise();
                // The centroids are stored as one value, so both axes must have one. The variables
                // are addressed as the A0 or B0 number plus the slot, which is why slots from 3 on
                // publish none.
                if (columnCentroid && rowCentroid && s < kSourceSlotSwitches) {
                    const tagMX_VAR centroids{column.centroid, row.centroid, column.centroidInt,
                                              row.centroidInt};
                    store.PutVar((b ? MX_VAR_HIST_CX_AVG_B0 : MX_VAR_HIST_CX_AVG_A0) + s, &centroids, 0);
                }
            }
        }
    });
}

// Adds up the result planes as the earlier stages left them. A switched-off half goes to the
// kernel as a null plane, which it skips.
void CudaMakeSumStatAll(CMXEngineCuda& cuda, const CudaRoad& road) {
    if (road.halted())
        return;
    const bool a = road.store->I1(MX_FILTER_DISABLE_A) == 0;
    const bool b = road.store->I1(MX_FILTER_DISABLE_B) == 0;
    const auto [w, h] = FrameSize(road);
    // Sized before the threads start: each thread then writes only its own element, and no resize
    // can move the records under another thread.
    cuda.records.resize(road.slots->size());
    ForEachSource(cuda, road, true, [&](int s, const SourcePlanes& p) {
        mxcuda::cu_tagMakeSumStatData block{};
        block.width = w;
        block.height = h;
        block.planeA = a ? p.aResult : nullptr;
        block.planeB = b ? p.bResult : nullptr;
        mxcuda::PlaneTotal sumA;
        mxcuda::PlaneTotal sumB;
        if (!CudaMakeSumStatLaunch(cuda, block, sumA, sumB))
            return;
        // A switched-off half keeps what it held, as in the processor build; nothing reads it.
        WorkerSourceRecord& r = cuda.records[static_cast<std::size_t>(s)];
        if (a) {
            r.aSum = sumA.sum;
            r.aCount = sumA.count;
        }
        if (b) {
            r.bSum = sumB.sum;
            r.bCount = sumB.count;
        }
    });
}

// Fills the grey image by the shortest way: an 8-bit frame without a mask is copied straight into
// it, while the others go through a temporary device buffer that a kernel reads. The kernels index
// all buffers by the same pixel number, so grey and mask must each hold at least n bytes.
bool CudaFillGrey(CMXEngineCuda& cuda, FRAME_IMG<unsigned char>& grey, FRAME_IMG<unsigned char>* mask,
                  const unsigned char* pixels, std::size_t n, int bitsPerPixel) {
    unsigned char* to = DevicePixels(cuda, grey);
    const unsigned char* masking = mask != nullptr ? DevicePixels(cuda, *mask) : nullptr;
    if (to == nullptr || (mask != nullptr && masking == nullptr))
        return false;
    const long long count = static_cast<long long>(n);
    bool done = false;
    if (bitsPerPixel == 8 && masking == nullptr) {
        done = CopyToDevice(cuda, to, pixels, n);
    } else {
        mmx_array_cuda<unsigned char> frame;
        // A 24-bit pixel takes three bytes: a frame of 307200 pixels uploads 921600.
        if (!Upload(cuda, frame, pixels, bitsPerPixel == 24 ? 3 * n : n))
            return false;
        if (bitsPerPixel == 8)
            done = CudaMaskCopy(cuda, to, frame.data(), count, masking);
        else if (masking != nullptr)
            done = CudaCvtGs24ToGs8Mask(cuda, frame.data(), to, count, masking);
        else
            done = CudaCvtGs24ToGs8(cuda, frame.data(), to, count);
    }
    if (done)
        MarkDeviceChanged(grey);
    return done;
}

// The pixels are handled as plain bytes, three for each pixel, so a 24-bit frame needs no kernel.
// A grey byte of 100 becomes the pixel 100, 100, 100. The image must have room for 3 * n bytes.
bool CudaFillColour(CMXEngineCuda& cuda, FRAME_IMG<mx::tagRGBTRIPLE>& colour, const unsigned char* pixels,
                    std::size_t n, int bitsPerPixel) {
    auto* to = reinterpret_cast<unsigned char*>(DevicePixels(cuda, colour));
    if (to == nullptr)
        return false;
    bool done = false;
    if (bitsPerPixel == 24) {
        done = CopyToDevice(cuda, to, pixels, 3 * n);
    } else {
        mmx_array_cuda<unsigned char> frame;
        done = Upload(cuda, frame, pixels, n) &&
               CudaCvtGs8ToGs24(cuda, frame.data(), to, static_cast<long long>(n));
    }
    if (done)
        MarkDeviceChanged(colour);
    return done;
}

// The pixel count comes from the grey image alone, so floats and greyCopy must be at least as
// large. An empty image succeeds without touching the device. Values are not scaled: byte 200
// becomes 200.0.
bool CudaConvertFrame(CMXEngineCuda& cuda, FRAME_IMG<unsigned char>& grey, FRAME_IMG<float>& floats,
                      FRAME_IMG<unsigned char>* greyCopy) {
    const std::size_t n = static_cast<std::size_t>(grey.Width()) * static_cast<std::size_t>(grey.Height());
    if (n == 0)
        return true;
    const unsigned char* from = DevicePixels(cuda, grey);
    float* to = DevicePixels(cuda, floats);
    if (from == nullptr || to == nullptr)
        return false;
    if (greyCopy != nullptr) {
        unsigned char* copy = DevicePixels(cuda, *greyCopy);
        if (copy == nullptr || !CopyOnDevice(cuda, copy, from, n))
            return false;
        MarkDeviceChanged(*greyCopy);
    }
    if (!CudaCvt8iTo32f(cuda, from, to, static_cast<long long>(n)))
        return false;
    MarkDeviceChanged(floats);
    return true;
}

// Compares the current frame with the group's previous one, which the kernel overwrites in the
// same pass. The previous frame therefore has to be made ready before the launch, and the launch
// must run exactly once for each frame.
bool CudaProcess2xRun(CMXEngineCuda& cuda, int group, bool clearPrevious, cu_tagProcess2xData& block) {
    const int w = block.width;
    const int h = block.height;
    // Held until the results are back on the host: all groups share resultA and resultB, so
    // another group's step in between would overwrite them.
    std::lock_guard pair(cuda.pairLock);
    // A group seen for the first time gets an empty entry here, whose size differs from the
    // frame's and so leads into the allocation below.
    mmx_array2_cuda<float>& previous = cuda.PreviousFrame(group);
    if (previous.width() != w || previous.height() != h) {
        // A new size starts from a dark previous frame.
        if (!previous.SetSize(w, h, true)) {
            cuda.Fail("device memory: no room for a previous frame");
            return false;
        }
    } else if (clearPrevious) {
        previous.Clear();
    }

    // Starting from zeros matters: a null range, band or output pointer tells the kernel that
    // there is no such limit or output.
    mxcuda::cu_tagProcess2xKernelData data{};
    data.width = w;
    data.height = h;
    data.current = block.current;
    data.previous = previous.data();
    // Read by value: the fields of the packed block are not aligned.
    data.rule = {float{block.threshold}, float{block.stretchFactor}, float{block.contrastScale},
                 block.stretchOn != 0, block.contrastOn != 0};
    data.aOff = block.outputAOff != 0;
    data.bOff = block.outputBOff != 0;
    // The fixed band counts only while bandRows is null; rows given below take its place.
    data.bandLeft = block.zoneLeft;
    data.bandRight = block.zoneRight;
    for (int i = 0; i < 256; ++i) {
        data.paletteA[i] = block.paletteA[i];
        data.paletteB[i] = block.paletteB[i];
    }

    const std::size_t rowBytes = static_cast<std::size_t>(h) * sizeof(int);
    // One buffer holds all the row tables: four range tables of h entries, then 2 * h for the
    // band. For h = 480 they start at 0, 480, 960 and 1440, the band at 1920, and the total is
    // 2880 entries. It must live until the launch is over.
    mmx_array_cuda<int> rows;
    if (block.rowRangesOn != 0 || block.zonePerRow != 0) {
        if (!rows.SetSize(6 * static_cast<std::size_t>(h))) {
            cuda.Fail("device memory: no room for the regions' rows");
            return false;
        }
        if (block.rowRangesOn != 0) {
            // This order has to match the four pointers set after the loop.
            const int* ranges[4] = {block.rangeAStart, block.rangeAEnd, block.rangeBStart, block.rangeBEnd};
            for (int k = 0; k < 4; ++k)
                if (!CopyToDevice(cuda, rows.data() + k * h, ranges[k], rowBytes))
                    return false;
            data.rangeAStart = rows.data();
            data.rangeAEnd = rows.data() + h;
            data.rangeBStart = rows.data() + 2 * h;
            data.rangeBEnd = rows.data() + 3 * h;
        }
        if (block.zonePerRow != 0) {
            // The band's left and right columns alternate, so row y is read at 2 * y and 2 * y +
            // 1.
            if (!CopyToDevice(cuda, rows.data() + 4 * h, block.zoneRows, 2 * rowBytes))
                return false;
            data.bandRows = rows.data() + 4 * h;
        }
    }

    // The rows the step writes go back to the host; the other pixels of a region-limited output are 0 there
    // and here alike, and the rows it leaves are the host's own.
    struct Output {
        std::uint32_t* host;
        mmx_array2_cuda<std::uint32_t>& device;
        // A reference to the kernel block's own output pointer: setting it switches that output
        // on, and for a null host it stays null and the kernel writes nothing.
        std::uint32_t*& into;
    };
    Output outputs[2] = {{data.aOff ? nullptr : block.outputA, cuda.resultA, data.outputA},
                         {data.bOff ? nullptr : block.outputB, cuda.resultB, data.outputB}};
    for (Output& o : outputs) {
        if (o.host == nullptr)
            continue;
        if (!o.device.SetSize(w, h)) {
            cuda.Fail("device memory: no room for an output image");
            return false;
        }
        // The kernel writes only pixels of blocks inside a region. Without clearing, the others
        // would carry over an earlier frame's or another group's picture into the host's rows.
        o.device.Clear();
        o.into = o.device.data();
    }

    double sums[mxcuda::kPairSums];
    long long counts[mxcuda::kPairCounts];
    if (!CudaProcess2xLaunch(cuda, data, sums, counts))
        return false;
    // The kernel leaves kPairBorderRows rows at the top and bottom, so the copy starts after the
    // top ones and spans only the rows between. If the border were 1, a 640 x 480 frame would copy
    // 478 rows from pixel 640 on. A frame too low for any row gives 0 bytes and no copy.
    const int pairRows = mxcuda::PairRows(h);
    const std::size_t offset =
        static_cast<std::size_t>(mxcuda::kPairBorderRows) * static_cast<std::size_t>(w);
    const std::size_t bytes = static_cast<std::size_t>(pairRows) * static_cast<std::size_t>(w) * 4;
    for (Output& o : outputs)
        if (o.host != nullptr && bytes > 0 &&
            cuda.CheckCudaResult(GetCudaRuntime().Memcpy(o.host + offset, o.device.data() + offset, bytes,
                                                         cudaMemcpyDeviceToHost)) != cudaSuccess)
            return false;

    block.previous = nullptr; // the previous frame is the device's
    // The sums cover only blocks that A or B holds. Where B holds a pixel, its value becomes 0 or
    // 1 before the band sums: a value of 40 in both regions adds 40 to A, but 1 to B and 1 to the
    // band's side.
    block.sumCurrent = static_cast<float>(sums[mxcuda::kPairCurrent]);
    block.sumA = static_cast<float>(sums[mxcuda::kPairA]);
    block.sumB = static_cast<float>(sums[mxcuda::kPairB]);
    block.sumInside = static_cast<float>(sums[mxcuda::kPairInside]);
    block.sumOutside = static_cast<float>(sums[mxcuda::kPairOutside]);
    // Block counts are reported as at least 1, even when no block lay on that side of the band;
    // the pixel counts below may be 0.
    block.blocksInside = static_cast<std::int32_t>(std::max<long long>(counts[mxcuda::kPairBlocksInside], 1));
    block.blocksOutside =
        static_cast<std::int32_t>(std::max<long long>(counts[mxcuda::kPairBlocksOutside], 1));
    block.countA = static_cast<std::int32_t>(counts[mxcuda::kPairCountA]);
    block.countB = static_cast<std::int32_t>(counts[mxcuda::kPairCountB]);
    // A pixel held by both A and B counts once here, though it is in countA and in countB.
    block.evaluated = static_cast<std::int32_t>(counts[mxcuda::kPairEvaluated]);
    return true;
}
