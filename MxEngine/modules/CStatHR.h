// The spectral rate statistic: keeps the recent values of one variable, takes the magnitude spectrum of the
// newest n of them once per processed frame, averages the spectra of the last 300 frames and writes the
// period (seconds) of the strongest averaged peak between 40 and 150 per minute into another variable.
//
//   CStatHR(engine, sourceId, resultId, n)   n: a power of two (the engine uses 128, 256, 512 and 1024).
//   Process()            one frame: samples f1 of sourceId (bank 0); once n values are in, writes f1 of
//                        resultId (bank 0, with notification), 0 when no peak can lie in the band. The frame
//                        rate is f1 of MX_VAR_FPSOUTF, 30 when that is not a positive number.
//   GetSpectrum(out)     the n/2 magnitudes of the last spectrum inside the band (zero outside it), or n/2
//                        zeros before the first full window. Null out writes nothing.
//
// Not locked: the processing step owns the instances. Movable, not copyable.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class CMXEngineBaseRef;
class FFT_JNI;

class CStatHR {
public:
    CStatHR(CMXEngineBaseRef* engine, int sourceId, int resultId, std::size_t n);
    ~CStatHR();
    CStatHR(const CStatHR&) = delete;
    CStatHR& operator=(const CStatHR&) = delete;
    CStatHR(CStatHR&&) noexcept;
    CStatHR& operator=(CStatHR&&) noexcept;

    void Process();
    void GetSpectrum(float* out) const;

private:
    struct SpectrumBin {
        float frequency; // Hz
        float period;    // seconds
        float magnitude;
    };
    struct Spectrum {
        std::vector<SpectrumBin> bins;
        std::size_t lo = 0; // first bin above 40 per minute, 0 when none
        std::size_t hi = 0; // last bin below 150 per minute, 0 when none
        float frameRate = 0.0f;
    };

    static constexpr std::size_t kHistoryLength = 300;

    float FrameRate() const;
    // Builds the spectrum of the current window into s.
    void MakeSpectrum(const double* magnitudes, float frameRate, Spectrum& s) const;
    // The bin of the strongest peak of a, past its falling start; 0 when the band starts too low.
    static std::size_t PeakBin(const Spectrum& a);

    CMXEngineBaseRef* engine_;
    int source_;
    int result_;
    std::size_t n_;
    std::size_t capacity_;
    std::vector<float> samples_;
    std::size_t sampleCount_ = 0;
    std::vector<Spectrum> history_;
    std::size_t historyCount_ = 0;
    std::shared_ptr<FFT_JNI> fft_;
    std::vector<float> window_;
    std::vector<float> display_;
};
