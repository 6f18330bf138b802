// The rhythm of each aura group's frame-pair value: the value goes through a low-pass and a high-pass
// section, the upward zero crossings of the result are timed, and every crossing publishes, in the group's
// bank, the mean of the recent periods, their spread, the newest period and the stability of the mean. A
// period ring and a ring of the running means also feed the special histograms of engine slot 73.
//
//   CMXEngineProcDT(engine, clock, variables)   eleven groups, pass-through sections, all groups reset.
//   Reset(group)                                 one group, or all eleven for -1.
//   Process(value, group, frameTime) -> bool     one new value of the group; false when the filtered value is
//                                                exactly 0 (no sample) or the group is out of range.
//   MakeHist(bins, range, ring, group) -> int    256-bin histogram of a ring, its range, the push count.
//
// The three settings are read in bank 0, so all groups share them; a ring length that no longer matches the
// rings resets every group. One lock guards all groups, because that reset comes from whichever group thread
// sees the change first while the other group threads are inside Process, and because slot 73 reads the rings
// on the statistics caller's thread. The store writes of a crossing are made after the lock is released, so a
// change listener may call back into the module.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <mutex>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/modules/CBWTFilterBW2O.h"

class CMXEngineBaseRef;
class CMXEngineConfig;
class CMXTimer;

// The variables the module reads and writes, fixed at construction.
struct ProcDTVariables {
    int meanPeriod;   // output: running mean of the periods in the ring (seconds)
    int lastPeriod;   // output: the newest period
    int periodSpread; // output: standard deviation of the periods in the ring
    int highPassKey;  // setting: frequency key of the high-pass section, 0 = pass-through
    int lowPassKey;   // setting: frequency key of the low-pass section, 0 = pass-through
    int ringLength;   // setting: entries per ring
    int stability;    // output: ten times the spread of the running means, at most 1
};

enum class ProcDTRingKind { Period, Mean };

// One entry per Process call: a value, or kEmptyEntry.
struct ProcDTRing {
    static constexpr float kEmptyEntry = FLT_MAX;

    std::uint32_t writePosition = 0;
    float runningSum = 0.0f; // of the entries that are not empty
    std::uint32_t validCount = 0;
    mmx_array<float> entries;
};

struct ProcDTGroup {
    ProcDTGroup();

    CBWTFilterBW2O highPass;
    CBWTFilterBW2O lowPass;
    float previousValue = 0.0f;
    double lastCrossingTime = 0.0;
    double previousTime = 0.0;
    ProcDTRing periods;
    ProcDTRing means;
    std::uint32_t pushCount = 0; // into either ring since the last reset
};

class CMXEngineProcDT {
public:
    static constexpr int kGroupCount = MX_BANK_CNT;
    static constexpr int kHistBins = 256;

    // clock: the engine timer on whose scale the frame times passed to Process are measured; a reset starts
    // the first period at its current reading. Both the engine and the clock outlive the module.
    // The longest ring the ring-length variable may ask for: the longest window of a source slot.
    static constexpr int kLongestRing = 5000;

    CMXEngineProcDT(CMXEngineBaseRef* engine, const CMXTimer& clock, const ProcDTVariables& variables);
    virtual ~CMXEngineProcDT() = default;
    CMXEngineProcDT(const CMXEngineProcDT&) = delete;
    CMXEngineProcDT& operator=(const CMXEngineProcDT&) = delete;

    // Groups outside -1 .. 10 are ignored.
    void Reset(int group);
    // value: the group's new MX_VAR_STAT_RES_F1X; frameTime: the engine's current frame time in seconds.
    bool Process(float value, int group, double frameTime);
    // bins: 256 entries, each entry of the ring that is neither empty nor 0 counted at its share of range;
    // range: the largest such entry rounded up at its first significant digit (0.0001 at least). Returns the
    // group's push count; 0 with nothing written for a null bins or a group outside 0 .. 10.
    int MakeHist(int* bins, float& range, ProcDTRingKind ring, int group);

private:
    struct CrossingOutputs {
        float stability;
        float meanPeriod;
        float periodSpread;
        float lastPeriod;
    };

    // Entries per ring as the setting asks; a negative setting counts as an empty ring.
    int RingLengthSetting() const;
    // Under lock_.
    void ResetGroup(ProcDTGroup& group, int ringLength, double now);
    void ResetAllGroups();
    // Appends value to ring and returns the ring's running mean (0 with no values); a ring without storage
    // resets all groups instead and gives 0.
    float PushValue(ProcDTGroup& group, ProcDTRing& ring, float value);
    static float RingSpread(const ProcDTRing& ring);

    ProcDTVariables variables_;
    std::array<ProcDTGroup, kGroupCount> groups_;
    CMXEngineConfig* store_;
    const CMXTimer& clock_;
    std::mutex lock_;
};
