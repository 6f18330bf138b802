// Correlation of pairs of engine variables. While the module runs it keeps, for every variable that changes,
// a history with one sample per millisecond of the variable's filtered statistics value; once per processed
// frame a pass computes, on six short-lived threads, the Pearson correlation of every selected pair of
// histories (with delays, an automatic search over delays and a running average of the result), publishes
// the results for engine slot 23 and announces them as changes of MX_VAR_CORRELATION_VALUE. On request it
// computes the spectral band ratio of one variable's history (MX_VAR_CORRELATION_MAKE_T).
//
// The module runs on a worker thread of its own. A pass ends, and the frame that waits for it goes on, before
// the pass's announcements reach the host; so a host that stops or restarts the module from its listener
// never waits for itself. Stop never waits for the worker to end: it waits for a running pass (which calls
// nobody) and retires the worker, which leaves when it next looks.
//
// Locks: the main lock covers Start, Stop, a pass and the band ratio; the work-map, result-map and job-list
// locks are taken inside it or by the pass threads; each history has a lock of its own, taken alone.
//
// While running, the module lends Butterworth stages 2 (low-pass at MX_VAR_CORRELATION_LOPASS) and 3
// (high-pass at MX_VAR_CORRELATION_HIPASS) of every statistics variable from the filter pack; the operator's
// stages are what the settings keep, and they are back when the module stops.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/modules/FFT_JNI.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMXEngineBaseRef;
class CMXEngineConfig;
class CBWTFilterPack;

class CMXEngineCorrelation {
public:
    static constexpr int kPassThreads = 6;
    static constexpr std::size_t kMaxAverageEntries = 65536;
    // The longest history: 2^20 milliseconds (about 17 minutes) of window.
    static constexpr int kMaxWindowSamples = 1 << 20;

    struct tagVT {
        std::uint64_t time;
        float value;
    };

    struct CorrelationPair {
        int x = 0;
        int y = 0;
        float value = 0.0f;
        mmx_array<float> first;
        mmx_array<float> second;
        // The absolute values of the last AVG seconds and their sum.
        std::deque<tagVT> average;
        double averageSum = 0.0;
    };

    // The module's worker thread and its pass bookkeeping.
    struct Worker;
    // What a frame waits for: the pass it asked for, of the worker it asked.
    struct PassTicket {
        std::shared_ptr<Worker> worker;
        std::uint64_t pass = 0;
    };

    explicit CMXEngineCorrelation(CMXEngineBaseRef* engine);
    virtual ~CMXEngineCorrelation();
    CMXEngineCorrelation(const CMXEngineCorrelation&) = delete;
    CMXEngineCorrelation& operator=(const CMXEngineCorrelation&) = delete;

    // The filter pack whose stages 2 and 3 the module lends while it runs (not owned; null: none).
    void SetFilterPack(CBWTFilterPack* pack) { filterPack_ = pack; }
    // The bytes the histories may take, asked at every start: the window is halved until the histories of
    // every variable that may be sampled fit (32 samples at least), and the first cut is logged. Empty: no
    // bound.
    void SetMemoryBudget(std::function<std::uint64_t()> budget) { memoryBudget_ = std::move(budget); }

    void SetDefaults();
    void SaveSettings();
    void LoadSettings();
    // Every bank-0 change of any variable.
    void OnVarChanged(int id);

    // window in seconds; negative: (TSHIFT2 + TSHIFT1 + TAUTO) * 1.2 + TSTAT.
    void Start(double window);
    void Stop();
    bool IsRunning() const { return windowSamples_.load() != 0; }
    // N, the window in samples (0 while stopped).
    int WindowSamples() const { return windowSamples_.load(); }

    // The frame road asks for one pass and waits for it to end (at once when no worker runs or the worker
    // it asked has stopped).
    PassTicket SignalPass();
    void WaitPass(const PassTicket& ticket);

    // Slot 23: the correlation of pair (a, b) and, when pairs is given, min(capacity / 2, N) of its sample
    // pairs; count receives N. 0 with count untouched while stopped or for a pair without a result.
    float GetPairResult(int a, int b, float* pairs, int* count, int capacity);

    // For tests: the enable flag of id (-1 never configured, 0 off, 1 on).
    int EnableFlag(int id) const;
    void SetEnableFlag(int id, int flag);
    // The band ratio of id's history (0 while stopped).
    float BandRatio(int id);
    // A copy of id's history ring (sample of time t at index t mod its length).
    std::vector<float> History(int id);

private:
    struct SampleHistory {
        std::mutex lock;
        mmx_array<float> ring;
        std::uint64_t lastTime = 0;
        float lastValue = 0.0f;
    };
    struct CorrelationJob {
        std::uint64_t time;
        int x;
        int y;
        double delay1;
        double delay2;
    };
    struct CorrelationCache {
        double centre = 0.0;
        mmx_array<float> first;
        std::int64_t pass = -1;
        std::int64_t time = -1;
        int x = -1;
        double delay = -1.0;
        bool valid = false;
        mmx_array<float> scratch;
    };
    struct PassWorkerState {
        CorrelationCache* current = nullptr;
        std::map<double, CorrelationCache> caches;
    };

    CMXEngineConfig& Store() const;
    std::uint64_t NowSamples() const;
    void PutSample(int id, float value);
    // The samples of id's history for the window ending at `end`, oldest first; false when the history is
    // not the length expected.
    bool Extract(int id, std::int64_t end, std::size_t length, float* out);
    void WorkerLoop(const std::shared_ptr<Worker>& worker);
    // One pass; the ids to announce, or none when the worker was stopped meanwhile.
    std::vector<int> ComputePass(Worker& worker);
    void PassThread();
    float PairJob(int workerIndex, const CorrelationJob& job);
    float ComputePair(int workerIndex, std::uint64_t t, int x, int y, double delay1, double delay2);
    double Correlate(int workerIndex, const mmx_array<float>& first, const mmx_array<float>& second, int n);
    static double Median(const mmx_array<float>& series, mmx_array<float>& scratch);
    // Under the main lock: clears what a run kept.
    void ClearRun();
    // n samples, or fewer, as the memory budget allows.
    int WindowWithinBudget(int n);

    CMXEngineBaseRef* engine_;
    CBWTFilterPack* filterPack_ = nullptr;
    std::function<std::uint64_t()> memoryBudget_;
    std::atomic<bool> windowCutLogged_{false};
    std::atomic<int> windowSamples_{0};
    std::atomic<std::uint64_t> startTick_{0};
    std::atomic<std::uint64_t> passCounter_{0};
    bool initialised_ = false;

    std::array<std::atomic<int>, MX_VAR_CNT> enable_{};
    std::array<std::atomic<int>, MX_VAR_CNT> sampled_{};
    std::array<SampleHistory, MX_VAR_CNT> histories_;

    mx::CriticalSection mainLock_;
    std::mutex workMapLock_;
    std::mutex resultMapLock_;
    std::mutex jobLock_;
    std::vector<CorrelationJob> jobs_;
    std::map<std::uint32_t, CorrelationPair> workMap_;
    std::map<std::uint32_t, CorrelationPair> resultMap_;
    std::atomic<int> passWorkerCounter_{0};
    std::array<PassWorkerState, kPassThreads> passWorkers_;
    // What a pass reads once: the delays' settings of the pass's time.
    double tauto_ = 0.0;
    double tstat_ = 0.0;
    double averageSeconds_ = 0.0;
    bool median_ = false;
    FFT_JNI fft_;

    // The worker that runs now (null while stopped), and the retired ones that may still be leaving.
    mutable std::mutex workerLock_;
    std::shared_ptr<Worker> worker_;
    std::vector<std::shared_ptr<Worker>> retired_;
};
