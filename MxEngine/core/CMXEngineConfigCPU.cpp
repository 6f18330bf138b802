/*
 * Keeps the engine's variables as records of two floats and two integers, addressed by bank and
 * id, along with each record's previous value, a version count per id and one text per id. A
 * typical numeric write checks the range, copies the old record aside, stores the new fields,
 * raises the version and then tells the owning engine; the raw and silent variants stop earlier.
 * Float writes may also pass through the filter pack and feed the statistics packs, which are
 * reached through the owner's core. Without an owner or core, values are still stored, but
 * filtering, statistics and notifications drop out.
 */
#include "MxEngine/core/CMXEngineConfigCPU.h"

#include <array>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "MxEngine/modules/CStatAVG_Pack.h"
#include "MxEngine/modules/CStatFFTW_Pack.h"
#include "MxEngine/modules/CStatFN_Pack.h"
#include "MxEngine/modules/CStatLDF_Pack.h"

// The store takes no lock around its records: writers on the engine's threads and readers on the host's
// threads meet on them. Every field is therefore read and written as a relaxed atomic, which costs nothing on
// this processor and keeps those meetings well defined; a reader may still see a record half-way through a
// write.
namespace {

using mxvars::IsValidBank;
using mxvars::IsValidId;

// std::atomic_ref wants a non-const object, hence the cast; the field is only loaded, never
// changed, through it.
template <class T> T LoadField(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T> void StoreField(T& field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

tagMX_VAR LoadRecord(const tagMX_VAR& r) {
    return {LoadField(r.f1), LoadField(r.f2), LoadField(r.i1), LoadField(r.i2)};
}

void StoreRecord(tagMX_VAR& r, const tagMX_VAR& value) {
    StoreField(r.f1, value.f1);
    StoreField(r.f2, value.f2);
    StoreField(r.i1, value.i1);
    StoreField(r.i2, value.i2);
}

// Gate for the tables: the helpers below index by id and bank without checking again, so a public
// call must pass this first.
bool InRange(int id, int bank) {
    return IsValidId(id) && IsValidBank(bank);
}

// Both ends are inclusive, giving ten formula slots. PutStr subtracts the first id to get the
// slot, so id 286 is slot 2.
constexpr int kFirstFormulaId = 284; // MX_VAR_STAT_RES_FN01
constexpr int kLastFormulaId = 293;  // MX_VAR_STAT_RES_FN10

} // namespace

CMXEngineConfigCPU::CMXEngineConfigCPU(CMXEngineBaseRef* owner) : owner_(owner) {}

CMXEngineConfigCPU::~CMXEngineConfigCPU() = default;

int* CMXEngineConfigCPU::GetMemberBlock() {
    return &defaultsInProgress_;
}

CMXEngineBaseRef* CMXEngineConfigCPU::GetEngine() {
    return owner_;
}

CMXEngineProcCore* CMXEngineConfigCPU::Core() const {
    return owner_ != nullptr ? owner_->GetCore() : nullptr;
}

// A missing owner or a missing lock cell counts as unlocked, so statistics are not held back by
// it.
bool CMXEngineConfigCPU::EngineLocked() const {
    if (owner_ == nullptr)
        return false;
    int* cell = owner_->GetLockCell();
    return cell != nullptr && LoadField(*cell) != 0;
}

// Must run before the new fields are stored, or the previous record would already hold the new
// value. It goes one write back: after i1 takes 5, 7 and 9 in turn, the previous record holds 7.
// The whole record is copied even when a single field is about to change.
void CMXEngineConfigCPU::KeepPrevious(int id, int bank) {
    StoreRecord(previous_[bank][id], LoadRecord(current_[bank][id]));
    MarkWritten(id, bank);
}

// Bank 0 is not tracked. For other banks each id owns one bit: id 284 lands in word 4, bit 28,
// since 4 * 64 + 28 = 284. The atomic OR matters because another thread may be marking a
// neighbouring id in the same word, and a plain store could lose that mark.
void CMXEngineConfigCPU::MarkWritten(int id, int bank) {
    if (bank == 0)
        return;
    std::atomic<std::uint64_t>& word = written_[bank][static_cast<std::size_t>(id) / 64];
    const std::uint64_t bit = std::uint64_t{1} << (id % 64);
    // Most writes find their mark set already: a load spares them the exchange.
    if ((word.load(std::memory_order_relaxed) & bit) == 0)
        word.fetch_or(bit, std::memory_order_relaxed);
}

// Bank 0 and invalid banks give an empty set, the same answer as a bank with no marks.
std::bitset<MX_VAR_CNT> CMXEngineConfigCPU::WrittenIds(int bank) const {
    std::bitset<MX_VAR_CNT> ids;
    if (!IsValidBank(bank) || bank == 0)
        return ids;
    for (std::size_t w = 0; w < written_[bank].size(); ++w) {
        const std::uint64_t bits = written_[bank][w].load(std::memory_order_relaxed);
        // The second condition stops inside the last word when the id count is not a multiple of
        // 64; std::bitset::set throws for a position past the end.
        for (std::size_t b = 0; b < 64 && w * 64 + b < MX_VAR_CNT; ++b)
            if ((bits >> b & 1u) != 0)
                ids.set(w * 64 + b);
    }
    return ids;
}

// Clears the marks alone: records, previous values and versions stay as they are.
void CMXEngineConfigCPU::ForgetWritten() {
    for (auto& bank : written_)
        for (std::atomic<std::uint64_t>& word : bank)
            if (word.load(std::memory_order_relaxed) != 0)
                word.store(0, std::memory_order_relaxed);
}

// The version belongs to the id across all banks, so a write to one bank also moves the number
// seen by someone watching that id in another.
void CMXEngineConfigCPU::Count(int id) {
    versions_[id].fetch_add(1, std::memory_order_relaxed);
}

// Writers call this last, after the fields and the version are stored, so an owner that reads the
// variable back from here finds the new value.
void CMXEngineConfigCPU::Notify(int id, int index, int bank) {
    if (owner_ != nullptr)
        owner_->OnVarChanged(id, index, bank);
}

// The switch is itself a variable, held separately in each bank. It is consulted at write time, so
// flipping it does not rearrange records stored earlier.
bool CMXEngineConfigCPU::GlobalFilter(int bank) const {
    return LoadField(current_[bank][MX_FILTER_GLOBAL].i1) != 0;
}

// With no filter pack the value comes back unchanged, so a statistic's raw and filtered floats end
// up equal.
float CMXEngineConfigCPU::Filter(int id, float raw) {
    CMXEngineProcCore* core = Core();
    if (core == nullptr || !core->filterPack)
        return raw;
    return core->filterPack->Process(id, raw);
}

// While the engine is locked nothing is fed, though the caller's write has already been stored.
// The Put of ldPack takes no bank, so values from different banks would be indistinguishable to
// it; ldFeed lets the caller restrict it to bank 0. The other two packs receive the bank and get
// the value either way.
void CMXEngineConfigCPU::FeedStatistics(int id, float value, int bank, Feed ldFeed) {
    CMXEngineProcCore* core = Core();
    if (core == nullptr || EngineLocked())
        return;
    // A statistic that cannot get its memory misses the value; the write itself stands.
    WithoutThrowing([&] {
        if (core->ldPack && (ldFeed == Feed::AllBanks || bank == 0))
            core->ldPack->Put(id, value);
        if (core->fftPack)
            core->fftPack->Put(id, value, bank);
        if (core->avgPack)
            core->avgPack->Put(id, value, bank);
    });
}

// ---- reads ----

void CMXEngineConfigCPU::GetI(int id, int* i1, int* i2, int bank) {
    // A bad id or bank leaves the outputs untouched, so a caller should preset them. Either
    // pointer may be null when that half is not wanted.
    if (!InRange(id, bank))
        return;
    if (i1 != nullptr)
        *i1 = LoadField(current_[bank][id].i1);
    if (i2 != nullptr)
        *i2 = LoadField(current_[bank][id].i2);
}

void CMXEngineConfigCPU::GetI(int id, long* i1, long* i2, int bank) {
    if (!InRange(id, bank))
        return;
    if (i1 != nullptr)
        *i1 = LoadField(current_[bank][id].i1);
    if (i2 != nullptr)
        *i2 = LoadField(current_[bank][id].i2);
}

void CMXEngineConfigCPU::GetF(int id, float* f1, float* f2, int bank) {
    if (!InRange(id, bank))
        return;
    if (f1 != nullptr)
        *f1 = LoadField(current_[bank][id].f1);
    if (f2 != nullptr)
        *f2 = LoadField(current_[bank][id].f2);
}

std::int64_t* CMXEngineConfigCPU::GetPtr(int id, int bank) {
    if (!InRange(id, bank))
        return nullptr;
    // The returned pointer covers i1 and i2 as one 64-bit value, which works only while i2
    // directly follows i1. On a little-endian processor i1 is the low half, matching the split in
    // PutPtr.
    static_assert(offsetof(tagMX_VAR, i2) == offsetof(tagMX_VAR, i1) + sizeof(int));
    return reinterpret_cast<std::int64_t*>(&current_[bank][id].i1);
}

int* CMXEngineConfigCPU::GetI1(int id, int bank) {
    return InRange(id, bank) ? &current_[bank][id].i1 : nullptr;
}
int* CMXEngineConfigCPU::GetI2(int id, int bank) {
    return InRange(id, bank) ? &current_[bank][id].i2 : nullptr;
}
float* CMXEngineConfigCPU::GetF1(int id, int bank) {
    return InRange(id, bank) ? &current_[bank][id].f1 : nullptr;
}
float* CMXEngineConfigCPU::GetF2(int id, int bank) {
    return InRange(id, bank) ? &current_[bank][id].f2 : nullptr;
}
// Gives the live record, not a copy. A write through it, or through the field pointers above,
// skips the previous copy, the written mark, the version and the notification.
tagMX_VAR* CMXEngineConfigCPU::GetVar(int id, int bank) {
    return InRange(id, bank) ? &current_[bank][id] : nullptr;
}
tagMX_VAR* CMXEngineConfigCPU::GetPrevVar(int id, int bank) {
    return InRange(id, bank) ? &previous_[bank][id] : nullptr;
}

// An invalid id reads as 0. Comparing two readings reveals counted writes; CopyRecord and the raw
// puts do not move the number.
int CMXEngineConfigCPU::GetVersion(int id) {
    return IsValidId(id) ? versions_[id].load(std::memory_order_relaxed) : 0;
}

int* CMXEngineConfigCPU::GetModuleVar62() {
    return &current_[0][MX_VAR_NFRAME].i1;
}

bool CMXEngineConfigCPU::IsStatVar(int id) {
    return IsStatId(id);
}

// ---- integer writes ----

void CMXEngineConfigCPU::CopyRecord(int from, int to, int bank) {
    if (!InRange(from, bank) || !InRange(to, bank))
        return;
    // The target's previous record, version and listeners are left alone; only its written mark is
    // set.
    StoreRecord(current_[bank][to], LoadRecord(current_[bank][from]));
    MarkWritten(to, bank);
}

void CMXEngineConfigCPU::PutI1Raw(int id, int value, int bank) {
    if (!InRange(id, bank))
        return;
    // Keeps the old value but neither counts nor notifies, so the change stays invisible to anyone
    // polling the version.
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].i1, value);
}

void CMXEngineConfigCPU::PutI2Raw(int id, int value, int bank) {
    if (!InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].i2, value);
}

void CMXEngineConfigCPU::PutI1Silent(int id, int value, int bank) {
    if (!InRange(id, bank))
        return;
    // Counts without notifying: pollers see the change, while the owner is not called.
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].i1, value);
    Count(id);
}

void CMXEngineConfigCPU::PutI1(int id, int value, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].i1, value);
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

void CMXEngineConfigCPU::PutI2(int id, int value, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].i2, value);
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

void CMXEngineConfigCPU::PutI(int id, int i1, int i2, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    // Both halves share one previous copy, one version step and one notification. Calling PutI1
    // and then PutI2 instead would leave a previous record that already holds the new i1.
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].i1, i1);
    StoreField(current_[bank][id].i2, i2);
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

void CMXEngineConfigCPU::PutPtr(int id, std::int64_t value, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    // Splitting as unsigned keeps the shift free of sign bits. The value 0x100000002 gives i1 = 2
    // and i2 = 1; -1 gives -1 in both.
    const auto bits = static_cast<std::uint64_t>(value);
    StoreField(current_[bank][id].i1, static_cast<int>(static_cast<std::uint32_t>(bits)));
    StoreField(current_[bank][id].i2, static_cast<int>(static_cast<std::uint32_t>(bits >> 32)));
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

void CMXEngineConfigCPU::Touch(int id, int index, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    // No new value is stored, so afterwards the previous record equals the current one.
    KeepPrevious(id, bank);
    Count(id);
    if (notify)
        Notify(id, index, bank);
}

// ---- float writes ----

void CMXEngineConfigCPU::PutF2(int id, float value, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    // The second float is stored as given: even for a statistic id it is neither filtered nor fed
    // to the packs.
    KeepPrevious(id, bank);
    StoreField(current_[bank][id].f2, value);
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

void CMXEngineConfigCPU::PutF1(int id, float value, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    tagMX_VAR& r = current_[bank][id];
    // A statistic keeps the raw and the filtered value side by side, and the bank's switch decides
    // which comes first. With raw 10 and filtered 8, f1 = 10 and f2 = 8 when it is off, f1 = 8 and
    // f2 = 10 when it is on. Other ids keep their old f2.
    if (IsStatId(id)) {
        const float filtered = Filter(id, value);
        const bool global = GlobalFilter(bank);
        StoreField(r.f1, global ? filtered : value);
        StoreField(r.f2, global ? value : filtered);
    } else {
        StoreField(r.f1, value);
    }
    // The packs get the raw value in either layout, unlike PutVar, which feeds whatever ended up
    // in f1.
    FeedStatistics(id, value, bank, Feed::AllBanks);
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

void CMXEngineConfigCPU::PutF(int id, float f1, float f2, int bank, bool notify) {
    if (!InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    tagMX_VAR& r = current_[bank][id];
    // The filter runs only in this branch; with the switch off both floats are stored as given and
    // the filter pack does not see the value.
    if (IsStatId(id) && GlobalFilter(bank)) {
        // In the filtered layout f1 takes the filtered first value and f2 keeps what it held.
        StoreField(r.f1, Filter(id, f1));
    } else {
        StoreField(r.f1, f1);
        StoreField(r.f2, f2);
    }
    FeedStatistics(id, f1, bank, Feed::AllBanks);
    Count(id);
    if (notify)
        Notify(id, 0, bank);
}

// Stores the integers as well as the floats. It does no range check, previous copy or counting, so
// the caller must have done the first two and must count afterwards.
void CMXEngineConfigCPU::PutRecordFloats(int id, const tagMX_VAR& record, int bank) {
    tagMX_VAR& r = current_[bank][id];
    StoreField(r.i1, record.i1);
    StoreField(r.i2, record.i2);
    if (IsStatId(id)) {
        // The record's own f2 is not used: the store keeps the raw and the filtered f1 side by side.
        const float filtered = Filter(id, record.f1);
        const bool global = GlobalFilter(bank);
        StoreField(r.f1, global ? filtered : record.f1);
        StoreField(r.f2, global ? record.f1 : filtered);
    } else {
        StoreField(r.f1, record.f1);
        StoreField(r.f2, record.f2);
    }
}

void CMXEngineConfigCPU::PutVar(int id, const tagMX_VAR* record, int bank) {
    if (record == nullptr || !InRange(id, bank))
        return;
    KeepPrevious(id, bank);
    PutRecordFloats(id, *record, bank);
    // Reads f1 back from the store, so with the bank's filter switch on the packs receive the
    // filtered value. With raw 10 and filtered 8 they get 8, where PutF1 would feed 10.
    FeedStatistics(id, LoadField(current_[bank][id].f1), bank, Feed::Bank0Only);
    Count(id);
    Notify(id, 0, bank);
}

void CMXEngineConfigCPU::PutVars(const int* ids, const tagMX_VAR* records, int count, int bank) {
    if (ids == nullptr || records == nullptr || count <= 0 || !IsValidBank(bank))
        return;
    for (int k = 0; k < count; ++k) {
        const int id = ids[k];
        // A bad id skips its own entry and the rest of the batch goes on. Entries are applied in
        // order, so for a repeated id the last record wins and the one before it becomes the
        // previous value.
        if (!IsValidId(id))
            continue;
        KeepPrevious(id, bank);
        PutRecordFloats(id, records[k], bank);
        FeedStatistics(id, LoadField(current_[bank][id].f1), bank, Feed::AllBanks);
        Count(id);
        Notify(id, 0, bank);
    }
}

// ---- texts ----

const wchar_t* CMXEngineConfigCPU::GetStr(int id) {
    if (!IsValidId(id))
        return L"";
    // Another thread may replace the text at any moment (the log text is written from many), so the caller
    // reads a copy of its own: it lasts until this thread asks for the same id again.
    thread_local std::array<std::wstring, MX_VAR_CNT> copies;
    // Each id has its own slot, so a thread can hold the texts of two different ids at once.
    std::wstring& copy = copies[static_cast<std::size_t>(id)];
    std::lock_guard lock(textLock_);
    copy = texts_[id];
    return copy.c_str();
}

std::wstring CMXEngineConfigCPU::GetText(int id) {
    if (!IsValidId(id))
        return {};
    std::lock_guard lock(textLock_);
    // The result is built before the lock is released, and the caller owns it for as long as it
    // likes.
    return texts_[id];
}

void CMXEngineConfigCPU::PutStr(int id, const wchar_t* text, bool notify, int index, int bank) {
    if (!InRange(id, bank))
        return;
    {
        // The lock covers just the assignment. Parsing and notification run after it is released,
        // so code that reads the text back from there does not meet a lock its own thread holds.
        // The text is shared by all banks; a null pointer stores an empty one.
        std::lock_guard lock(textLock_);
        texts_[id] = text != nullptr ? text : L"";
    }
    // Leaving here means the text is stored but not parsed or counted, whereas the numeric puts
    // count even when notify is false.
    if (!notify || owner_ == nullptr)
        return;
    if (id >= kFirstFormulaId && id <= kLastFormulaId) {
        CMXEngineProcCore* core = Core();
        // Parse receives just the slot number, so the text has to be in the store already. It runs
        // before the notification, so the owner hears of the change after the parse.
        if (core != nullptr && core->formulaPack)
            core->formulaPack->Parse(id - kFirstFormulaId);
    }
    Count(id);
    Notify(id, index, bank);
}

// ---- filter stages ----

void CMXEngineConfigCPU::PutResultLevel(int id, int stage, float rate, float cutoff, int highPass,
                                        int extra) {
    CMXEngineProcCore* core = Core();
    if (core != nullptr && core->filterPack)
        core->filterPack->SetStage(id, stage, rate, cutoff, highPass, extra);
}

void CMXEngineConfigCPU::GetResultLevel(int id, int stage, float* rate, float* cutoff, int* highPass,
                                        int* active) {
    // Without a filter pack the outputs keep what the caller put in them.
    CMXEngineProcCore* core = Core();
    if (core != nullptr && core->filterPack)
        core->filterPack->GetStage(id, stage, rate, cutoff, highPass, active);
}

float CMXEngineConfigCPU::GetStatLevelRaw(int id) {
    CMXEngineProcCore* core = Core();
    // Zero also stands for an id that is not a statistic or a missing filter pack, so it cannot be
    // told apart from a real output of zero.
    if (!IsStatId(id) || core == nullptr || !core->filterPack)
        return 0.0f;
    return core->filterPack->GetLastOutput(id);
}
