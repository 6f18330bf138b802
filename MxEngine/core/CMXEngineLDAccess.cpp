// LD statistics accessors (slots 0-15). Ids outside 0..487 read as a statistic that does not take part and
// are not written. The getters read without the pack's lock; the setters take it.
#include <mutex>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/modules/CStatLDF_Pack.h"

namespace {

// Lets a caller of GetStat pass null for any output it does not want.
template <class T> void WriteIfGiven(T* out, T value) {
    if (out != nullptr)
        *out = value;
}

// Sets one field of the statistic of id under the pack's lock.
void PutField(CStatLDF_Pack& pack, int id, SharedField<float> CStatLDF::*field, float value) {
    // The lookup comes before the lock, so an id without an entry returns without ever waiting for
    // it.
    CStatLDF* entry = pack.Entry(id);
    if (entry == nullptr)
        return;
    std::lock_guard lock(pack.Lock());
    entry->*field = value;
}

// A missing entry reads as 0.0f, which the caller cannot tell from a stored zero.
float ReadField(const CStatLDF_Pack& pack, int id, SharedField<float> CStatLDF::*field) {
    const CStatLDF* entry = pack.Entry(id);
    return entry != nullptr ? static_cast<float>(entry->*field) : 0.0f;
}

} // namespace

// Without an entry the outputs stay untouched. With one, every given output is written even when
// the result is false: calc 1 and active 0 returns false, delivers minA, maxA, rate and result as
// stored, and gives 0 for minB and maxB.
bool CMXEngineBaseCPU::GetStat(int id, float* minA, float* maxA, float* minB, float* maxB, float* rate,
                               int* result) {
    const CStatLDF* entry = core_->ldPack->Entry(id);
    if (entry == nullptr)
        return false;
    // Read once, so that both B bounds and the return value agree even if another thread changes
    // the field during the call.
    const bool active = entry->active != 0;
    WriteIfGiven(minA, static_cast<float>(entry->minA));
    WriteIfGiven(maxA, static_cast<float>(entry->maxA));
    WriteIfGiven(minB, active ? static_cast<float>(entry->minB) : 0.0f);
    WriteIfGiven(maxB, active ? static_cast<float>(entry->maxB) : 0.0f);
    WriteIfGiven(rate, static_cast<float>(entry->rate));
    WriteIfGiven(result, static_cast<int>(entry->result));
    return entry->calc != 0 && active;
}

// Looks at calc alone, so this can be true for a statistic for which GetStat returns false because
// it is not active.
bool CMXEngineBaseCPU::GetStatCalc(int id) {
    const CStatLDF* entry = core_->ldPack->Entry(id);
    return entry != nullptr && entry->calc != 0;
}

float CMXEngineBaseCPU::GetStatRate1(int id) {
    return ReadField(*core_->ldPack, id, &CStatLDF::rate1);
}
float CMXEngineBaseCPU::GetStatRate2(int id) {
    return ReadField(*core_->ldPack, id, &CStatLDF::rate2);
}
float CMXEngineBaseCPU::GetStatRate1v(int id) {
    return ReadField(*core_->ldPack, id, &CStatLDF::rate1v);
}
float CMXEngineBaseCPU::GetStatRate2v(int id) {
    return ReadField(*core_->ldPack, id, &CStatLDF::rate2v);
}
float CMXEngineBaseCPU::GetStatLevel(int id) {
    return ReadField(*core_->ldPack, id, &CStatLDF::level);
}
// The same constant for every id, including ids that have no entry.
float CMXEngineBaseCPU::GetStatRate1def(int) {
    return 1.0f;
}
float CMXEngineBaseCPU::GetStatRate2def(int) {
    return 2.0f;
}
// The default comes from a static function of the id, so no pack entry is looked up and the level
// set by PutStatLevel is not consulted.
float CMXEngineBaseCPU::GetStatLevelDef(int id) {
    return CStatLDF::GetLevelDef(id);
}

// Goes through the pack's own setter instead of PutField and hands the switch over as 1 or 0.
void CMXEngineBaseCPU::PutStatCalc(int id, bool on) {
    core_->ldPack->SetCalc(id, on ? 1 : 0);
}
void CMXEngineBaseCPU::PutStatRate1(int id, float value) {
    PutField(*core_->ldPack, id, &CStatLDF::rate1, value);
}
void CMXEngineBaseCPU::PutStatRate2(int id, float value) {
    PutField(*core_->ldPack, id, &CStatLDF::rate2, value);
}
void CMXEngineBaseCPU::PutStatRate1v(int id, float value) {
    PutField(*core_->ldPack, id, &CStatLDF::rate1v, value);
}
void CMXEngineBaseCPU::PutStatRate2v(int id, float value) {
    PutField(*core_->ldPack, id, &CStatLDF::rate2v, value);
}
void CMXEngineBaseCPU::PutStatLevel(int id, float value) {
    PutField(*core_->ldPack, id, &CStatLDF::level, value);
}
