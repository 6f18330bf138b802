/*
 * Compares the recent range of each statistic with the range it had in a base period and merges
 * the deviations into one score. Every entry has three rings: A holds current values, C collects
 * the base, and B is the copy of C that A is measured against. Pack::Put feeds the entries; a
 * change of MX_VAR_LD_STARTED copies the bases and starts a comparison, or clears it. Calc sums
 * the entries' results and writes MX_VAR_STAT_RES_P5 and MX_VAR_STAT_RES_P20. The pack's lock
 * guards the entries' rings and results, and announced writes to the store are kept outside it.
 */
#include "MxEngine/modules/CStatLDF_Pack.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

// MX_VAR_LD_MODE: values open periods by themselves.
constexpr int kModeContinuous = 2;
// MX_VAR_LD_MODE: a sound level opens and closes periods.
constexpr int kModeSound = 0;
// MX_VAR_LD_MODE_CMP: 1 freezes the base, 2 clears it and then collects a whole day.
constexpr int kCmpFrozen = 1;
constexpr int kCmpOneDay = 2;
constexpr double kOneDaySeconds = 86400.0;

constexpr float kDefaultRate1 = 1.0f;
constexpr float kDefaultRate2 = 2.0f;

// The statistics that take part from every engine start.
constexpr int kStartIds[] = {182, 183, 186, 187, 188, 189, 190, 191, 195, 196, 197, 198, 199,
                             200, 201, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214};

// What a statistic adds to the signed sum in Calc: rate1v when its current range crosses one bound
// of the base, rate2v when it crosses both.
struct SignedWeights {
    int id;
    float rate1v;
    float rate2v;
};

constexpr SignedWeights kDefaultWeights[] = {
    {MX_VAR_STAT_RES_A1, -2, -1}, {MX_VAR_STAT_RES_A1X, -2, -2}, {MX_VAR_STAT_RES_A2, 0, -1},
    {MX_VAR_STAT_RES_A3, 2, 1},   {MX_VAR_STAT_RES_A4, 0, 1},    {MX_VAR_STAT_RES_A4X, 0, -1},
    {MX_VAR_STAT_RES_F1, -1, -1}, {MX_VAR_STAT_RES_F1X, 1, 1},   {MX_VAR_STAT_RES_F2, -1, 1},
    {MX_VAR_STAT_RES_F3, 0, 1},   {MX_VAR_STAT_RES_F4, 0, -1},   {MX_VAR_STAT_RES_F5, -1, -1},
    {MX_VAR_STAT_RES_F5X, 2, 1},  {MX_VAR_STAT_RES_F6, -1, -1},  {MX_VAR_STAT_RES_F7, 1, 1},
    {MX_VAR_STAT_RES_F8, 2, 1},   {MX_VAR_STAT_RES_F9, -1, -1},  {MX_VAR_STAT_RES_P1, 2, 1},
    {MX_VAR_STAT_RES_P2, -1, -1}, {MX_VAR_STAT_RES_P3, 2, 1},    {MX_VAR_STAT_RES_P4, 2, 1},
    {MX_VAR_STAT_RES_S1, 1, 1},   {MX_VAR_STAT_RES_S2, -1, -1},  {MX_VAR_STAT_RES_S3, 2, 1},
    {MX_VAR_STAT_RES_S4, -2, -1}, {MX_VAR_STAT_RES_S5, -1, -1},  {MX_VAR_STAT_RES_S6, 2, 1},
    {MX_VAR_STAT_RES_S7, -1, 0},
};

void PushWithWindow(c_tbuf_avg<c_tbuf_var<float>>& ring, double time, float value, double window) {
    ring.window = window;
    ring.PushAvg(time, value);
}

// The score maps g from the threshold up to 1 onto 0 .. 1. A threshold of 1 leaves no room above it: a g
// that reaches it scores 1 instead of dividing by zero.
float Score(float g, float threshold) {
    if (threshold > g)
        return 0.0f;
    const float room = 1.0f - threshold;
    if (room == 0.0f)
        return 1.0f;
    // With a threshold of 0.2, g = 0.2 gives 0, g = 0.5 gives 0.375 and g = 1 gives 1.
    return (g - threshold) / room;
}

} // namespace

// ---- CStatLDF ----

CStatLDF::CStatLDF(CStatLDF_Pack* pack, const wchar_t* tagName)
    : name(tagName != nullptr ? tagName : L""), pack_(pack) {}

// The margin as a fraction of the base bound, used by Compute: 0.2 lets a value leave the base
// range by 20 % of the bound before it counts as a deviation.
float CStatLDF::GetLevelDef(int id) {
    if (id == 182 || id == 183 || (id >= 186 && id <= 189))
        return 1.0f;
    if (id == 190 || id == 191 || (id >= 195 && id <= 201) || (id >= 204 && id <= 210))
        return 0.2f;
    if (id >= 211 && id <= 214)
        return 0.5f;
    return 0.0f;
}

// Runs under the pack's lock. Outside the continuous mode it only fills rings, and the comparison
// waits for Calc; in the continuous mode it compares at once.
void CStatLDF::Put(float x) {
    if (calc == 0) {
        if (active != 0)
            Clear();
        return;
    }
    CMXEngineConfig& store = pack_->Store();
    const double now = pack_->Now();
    const double period = store.F1(MX_VAR_LD_PERIOD);
    if (store.I1(MX_VAR_LD_MODE) != kModeContinuous) {
        // Ring A collects only while a reference exists, that is during a period.
        if (ringB_.Count() > 0)
            PushWithWindow(ringA_, now, x, period);
        // Tested after ring A has been fed: a frozen base stops ring C only, while current values
        // still come in.
        const int cmp = store.I1(MX_VAR_LD_MODE_CMP);
        if (cmp == kCmpFrozen)
            return;
        PushWithWindow(ringC_, now, x, cmp == kCmpOneDay ? kOneDaySeconds : store.F1(MX_VAR_LD_PERIOD_BASE));
        return;
    }
    // The pack opened the period before taking its lock; one closed since then takes no values.
    if (store.I1(MX_VAR_LD_STARTED) == 0)
        return;
    PushWithWindow(ringA_, now, x, period);
    // The base trails the current window: it is fed ring A's oldest value. A window of 0 or less keeps
    // nothing in ring A, and then there is nothing to hand on.
    if (ringA_.Count() > 0)
        PushWithWindow(ringC_, now, ringA_.At(ringA_.Count() - 1).value, store.F1(MX_VAR_LD_PERIOD_BASE));
    // The reference moves with every value in this mode, so its range has to be computed anew each
    // time.
    ringB_ = ringC_;
    Compute(true);
}

// Needs the pack's lock. Returns true only when both rings have values and the result fields are
// fresh; Calc skips the entry otherwise. Without an open period, or with calc at 0, it also drops
// what an earlier comparison left behind.
bool CStatLDF::Compute(bool recompute) {
    if (calc == 0 || pack_->Store().I1(MX_VAR_LD_STARTED) == 0) {
        if (active != 0)
            Clear();
        return false;
    }
    // The request is remembered: if a ring is still empty below, the base range is computed by the
    // first later call that finds values in both. Otherwise the cached range serves, since ring B
    // does not change during a period outside the continuous mode.
    if (recompute)
        recomputeBase_ = true;
    if (ringA_.Count() == 0 || ringB_.Count() == 0)
        return false;
    float currentLow = 0.0f;
    float currentHigh = 0.0f;
    ringA_.MinMax(currentLow, currentHigh);
    minA = currentLow;
    maxA = currentHigh;
    if (recomputeBase_) {
        float low = 0.0f;
        float high = 0.0f;
        ringB_.MinMax(low, high);
        minB = low;
        maxB = high;
        recomputeBase_ = false;
    }
    // fabs makes the margin widen the range for negative bounds too. With level 0.2 a base of 10
    // to 20 tolerates 8 to 24, so a current range of 7 to 22 gives one deviation and 7 to 25 gives
    // two; a value exactly on a limit gives none. For a base low of -10 the limit is -12.
    const float margin = level;
    const float baseLow = minB;
    const float baseHigh = maxB;
    const int deviations = (baseLow - std::fabs(baseLow) * margin > currentLow ? 1 : 0) +
                           (currentHigh > baseHigh + std::fabs(baseHigh) * margin ? 1 : 0);
    result = deviations;
    if (deviations == 0) {
        rate = 0.0f;
        ratev = 0.0f;
    } else if (deviations == 1) {
        rate = static_cast<float>(rate1);
        ratev = static_cast<float>(rate1v);
    } else {
        rate = static_cast<float>(rate2);
        ratev = static_cast<float>(rate2v);
    }
    active = 1;
    return true;
}

// Begins a new comparison: the base collected so far becomes the fixed reference, and ring A is
// cut to one value. Ring C may go on collecting during the period without shifting that reference.
// In the continuous mode the rings are left alone, because Put renews ring B itself.
bool CStatLDF::Restart() {
    if (calc != 0 && pack_->Store().I1(MX_VAR_LD_MODE) != kModeContinuous) {
        ringB_ = ringC_;
        ringA_.TrimToCount(1);
    }
    return Compute(true);
}

// Ring C is kept, so the collected base outlives the end of a period and a switched-off statistic;
// only ClearBase empties it.
void CStatLDF::Clear() {
    ringA_.TrimToCount(0);
    ringB_.TrimToCount(0);
    minA = 0.0f;
    maxA = 0.0f;
    minB = 0.0f;
    maxB = 0.0f;
    rate = 0.0f;
    ratev = 0.0f;
    result = 0;
    active = 0;
}

void CStatLDF::ClearBase() {
    ringC_.TrimToCount(0);
}

void CStatLDF::Load() {
    if (name.empty())
        return;
    CMXEngineConfig& store = pack_->Store();
    // The current value is passed as the default, so a setting missing from the profile leaves the
    // field as it was.
    auto readFloat = [&](const wchar_t* suffix, float current) {
        return store.GetProfileFloat((name + suffix).c_str(), current);
    };
    const int newCalc = store.GetProfileInt((name + L"_Calc").c_str(), calc);
    const float newRate1 = readFloat(L"_rate1", rate1);
    const float newRate2 = readFloat(L"_rate2", rate2);
    const float newRate1v = readFloat(L"_rate1v", rate1v);
    const float newRate2v = readFloat(L"_rate2v", rate2v);
    const float newLevel = readFloat(L"_level", level);
    // The profile is read before locking, and the fields then change together, so a comparison
    // under the lock cannot see half of the new settings.
    std::lock_guard lock(pack_->Lock());
    calc = newCalc;
    rate1 = newRate1;
    rate2 = newRate2;
    rate1v = newRate1v;
    rate2v = newRate2v;
    level = newLevel;
}

// Writes the same six keys that Load reads; an entry without a name has no keys and is not stored.
void CStatLDF::Save() {
    if (name.empty())
        return;
    CMXEngineConfig& store = pack_->Store();
    store.WriteProfileInt((name + L"_Calc").c_str(), calc);
    store.WriteProfileFloat((name + L"_rate1").c_str(), rate1);
    store.WriteProfileFloat((name + L"_rate2").c_str(), rate2);
    store.WriteProfileFloat((name + L"_rate1v").c_str(), rate1v);
    store.WriteProfileFloat((name + L"_rate2v").c_str(), rate2v);
    store.WriteProfileFloat((name + L"_level").c_str(), level);
}

// ---- CStatLDF_Pack ----

CStatLDF_Pack::CStatLDF_Pack(CMXEngineBaseRef* engine) : engine_(engine), store_(engine->GetConfig()) {
    Init();
}

CStatLDF_Pack::~CStatLDF_Pack() = default;

// An entry's index is its variable id, which Put, Start and SetDefaultRates rely on when they
// index directly. Entries keep a raw pointer to this pack, so it must outlive them and stay at its
// address.
void CStatLDF_Pack::Init() {
    if (!entries_.empty())
        return;
    entries_.reserve(kEntryCount);
    for (int id = 0; id < kEntryCount; ++id)
        entries_.push_back(std::make_shared<CStatLDF>(this, mxvars::TagName(id)));
}

CStatLDF* CStatLDF_Pack::Entry(int id) const {
    return mxvars::IsValidId(id) ? entries_[static_cast<std::size_t>(id)].get() : nullptr;
}

void CStatLDF_Pack::Put(int id, float x) {
    if (id < 1 || id >= kEntryCount || store_->I1(MX_VAR_LD_ENABLE) == 0)
        return;
    // The continuous mode works only with comparison mode 0: a left-over one-day setting would
    // make Calc refuse to give a score.
    if (store_->I1(MX_VAR_LD_MODE) == kModeContinuous && store_->I1(MX_VAR_LD_MODE_CMP) != 0)
        store_->PutI1(MX_VAR_LD_MODE_CMP, 0, 0, true);
    CStatLDF& entry = *entries_[static_cast<std::size_t>(id)];
    // In the continuous mode a value opens the period. The write is announced to the host, whose handlers
    // take their own locks and feed this pack under them: it is made before this pack's lock is taken.
    if (store_->I1(MX_VAR_LD_MODE) == kModeContinuous && entry.calc != 0 &&
        store_->I1(MX_VAR_LD_STARTED) == 0)
        store_->PutI1(MX_VAR_LD_STARTED, 1, 0, true);
    std::lock_guard lock(lock_);
    entry.Put(x);
}

void CStatLDF_Pack::OnVarChanged(int id) {
    switch (id) {
    case MX_VAR_LD_MODE_CMP:
        // Collecting a whole day starts from nothing, so the old bases go together with the
        // running comparison.
        if (store_->I1(MX_VAR_LD_MODE_CMP) == kCmpOneDay)
            ClearAll();
        break;
    case MX_VAR_LD_STARTED:
        if (store_->I1(MX_VAR_LD_STARTED) == 0) {
            Reset();
        } else if (store_->I1(MX_VAR_LD_MODE_CMP) != kCmpOneDay) {
            {
                // The inner scope releases the lock before Calc, which takes it itself and has to
                // write its answer without it.
                std::lock_guard lock(lock_);
                for (const auto& entry : entries_)
                    entry->Restart();
            }
            Calc(true);
        }
        break;
    case MX_VAR_LD_ENABLE:
        // A day's collection cut short by disabling is turned into a frozen base, so what was
        // gathered is kept and not extended. The period is closed after that.
        if (store_->I1(MX_VAR_LD_ENABLE) == 0) {
            if (store_->I1(MX_VAR_LD_MODE_CMP) == kCmpOneDay)
                store_->PutI1(MX_VAR_LD_MODE_CMP, kCmpFrozen, 0, true);
            StopPeriod();
        }
        break;
    default:
        break;
    }
}

// A level equal to the threshold counts as loud. The period closes at the first level below it,
// with no delay.
void CStatLDF_Pack::OnAudioLevel(float level) {
    if (store_->I1(MX_VAR_LD_ENABLE) == 0 || store_->I1(MX_VAR_LD_MODE) != kModeSound)
        return;
    const int started = store_->I1(MX_VAR_LD_STARTED);
    if (level >= store_->F1(MX_VAR_AUDIO_TH)) {
        // While a whole day is being collected, the flag is written as 0, so sound opens no
        // period.
        if (started == 0)
            store_->PutI1(MX_VAR_LD_STARTED, store_->I1(MX_VAR_LD_MODE_CMP) == kCmpOneDay ? 0 : 1, 0, true);
    } else if (started == 1) {
        StopPeriod();
    }
}

// With lock false the caller must already hold the pack's lock, and the store writes then happen
// under it. False means that no score was written.
bool CStatLDF_Pack::Calc(bool lock) {
    std::unique_lock guard(lock_, std::defer_lock);
    if (lock)
        guard.lock();
    if (store_->I1(MX_VAR_LD_ENABLE) == 0 || store_->I1(MX_VAR_LD_MODE_CMP) == kCmpOneDay)
        return false;
    float rates = 0.0f;
    float weights = 0.0f;
    float scale = 0.0f;
    for (const auto& entry : entries_) {
        if (!entry->Compute(false))
            continue;
        rates += entry->rate;
        weights += entry->ratev;
        // The scale is the highest sum expected from the entries that took part. With three
        // entries at rate2 = 2 it is 6; if one has a single deviation (1), one has both (2) and
        // one has none, the ratio is 3 / 6 = 0.5.
        if (entry->rate2 > 0.0f)
            scale += entry->rate2;
    }
    // With no entry taking part, both sums are 0 and the divisor must not be.
    if (scale <= 0.0f)
        scale = 1.0f;
    // The answer is written once the entries are let go: writing announces it to the host, whose handlers
    // take their own locks, and the host feeds this pack under those same locks.
    if (lock)
        guard.unlock();
    // Read after the entries were summed: if no period is open by now, zeros replace the score.
    if (store_->I1(MX_VAR_LD_STARTED) != 0) {
        const float score = Score(rates / scale, store_->F1(MX_VAR_LD_LTH));
        store_->PutF(MX_VAR_STAT_RES_P5, score, weights, 0, true);
        // Maps a signed sum of -10 to 10 onto 0 to 1, with 0.5 as neutral. Nothing is clamped: a
        // sum of 12 gives 1.1.
        store_->PutF1(MX_VAR_STAT_RES_P20, (weights + 10.0f) / 20.0f, 0, true);
    } else {
        store_->PutF(MX_VAR_STAT_RES_P5, 0.0f, 0.0f, 0, true);
        store_->PutF1(MX_VAR_STAT_RES_P20, 0.0f, 0, true);
    }
    return true;
}

// Ends the comparison but not the bases. The zeros are written after the lock is released, for the
// same reason as in Calc.
void CStatLDF_Pack::Reset() {
    {
        std::lock_guard lock(lock_);
        for (const auto& entry : entries_)
            entry->Clear();
    }
    store_->PutF(MX_VAR_STAT_RES_P5, 0.0f, 0.0f, 0, true);
    store_->PutF1(MX_VAR_STAT_RES_P20, 0.0f, 0, true);
}

void CStatLDF_Pack::ClearAll() {
    {
        std::lock_guard lock(lock_);
        for (const auto& entry : entries_)
            entry->ClearBase();
    }
    Reset();
}

// Only writes the flag; clearing the entries and zeroing the results belong to the handling of
// that change in OnVarChanged.
void CStatLDF_Pack::StopPeriod() {
    store_->PutI1(MX_VAR_LD_STARTED, 0, 0, true);
}

void CStatLDF_Pack::SetCalc(int id, int value) {
    CStatLDF* entry = Entry(id);
    if (entry == nullptr)
        return;
    std::lock_guard lock(lock_);
    entry->calc = value;
    // Switching on takes the base already in ring C as the reference. Switching off leaves that
    // base in place, but it gets no values until calc is set again.
    if (value != 0)
        entry->Restart();
    else
        entry->Clear();
}

// The order matters: built-in values come first, then the signed weights, and the profile last, so
// that stored settings win over the defaults.
void CStatLDF_Pack::Start() {
    for (const int id : kStartIds) {
        CStatLDF& entry = *entries_[static_cast<std::size_t>(id)];
        std::lock_guard lock(lock_);
        entry.calc = 1;
        entry.Restart();
        entry.level = CStatLDF::GetLevelDef(id);
        entry.rate1 = kDefaultRate1;
        entry.rate2 = kDefaultRate2;
    }
    SetDefaultRates();
    Load();
}

void CStatLDF_Pack::SetDefaultRates() {
    // Each row also switches its statistic on, whether or not Start has listed it, but leaves its
    // level untouched.
    for (const SignedWeights& row : kDefaultWeights) {
        CStatLDF& entry = *entries_[static_cast<std::size_t>(row.id)];
        std::lock_guard lock(lock_);
        entry.rate2v = row.rate2v;
        entry.rate1v = row.rate1v;
        entry.rate2 = kDefaultRate2;
        entry.rate1 = kDefaultRate1;
        entry.calc = 1;
        entry.Restart();
    }
}

// Not locked here, because each entry takes the pack's lock for itself once its values are read.
void CStatLDF_Pack::Load() {
    for (const auto& entry : entries_)
        entry->Load();
}

void CStatLDF_Pack::Save() {
    // A nonzero lock cell blocks saving altogether. The cell is a plain int, so it is read through
    // an atomic reference; only its value matters, hence the relaxed order.
    int* lockCell = engine_->GetLockCell();
    if (lockCell != nullptr && std::atomic_ref<int>(*lockCell).load(std::memory_order_relaxed) != 0)
        return;
    // Before the first set-up every statistic holds its construction defaults; writing them would replace
    // the stored settings with nothing the user chose.
    if (store_->I1(MX_VAR_CFG_INIT) == 0)
        return;
    store_->WriteProfileInt(L"MX_VAR_CNT", kEntryCount);
    for (const auto& entry : entries_)
        entry->Save();
}
