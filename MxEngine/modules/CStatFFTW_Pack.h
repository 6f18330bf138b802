// Magnitude spectra of the recent values of the statistics variables 169..303, one per bank and id, fed by
// the variable store's putters and read by the histogram slots and the group results.
//
// CStatFFTW: one variable in one bank. A ring of N samples (N = 1024 for MX_VAR_STAT_RES_IP, else 128) with
// their millisecond times (mx::GetTickCount64); every value gives a new spectrum of the whole ring. The
// spectrum is worked out when it is next read, not at every value: the frame road puts over a hundred
// statistics a frame and reads the spectra of two, and a spectrum depends only on the ring, so what a read
// returns is the same either way. The first value after a reset fills the whole ring, so its spectrum is all
// zero. The sample rate is N values over the milliseconds from the overwritten sample to the newest; values
// within one millisecond of the overwritten one leave the last rate standing.
//   Put(x)                          under the object's lock; then touches MX_VAR_HIST_FFT_READY (bank 0, with
//                                   notification, index = the variable id) outside it.
//   GetHist(hist, spectrum, maxFreq) -> spectrum count   256 ints (1000 x the float spectrum), 256 floats in
//                                   0..1, half the sample rate; each output only when not null.
//   Reset()                         empty ring timed now, spectra and rates 0; the spectrum count stays.
//   BandShare(), BandRatio()        high band / (low + high) and high / low of the last spectrum, 0 while
//                                   undefined.
//
// CStatFFTW_Pack:
//   Put(id, value, bank)            ids 169..303 of banks 0..10; with MX_FILTER_DISABLE_FFT_UNUSED set only
//                                   182, 190, 192 and 300. Makes the object on first use.
//   GetStat(id, bank) -> object     made on first use; null outside 169..303 or 0..10. Lives with the pack.
//   GetHist(id, hist, spectrum, maxFreq, bank) -> count   0 when the object was never made.
//   Reset(bank)                     every object of the bank; -1 for all banks (engine Reset).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Sync.h"

class CMXEngineBaseRef;
class FFT_JNI;

class CStatFFTW {
public:
    static constexpr int kBins = 256;

    CStatFFTW(CMXEngineBaseRef* engine, int id);
    virtual ~CStatFFTW();
    CStatFFTW(const CStatFFTW&) = delete;
    CStatFFTW& operator=(const CStatFFTW&) = delete;

    void Put(float x);
    int GetHist(int* hist, float* spectrum, float* maxFreq);
    void Reset();
    float BandShare();
    float BandRatio();

private:
    // Under the lock: the spectrum, its bins and bands of the ring as it stands, when a value came since.
    void Refresh();
    void ComputeSpectrum();
    void ComputeBins();
    void ComputeBands();

    CMXEngineBaseRef* engine_;
    int id_;
    int n_;
    mmx_array<float> samples_;
    mmx_array<std::uint64_t> times_;
    mmx_array<float> spectrum_; // n/2 magnitudes scaled to 0..1
    std::array<float, kBins> bins_{};
    std::array<int, kBins> binsInt_{};
    std::size_t writeIndex_ = 0;
    std::uint64_t received_ = 0;
    std::shared_ptr<FFT_JNI> fft_;
    std::vector<float> input_;
    std::uint32_t span_ = 0; // ms from the overwritten sample to the newest
    float sampleRate_ = 0.0f;
    int spectrumCount_ = 0;
    float bandShare_ = 0.0f;
    float bandRatio_ = 0.0f;
    // Values came after the spectrum was last worked out.
    bool stale_ = false;
    mx::CriticalSection lock_;
};

class CStatFFTW_Pack {
public:
    explicit CStatFFTW_Pack(CMXEngineBaseRef* engine);
    virtual ~CStatFFTW_Pack();
    CStatFFTW_Pack(const CStatFFTW_Pack&) = delete;
    CStatFFTW_Pack& operator=(const CStatFFTW_Pack&) = delete;

    void Put(int id, float value, int bank);
    CStatFFTW* GetStat(int id, int bank);
    int GetHist(int id, int* hist, float* spectrum, float* maxFreq, int bank);
    void Reset(int bank);

private:
    static constexpr int kFirstId = 169;
    static constexpr int kLastId = 303;
    static constexpr std::size_t kIds = kLastId - kFirstId + 1;

    static bool HasSpectrum(int id, int bank) {
        return id >= kFirstId && id <= kLastId && mxvars::IsValidBank(bank);
    }
    static std::size_t Slot(int id, int bank) {
        return static_cast<std::size_t>(bank) * kIds + (id - kFirstId);
    }
    // The object of (id, bank) when it has been made, else null.
    CStatFFTW* Find(int id, int bank) const;
    // Only feeds the variables that are read when MX_FILTER_DISABLE_FFT_UNUSED is set.
    bool IsFed(int id) const;

    CMXEngineBaseRef* engine_;
    // Objects are made once and never removed, so readers find them without the lock.
    std::mutex makeLock_;
    std::array<std::unique_ptr<CStatFFTW>, MX_BANK_CNT * kIds> owned_;
    std::array<std::atomic<CStatFFTW*>, MX_BANK_CNT * kIds> objects_{};
};
