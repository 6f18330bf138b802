// The seams of the CUDA path in the frame road: the device's readiness and its failure report, the
// emission's device stages, and the frame pair's device frame and step. The processor builds' forms are at
// the end: no device, so nothing to wait for and nothing to run there.
#include "MxEngine/core/CMXEngineBaseCPU.h"

#if MX_ENGINE_GPU

#include <bit>
#include <string>

#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/cuda/CMXEngineCuda.h"
#include "MxEngine/cuda/CMXEngineCudaSteps.h"
#include "MxEngine/cuda/FRAME_IMG_cuda.h"
#include "MxEngine/modules/CMXEngineProcF.h"
#include "platform/base/Text.h"

bool CMXEngineBaseCPU::DeviceReady() {
    if (core_->cuda->Usable())
        return true;
    // While the engine starts its changes reach no callback: the report waits for the first frame after.
    std::string failure;
    if (!IsStarting() && core_->cuda->TakeFailureReport(failure)) {
        const std::wstring text = L"CUDA device not usable, frames are refused: " + mx::Utf8ToWide(failure);
        store_->PutStr(MX_VAR_LOG, text.c_str(), true, 0, 0);
    }
    return false;
}

namespace {

// The processor makes the sums beside the 16-bit results, in the same stage; the device keeps two steps.
void CudaIntResultsAndSums(CMXEngineCuda& cuda, const CudaRoad& road) {
    CudaMakeIntResult(cuda, road);
    if (cuda.Usable())
        CudaMakeSumStatAll(cuda, road);
}

CudaStage DeviceStep(int stage) {
    switch (stage) {
    case CMXEngineThread::kDelta:
        return CudaOnEventDelta;
    case CMXEngineThread::kWindowSums:
        return CudaOnEventSummAll;
    case CMXEngineThread::kResultPlanesFromBase:
        return CudaUploadSources;
    case CMXEngineThread::kIntResults:
        return CudaIntResultsAndSums;
    default:
        return nullptr;
    }
}

} // namespace

std::uint32_t CMXEngineBaseCPU::RunDeviceStages(std::uint32_t stages) {
    std::uint32_t left = 0;
    for (std::uint32_t pending = stages; pending != 0; pending &= pending - 1) {
        const int stage = std::countr_zero(pending);
        const CudaStage step = DeviceStep(stage);
        if (step == nullptr) {
            left |= 1u << stage;
            continue;
        }
        CudaRoad road;
        road.store = store_;
        road.frames = &frameRing_;
        road.deltas = &deltaRing_;
        road.slots = &outputs_;
        road.statSets = &mainStatSets_;
        road.groups = groupCount_.load();
        road.frameStep = GetFpsTurbo();
        road.starting = startCounter_.load() != 0;
        road.halted = [this] { return Halted(); };
        if (stage == CMXEngineThread::kResultPlanesFromBase)
            road.frequencyPicture = core_->procF->FrequencyPicture(road.pictureWidth, road.pictureHeight);
        step(*core_->cuda, road);
        if (!DeviceReady()) // reports a failure of the stage
            return left;
        if (stage == CMXEngineThread::kWindowSums)
            ApplyChangeCounts();
    }
    return left;
}

void CMXEngineBaseCPU::ApplyChangeCounts() {
    // The processor's workers bring the change counts up to date beside the window sums; here the sums ran
    // on the device, so the counts read the delta ring's host copies, downloaded first.
    for (const auto& delta : deltaRing_)
        delta->GetImage();
    const int height = FrameSize().second;
    RunRows(height, [this](int first, int end) {
        for (AuraChangeCounts& counts : changeCounts_)
            counts.Apply(first, end);
    });
}

const float* CMXEngineBaseCPU::FramePairPixels(FRAME_IMG<float>& frame) {
    FRAME_IMG_cuda<float>* device = DeviceFrame(&frame);
    const float* pixels = device != nullptr ? device->OnDevice() : nullptr;
    if (pixels == nullptr) {
        core_->cuda->Fail("device memory: the frame has no device copy");
        DeviceReady(); // reports it
    }
    return pixels;
}

CMXEngineProc2x::DeviceStep CMXEngineBaseCPU::FramePairDeviceStep(int group) {
    return [this, group](bool clearPrevious, cu_tagProcess2xData& block) {
        if (CudaProcess2xRun(*core_->cuda, group, clearPrevious, block))
            return true;
        DeviceReady(); // reports the failure
        return false;
    };
}

#else

bool CMXEngineBaseCPU::DeviceReady() {
    return true;
}

std::uint32_t CMXEngineBaseCPU::RunDeviceStages(std::uint32_t stages) {
    return stages;
}

const float* CMXEngineBaseCPU::FramePairPixels(FRAME_IMG<float>& frame) {
    return frame.GetImage()->data();
}

CMXEngineProc2x::DeviceStep CMXEngineBaseCPU::FramePairDeviceStep(int) {
    return nullptr;
}

#endif
