/*
 * Turns one new grey frame of a group into stored measurements. Settings, region limits, output
 * buffers and palettes are first gathered into one block; the pixel step, on the processor or
 * through the given device step, compares the frame with the previous one and leaves its sums
 * there. Those sums are then divided into means and shares and stored under the group, and the new
 * share goes to the period statistic. The result-buffer lock is held from the buffer look-up until
 * drawing ends, and only while an image is really drawn.
 */
#include "MxEngine/modules/CMXEngineProc2x.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineProcDT.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/MxResultDraw.h"
#include "MxEngine/modules/Process2x.h"
#include "platform/base/Sync.h"

namespace {

// Zeroed for the group when the step is switched off, so that readers do not go on seeing the last
// measured values.
constexpr int kResetIds[] = {MX_VAR_STAT_RES_A1X, MX_VAR_STAT_RES_F1X, MX_VAR_STAT_RES_F1D,
                             MX_VAR_STAT_RES_F6,  MX_VAR_STAT_RES_F7,  MX_VAR_STAT_RES_F8,
                             MX_VAR_STAT_RES_A4X, MX_VAR_STAT_RES_F5X};

// The host's buffer for a result when it was registered with the size of the frame drawn now, else null:
// drawing into a buffer of another size would run past its end. The caller holds the result-buffer lock from
// this look-up to the end of the drawing, so that the host cannot free the buffer in between.
std::uint32_t* OutputBuffer(CMXEngineBaseRef* engine, int resultId, int width, int height) {
    // These start as null and 0 x 0, so a look-up that fills nothing in gives null whichever way
    // the size test goes.
    void* pixels = nullptr;
    int registeredWidth = 0;
    int registeredHeight = 0;
    engine->GetResultPtr(resultId, &pixels, &registeredWidth, &registeredHeight);
    return registeredWidth == width && registeredHeight == height ? static_cast<std::uint32_t*>(pixels)
                                                                  : nullptr;
}

} // namespace

bool CMXEngineProc2x::Process(CMXEngineBaseRef* owner, int groupIndex, const float* frame, int width,
                              int height, mx::CriticalSection& resultBufferLock, CMXEngineProcDT& periods,
                              CStatFFTW_Pack& spectra, double frameTime, Process2xRowRunner* runner,
                              const DeviceStep& deviceStep, const Process2xRegions* regions) {
    engine = owner;
    group = groupIndex;
    CMXEngineConfig& store = *engine->GetConfig();

    const bool skip = store.I1(MX_FILTER_DISABLE_2X) != 0 || store.I1(MX_VAR_ENGINE_START) == 1;
    if (skip || store.I1(MX_MACRO_ENABLE) != 0) {
        // True only while a previous frame is still kept, so the zeros are stored once on
        // switching off, not on every skipped frame. Dropping that frame also keeps a later
        // restart from comparing against an old picture.
        if (plane.data() != nullptr || previousOnDevice) {
            plane.SetSize(0, 0);
            previousOnDevice = false;
            for (int id : kResetIds)
                store.PutF1(id, 0.0f, group, true);
        }
        return false;
    }

    // Zero-initialised: the output pointers stay null and both image paths stay off unless they
    // are set below.
    cu_tagProcess2xData block{};
    block.outputAOff = store.I1(MX_FILTER_DISABLE_A) != 0;
    block.outputBOff = store.I1(MX_FILTER_DISABLE_B) != 0;
    block.width = width;
    block.height = height;
    block.pixelCount = width * height;
    block.contrastScale = store.F1(MX_FILTER_CT);
    block.contrastOn = block.contrastScale > 0.0f;
    block.stretchOn = store.I1(MX_FILTER_DELTA_STRETCH) != 0;
    const bool regionLimits = store.I1(MX_FILTER_DELTA_MSCONT) != 0 || store.I1(MX_FILTER_CONTOUR) != 0;
    block.threshold = store.F1(MX_FILTER_DELTA_LOF);
    block.stretchFactor = 255.0f - block.threshold;
    // Integer division, multiplying first on the right side: a width of 640 gives columns 160 to
    // 480, a width of 10 gives 2 to 7.
    block.zoneLeft = width / 4;
    block.zoneTop = 0;
    block.zoneRight = 3 * width / 4;
    block.zoneBottom = height;
    // Checks that a vector covers the whole frame: at height 480 an edge vector needs 480 values
    // and the zone 960. The height test keeps empty vectors from matching a frame without rows.
    // The block takes bare pointers into these vectors, so the regions must stay unchanged until
    // the pixel step is done.
    const auto perRow = [height](const std::vector<int>& rows, int perRowValues) {
        return height > 0 && rows.size() == static_cast<std::size_t>(height) * perRowValues;
    };
    // All four edge vectors must fit; a single one of the wrong length turns the row ranges off
    // altogether.
    const bool ranges = regionLimits && regions != nullptr && perRow(regions->aStart, 1) &&
                        perRow(regions->aEnd, 1) && perRow(regions->bStart, 1) && perRow(regions->bEnd, 1);
    block.rowRangesOn = ranges ? 1 : 0;
    block.rangeAStart = ranges ? regions->aStart.data() : nullptr;
    block.rangeAEnd = ranges ? regions->aEnd.data() : nullptr;
    block.rangeBStart = ranges ? regions->bStart.data() : nullptr;
    block.rangeBEnd = ranges ? regions->bEnd.data() : nullptr;
    const bool zone = store.I1(MX_FILTER_CONTOUR) != 0 && regions != nullptr && perRow(regions->zone, 2);
    block.zonePerRow = zone ? 1 : 0;
    block.zoneRows = zone ? regions->zone.data() : nullptr;
    block.resultFlags = store.I1(MX_MODE_RESULT);
    block.current = frame;

    // A bit mask over the same flags as the result mode, so each image chooses its background
    // separately.
    const int whiteBackground = store.I1(MX_MODE_WBG);
    // Deferred, so a frame for which no image is requested never waits for the host's buffers.
    std::unique_lock<mx::CriticalSection> drawing(resultBufferLock, std::defer_lock);
    if ((block.resultFlags & (MX_RESULT_DELTA_FA | MX_RESULT_DELTA_FB)) != 0)
        drawing.lock();
    if ((block.resultFlags & MX_RESULT_DELTA_FA) != 0) {
        block.outputA = OutputBuffer(engine, MX_RESULT_DELTA_FA, width, height);
        // The block is packed: its palettes are not aligned and are written as bytes.
        std::memcpy(block.paletteA,
                    mxdraw::MakePalette(engine->GetPal(), (whiteBackground & MX_RESULT_DELTA_FA) != 0).data(),
                    sizeof block.paletteA);
    }
    if ((block.resultFlags & MX_RESULT_DELTA_FB) != 0) {
        block.outputB = OutputBuffer(engine, MX_RESULT_DELTA_FB, width, height);
        std::memcpy(block.paletteB,
                    mxdraw::MakePalette(engine->GetPal(), (whiteBackground & MX_RESULT_DELTA_FB) != 0).data(),
                    sizeof block.paletteB);
    }
    const bool outputs = block.outputA != nullptr || block.outputB != nullptr;
    // No requested buffer fits this frame, so the host need not wait for the pixel step.
    if (!outputs && drawing.owns_lock())
        drawing.unlock();
    const std::size_t bytes = static_cast<std::size_t>(width) * height * sizeof(std::uint32_t);
    // With limits on, pixels outside the compared regions may not be drawn, and would otherwise
    // show an earlier frame.
    if (regionLimits) {
        if (block.outputB != nullptr && !block.outputBOff)
            MxMemset(block.outputB, 0, bytes);
        if (block.outputA != nullptr && !block.outputAOff)
            MxMemset(block.outputA, 0, bytes);
    }

    const bool noFrameYet = store.I1(MX_VAR_NFRAME_OUTF) == 0;
    if (!deviceStep) {
        Process2x(plane, noFrameYet, block, runner, &rowResults);
    } else {
        // The device's previous frame is cleared before the first comparison and after a reset. On
        // failure the lock is released by its destructor, nothing is stored and the result version
        // stays as it was.
        if (!deviceStep(noFrameYet || !previousOnDevice, block))
            return false;
        previousOnDevice = true;
    }

    // Reached only after a completed comparison; when Process gives false these members keep their
    // earlier values. A region with nothing counted gives 0 instead of a division by zero: 50
    // changed out of 200 is 0.25, 0 out of 0 is 0.
    deltaSumA = block.sumA;
    changedCountB = block.sumB;
    meanDeltaA = block.countA > 0 ? block.sumA / static_cast<float>(block.countA) : 0.0f;
    changedShareB = block.countB > 0 ? block.sumB / static_cast<float>(block.countB) : 0.0f;

    // The braces copy the count out of the packed block, because std::max takes references and a
    // packed field may be misaligned for one. The lower limit of 1 avoids dividing by zero.
    store.PutF1(MX_VAR_STAT_INTEGR0S,
                block.sumCurrent / static_cast<float>(std::max(int{block.evaluated}, 1)), group, true);
    store.PutF1(MX_VAR_STAT_RES_A1X, meanDeltaA, group, true);
    // Must be read before the new share replaces it: going from 0.10 to 0.25 stores a change of
    // 0.15.
    const float previousShare = store.F1(MX_VAR_STAT_RES_F1X, group);
    store.PutF1(MX_VAR_STAT_RES_F1X, changedShareB, group, true);
    store.PutF1(MX_VAR_STAT_RES_F1D, changedShareB - previousShare, group, true);
    store.PutI1(MX_FILTER_F6_N, store.I1(MX_VAR_N0), group, true);
    // Each group's period statistic takes the group's own new share.
    periods.Process(changedShareB, group, frameTime);
    store.PutF1(MX_VAR_STAT_RES_A4X, engine->GetAVG(MX_VAR_STAT_RES_A1X, nullptr, group), group, true);
    // Stays 0 for a skipped frame, a flat signal or a group without a spectrum, so an older band
    // share is not carried on.
    float bandShare = 0.0f;
    if (!engine->ShouldSkipFrame() && !engine->IsSignalFlat() && store.I1(MX_MACRO_ENABLE) == 0) {
        CStatFFTW* spectrum = spectra.GetStat(MX_VAR_STAT_RES_F1X, group);
        bandShare = spectrum != nullptr ? spectrum->BandShare() : 0.0f;
    }
    store.PutF1(MX_VAR_STAT_RES_F5X, bandShare, group, true);
    const float inside = block.sumInside / static_cast<float>(block.blocksInside);
    const float outside = block.sumOutside / static_cast<float>(block.blocksOutside);
    // C1 and C2 still hold the earlier values here; storing the new ones first would make both
    // differences 0.
    store.PutF1(MX_VAR_STAT_RES_C1X, inside - store.F1(MX_VAR_STAT_RES_C1), group, true);
    store.PutF1(MX_VAR_STAT_RES_C2X, outside - store.F1(MX_VAR_STAT_RES_C2), group, true);
    store.PutF1(MX_VAR_STAT_RES_C1, inside, group, true);
    store.PutF1(MX_VAR_STAT_RES_C2, outside, group, true);

    if (outputs) {
        // A non-null output implies that the lock was taken above, so this unlock is valid. The
        // version goes up after the drawing is complete, once per frame even when both images were
        // drawn.
        drawing.unlock();
        std::atomic_ref<int>(*engine->GetResultVer()).fetch_add(1);
    }
    return true;
}
