#include "MxEngine/modules/CBWTFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/include/CMxEngineHost.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

// ---- Butterworth section ----

// The first timed call after construction sees a tenth of a second of history, ramping up from 0.
CBWTFilterBase::CBWTFilterBase() : lastClock_(mx::GetTickCount64() - 100) {}

bool CBWTFilterBase::Design(double freq, int highPass) {
    if (freq < 0.0)
        freq = freq_;
    // A negative flag keeps the current one, so asking to keep everything changes nothing and does not
    // restart the running state.
    const bool newHighPass = highPass >= 0 ? highPass != 0 : highPass_;
    const bool was = freq_ > 0.0 && rate_ > 0.0;
    if (freq == freq_ && rate_ == kStageClockHz && newHighPass == highPass_ && was == enabled_)
        return was;

    rate_ = kStageClockHz;
    freq_ = freq;
    highPass_ = newHighPass;

    // The section is designed for the cut-off divided by (2/3)^(1/n); the coefficients are defined with that
    // factor rounded to single precision.
    const float shift = std::pow(2.0f / 3.0f, 1.0f / static_cast<float>(order_));
    const double designFreq = freq / shift;
    // At or above half the stage clock the prewarped frequency has no meaning (tan(w) passes its pole) and
    // the section would be unstable garbage. Such cut-offs arrive from stored settings, so they switch the
    // stage off like a cut-off of 0, while the stored cut-off itself is kept and saved back unchanged. The
    // negated test also refuses a cut-off that is not a number.
    if (!(freq > 0.0 && designFreq < kStageClockHz / 2.0)) {
        enabled_ = false;
        return false;
    }
    enabled_ = true;

    const double w = std::numbers::pi * designFreq / kStageClockHz;
    const double t = 2.0 * std::sin(w) / std::cos(w);
    const double q = t * t / 4.0;
    // Of the order-n design only its least damped pole pair, theta = (3n - 1) pi / 2n, is run.
    const double theta = (3.0 * order_ - 1.0) * std::numbers::pi / (2.0 * order_);
    const double d = 1.0 - std::cos(theta) * t + q;
    const double re = (1.0 - q) / d;
    const double im = std::sin(theta) * t / d;
    section_.a1 = -2.0 * re;
    section_.a2 = re * re + im * im;
    // Unity gain at 0 Hz.
    const double gain = (1.0 + section_.a1 + section_.a2) / 4.0;
    section_.b0 = gain;
    section_.b1 = 2.0 * gain;
    section_.b2 = gain;

    reset_ = true;
    return true;
}

double CBWTFilterBase::Advance(double v) {
    if (reset_) {
        // Start settled on the first value instead of ringing up from zero.
        std::fill(std::begin(x_), std::end(x_), v);
        std::fill(std::begin(y_), std::end(y_), v);
        reset_ = false;
        return v;
    }
    const int i = ringIndex_;
    const int i1 = (i - 1) & kRingMask;
    const int i2 = (i - 2) & kRingMask;
    x_[i] = v;
    const double y = section_.b0 * x_[i] + section_.b1 * x_[i1] + section_.b2 * x_[i2] -
                     section_.a1 * y_[i1] - section_.a2 * y_[i2];
    y_[i] = y;
    ringIndex_ = (i + 1) & kRingMask;
    return highPass_ ? v - y : y;
}

double CBWTFilterBase::Step(double v) {
    if (!enabled_)
        return v;
    if (!std::isfinite(v))
        return lastOutput_;
    return lastOutput_ = Advance(v);
}

double CBWTFilterBase::StepTimed(double x) {
    if (!enabled_)
        return x;
    if (!std::isfinite(x))
        return lastOutput_;
    const std::uint64_t now = mx::GetTickCount64();
    // The run starts at the previous input and stops one step short of x, which starts the next call's run; a
    // call within the same millisecond runs the previous input once.
    const std::uint64_t count = std::clamp<std::uint64_t>(now - lastClock_, 1, kMaxSamplesPerCall);
    const double from = lastInput_;
    double result = from;
    for (std::uint64_t k = 0; k < count; ++k)
        result = Advance(from + static_cast<double>(k) * (x - from) / static_cast<double>(count));
    lastInput_ = x;
    lastClock_ = now;
    return lastOutput_ = result;
}

// ---- Averaging stage ----

bool CBWTFilterBaseAvg::Setup(float rate, float freq, int highPass) {
    if (rate >= 0.0f)
        rate_ = rate;
    if (freq >= 0.0f)
        freq_ = freq;
    windowLength_ = 0;
    if (rate_ > 0.0f && freq_ > 0.0f && freq_ < rate_) {
        const float length = std::round(rate_ / freq_);
        if (length > static_cast<float>(kMaxWindow))
            windowLength_ = kMaxWindow;
        else if (length > 1.0f)
            windowLength_ = static_cast<int>(length);
    }
    if (highPass >= 0)
        highPass_ = highPass != 0;
    window_.clear();
    sum_ = 0.0f;
    return true;
}

float CBWTFilterBaseAvg::Step(float x) {
    if (windowLength_ < 2)
        return x;
    if (!std::isfinite(x))
        return lastOutput_;
    sum_ += x;
    window_.push_back(x);
    while (window_.size() > static_cast<std::size_t>(windowLength_)) {
        sum_ -= window_.front();
        window_.pop_front();
    }
    const float mean = sum_ / static_cast<float>(window_.size());
    return lastOutput_ = highPass_ ? x - mean : mean;
}

// ---- Profile of a stage ----

// A stored "nan", "inf" or a number beyond the float range reads as -1, which keeps the stage as it is: it
// would otherwise design a section of NaN coefficients.
float CBWTFilterRegBase::ReadNumber(const std::wstring& key) {
    const double value = mx::ParseDoubleC(GetProfileString(key, L"-1"));
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return -1.0f;
    return static_cast<float>(value);
}

int CBWTFilterRegBase::ReadHighPass(int highPass) {
    return highPass >= 0 ? highPass : GetProfileInt(GetName() + L"\\hp", -1);
}

void CBWTFilterRegBase::Save() {
    const float rate = GetRate();
    const float freq = GetFreq();
    const bool highPass = GetHighPass();
    const std::wstring name = GetName();
    // 1000 is no flag value: it tells a stage that was never stored from one stored as low-pass.
    const int stored = GetProfileInt(name + L"\\hp", 1000);
    if (stored == 1000 && !highPass && rate == 0.0f && freq == 0.0f)
        return;
    WriteProfileString(name + L"\\ff", mx::FormatCW(L"%f", static_cast<double>(freq)));
    WriteProfileString(name + L"\\sf", mx::FormatCW(L"%f", static_cast<double>(rate)));
    WriteProfileInt(name + L"\\hp", highPass ? 1 : 0);
}

bool CBWTFilter::Setup(float /*rate*/, float freq, int highPass) {
    return filter_.Design(freq, highPass);
}

void CBWTFilter::Load(int highPass) {
    const float freq = ReadNumber(GetName() + L"\\ff");
    Setup(static_cast<float>(CBWTFilterBase::kStageClockHz), freq, ReadHighPass(highPass));
}

void CBWTFilterAvg::Load(int highPass) {
    const float freq = ReadNumber(GetName() + L"\\ff");
    const float rate = ReadNumber(GetName() + L"\\sf");
    Setup(rate, freq, ReadHighPass(highPass));
}

// ---- The engine host's profile ----

namespace {

constexpr wchar_t kProfileRoot[] = L"engine\\BWTFilter";
// Longest text read back from the profile, terminating zero included.
constexpr int kProfileTextSize = 1024;

struct ProfilePlace {
    std::wstring section;
    std::wstring entry;
};

ProfilePlace PlaceOf(const std::wstring& key) {
    const std::size_t slash = key.rfind(L'\\');
    if (slash == std::wstring::npos)
        return {kProfileRoot, key};
    return {std::wstring(kProfileRoot) + L"\\" + key.substr(0, slash), key.substr(slash + 1)};
}

CMxEngineHost* HostOf(CMXEngineConfig* store) {
    if (store == nullptr)
        return nullptr;
    CMXEngineBaseRef* engine = store->GetEngine();
    return engine != nullptr ? engine->GetHost() : nullptr;
}

int HostProfileInt(CMXEngineConfig* store, const std::wstring& key, int defaultValue) {
    CMxEngineHost* host = HostOf(store);
    if (host == nullptr)
        return defaultValue;
    const ProfilePlace place = PlaceOf(key);
    return host->GetProfileIntEx(place.section.c_str(), place.entry.c_str(), defaultValue);
}

void HostWriteProfileInt(CMXEngineConfig* store, const std::wstring& key, int value) {
    CMxEngineHost* host = HostOf(store);
    if (host == nullptr)
        return;
    const ProfilePlace place = PlaceOf(key);
    host->WriteProfileIntEx(place.section.c_str(), place.entry.c_str(), value);
}

std::wstring HostProfileString(CMXEngineConfig* store, const std::wstring& key,
                               const std::wstring& defaultValue) {
    CMxEngineHost* host = HostOf(store);
    if (host == nullptr)
        return defaultValue;
    const ProfilePlace place = PlaceOf(key);
    std::wstring text(kProfileTextSize, L'\0');
    host->GetProfileStringEx(place.section.c_str(), place.entry.c_str(), text.data(), kProfileTextSize,
                             defaultValue.c_str());
    const std::size_t end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return text;
}

void HostWriteProfileString(CMXEngineConfig* store, const std::wstring& key, const std::wstring& text) {
    CMxEngineHost* host = HostOf(store);
    if (host == nullptr)
        return;
    const ProfilePlace place = PlaceOf(key);
    host->WriteProfileStringEx(place.section.c_str(), place.entry.c_str(), text.c_str());
}

} // namespace

int CBWTFilterMX::GetProfileInt(const std::wstring& key, int defaultValue) {
    return HostProfileInt(store_, key, defaultValue);
}

void CBWTFilterMX::WriteProfileInt(const std::wstring& key, int value) {
    HostWriteProfileInt(store_, key, value);
}

std::wstring CBWTFilterMX::GetProfileString(const std::wstring& key, const std::wstring& defaultValue) {
    return HostProfileString(store_, key, defaultValue);
}

void CBWTFilterMX::WriteProfileString(const std::wstring& key, const std::wstring& text) {
    HostWriteProfileString(store_, key, text);
}

int CBWTFilterAvgMX::GetProfileInt(const std::wstring& key, int defaultValue) {
    return HostProfileInt(store_, key, defaultValue);
}

void CBWTFilterAvgMX::WriteProfileInt(const std::wstring& key, int value) {
    HostWriteProfileInt(store_, key, value);
}

std::wstring CBWTFilterAvgMX::GetProfileString(const std::wstring& key, const std::wstring& defaultValue) {
    return HostProfileString(store_, key, defaultValue);
}

void CBWTFilterAvgMX::WriteProfileString(const std::wstring& key, const std::wstring& text) {
    HostWriteProfileString(store_, key, text);
}
