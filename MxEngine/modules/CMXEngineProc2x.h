// The frame-pair record of one aura group and its processor step: each new grey frame is compared with the
// group's previous one and the result becomes the group's frame-pair variables (mean delta, share of changed
// pixels, their changes) and, when the host asks for them, two false-colour images.
#pragma once

#include <functional>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/Process2x.h"

class CMXEngineBaseRef;
class CMXEngineProcDT;
class CStatFFTW_Pack;
namespace mx {
class CriticalSection;
}

// Where a group's frame pair is compared and how its changes are split, one entry per frame row: the first
// and end column of region A and of region B (the aura edges of the group's statistic set of source slot 0;
// -1 where a row has none), and the zone's left and end column (the contour template). The step takes the
// regions while MX_FILTER_DELTA_MSCONT or MX_FILTER_CONTOUR is set and the zone while MX_FILTER_CONTOUR is,
// each only when it has a row for every frame row; otherwise it compares every block and splits at the
// fixed centre band (a quarter to three quarters of the width).
struct Process2xRegions {
    std::vector<int> aStart;
    std::vector<int> aEnd;
    std::vector<int> bStart;
    std::vector<int> bEnd;
    std::vector<int> zone; // left, end per row
};

class CMXEngineProc2x {
public:
    virtual ~CMXEngineProc2x() = default;

    // One frame of the group (the caller runs it for group 0 with one aura group, else for the groups that
    // hold a face). frame is the float grey frame of width x height. While the host's result buffers 32 and
    // 8192 are written, resultBufferLock is held. The group's new changed share goes on to the period
    // statistic, stamped with frameTime; the group's spectrum of it in spectra gives its band share.
    // runner, when given, shares the rows of the pixel step out; regions, when given, limits the
    // comparison and places the zone. False when the step is switched off (or the macro levels replace it)
    // and nothing was measured.
    //
    // The pixel work on the block runs on the processor (Process2x over plane) unless a device step is given:
    // the GPU build's, which keeps the previous frame on the device, the frame being a device pointer then.
    // It clears the previous frame first when asked to, and gives false when it could not run; the frame's
    // variables then stay as they were and Process gives false.
    using DeviceStep = std::function<bool(bool clearPrevious, cu_tagProcess2xData& block)>;
    bool Process(CMXEngineBaseRef* engine, int group, const float* frame, int width, int height,
                 mx::CriticalSection& resultBufferLock, CMXEngineProcDT& periods, CStatFFTW_Pack& spectra,
                 double frameTime, Process2xRowRunner* runner = nullptr,
                 const DeviceStep& deviceStep = nullptr, const Process2xRegions* regions = nullptr);

    CMXEngineBaseRef* engine = nullptr;
    // The previous frame; empty until the first step and after a reset.
    mmx_array2<float> plane;
    // The pixel step's per-row sums, kept from frame to frame.
    std::vector<Process2xRowResult> rowResults;
    // The device step holds the previous frame; cleared with plane by a reset.
    bool previousOnDevice = false;
    float deltaSumA = 0.0f;
    float changedCountB = 0.0f;
    float meanDeltaA = 0.0f;
    float changedShareB = 0.0f;
    int group = -1;
};
