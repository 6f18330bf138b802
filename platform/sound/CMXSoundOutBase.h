// The sound output of the sonification: a subclass fills blocks of 16-bit mono samples (22050 per second) and
// the output plays them. PushSound asks the subclass for the next block; the output then plays that block
// again and again, without a gap, until the next PushSound brings a new one or the subclass answers that it
// has none (then it is silent until the next PushSound).
//
// FillBlock runs on the output's own thread. A subclass calls Stop in its destructor, so that the thread is
// gone before the subclass is.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/sound/SoundOutput.h"

namespace mx {

class CMXSoundOutBase {
public:
    static constexpr int kSampleRate = 22050;

    CMXSoundOutBase();
    // Fills samples with the next block; *size holds the room in bytes on entry (never 0) and the bytes
    // filled on return. False: no block, play nothing.
    virtual bool FillBlock(std::int16_t* samples, std::int32_t* size);
    virtual ~CMXSoundOutBase();
    CMXSoundOutBase(const CMXSoundOutBase&) = delete;
    CMXSoundOutBase& operator=(const CMXSoundOutBase&) = delete;

    // Opens the sound output; true when it runs (already or now). The window is not needed here.
    bool Start(HWND window);
    bool IsStarted() const;
    // Asks FillBlock for the next block; false while the output does not run.
    bool PushSound();
    // Stops and closes the output; a later Start opens it again.
    void Stop();

private:
    void Run();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::unique_ptr<SoundOutput> output_;
    std::thread thread_;
    bool running_ = false;
    bool stopping_ = false;
    bool pushed_ = false;
};

} // namespace mx
