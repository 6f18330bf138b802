// The GPU build's processing steps: the emission's stages 1 and 4 to 8 on the device, the device forms of the
// intake's and the processing step's conversions, and the frame pair's pixel step. They reach the engine's
// containers through the CudaRoad the engine fills, and give what the processor build's steps give.
//
// A step stops at the first failure (the context keeps it) and then publishes nothing of the frame.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "platform/base/WinTypes.h"

class CMXEngineConfig;
class CMXEngineCuda;
struct cu_tagProcess2xData;

// What the stages read and write of the engine; the engine holds its ring lock while they run.
struct CudaRoad {
    CMXEngineConfig* store = nullptr;
    // Newest first.
    const std::vector<std::shared_ptr<FRAME_IMG<float>>>* frames = nullptr;
    const std::vector<std::shared_ptr<FRAME_IMG<float>>>* deltas = nullptr;
    std::vector<MXSourceSlot>* slots = nullptr;
    std::vector<StatLineSetGroup>* statSets = nullptr;
    // The per-pixel frequency module's picture (host pixels), held still by the emission while stage 6 runs;
    // null when there is none.
    const float* frequencyPicture = nullptr;
    int pictureWidth = 0;
    int pictureHeight = 0;
    int groups = 1;
    // The delta compares with the frame this many frames back (the turbo step).
    int frameStep = 1;
    // While the engine starts, only source slot 0 is processed.
    bool starting = false;
    // The engine's stop flag or stop request is set.
    std::function<bool()> halted;
};

// The emission's stages on the device, each on the calling thread; the numbers are the stages'.
using CudaStage = void (*)(CMXEngineCuda& cuda, const CudaRoad& road);
// 4: the delta between the newest frame and the one the frame step back into the newest delta-ring entry;
// its sum and count into every sum record.
void CudaOnEventDelta(CMXEngineCuda& cuda, const CudaRoad& road);
// 5: every source slot's window sums and result planes, one thread per slot.
void CudaOnEventSummAll(CMXEngineCuda& cuda, const CudaRoad& road);
// 6: the result planes from the per-pixel frequency module's picture; cleared while it has none of the
// frame's size.
void CudaUploadSources(CMXEngineCuda& cuda, const CudaRoad& road);
// 7: the isolated-point filter when it is on, the 16-bit images, the projections and centroids.
void CudaMakeIntResult(CMXEngineCuda& cuda, const CudaRoad& road);
// 8: the sums and counts of the result planes into the sum records, one thread per slot.
void CudaMakeSumStatAll(CMXEngineCuda& cuda, const CudaRoad& road);

// The grey source from an 8-bit or 24-bit frame of n pixels, through the mask when one is given.
bool CudaFillGrey(CMXEngineCuda& cuda, FRAME_IMG<unsigned char>& grey, FRAME_IMG<unsigned char>* mask,
                  const unsigned char* pixels, std::size_t n, int bitsPerPixel);
// The colour source: a 24-bit frame as it is, any other from its first n bytes taken as grey.
bool CudaFillColour(CMXEngineCuda& cuda, FRAME_IMG<mx::tagRGBTRIPLE>& colour, const unsigned char* pixels,
                    std::size_t n, int bitsPerPixel);
// The processing step's float frame from the grey source, and the grey copy when one is given.
bool CudaConvertFrame(CMXEngineCuda& cuda, FRAME_IMG<unsigned char>& grey, FRAME_IMG<float>& floats,
                      FRAME_IMG<unsigned char>* greyCopy);
// The frame pair of one aura group on the device, the device frame in block.current: the group's previous
// frame is kept on the device (cleared first when clearPrevious), the host outputs of the block receive their
// rows, and the block's results are filled as the processor's step fills them.
bool CudaProcess2xRun(CMXEngineCuda& cuda, int group, bool clearPrevious, cu_tagProcess2xData& block);
