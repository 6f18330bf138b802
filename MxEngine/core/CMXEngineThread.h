// One worker thread of the engine. The frame road hands it numbered stages through its task events; it runs
// the stage on its share of the frame (its row band, or the source slots assigned to it) and signals its done
// event. Every worker runs the same stage at the same time, and the road waits for all of them before the
// next stage, so a stage reads only what earlier stages completed.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "MxEngine/base/RowChunks.h"
#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/modules/AuraStatLines.h"
#include "MxEngine/modules/CMXEngineAura6.h"
#include "MxEngine/modules/MxGaussKernel.h"
#include "MxEngine/modules/WorkerSourceRecord.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/WakeWord.h"

class CMXEngineBaseCPU;
template <class T> class FRAME_IMG;
struct StatLineSet;
struct AuraStatBlock;

class CMXEngineThread {
public:
    // The sixteen numbered stages, and two stages of the engine's own beyond them.
    static constexpr int kEventCount = 18;
    // Stage numbers of the task events.
    enum Stage : int {
        kQuit = 0,
        kDelta = 4,
        kWindowSums = 5,
        kResultPlanesFromBase = 6,
        kIntResults = 7,
        kAuraStatistics = 9,
        kDrawResults = 10,
        kStabGradient = 11,
        kStabShift = 12,
        kFaceContrast = 13,
        kVirtualPosition = 14,
        kGroupStates = 15,
        // The second half of the aura statistics: bands of rows of every group's statistic lines, as many
        // as the worker gets, once stage 9 has set each group up.
        kAuraRows = 16,
        // Chunks of a job the engine hands out (RunRows, RunJobItems), as many as the worker gets: the
        // frame-pair step's pixel rows, the zone statistics, the aura statistics' finish.
        kRowJob = 17,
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

    // Sends stages, one bit each: the worker runs them one after the other in ascending order, and they count
    // as ended together. Stages sent together must need nothing of each other but the worker's own share. The
    // count goes first, so that a waiter never takes an earlier stage's end for these.
    void Signal(std::uint32_t stages) {
        Post(stages);
        Wake();
    }
    // Signal in two steps, for a sender of several workers: Post to each first, so that a worker still
    // looking for its next stage starts at once, then Wake each, which a sleeping worker needs (one system
    // call; none for a worker that is still looking). Each stage's task event is set before its pending
    // mark, so the worker, which resets the events of the stages it takes, never leaves one set.
    void Post(std::uint32_t stages) {
        sent_.fetch_add(static_cast<std::uint64_t>(std::popcount(stages)), std::memory_order_relaxed);
        for (std::uint32_t left = stages; left != 0; left &= left - 1)
            taskEvents_[static_cast<std::size_t>(std::countr_zero(left))].Set();
        pending_.Word().fetch_or(stages);
    }
    void Wake() { pending_.Wake(); }
    // Every stage sent so far has ended, and what the worker wrote in them is visible to the caller.
    bool IsDone() const {
        return finished_.load(std::memory_order_acquire) >= sent_.load(std::memory_order_relaxed);
    }
    // Waits until IsDone(), looking every ms milliseconds whether the thread still runs: a worker whose
    // thread has ended, or was never made, is not waited for.
    void WaitDone(std::uint32_t ms);
    // Counts every stage sent so far as ended, for waits on a worker that is stuck or gone.
    void ReleaseWaits() {
        finished_.store(sent_.load(std::memory_order_relaxed), std::memory_order_release);
        done_.Word().fetch_add(1);
        done_.Wake();
    }
    // The thread was created and its body has not returned.
    bool IsRunning() const;

    // The engine's window-sum pass in which this worker's delta rows were last made, or given up: other
    // workers take its band's window sums only once it is the current pass. The emission marks the pass
    // itself for a worker whose thread does not run.
    std::uint64_t DeltaPass() const { return deltaPass_.load(std::memory_order_acquire); }
    void MarkDeltaPass(std::uint64_t pass) { deltaPass_.store(pass, std::memory_order_release); }
    // The rows of this worker's band left for the window sums, relative to its first row; set up by the
    // emission before it sends the stage, taken by this worker and by those that help it.
    RowChunks sumChunks;
    // Stage 7's units of this worker's band: the units [firstIntResultUnit, firstIntResultUnit +
    // intResultUnits) of every plane, plane by plane, item k being unit k % intResultUnits of plane k /
    // intResultUnits. Set up by the emission before it sends the stage, taken by this worker and then by any
    // worker done with its own.
    RowChunks intResultUnitChunks;
    int firstIntResultUnit = 0;
    int intResultUnits = 0;

    int Index() const { return index_; }
    int FirstRow() const { return firstRow_; }
    int EndRow() const { return endRow_; }

    // Event 10: every result id the engine's drawing frame asks for, into this worker's rows.
    void DrawResults();
    // The source picture of id 0x100000, 1 or 256, with its overlay.
    void DrawSource(int id);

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
    // Whether the stage shares the frame out by worker (a band of rows, slot halves, groups), so that a
    // worker left asleep has its share run by one that takes the stage.
    static bool SharedOutByWorker(int stage);
    // band's share of the stage, on this thread.
    void RunBandStage(CMXEngineThread& band, int stage);

    void OnEventDelta();
    void OnEventSumm();
    void ResetResultPlanes();
    // Event 7, unit by unit of every result plane as this worker takes them: the results from the window's
    // sums, the isolated-point filter, the 16-bit image, the row projections, and the unit's column
    // projections, zone sums and plane sums (event 8's, which needs no stage of its own).
    void MakeIntResults();
    void OnEventAura();
    // The head outline and the aura statistic lines of one source slot's A or B half, for every group.
    void AuraSource(int slot, bool b);
    void FaceContrast();
    void VirtualPositions();
    void UpdateGroupStates();

    // Result drawing (CMXEngineThreadDraw.cpp): each draws one result id into this worker's rows and returns
    // at once when the engine stops or the id has no buffer.
    void DrawSource8(int id);
    void DrawSource24(int id);
    void DrawSlotImage(int id);
    void DrawDelta(int id);
    // The picture an id is drawn into: the distortion's buffer while it warps the id, else the host's.
    std::uint32_t* DrawTarget(int id) const;
    // The overlay of the source pictures 1 and 256: blended aura lines, or slot 0's 16-bit image.
    void DrawSourceOverlay(std::uint32_t* image, int id);
    void DrawImageOverlay(std::uint32_t* image, int id);
    void DrawAuraLines(int slot, std::uint32_t* image, int id, int group);
    void BlendAuraLines(int slot, std::uint32_t* image, int id, int group);
    // The published aura block of (slot, group) for the half of id; null when there is none.
    const AuraStatBlock* PublishedBlock(int slot, int id, int group) const;
    // Aura groups in use: from 1 when there are several.
    int FirstGroup() const;

    CMXEngineBaseCPU* engine_;
    const int index_;
    const int firstRow_;
    const int endRow_;
    const int width_;
    const int height_;
    // Set for each stage sent and reset when the worker takes it.
    std::array<mx::Event, kEventCount> taskEvents_;
    // One bit per stage sent and not yet taken: the worker takes them all at once, lowest first. It looks
    // for them for a moment before it sleeps on this word.
    mx::WakeWord pending_;
    // Stages sent and stages ended: counts, not a flag, so that the end of one stage can never be seen as the
    // end of the next.
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<std::uint64_t> finished_{0};
    // Moves on with every end of stages and at the end of the thread: a waiter sleeps on it, and then looks
    // at the counts and at ended_.
    mx::WakeWord done_;
    // The thread's body has returned (set before done_ moves on for the last time).
    std::atomic<bool> ended_{false};
    // After each stage (and the quit stage).
    void Finish(int stages) {
        finished_.fetch_add(static_cast<std::uint64_t>(stages), std::memory_order_release);
        done_.Word().fetch_add(1);
        done_.Wake();
    }
    mx::Thread thread_;
    std::atomic<std::uint64_t> deltaPass_{0};
    // The rows of results under way in event 7, kept between frames.
    mmx_array<float> scratch_;
    // Its view of the delta ring for the aura step (newest first, rebuilt at every aura step), and its share
    // of each of the engine's aura statistic computations.
    std::vector<AuraDeltaEntry> auraDeltas_;
    std::vector<AuraBandShare> auraShares_;
    // Every worker's zone sums of the image of the slot half the aura step is at.
    std::vector<const AuraZoneBand*> zoneBands_;

public:
    // This worker's shares of the aura statistic computations, one per computation, cleared for a frame's
    // aura rows stage by the emission before it sends the stage.
    std::vector<AuraBandShare>& AuraShares() { return auraShares_; }

private:
    void OnEventAuraRows();
};
