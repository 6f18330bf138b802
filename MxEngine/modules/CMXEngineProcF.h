// Per-pixel frequency: keeps a ring of the latest float frames and, once per processed frame, has worker
// threads of its own take the last D values of every pixel, find the strongest frequency bin of their
// spectrum (eight neighbouring pixels per 8-lane FFT) and write it, scaled to 0..255, into the frequency
// picture.
//
// A step runs in the background of the next frame: RunStep returns once the previous step has ended and the
// new one has started, so the picture lags one step behind. The workers write a picture of their own, which
// becomes the one read (FrequencyPicture) when their step has ended. The ring keeps 6 spare frames beside the
// D a step reads; a frame that would overwrite one of those while the step runs is dropped.
//
// The module lock serialises intake, configuration and clearing; the worker lock guards the worker table and
// the ring's size and is taken inside the module lock, or alone by RunStep; the picture lock guards the two
// pictures and is taken last.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/FloatFFT8.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMXEngineBaseRef;

class CMXEngineProcF {
public:
    static constexpr int kSpareFrames = 6;

    explicit CMXEngineProcF(CMXEngineBaseRef* engine);
    ~CMXEngineProcF();
    CMXEngineProcF(const CMXEngineProcF&) = delete;
    CMXEngineProcF& operator=(const CMXEngineProcF&) = delete;

    // One processed frame (width x height floats); depthRequest is the window asked for (MX_VAR_N0).
    void PutFrame(const float* pixels, int width, int height, int depthRequest);
    void Configure(int width, int height, int depthRequest);
    // Matches the worker threads to the engine's thread count.
    void SetWorkers();
    // Starts one step over the whole picture; false while fewer than D + 6 frames were taken.
    bool RunStep();
    // Drops the workers, the ring and the size; the picture keeps its content.
    void Clear(bool lock);
    // The engine's start enables the module, its stop disables it.
    void SetEnabled(bool enabled) { enabled_.store(enabled); }
    bool IsEnabled() const { return enabled_.load(); }
    // A configuration, a clear or a step is under way.
    bool IsBusy() const { return configuring_.load() != 0 || inUse_.load() != 0; }
    // Workers exist and enough frames were taken for a step.
    bool Ready();

    // The picture of the last finished step: width x height values 0..255 (null before any size). Read it
    // while holding the lock LockPicture gives: no step ends and no new size comes meanwhile.
    const float* FrequencyPicture(int& width, int& height) const;
    std::unique_lock<mx::CriticalSection> LockPicture() {
        return std::unique_lock<mx::CriticalSection>(pictureLock_);
    }

    int Depth() const { return depth_.load(); }
    int Workers();
    std::int64_t FramesTaken() const { return framesTaken_.load(); }

    // D for a depth request: the highest power of two 2^n (1 <= n <= 16) whose bit is set, else 1.
    static int DepthFor(int request);
    // The bin-to-value factor and the bins searched (1 .. limit - 1) for D and the input and processed
    // frame rates.
    struct BinScale {
        float scale;
        int limit;
    };
    static BinScale ScaleFor(int depth, float inputRate, float processedRate);

private:
    struct Worker;

    void StopWorkers();
    bool StepInProgress();
    void WorkerLoop(Worker& worker);
    void StepRows(Worker& worker, int stepPosition);

    CMXEngineBaseRef* engine_;
    std::atomic<int> writePosition_{0};
    std::atomic<int> stepPosition_{0};
    std::atomic<std::int64_t> framesTaken_{0};
    // Frames taken since the running step started.
    std::atomic<int> sinceStep_{0};
    std::atomic<bool> enabled_{false};
    std::atomic<int> configuring_{0};
    std::atomic<int> inUse_{0};
    std::vector<mmx_array2<float>> ring_;
    // The picture read (pictures_[front_]) and the one the workers write.
    std::array<mmx_array2<float>, 2> pictures_;
    int front_ = 0;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<int> depth_{0};
    mx::CriticalSection lock_;
    mx::CriticalSection workerLock_;
    mx::CriticalSection pictureLock_;
    std::vector<std::unique_ptr<Worker>> workers_;
    // Whether the workers have a step that the next RunStep must wait for.
    bool stepRunning_ = false;
};
