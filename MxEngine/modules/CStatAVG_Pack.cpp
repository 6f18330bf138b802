#include "MxEngine/modules/CStatAVG_Pack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "MxEngine/include/CMXEngineConfig.h"

namespace {

// The store's marker for "no value".
constexpr std::uint32_t kDefaultQuietNaN = 0xFFC00000u;

// Windows up to this many values get their whole ring at once; longer ones grow by the ring's own rule as
// values arrive, so a huge window from the host or the profile cannot claim its memory up front.
constexpr int kPreallocatedWindow = 4096;

struct DefaultWindow {
    int id;
    int window;
};

constexpr DefaultWindow kDefaultWindows[] = {
    {MX_VAR_STAT_RES_A1X, 10}, {MX_VAR_STAT_RES_A1, 10},  {MX_VAR_STAT_RES_F5X, 10},
    {MX_VAR_STAT_RES_P16, 10}, {MX_VAR_STAT_RES_P17, 10}, {MX_VAR_STAT_RES_P18, 10},
    {MX_VAR_STAT_RES_P6, 10},  {MX_VAR_STAT_RES_P7, 10},  {MX_VAR_STAT_RES_P8, 10},
    {MX_VAR_STATE_VAR_SRC, 0}, {MX_VAR_STAT_RES_P29, 0},  {MX_VAR_STAT_RES_P30, 0},
};

bool InRange(int id, int bank) {
    return mxvars::IsValidId(id) && mxvars::IsValidBank(bank);
}

std::wstring WindowKey(const CStatAVG& entry) {
    return std::wstring(entry.Name()) + L"_Avg";
}

} // namespace

// ---- CStatAVG ----

float CStatAVG::Put(float x) {
    if (window_ <= 1) {
        average_ = x;
        return x;
    }
    if (std::bit_cast<std::uint32_t>(x) == kDefaultQuietNaN)
        x = 0.0f;
    sum_ += x;
    ring_.PushFront(x);
    while (ring_.Count() > static_cast<std::size_t>(window_))
        sum_ -= ring_.PopBack();
    // A not-a-number or infinite value spoils the running sum for good once it has left the window, so the
    // sum is counted afresh while it is not finite.
    if (!std::isfinite(sum_))
        sum_ = SumHeld();
    average_ = sum_ / static_cast<float>(ring_.Count());
    return average_;
}

float CStatAVG::SumHeld() const {
    float sum = 0.0f;
    for (std::size_t i = ring_.first; i != ring_.last; i = (i + 1) % ring_.Capacity())
        sum += ring_.buf[i];
    return sum;
}

void CStatAVG::SetWindow(int n) {
    window_ = std::max(n, 0);
    sum_ = 0.0f;
    ring_.first = 0;
    ring_.last = 0;
    ring_.Resize(window_ >= 2 ? static_cast<std::size_t>(std::min(window_, kPreallocatedWindow)) + 4 : 0);
}

void CStatAVG::Reset() {
    sum_ = 0.0f;
    ring_.first = 0;
    ring_.last = 0;
}

// ---- CStatAVG_Pack ----

CStatAVG_Pack::CStatAVG_Pack(CMXEngineBaseRef*) {
    mx::CritSecLock hold(lock_);
    entries_.resize(static_cast<std::size_t>(MX_BANK_CNT) * MX_VAR_CNT);
}

float CStatAVG_Pack::Put(int id, float value, int bank) {
    if (!InRange(id, bank))
        return value;
    mx::CritSecLock hold(lock_);
    return Entry(id, bank).Put(value);
}

float CStatAVG_Pack::GetAVG(int id, int* window, int bank) {
    if (!InRange(id, bank)) {
        if (window != nullptr)
            *window = 0;
        return 0.0f;
    }
    mx::CritSecLock hold(lock_);
    if (window != nullptr)
        *window = std::max(Entry(id, 0).Window(), 0);
    return Entry(id, bank).Average();
}

void CStatAVG_Pack::PutAVG(int id, int window) {
    if (!mxvars::IsValidId(id))
        return;
    mx::CritSecLock hold(lock_);
    for (int bank = 0; bank < MX_BANK_CNT; ++bank)
        Entry(id, bank).SetWindow(window);
}

void CStatAVG_Pack::Init() {
    mx::CritSecLock hold(lock_);
    for (int bank = 0; bank < MX_BANK_CNT; ++bank) {
        for (int id = 0; id < MX_VAR_CNT; ++id)
            Entry(id, bank).SetName(mxvars::TagName(id));
        for (const DefaultWindow& d : kDefaultWindows)
            Entry(d.id, bank).SetWindow(d.window);
    }
}

void CStatAVG_Pack::LoadWindows(CMXEngineConfig& store) {
    mx::CritSecLock hold(lock_);
    for (CStatAVG& entry : entries_) {
        if (entry.Name()[0] == L'\0')
            continue;
        entry.SetWindow(store.GetProfileInt(WindowKey(entry).c_str(), entry.Window()));
    }
}

// Each bank writes the same key in turn, so the last bank's window is the one kept.
void CStatAVG_Pack::SaveWindows(CMXEngineConfig& store) {
    mx::CritSecLock hold(lock_);
    for (const CStatAVG& entry : entries_) {
        if (entry.Name()[0] == L'\0' || entry.Window() < 0)
            continue;
        store.WriteProfileInt(WindowKey(entry).c_str(), entry.Window());
    }
}

void CStatAVG_Pack::Reset() {
    mx::CritSecLock hold(lock_);
    for (CStatAVG& entry : entries_)
        entry.Reset();
}
