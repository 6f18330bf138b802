// The engine's face slots: the frame hand-over to the main face module, its slot update, timed rectangles,
// the face test of a host picture, the face records a listener asks for, the face drawing, the best face
// group and the face modules' lifecycle.
#include <algorithm>
#include <atomic>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineFace.h"

namespace {

constexpr int kMinFaceFrame = 4;
constexpr int kMinFaceSide = 64;
// Frames the main face module may stay busy before the road waits for it.
constexpr int kBusyFramesBeforeWait = 5;
// The shutdown and the no-source frame give a detection thread this long to end.
constexpr std::uint32_t kFaceEndWaitMs = 1000;
// The outline mode that circles the largest face.
constexpr int kLargestFaceContour = 2;

std::atomic<int> g_busyFaceFrames{0};

} // namespace

std::shared_ptr<CMXEngineFace> CMXEngineBaseCPU::MainFace() const {
    mx::CritSecLock hold(core_->coreLock);
    return core_->faceMain;
}

bool CMXEngineBaseCPU::GroupHasFace(int group) const {
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    return face && !face->IsEmpty(group);
}

bool CMXEngineBaseCPU::LargestFace(mx::RECT& rect) const {
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    if (!face)
        return false;
    rect = face->GetFaceRect(-1);
    return rect.left != rect.right && rect.top != rect.bottom;
}

// Waits on the module's own signal rather than on sleeps: no time has to pass.
void CMXEngineBaseCPU::WaitFaceEngineIdle() {
    if (const std::shared_ptr<CMXEngineFace> face = MainFace()) {
        const CallGuard<std::atomic<int>> waiting(&moduleWaits_);
        face->WaitIdle();
    }
}

bool CMXEngineBaseCPU::FaceModuleBusy() const {
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    return face && !face->WaitIdle(0);
}

bool CMXEngineBaseCPU::PutFaceFrame(const unsigned char* pixels, int width, int height) {
    std::shared_ptr<CMXEngineFace> face = MainFace();
    if (face && face->Stopped())
        return false;
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_VAR_NFRAME) <= kMinFaceFrame || pixels == nullptr || store.I1(MX_FACE_ENABLE) == 0 ||
        width <= kMinFaceSide || height <= kMinFaceSide)
        return false;
    if (!face) {
        mx::CritSecLock hold(core_->coreLock);
        if (!core_->faceMain)
            core_->faceMain = std::make_shared<CMXEngineFace>(this);
        face = core_->faceMain;
    }
    face->SetGroupCount(groupCount_.load());
    return face->Submit(pixels, width, height, false);
}

void CMXEngineBaseCPU::OnFrameFace(const unsigned char* pixels, int width, int height) {
    HandOverFaceFrame(pixels, width, height, true);
}

bool CMXEngineBaseCPU::StagesReadFaceSlots() const {
    return groupCount_.load() > 1 || store_->I1(MX_FILTER_CONTOUR) == kLargestFaceContour;
}

bool CMXEngineBaseCPU::HandOverFaceFrame(const unsigned char* pixels, int width, int height,
                                         bool slotsBeforeStages) {
    CMXEngineConfigCPU& store = *store_;
    if (store.I1(MX_FILTER_SKIP) != 0)
        return false;
    if (store.I1(MX_FACE_MODE_SYNC) == 2)
        store.PutI1(MX_FACE_MODE_SYNC, 1, 0, true);
    const bool synchronousFace = store.I1(MX_FACE_MODE_SYNC) != 0 && store.I1(MX_VAR_FPS_TURBO) < 2;
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    if (face && face->IsBusy()) {
        // Frames that find the module busy are not queued; after a few the road waits for it.
        if (g_busyFaceFrames.fetch_add(1) > kBusyFramesBeforeWait) {
            WaitFaceEngineIdle();
            g_busyFaceFrames.store(0);
        }
    } else {
        PutFaceFrame(pixels, width, height);
    }
    if (!synchronousFace || !slotsBeforeStages)
        return false;
    TriggerFace();
    return true;
}

void CMXEngineBaseCPU::TriggerFace() {
    WaitFaceEngineIdle();
    if (const std::shared_ptr<CMXEngineFace> face = MainFace())
        face->UpdateSlots();
}

void CMXEngineBaseCPU::SetFaceParams(int centreX, int centreY, int side, unsigned durationMs, int id) {
    if (const std::shared_ptr<CMXEngineFace> face = MainFace())
        face->SetTimedRect(centreX, centreY, side, durationMs, id);
}

bool CMXEngineBaseCPU::CheckFaceInRect(const unsigned char* bits, int width, int height, int bpp,
                                       const mx::RECT& rect) {
    if (Halted())
        return false;
    std::shared_ptr<CMXEngineFace> face;
    {
        mx::CritSecLock hold(core_->coreLock);
        if (!core_->faceSecond)
            core_->faceSecond = std::make_shared<CMXEngineFace>(this);
        face = core_->faceSecond;
    }
    // One caller at a time runs the second module's detectors; the frame road, which looks at the main
    // module under the core lock, goes on meanwhile.
    std::lock_guard detect(secondFaceUse_);
    face->SetGroupCount(groupCount_.load());
    return face->DetectInRect(bits, width, height, bpp, rect);
}

const tagMX_FACE_INFO_DATA* CMXEngineBaseCPU::GetFaceInfoRecord(int id) {
    return CMXEngineFace::PublishedRecord(id);
}

void CMXEngineBaseCPU::DrawFaceResults() {
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    if (!face)
        return;
    CritSecGuard drawing(locks_[kResultBufferLock]);
    const auto [w, h] = FrameSize();
    for (const int id : {MX_RESULT_SRC_0, MX_RESULT_SRC_A, MX_RESULT_SRC_B})
        if (std::uint32_t* buffer = FrameSizedBuffer(id))
            face->DrawFaces(buffer, w, h);
}

bool CMXEngineBaseCPU::FaceSlotsEmpty() const {
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    return face && face->IsEmpty(-1);
}

float CMXEngineBaseCPU::FaceMacroLevel() {
    const std::shared_ptr<CMXEngineFace> face = MainFace();
    return face ? face->GetFaceInfo() : 0.0f;
}

void CMXEngineBaseCPU::CollectFaceStates() {
    if (const std::shared_ptr<CMXEngineFace> face = MainFace())
        face->CollectFaceStates(true);
}

void CMXEngineBaseCPU::ResetMainFace() {
    if (const std::shared_ptr<CMXEngineFace> face = MainFace())
        face->Reset();
}

void CMXEngineBaseCPU::ReleaseFaceModules(bool shutdown) {
    std::shared_ptr<CMXEngineFace> faces[2];
    {
        mx::CritSecLock hold(core_->coreLock);
        faces[0] = std::move(core_->faceMain);
        faces[1] = std::move(core_->faceSecond);
        core_->faceMain.reset();
        core_->faceSecond.reset();
    }
    for (const std::shared_ptr<CMXEngineFace>& face : faces) {
        if (!face)
            continue;
        if (shutdown)
            face->RequestShutdown();
        else
            face->RequestStop();
        face->WaitDetectionEnd(kFaceEndWaitMs);
    }
}

void CMXEngineBaseCPU::RunVirtualPosition(int group) {
    const auto it = virtualPositions_.find(group);
    if (it != virtualPositions_.end())
        it->second.Run(this, group);
}
