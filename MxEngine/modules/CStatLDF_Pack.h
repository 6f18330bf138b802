// LD statistics: for every variable that takes part, the values of the current period (ring A) are compared
// with those of a reference period (ring B, a copy of the base ring C taken when the period opens), and the
// comparisons of all variables give a weighted score in MX_VAR_STAT_RES_P5 and a rate sum in
// MX_VAR_STAT_RES_P20. A period is opened and closed through MX_VAR_LD_STARTED.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Sync.h"

class CMXEngineBaseRef;
class CMXEngineConfig;
class CStatLDF_Pack;

// A field that the engine's getter slots read without the pack's lock: every read and write is whole.
template <class T> class SharedField {
public:
    SharedField(T value = T{}) : value_(value) {}
    operator T() const { return value_.load(std::memory_order_relaxed); }
    SharedField& operator=(T value) {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<T> value_;
};

// The LD statistic of one variable id. Everything but the getter reads runs under the pack's lock.
class CStatLDF {
public:
    CStatLDF(CStatLDF_Pack* pack, const wchar_t* name);
    virtual ~CStatLDF() = default;
    CStatLDF(const CStatLDF&) = delete;
    CStatLDF& operator=(const CStatLDF&) = delete;

    // A new value of the variable, stamped with the engine timer.
    void Put(float x);
    // Compares ring A with ring B; true when a result exists. The recompute flag makes the next comparison
    // take the reference minimum and maximum from ring B again.
    bool Compute(bool recompute);
    // Opens the period for this variable: ring B becomes the base, ring A keeps its newest entry.
    bool Restart();
    // Empties rings A and B and zeroes the results; ring C stays.
    void Clear();
    // Empties ring C.
    void ClearBase();
    // The six settings keys "<tag>_Calc", "_rate1", "_rate2", "_rate1v", "_rate2v", "_level"; reading a key
    // uses the current value as its default. A reserved id (no tag) has no keys.
    void Load();
    void Save();

    static float GetLevelDef(int id);

    // Settings.
    SharedField<int> calc{0};
    SharedField<float> rate1{1.0f};
    SharedField<float> rate2{2.0f};
    SharedField<float> rate1v{1.0f};
    SharedField<float> rate2v{2.0f};
    // Relative margin of the comparison.
    SharedField<float> level{0.0f};

    // Results.
    SharedField<int> active{0};
    SharedField<float> minA{0.0f};
    SharedField<float> maxA{0.0f};
    SharedField<float> minB{0.0f};
    SharedField<float> maxB{0.0f};
    // The rate and the signed weight that the result selects; both 0 for result 0.
    SharedField<float> rate{0.0f};
    SharedField<float> ratev{0.0f};
    // 0, 1 (one side deviates) or 2 (both sides deviate).
    SharedField<int> result{0};

    const std::wstring name;

private:
    using Ring = c_tbuf_avg<c_tbuf_var<float>>;

    CStatLDF_Pack* pack_;
    Ring ringA_;
    Ring ringB_;
    Ring ringC_;
    bool recomputeBase_ = true;
};

class CStatLDF_Pack {
public:
    // One statistic per variable id 0..487.
    static constexpr int kEntryCount = MX_VAR_CNT;

    // The engine's core (and its store) must exist.
    explicit CStatLDF_Pack(CMXEngineBaseRef* engine);
    virtual ~CStatLDF_Pack();
    CStatLDF_Pack(const CStatLDF_Pack&) = delete;
    CStatLDF_Pack& operator=(const CStatLDF_Pack&) = delete;

    // A new value of statistics variable id (1..487; others are ignored).
    void Put(int id, float x);
    // Reaction to changes of MX_VAR_LD_MODE_CMP, MX_VAR_LD_STARTED and MX_VAR_LD_ENABLE.
    void OnVarChanged(int id);
    // The sound level; in mode 0 it opens and closes periods.
    void OnAudioLevel(float level);
    // Result of all variables into P5 and P20; true when computed. The flag takes the pack's lock for the
    // computation and lets it go before the answer is written.
    bool Calc(bool lock = true);
    // Engine start: the start-up statistics and their defaults, then the settings.
    void Start();
    // Closes the results of every statistic (rings C survive); P5 and P20 become 0.
    void Reset();
    // Empties every ring, then Reset.
    void ClearAll();
    void StopPeriod();
    void SetCalc(int id, int value);
    void SetDefaultRates();
    void Load();
    // Nothing is written while the engine is locked or before its settings were first set up.
    void Save();

    // The statistic of id; null outside 0..487.
    CStatLDF* Entry(int id) const;
    // Guards every CStatLDF. Re-entrant: a notified put made under it comes back into OnVarChanged on the
    // same thread.
    mx::CriticalSection& Lock() { return lock_; }

private:
    friend class CStatLDF;

    // Creates the 488 statistics, each with its tag name.
    void Init();
    CMXEngineConfig& Store() const { return *store_; }
    // Seconds on the engine timer.
    double Now() const { return timer_.GetTime(); }

    CMXEngineBaseRef* engine_;
    CMXEngineConfig* store_;
    CMXTimer timer_;
    std::vector<std::shared_ptr<CStatLDF>> entries_;
    mx::CriticalSection lock_;
};
