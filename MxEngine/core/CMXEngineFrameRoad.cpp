// Frame intake, engine threads and result emission.
// Placeholder: the frame road is built next; until then the engine refuses frames and runs no threads.
#include "MxEngine/core/CMXEngineBaseCPU.h"

// None of these bodies reads or writes engine state, so they can be called in any order and return
// at once. The false results tell a caller that no frame was taken, no step was run and no size
// was set up.
void CMXEngineBaseCPU::StartWorkers(bool) {}
void CMXEngineBaseCPU::ShutdownWorkers(bool) {}
void CMXEngineBaseCPU::StopWorkers(bool) {}
bool CMXEngineBaseCPU::AddImage(const unsigned char*, int, int, int, double, int) {
    return false;
}
bool CMXEngineBaseCPU::ProcessFrame(const unsigned char*, int, int, int, double, int) {
    return false;
}
bool CMXEngineBaseCPU::ProcessStep() {
    return false;
}
bool CMXEngineBaseCPU::SetupFrameSize(int, int, int) {
    return false;
}
void CMXEngineBaseCPU::CheckFrameCount(int, bool) {}
bool CMXEngineBaseCPU::ApplyFpsDivRequest() {
    return false;
}
// 1 selects synchronous processing: the intake compares this value with 0, and only 0 hands a
// frame to the processing thread.
int CMXEngineBaseCPU::GetFpsDiv() {
    return 1;
}
void CMXEngineBaseCPU::WaitWorkers() {}
void CMXEngineBaseCPU::Sync(bool, int) {}
void CMXEngineBaseCPU::SyncAll(bool, int) {}
void CMXEngineBaseCPU::NotifyStage(int, bool, bool) {}
void CMXEngineBaseCPU::Reset(bool) {}
void CMXEngineBaseCPU::UpdateFps() {}
void CMXEngineBaseCPU::OnFrameFace(const unsigned char*, int, int) {}
bool CMXEngineBaseCPU::AddThermal(const std::uint32_t*, int, int, int, double, double) {
    return false;
}
// out needs room for 256 floats; it is cleared so that the caller never reads stale values, and a
// null out is ignored.
void CMXEngineBaseCPU::GetStatPulseHR(float* out, bool) {
    if (out != nullptr)
        std::fill(out, out + 256, 0.0f);
}
