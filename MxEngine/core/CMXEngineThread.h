// One worker thread of the engine. The frame road hands it numbered stages through its task events; it runs
// the stage on its share of the frame (its row band, or the source slots assigned to it) and signals its done
// event. Every worker runs the same stage at the same time, and the road waits for all of them before the
// next stage, so a stage reads only what earlier stages completed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/modules/AuraStatLines.h"
#include "MxEngine/modules/MxGaussKernel.h"
#include "MxEngine/modules/WorkerSourceRecord.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMXEngineBaseCPU;
template <class T> class FRAME_IMG;
struct StatLineSet;

class CMXEngineThread {
public:
    static constexpr int kEventCount = 16;
    // Stage numbers of the task events.
    enum Stage : int {
        kQuit = 0,
        kCopyNewestFrame = 1,
        kDelta = 4,
        kWindowSums = 5,
        kResultPlanesFromBase = 6,
        kIntResults = 7,
        kSums = 8,
        kAuraStatistics = 9,
        kDrawResults = 10,
        kFaceContrast = 13,
        kVirtualPosition = 14,
        kGroupStates = 15,
    };

    // rows [firstRow, endRow) of the frame are this worker's band.
    CMXEngineThread(CMXEngineBaseCPU* engine, int index, int firstRow, int endRow);
    // Ends and joins the thread.
    virtual ~CMXEngineThread();
    CMXEngineThread(const CMXEngineThread&) = delete;
    CMXEngineThread& operator=(const CMXEngineThread&) = delete;

    // The thread body: waits for task events (up to 1 s at a time) until the quit stage or the engine's stop.
    virtual void Run();
    // Creates the thread with a 1 MiB stack; false when it could not be created.
    virtual bool Start(mx::ThreadPriority priority);
    // Sends the quit stage, joins the thread and signals done.
    virtual void Stop();

    // Sends a stage. The pending mark goes first, so that a worker woken by the event always finds it.
    void Signal(int stage) {
        pending_.fetch_or(1u << stage, std::memory_order_release);
        taskEvents_[static_cast<std::size_t>(stage)].Set();
    }
    // The done event, with a mark beside it that a waiter can look at without a lock. Both change under one
    // lock: a reset between the two writes of a set would leave the mark of an ended stage on the next one.
    void SetDone() {
        std::lock_guard hold(doneLock_);
        done_.Set();
        doneMark_.store(true, std::memory_order_release);
    }
    void ResetDone() {
        std::lock_guard hold(doneLock_);
        doneMark_.store(false, std::memory_order_release);
        done_.Reset();
    }
    bool IsDone() const { return doneMark_.load(std::memory_order_acquire); }
    mx::Event& Done() { return done_; }
    // The thread was created and its body has not returned.
    bool IsRunning() const;

    int Index() const { return index_; }
    int FirstRow() const { return firstRow_; }
    int EndRow() const { return endRow_; }

    // Outputs assigned by the engine: source slots in general, and those whose A or B plane this worker turns
    // into 16-bit images.
    std::vector<int> outputs;
    std::vector<int> aOutputs;
    std::vector<int> bOutputs;
    // This worker's sums of the current frame, one per source slot.
    std::vector<WorkerSourceRecord> records;
    // This worker's share of the face area's contrast.
    FaceContrastResult face;

private:
    // One source slot's part of a stage, built afresh at the start of the stage.
    struct SourceWork {
        bool valid = false;
        float scaleA = 1.0f;
        float scaleB = 1.0f;
        // The delta whose frame leaves the window; null when no delta of that frame number is kept.
        const float* oldestDelta = nullptr;
        float* aSum = nullptr;
        float* bCount = nullptr;
        float* aResult = nullptr;
        float* bResult = nullptr;
        std::int16_t* aImage = nullptr;
        std::int16_t* bImage = nullptr;
    };

    bool Halted() const;
    bool TakesPart(int slot) const;
    SourceWork PrepareSourceWork(int slot) const;
    void RunStage(int stage);

    void CopyNewestFrame();
    void OnEventDelta();
    void OnEventSumm();
    void ResetResultPlanes();
    void MakeIntResult(bool b);
    void MakeSumStat(int slot, const SourceWork& work);
    void OnEventAura();
    // The head outline and the aura statistic lines of one source slot's A or B half, for every group.
    void AuraSource(int slot, bool b);
    void FaceContrast();
    void VirtualPositions();
    void UpdateGroupStates();

    CMXEngineBaseCPU* engine_;
    const int index_;
    const int firstRow_;
    const int endRow_;
    int width_ = 0;
    int height_ = 0;
    std::array<mx::Event, kEventCount> taskEvents_;
    // One bit per stage sent and not yet taken: the worker takes the lowest, as a wait on the events would,
    // and can look for the next stage for a moment before it sleeps.
    std::atomic<std::uint32_t> pending_{0};
    std::mutex doneLock_;
    mx::Event done_;
    std::atomic<bool> doneMark_{false};
    mx::Thread thread_;
    // The isolated-point filter's rows, kept between frames.
    mmx_array<float> scratch_;
    // The aura step's band sub-workers, its work set of every aura group and its view of the delta ring
    // (newest first, rebuilt at every aura step).
    AuraStatLines auraLines_;
    std::array<AuraWorkSet, MX_BANK_CNT> auraWork_;
    std::vector<AuraDeltaEntry> auraDeltas_;
};
