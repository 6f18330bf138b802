#include "MxEngine/modules/CStatFPS.h"

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "platform/base/Clock.h"

namespace {

constexpr std::uint64_t kDefaultWindowMs = 10000;

} // namespace

CStatFPS::CStatFPS(CMXEngineBaseRef* engine) : engine_(engine) {}

void CStatFPS::Reset() {
    ticks_.fill(mx::GetTickCount64());
    head_ = 0;
    tail_ = 0;
    count_ = 0;
    started_ = 1;
}

std::uint64_t CStatFPS::WindowMs() const {
    CMXEngineConfig* store = engine_ != nullptr ? engine_->GetConfig() : nullptr;
    float seconds = 0.0f;
    if (store != nullptr)
        store->GetF(MX_VAR_FPS_PERIOD, &seconds, nullptr, 0);
    // The setting comes from the host: a negative, not-a-number or huge period must not reach the
    // conversion to an unsigned count.
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (!(ms >= 1.0))
        return kDefaultWindowMs;
    if (ms >= 1.8e19)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(ms);
}

float CStatFPS::AddFrame() {
    if (started_ == 0) {
        Reset();
        return 0.0f;
    }
    const std::uint64_t window = WindowMs();
    const std::uint64_t now = mx::GetTickCount64();
    head_ = (head_ + 1) % kRing;
    // A full ring gives up its oldest tick rather than lose the whole window.
    if (count_ != 0 && head_ == tail_)
        tail_ = (tail_ + 1) % kRing;
    ticks_[head_] = now;
    if (count_ == 0)
        tail_ = head_;
    while (tail_ != head_ && now - ticks_[tail_] > window)
        tail_ = (tail_ + 1) % kRing;
    ++count_;
    return GetFPS();
}

float CStatFPS::GetFPS() {
    if (head_ == tail_)
        return 0.0f;
    ticks_[head_] = mx::GetTickCount64();
    const std::uint64_t span = ticks_[head_] - ticks_[tail_];
    if (span == 0)
        return 0.0f;
    const int k = tail_ < head_ ? head_ - tail_ : head_ - tail_ + kRing;
    return static_cast<float>(static_cast<double>(k) * 1000.0 / static_cast<double>(span));
}
