/*
 * Estimates the dominant period of a sampled signal from its frequency spectrum. Each Process call
 * puts one sample in a ring; once n_ samples exist it unrolls the newest n_ in time order, has the
 * FFT turn them into magnitudes and keeps the labelled bins in a second ring of spectra. The peak
 * is searched in the mean of the kept spectra, so one noisy frame moves the written result little.
 * Bin frequencies are derived from the frame rate, so Process has to run once per frame.
 */
#include "MxEngine/modules/CStatHR.h"

#include <algorithm>
#include <cmath>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/FFT_JNI.h"

namespace {

constexpr float kDefaultFrameRate = 30.0f;
constexpr float kLowestPerMinute = 40.0f;
constexpr float kHighestPerMinute = 150.0f;

float ReadF1(CMXEngineBaseRef* engine, int id) {
    CMXEngineConfig* store = engine != nullptr ? engine->GetConfig() : nullptr;
    float v = 0.0f;
    if (store != nullptr)
        store->GetF(id, &v, nullptr, 0);
    return v;
}

} // namespace

CStatHR::CStatHR(CMXEngineBaseRef* engine, int sourceId, int resultId, std::size_t n)
    : engine_(engine), source_(sourceId), result_(resultId), n_(n), capacity_(3 * n), samples_(3 * n, 0.0f),
      history_(kHistoryLength), fft_(std::make_shared<FFT_JNI>()), window_(n, 0.0f) {
    fft_->Init(static_cast<int>(n));
}

CStatHR::~CStatHR() = default;
CStatHR::CStatHR(CStatHR&&) noexcept = default;
// Moving takes the buffers but copies the counts, so a moved-from object may only be destroyed or
// assigned to.
CStatHR& CStatHR::operator=(CStatHR&&) noexcept = default;

float CStatHR::FrameRate() const {
    const float rate = ReadF1(engine_, MX_VAR_FPSOUTF);
    // The rate divides the window length: an unknown or nonsensical rate counts as the usual camera rate.
    return std::isfinite(rate) && rate > 0.0f ? rate : kDefaultFrameRate;
}

void CStatHR::MakeSpectrum(const double* magnitudes, float frameRate, Spectrum& s) const {
    // At 30 frames per second n_ = 256 spans 8.53 s, so bin i stands for about 7.03 * i per
    // minute: lo becomes 6 (42.2) and hi becomes 21 (147.7).
    const float seconds = static_cast<float>(n_) / frameRate;
    s.bins.assign(n_ / 2, SpectrumBin{0.0f, 0.0f, 0.0f});
    s.lo = 0;
    s.hi = 0;
    s.frameRate = frameRate;
    // Bin 0 has no period and stays zero; Process relies on this to write 0 when PeakBin returns
    // 0.
    for (std::size_t i = 1; i < n_ / 2; ++i) {
        SpectrumBin& bin = s.bins[i];
        bin.period = seconds / static_cast<float>(i);
        bin.frequency = 1.0f / bin.period;
        bin.magnitude = static_cast<float>(magnitudes[i]);
        if (s.lo == 0 && 60.0f * bin.frequency > kLowestPerMinute)
            s.lo = i;
        if (60.0f * bin.frequency < kHighestPerMinute)
            s.hi = i;
    }
}

std::size_t CStatHR::PeakBin(const Spectrum& a) {
    // Bins 1 and 2 hold the slow drift of the signal, which would always win.
    if (a.lo <= 2)
        return 0;
    std::size_t c = a.lo;
    for (std::size_t i = a.lo; i < a.hi && a.bins[i + 1].magnitude < a.bins[i].magnitude; ++i)
        c = i;
    std::size_t p = c;
    for (std::size_t j = c + 1; j < a.hi; ++j)
        if (a.bins[j].magnitude > a.bins[p].magnitude)
            p = j;
    return p;
}

void CStatHR::Process() {
    if (capacity_ == 0)
        return;
    samples_[sampleCount_ % capacity_] = ReadF1(engine_, source_);
    ++sampleCount_;
    if (sampleCount_ < n_)
        return;

    const float rate = FrameRate();
    // Copies oldest first across the wrap: with n_ = 128 and 400 samples taken, the 384 slots are
    // read from 272 to 383 and then from 0 to 15.
    for (std::size_t i = 0; i < n_; ++i)
        window_[i] = samples_[(i + sampleCount_ - n_) % capacity_];
    const double* magnitudes = fft_->Magnitudes(window_.data(), static_cast<int>(n_));
    if (magnitudes == nullptr)
        return;

    Spectrum& s = history_[historyCount_ % kHistoryLength];
    MakeSpectrum(magnitudes, rate, s);
    ++historyCount_;

    display_.assign(n_ / 2, 0.0f);
    for (std::size_t i = s.lo; i < s.hi; ++i)
        display_[i] = s.bins[i].magnitude;

    // Slots not yet filled have empty bins and must not be indexed.
    const std::size_t stored = std::min(historyCount_, kHistoryLength);
    Spectrum average{std::vector<SpectrumBin>(n_ / 2, SpectrumBin{0.0f, 0.0f, 0.0f}), s.lo, s.hi,
                     s.frameRate};
    // hi can lie below lo: bins 200 per minute apart give lo = 1 and hi = 0, and the average then
    // stays zero.
    if (s.hi >= s.lo) {
        for (std::size_t j = 0; j < stored; ++j) {
            for (std::size_t i = s.lo; i <= s.hi; ++i) {
                const SpectrumBin& from = history_[j].bins[i];
                SpectrumBin& to = average.bins[i];
                // Frequency and period are averaged too, because the frame rate, and with it the
                // meaning of a bin, can differ between the kept spectra.
                to.frequency += from.frequency;
                to.period += from.period;
                to.magnitude += from.magnitude;
            }
        }
        const float k = static_cast<float>(stored);
        for (std::size_t i = s.lo; i <= s.hi; ++i) {
            average.bins[i].frequency /= k;
            average.bins[i].period /= k;
            average.bins[i].magnitude /= k;
        }
    }

    const std::size_t p = PeakBin(average);
    if (CMXEngineConfig* store = engine_ != nullptr ? engine_->GetConfig() : nullptr)
        store->PutF1(result_, average.bins[p].period, 0, true);
}

void CStatHR::GetSpectrum(float* out) const {
    if (out == nullptr)
        return;
    const std::size_t count = n_ / 2;
    if (display_.size() == count)
        std::copy(display_.begin(), display_.end(), out);
    else
        std::fill(out, out + count, 0.0f);
}
