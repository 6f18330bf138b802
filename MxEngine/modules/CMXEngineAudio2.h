// The engine's sound level module: it owns MX_VAR_AUDIO_LEVEL and MX_VAR_AUDIO_LEVEL25 and hands the sound
// level on to the LD statistics. No part of the system feeds it samples, so it only ever reports silence.
//
//   CMXEngineAudio2(engine, ld)   a level reset is pending from the start: the first frame clears the levels.
//   ResetLevels()                 a new source: the levels become 0 now and the LD statistics hear level 0;
//                                 nothing when a reset is pending already (a second new source before any
//                                 frame).
//   ClearPendingReset()           once per frame: a pending reset puts both levels to 0 and is done.
//
// The puts notify on the calling thread, under the module's lock.
#pragma once

#include <memory>

#include "platform/base/Sync.h"

class CMXEngineBaseRef;
class CStatLDF_Pack;

class CMXEngineAudio2 {
public:
    CMXEngineAudio2(CMXEngineBaseRef* engine, std::weak_ptr<CStatLDF_Pack> ld);
    virtual ~CMXEngineAudio2() = default;
    CMXEngineAudio2(const CMXEngineAudio2&) = delete;
    CMXEngineAudio2& operator=(const CMXEngineAudio2&) = delete;

    void ResetLevels();
    void ClearPendingReset();

private:
    void PutSilence();

    CMXEngineBaseRef* engine_;
    std::weak_ptr<CStatLDF_Pack> ld_;
    mx::CriticalSection lock_;
    // Under lock_: the level variables still have to be cleared by the next frame.
    bool resetPending_ = true;
};
