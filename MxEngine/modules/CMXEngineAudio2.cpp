/*
 * Both entry points share one pending flag under the lock: with the flag clear, a run of resets
 * writes the silence at the first request and once more at the next frame.
 */
#include "MxEngine/modules/CMXEngineAudio2.h"

#include <mutex>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CStatLDF_Pack.h"

CMXEngineAudio2::CMXEngineAudio2(CMXEngineBaseRef* engine, std::weak_ptr<CStatLDF_Pack> ld)
    : engine_(engine), ld_(std::move(ld)) {}

void CMXEngineAudio2::ResetLevels() {
    std::lock_guard hold(lock_);
    if (resetPending_)
        return;
    resetPending_ = true;
    PutSilence();
    // The statistics are held weakly; once they are gone the levels are still cleared and this
    // call is skipped.
    if (const std::shared_ptr<CStatLDF_Pack> ld = ld_.lock())
        ld->OnAudioLevel(0.0f);
}

void CMXEngineAudio2::ClearPendingReset() {
    std::lock_guard hold(lock_);
    if (!resetPending_)
        return;
    PutSilence();
    resetPending_ = false;
}

void CMXEngineAudio2::PutSilence() {
    CMXEngineConfig* store = engine_->GetConfig();
    store->PutF1(MX_VAR_AUDIO_LEVEL25, 0.0f, 0, true);
    store->PutF1(MX_VAR_AUDIO_LEVEL, 0.0f, 0, true);
}
