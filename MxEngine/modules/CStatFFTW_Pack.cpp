/*
 * Turns streams of values into scaled spectra, 256-bin histograms and two band figures. The pack
 * filters the ids, makes an object on the first value and hands the value on; the object writes it
 * into its ring and only marks the spectrum stale. A reader then triggers Refresh, which runs the
 * transform and derives bins and bands from it. Each object guards its state with its own lock,
 * while the pack's mutex covers only the making of objects.
 */
#include "MxEngine/modules/CStatFFTW_Pack.h"

#include <algorithm>
#include <cmath>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/FFT_JNI.h"
#include "platform/base/Clock.h"

namespace {

constexpr int kSamples = 128;
constexpr int kSamplesIP = 1024;

// Without an engine there is no store: Put then notifies nobody and IsFed lets each id through.
CMXEngineConfig* StoreOf(CMXEngineBaseRef* engine) {
    return engine != nullptr ? engine->GetConfig() : nullptr;
}

} // namespace

// ---- CStatFFTW ----

CStatFFTW::CStatFFTW(CMXEngineBaseRef* engine, int id)
    : engine_(engine), id_(id), n_(id == MX_VAR_STAT_RES_IP ? kSamplesIP : kSamples),
      fft_(std::make_shared<FFT_JNI>()), input_(static_cast<std::size_t>(n_), 0.0f) {
    samples_.SetSize(static_cast<std::size_t>(n_), true);
    times_.SetSize(static_cast<std::size_t>(n_), true);
    spectrum_.SetSize(static_cast<std::size_t>(n_ / 2), true);
    fft_->Init(n_);
    // Reset only fills the arrays, so they must have their sizes by now.
    Reset();
}

CStatFFTW::~CStatFFTW() = default;

void CStatFFTW::Reset() {
    mx::CritSecLock hold(lock_);
    std::fill(samples_.begin(), samples_.end(), 0.0f);
    std::fill(spectrum_.begin(), spectrum_.end(), 0.0f);
    bins_.fill(0.0f);
    binsInt_.fill(0);
    std::fill(times_.begin(), times_.end(), mx::GetTickCount64());
    writeIndex_ = 0;
    received_ = 0;
    span_ = 0;
    sampleRate_ = 0.0f;
    bandShare_ = 0.0f;
    bandRatio_ = 0.0f;
    stale_ = false;
}

void CStatFFTW::Put(float x) {
    {
        mx::CritSecLock hold(lock_);
        const std::size_t n = static_cast<std::size_t>(n_);
        const std::uint64_t t = mx::GetTickCount64();
        // Must read the old time before it is overwritten below. In a full ring of 128 values
        // taken 10 ms apart the span is 1280 ms, so the rate is 128 * 1000 / 1280 = 100 per
        // second.
        span_ = static_cast<std::uint32_t>(t - times_[writeIndex_]);
        if (received_ == 0) {
            std::fill(times_.begin(), times_.end(), t);
            std::fill(samples_.begin(), samples_.end(), x);
        } else {
            times_[writeIndex_] = t;
            samples_[writeIndex_] = x;
        }
        // The index now points at the oldest sample, the next to be overwritten and the one
        // ComputeSpectrum starts from.
        writeIndex_ = (writeIndex_ + 1) % n;
        ++received_;

        // Two values within one millisecond give no span to measure the rate by: the last rate stands.
        if (span_ != 0)
            sampleRate_ = static_cast<float>(n_) * 1000.0f / static_cast<float>(span_);
        stale_ = true;
        ++spectrumCount_;
    }
    // The lock is released first, so whatever the notification sets off does not run under it.
    if (CMXEngineConfig* store = StoreOf(engine_))
        store->Touch(MX_VAR_HIST_FFT_READY, id_, 0, true);
}

// The order matters: bins and bands both read the spectrum_ that ComputeSpectrum has just filled.
void CStatFFTW::Refresh() {
    if (!stale_)
        return;
    ComputeSpectrum();
    ComputeBins();
    ComputeBands();
    stale_ = false;
}

void CStatFFTW::ComputeSpectrum() {
    const std::size_t n = static_cast<std::size_t>(n_);
    float low = samples_[0];
    float high = samples_[0];
    for (float v : samples_) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // A constant ring has no range; widening it by 1 avoids a division by zero and makes each
    // input 0.
    if (high == low)
        high += 1.0f;
    const float range = high - low;
    // Unrolls the ring from oldest to newest: with 128 samples and write index 3, input 0 is
    // sample 3 and input 125 is sample 0.
    for (std::size_t i = 0; i < n; ++i)
        input_[i] = (samples_[(i + writeIndex_) % n] - low) / range;

    const double* magnitudes = fft_->Magnitudes(input_.data(), n_);
    const std::size_t half = n / 2;
    // Bin 0 is the constant part, which is large because the inputs lie in 0..1. Left in, it would
    // dwarf the others in the scaling below.
    spectrum_[0] = 0.0f;
    float largest = 0.0f;
    for (std::size_t i = 1; i < half; ++i) {
        spectrum_[i] = static_cast<float>(magnitudes[i]);
        largest = std::max(largest, spectrum_[i]);
    }
    // The strongest bin becomes 1; an all-zero spectrum stays as it is.
    if (largest != 0.0f)
        for (std::size_t i = 1; i < half; ++i)
            spectrum_[i] /= largest;
}

void CStatFFTW::ComputeBins() {
    const int m = n_ / 2;
    const float* s = spectrum_.data();
    if (m < kBins) {
        // Up-sampling by linear interpolation; the last bins repeat their source bin.
        for (int i = 0; i < kBins; ++i) {
            // With m = 64, bin 10 sits at 2.5 and takes half of s[2] and half of s[3]. Bins 0 to 3
            // fall below 1 and take s[1], so the zeroed s[0] is not mixed in.
            const float b = static_cast<float>(i) * static_cast<float>(m) / static_cast<float>(kBins);
            const int k = static_cast<int>(b);
            const int j = std::max(k, 1);
            const int next = std::min(k + 1, m - 1);
            if (i > 250 || j == next) {
                bins_[i] = s[j];
            } else {
                const float f = b - static_cast<float>(j);
                bins_[i] = (1.0f - f) * s[j] + f * s[next];
            }
        }
    } else {
        // The loop below adds up, so the bins of the last spectrum must go first.
        bins_.fill(0.0f);
        // With m = 512 the share is 2: sources 3 and 4 both land in bin 1 and are averaged, while
        // source 511 lands alone in bin 255.
        const float share = static_cast<float>(m / kBins);
        for (int i = 0; i < m; ++i)
            bins_[i * (kBins - 1) / (m - 1)] += s[i] / share;
    }
    // A not-a-number sample spoils the whole spectrum; it must not reach the integer conversion.
    for (int i = 0; i < kBins; ++i)
        binsInt_[i] = std::isfinite(bins_[i]) ? static_cast<int>(1000.0f * bins_[i]) : 0;
}

// Compares the mean magnitudes of the two halves, leaving out bin 0. For 128 samples these are
// bins 1 to 31 and 32 to 63; means of 0.25 and 0.75 give a share of 0.75 and a ratio of 3.
void CStatFFTW::ComputeBands() {
    const int quarter = n_ / 4;
    const int half = n_ / 2;
    float low = 0.0f;
    for (int i = 1; i < quarter; ++i)
        low += spectrum_[i];
    low /= static_cast<float>(quarter - 1);
    float high = 0.0f;
    for (int i = quarter; i < half; ++i)
        high += spectrum_[i];
    high /= static_cast<float>(half - quarter);
    bandShare_ = low + high > 0.0f ? high / (low + high) : 0.0f;
    bandRatio_ = low > 0.0f ? high / low : 0.0f;
}

// The copies are made under the lock, so all outputs belong to the same ring. The returned count
// grows with each Put, so an unchanged count means no new value.
int CStatFFTW::GetHist(int* hist, float* spectrum, float* maxFreq) {
    mx::CritSecLock hold(lock_);
    Refresh();
    if (hist != nullptr)
        std::copy(binsInt_.begin(), binsInt_.end(), hist);
    if (spectrum != nullptr)
        std::copy(bins_.begin(), bins_.end(), spectrum);
    if (maxFreq != nullptr)
        *maxFreq = sampleRate_ / 2.0f;
    return spectrumCount_;
}

float CStatFFTW::BandShare() {
    mx::CritSecLock hold(lock_);
    Refresh();
    return bandShare_;
}

float CStatFFTW::BandRatio() {
    mx::CritSecLock hold(lock_);
    Refresh();
    return bandRatio_;
}

// ---- CStatFFTW_Pack ----

CStatFFTW_Pack::CStatFFTW_Pack(CMXEngineBaseRef* engine) : engine_(engine) {}

CStatFFTW_Pack::~CStatFFTW_Pack() = default;

// The range check comes first because Slot would index outside the array. The acquire load pairs
// with the release store in GetStat, so a pointer seen here leads to a fully built object.
CStatFFTW* CStatFFTW_Pack::Find(int id, int bank) const {
    return HasSpectrum(id, bank) ? objects_[Slot(id, bank)].load(std::memory_order_acquire) : nullptr;
}

CStatFFTW* CStatFFTW_Pack::GetStat(int id, int bank) {
    if (!HasSpectrum(id, bank))
        return nullptr;
    if (CStatFFTW* made = Find(id, bank))
        return made;
    std::lock_guard<std::mutex> hold(makeLock_);
    const std::size_t slot = Slot(id, bank);
    // Checked again under the mutex, since another thread may have made the object after the
    // lookup above.
    if (!owned_[slot]) {
        owned_[slot] = std::make_unique<CStatFFTW>(engine_, id);
        objects_[slot].store(owned_[slot].get(), std::memory_order_release);
    }
    return owned_[slot].get();
}

// The setting is read for each value, so a change takes effect with the next one.
bool CStatFFTW_Pack::IsFed(int id) const {
    CMXEngineConfig* store = StoreOf(engine_);
    int onlyUsed = 0;
    if (store != nullptr)
        store->GetI(MX_FILTER_DISABLE_FFT_UNUSED, &onlyUsed, nullptr, 0);
    return onlyUsed == 0 || id == MX_VAR_STAT_RES_A1X || id == MX_VAR_STAT_RES_F1X ||
           id == MX_VAR_STAT_RES_F1 || id == MX_VAR_STAT_RES_IP;
}

// Filtering before GetStat keeps variables that are not fed from getting an object and its
// buffers.
void CStatFFTW_Pack::Put(int id, float value, int bank) {
    if (!HasSpectrum(id, bank) || !IsFed(id))
        return;
    GetStat(id, bank)->Put(value);
}

// Uses Find rather than GetStat, so a mere read creates nothing.
int CStatFFTW_Pack::GetHist(int id, int* hist, float* spectrum, float* maxFreq, int bank) {
    CStatFFTW* stat = Find(id, bank);
    return stat != nullptr ? stat->GetHist(hist, spectrum, maxFreq) : 0;
}

// Objects are cleared but kept, so pointers from GetStat stay valid. Each is reset under its own
// lock, and other threads may put values in between.
void CStatFFTW_Pack::Reset(int bank) {
    for (int b = 0; b < MX_BANK_CNT; ++b) {
        if (bank != -1 && bank != b)
            continue;
        for (int id = kFirstId; id <= kLastId; ++id)
            if (CStatFFTW* stat = Find(id, b))
                stat->Reset();
    }
}
