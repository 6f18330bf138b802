// The sonification's tone: a table of 64 harmonics over one 220-sample period, mixed in integers.
#include "MxEngineEx/views/CMXSoundOut.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"

namespace {

constexpr int kBins = 256;
// 256 / 64 = 4, so bins 0 to 3 feed harmonic 1 and bins 252 to 255 feed harmonic 64.
constexpr int kBinsPerHarmonic = kBins / CMXSoundOut::kHarmonics;
// The mixed sum of 64 harmonics is brought back near the table's range.
constexpr std::int32_t kMixDivisor = 640;

} // namespace

CMXSoundOut::CMXSoundOut(CMxExApp* hub) : app(hub) {}

CMXSoundOut::~CMXSoundOut() {
    // The output's thread calls FillBlock: it ends before this object does.
    Stop();
}

void CMXSoundOut::Silence() {
    std::lock_guard lock(toneLock_);
    amplitudes_.fill(0);
}

bool CMXSoundOut::EnsureStarted() {
    std::lock_guard lock(startLock_);
    if (IsStarted())
        return true;
    // While the output does not run, tone_ can be filled without toneLock_. Clearing the
    // amplitudes first keeps the opening blocks silent until a histogram is stored. Silence takes
    // toneLock_ while startLock_ is held, so taking the two in the reverse order elsewhere could
    // deadlock.
    Silence();
    // Harmonic j + 1 makes j + 1 whole cycles over the 220 samples.
    for (int i = 0; i < kBlockSamples; ++i)
        for (int j = 0; j < kHarmonics; ++j)
            tone_[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = static_cast<std::int32_t>(
                std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * (j + 1) * i * 64.0 / 14080.0)));
    mx::HWND owner = nullptr;
    app->WithFrame([&](CMxExFrame& frame) { owner = frame.Handle(); });
    return Start(owner);
}

bool CMXSoundOut::PushSpectrum(const int* histogram) {
    if (app->stopping.load())
        return false;
    // A null histogram counts too; a call made while the hub stops does not.
    spectra_.fetch_add(1);
    EnsureStarted();
    if (histogram == nullptr) {
        Silence();
        return PushSound();
    }
    Amplitudes amplitudes{};
    std::int64_t largest = 0;
    for (int k = 0; k < kHarmonics; ++k) {
        std::int64_t sum = 0;
        for (int bin = 0; bin < kBinsPerHarmonic; ++bin)
            sum += histogram[k * kBinsPerHarmonic + bin];
        // The whole-number mean of the four bins: counts of 1, 0, 2 and 0 sum to 3 and give 0, so
        // a nearly empty group adds no sound.
        amplitudes[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(sum / kBinsPerHarmonic);
        largest = std::max<std::int64_t>(largest, amplitudes[static_cast<std::size_t>(k)]);
    }
    if (largest == 0)
        largest = 1;
    // Only the proportions survive: means of 50 and 200 become 25 and 100. The product is taken in
    // 64 bits because a large mean times 100 could overflow 32.
    for (std::int32_t& amplitude : amplitudes)
        amplitude = static_cast<std::int32_t>(std::int64_t{amplitude} * 100 / largest);
    {
        std::lock_guard lock(toneLock_);
        amplitudes_ = amplitudes;
    }
    return PushSound();
}

bool CMXSoundOut::FillBlock(std::int16_t* samples, std::int32_t* size) {
    if (app->stopping.load())
        return false;
    if (size != nullptr && *size != 0)
        *size = kBlockSamples * static_cast<std::int32_t>(sizeof(std::int16_t));
    if (samples == nullptr)
        return true;
    Amplitudes amplitudes;
    {
        // The copy keeps the lock off the mixing below; a histogram pushed meanwhile is heard from
        // a later block on.
        std::lock_guard lock(toneLock_);
        amplitudes = amplitudes_;
    }
    std::array<std::int32_t, kBlockSamples> block{};
    std::int64_t peak = 0;
    for (int i = 0; i < kBlockSamples; ++i) {
        const std::array<std::int32_t, kHarmonics>& row = tone_[static_cast<std::size_t>(i)];
        // At most 64 * 100 * 10000 = 64,000,000, which fits 32 bits; after the division by 640 at
        // most 100,000 is left.
        std::int32_t sum = 0;
        for (int j = 0; j < kHarmonics; ++j)
            sum += amplitudes[static_cast<std::size_t>(j)] * row[static_cast<std::size_t>(j)];
        block[static_cast<std::size_t>(i)] = sum / kMixDivisor;
        peak = std::max<std::int64_t>(peak, std::abs(std::int64_t{block[static_cast<std::size_t>(i)]}));
    }
    // Silence leaves every sample 0, and the 1 avoids a division by zero below.
    if (peak == 0)
        peak = 1;
    // The loudest sample lands on 30000 or -30000 however many harmonics sound. 100,000 * 30000
    // would not fit 32 bits, hence the 64-bit product.
    for (int i = 0; i < kBlockSamples; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::int64_t{block[static_cast<std::size_t>(i)]} * kPeak / peak);
    return true;
}

void CMXSoundOut::OnSoundMode(int id) {
    if (id != MX_INFO_SOUND_MODE)
        return;
    if (VariantToInt(app->Var().GetVar(MX_INFO_SOUND_MODE, 0, mx::VT_INT, 1)) <= 0) {
        Stop();
        return;
    }
    Silence();
    PushSound();
}

CMXSoundOut::Amplitudes CMXSoundOut::CurrentAmplitudes() {
    std::lock_guard lock(toneLock_);
    return amplitudes_;
}
