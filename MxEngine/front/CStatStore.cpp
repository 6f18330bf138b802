/*
 * Keeps time-stamped histories of engine variables in recorders that a process-wide list tracks. A
 * notified change enters at RecordNewVar, which reads the value back from the front; RecordAll
 * stamps it once and hands it to Append of every listed recorder. Start and Stop switch a recorder
 * through SetRecording, which also keeps the shared count that lets RecordNewVar leave early.
 * Readers walk a ring from its newest entry under the recorder's lock.
 */
#include "MxEngine/front/CStatStore.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "platform/base/Clock.h"

namespace {

// A window that never trims: the span of a history is always below it.
constexpr double kNoTrimming = std::numeric_limits<double>::infinity();

// Every living recorder in creation order. Lock order: the list, then a recorder.
struct StoreList {
    mx::CriticalSection lock;
    std::vector<CStatStore*> stores;
};

// Recorders that are recording. Every notified change of every engine passes RecordNewVar: while this is 0
// it reads neither the variable nor the clock and takes no lock.
std::atomic<int> g_recording{0};

StoreList& Stores() {
    static StoreList list;
    return list;
}

// Seconds since the counter's origin.
double Now() {
    std::int64_t counter = 0;
    std::int64_t frequency = 0;
    mx::QueryPerformanceCounter(&counter);
    mx::QueryPerformanceFrequency(&frequency);
    return frequency > 0 ? static_cast<double>(counter) / static_cast<double>(frequency) : 0.0;
}

} // namespace

CStatStore* CStatStore::Create() {
    auto store = std::make_unique<CStatStore>();
    StoreList& list = Stores();
    mx::CritSecLock hold(list.lock);
    list.stores.push_back(store.get());
    return store.release();
}

void CStatStore::Free(CStatStore* store) {
    // Declared before both locks and so destroyed after them: the recorder's own lock is released
    // before the recorder holding it is deleted.
    std::unique_ptr<CStatStore> owned(store);
    StoreList& list = Stores();
    mx::CritSecLock holdList(list.lock);
    mx::CritSecLock holdStore(store->lock_);
    std::erase(list.stores, store);
    store->SetRecording(false);
}

bool CStatStore::AnyRecording() {
    // A stale count does no lasting harm, since Append tests the recorder's flag again under its
    // lock.
    return g_recording.load(std::memory_order_relaxed) != 0;
}

void CStatStore::SetRecording(bool on) {
    // Only a real change of state counts: Start, Start, Stop moves the count to 1, leaves it, then
    // returns it to 0.
    if (on != recording_)
        g_recording.fetch_add(on ? 1 : -1, std::memory_order_relaxed);
    recording_ = on;
}

void CStatStore::RecordAll(int id, const tagMX_VAR& value) {
    if (!mxvars::IsValidId(id))
        return;
    const double time = Now();
    StoreList& list = Stores();
    mx::CritSecLock hold(list.lock);
    for (CStatStore* store : list.stores)
        store->Append(id, time, value);
}

CStatStore::CStatStore() {
    for (Ring& ring : rings_) {
        ring.max_count = kRingLimit;
        ring.window = kNoTrimming;
    }
}

void CStatStore::Start() {
    mx::CritSecLock hold(lock_);
    for (Ring& ring : rings_)
        ring.Empty();
    SetRecording(true);
}

void CStatStore::Stop() {
    mx::CritSecLock hold(lock_);
    SetRecording(false);
}

double CStatStore::GetLen() {
    mx::CritSecLock hold(lock_);
    return length_;
}

void CStatStore::SetLen(double length) {
    mx::CritSecLock hold(lock_);
    length_ = length;
    for (Ring& ring : rings_) {
        ring.window = length > 0 ? length : kNoTrimming;
        // A shorter window takes effect at once, without waiting for the next entry.
        ring.Trim();
    }
}

int CStatStore::GetData(int id, double since, double* times, tagMX_VAR* values, int capacity) {
    if (!mxvars::IsValidId(id) || capacity <= 0)
        return 0;
    mx::CritSecLock hold(lock_);
    Ring& ring = rings_[static_cast<std::size_t>(id)];
    const std::size_t entries = std::min(ring.Count(), static_cast<std::size_t>(capacity));
    int written = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        // Index 0 is the newest entry. With times 5, 4, 3, 2 and since 3 the loop writes 5, 4, 3
        // and stops at 2.
        const c_tbuf_var<tagMX_VAR>& entry = ring.At(i);
        if (entry.time < since)
            break;
        if (times != nullptr)
            times[written] = entry.time;
        if (values != nullptr)
            values[written] = entry.value;
        ++written;
    }
    return written;
}

tagMX_VAR CStatStore::GetVar(int id, double at) {
    if (!mxvars::IsValidId(id))
        return {};
    mx::CritSecLock hold(lock_);
    Ring& ring = rings_[static_cast<std::size_t>(id)];
    const std::size_t entries = ring.Count();
    if (entries == 0)
        return {};
    std::size_t nearest = 0;
    // Walks back while the distance does not grow. With times 5, 3, 1 and at 4, both 5 and 3 are 1
    // away, so <= moves on to the older 3; 1 is 3 away and ends the walk.
    while (nearest + 1 < entries &&
           std::abs(ring.At(nearest + 1).time - at) <= std::abs(ring.At(nearest).time - at))
        ++nearest;
    return ring.At(nearest).value;
}

void CStatStore::Append(int id, double time, const tagMX_VAR& value) {
    mx::CritSecLock hold(lock_);
    // RecordAll visits idle recorders too, so the flag is tested here; it has also checked id,
    // which indexes the array directly.
    if (recording_)
        rings_[static_cast<std::size_t>(id)].Push(time, value);
}

void RecordNewVar(void* front, int id, int) {
    if (!CStatStore::AnyRecording())
        return;
    CStatStore::RecordAll(id, static_cast<CMxEngine21*>(front)->GetVar(id));
}
