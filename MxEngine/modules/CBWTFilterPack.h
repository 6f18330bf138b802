// The filter chains of the statistics variables (ids 169 to 436): every float write of such a variable passes
// through one averaging stage and four Butterworth stages of its own. The store keeps the raw and the
// filtered value side by side; the correlation module samples the last output of each chain.
#pragma once

#include <array>
#include <atomic>
#include <memory>

#include "MxEngine/modules/CBWTFilter.h"
#include "platform/base/Sync.h"

class CMXEngineConfig;

class CBWTFilterPack {
public:
    // Stage numbers 0 to 3 are the Butterworth stages in processing order, 4 the averaging stage.
    static constexpr int kButterworthStages = 4;
    static constexpr int kAveragingStage = 4;

    // Every stage reports to store (not owned), which must outlive the pack.
    explicit CBWTFilterPack(CMXEngineConfig* store);
    virtual ~CBWTFilterPack();
    CBWTFilterPack(const CBWTFilterPack&) = delete;
    CBWTFilterPack& operator=(const CBWTFilterPack&) = delete;

    // The chain's output for one input; ids outside 169..436 come back unchanged.
    float Process(int id, float x);
    // Sets up one stage; negative values keep the stored ones. Id -1 sets up that stage of every chain. The
    // extra argument is not used. A lent stage keeps running as lent: the set-up goes to the operator's one.
    void SetStage(int id, int stage, float rate, float cutoff, int highPass, int extra);
    // Reads the set-up of one stage (each output only when given); all zero for an unknown id or stage.
    void GetStage(int id, int stage, float* rate, float* cutoff, int* highPass, int* active);
    // 0.0 outside 169..436.
    float GetLastOutput(int id);
    // Lends Butterworth stage `stage` of every chain to a module that needs its own set-up there for a while:
    // the stage runs with (cutoff, highPass), while the operator's set-up is kept aside and stays the one
    // that Save writes and Load reads. Lending a lent stage again changes the lent set-up only.
    void LendStage(int stage, float cutoff, int highPass);
    // Gives every lent stage its operator's set-up back.
    void ReturnStages();
    // Every stage from and to the profile sections "engine\BWTFilter\<tag>\01" .. "\04" and "\04a".
    void Load();
    void Save();

private:
    static constexpr int kFirstId = 169;
    static constexpr int kLastId = 436;
    // Key = id - 168; key 0 (MX_STAT_START) is named but never used.
    static constexpr int kKeyBase = 168;
    static constexpr int kKeyCount = kLastId - kKeyBase + 1;

    struct Chain {
        CBWTFilterAvgMX average;
        std::array<CBWTFilterMX, kButterworthStages> stages;
        // The operator's set-up of each lent stage.
        std::array<std::unique_ptr<CBWTFilterBase>, kButterworthStages> owned;
    };
    // Runs f on every stage with the operator's set-up in place (the lent set-up aside meanwhile).
    template <class F> void WithOwnedStages(F f);

    static bool IsChainId(int id) { return id >= kFirstId && id <= kLastId; }

    mx::CriticalSection lock_;
    // Built once and never resized, so no chain is created on the way of a write.
    std::unique_ptr<std::array<Chain, kKeyCount>> chains_;
    // 0.0 until the chain's first output. Read without the lock by the correlation module's sampling.
    std::array<std::atomic<float>, kKeyCount> lastOutputs_{};
};
