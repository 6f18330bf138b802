// Stabilisation: removes small translations of the camera picture before the engine analyses it. For every
// 24-bit frame the module scores every candidate shift of a search window (MX_FILTER_STAB_X and
// MX_FILTER_STAB_Y pixels each way; at most 200 candidates) by how well the frame matches the previous one
// where the picture has edges, adds the best shift to its accumulated correction, and shifts the frame back
// by that correction. It first learns where the edges are: no frame is corrected until 50 gradient pictures
// are summed and the 201st frame since the last reset has come.
//
// Per frame, on the caller's thread:
//   Process(W, H, bits, pixels, topLevel)   true: Pixels() holds the corrected frame (the top-level module
//                                           corrects a copy of the caller's frame; a child corrects nothing
//                                           and only estimates). False: the caller keeps its own frame.
// Frames of 64 pixels or less on a side, other depths than 24 bits, missing pixels, ranges of 0 and ranges
// that leave no part of the frame to compare (negative, or at least half the frame) are left as they are.
// Changing a range restarts the learning. A correction beyond a tenth of the frame's width or height is
// dropped and MX_VAR_RESET is set (bank 0, notified).
//
// When only one direction is stabilised, a child module estimates the shift on a picture halved in the other
// direction; the parent shifts its full-size frame by the child's correction.
//
// The work is split over four worker threads of the module's own (64 KB stacks), driven by events: the
// gradient and the shift by rows, the scores by candidates claimed one at a time. The engine's workers can
// run the gradient and the shift task on their own share of rows (Gradient and ApplyShift with their index
// and count). A worker whose thread cannot be made leaves its share to the caller.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "MxEngine/base/mmx_array.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/WinTypes.h"

class CMXEngineBaseRef;

struct StabCandidate {
    int dx = 0;
    int dy = 0;
    std::uint32_t score = 0;
};

class CMXEngineStab {
public:
    static constexpr int kWorkers = 4;
    static constexpr int kMaxCandidates = 200;
    // Gradient pictures summed in the edge picture.
    static constexpr int kLevelFrames = 50;
    static constexpr int kLearningFrames = 201;
    static constexpr int kLevelRefreshFrames = 15;
    // Frames must be larger than this on both sides.
    static constexpr int kSmallestSide = 64;

    explicit CMXEngineStab(CMXEngineBaseRef* engine);
    virtual ~CMXEngineStab();
    CMXEngineStab(const CMXEngineStab&) = delete;
    CMXEngineStab& operator=(const CMXEngineStab&) = delete;

    bool Process(int width, int height, int bitsPerPixel, const unsigned char* pixels, bool topLevel);
    // The top-level module's corrected frame after Process returned true.
    const unsigned char* Pixels() const { return reinterpret_cast<const unsigned char*>(input_.data()); }

    bool Prepare(int width, int height, int bitsPerPixel);
    void Reset();

    // Worker tasks on part a of b.
    void Gradient(int a, int b);
    void ScoreCandidates(int a, int b);
    void ApplyShift(int a, int b);
    void UpdateLevels();
    void Search();

    int CorrectionX() const { return dx_; }
    int CorrectionY() const { return dy_; }
    int LevelCount() const { return levelCount_; }
    int CandidateCount() const { return candidateCount_; }
    const StabCandidate& Candidate(int i) const { return candidates_[static_cast<std::size_t>(i)]; }
    bool HasChild() const { return child_ != nullptr; }

private:
    enum Task : int { kStop = 0, kGradient = 1, kScore = 2, kShift = 3, kTaskCount = 4 };
    struct Worker {
        std::array<mx::Event, kTaskCount> tasks;
        mx::Event done;
        mx::Thread thread;
        bool started = false;
    };

    void RunTask(Task task);
    void RunWorker(int index);
    void StartWorkers();
    void StopWorkers();
    void RunPart(Task task, int index);
    bool RangesFit(int width, int height) const;
    // The current frame's colours as float planes for the scores.
    void SplitColours(const mx::tagRGBTRIPLE* frame, int width, int height);
    void SizePictures(int width, int height);

    CMXEngineBaseRef* engine_;
    mmx_array2<mx::tagRGBTRIPLE> input_;
    std::array<mmx_array2<std::uint32_t>, 2> gradients_;
    std::array<mmx_array2<mx::tagRGBTRIPLE>, 2> colours_;
    int current_ = 0;
    // The frame being corrected during Process.
    mx::tagRGBTRIPLE* working_ = nullptr;
    std::unique_ptr<CMXEngineStab> child_;
    mmx_array2<mx::tagRGBTRIPLE> childInput_;
    // The sum of the last kLevelFrames gradient pictures, and the ring of those pictures.
    mmx_array2<std::uint32_t> edges_;
    // The edge picture and the two frames' blue, green and red planes as floats, for the score's vector
    // lanes.
    mmx_array2<float> edgeLevels_;
    std::array<std::array<mmx_array2<float>, 3>, 2> planes_;
    std::array<mmx_array2<std::uint32_t>, kLevelFrames> ring_;
    int ringIndex_ = 0;
    int levelCount_ = 0;
    std::uint32_t meanLevel_ = 0;
    std::uint32_t peakLevel_ = 0;
    int frames_ = 0;
    int rangeX_ = 0;
    int rangeY_ = 0;
    int dx_ = 0;
    int dy_ = 0;
    std::array<StabCandidate, kMaxCandidates> candidates_;
    int candidateCount_ = 0;
    // Each worker's sums of every candidate over its rows.
    std::array<std::array<std::uint64_t, kMaxCandidates>, kWorkers> partialScores_{};
    std::atomic<bool> stop_{false};
    std::array<Worker, kWorkers> workers_;
};
