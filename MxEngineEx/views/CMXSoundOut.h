// The sonification: a 256-bin histogram made audible. Its bins, four to a harmonic, set the amplitudes of 64
// harmonics of one tone, and the output plays one period of that tone (220 samples) again and again until the
// next histogram; so the tone's timbre follows the shape of the histogram.
//
// Histograms arrive on the threads that deliver the engine's events; the output asks for blocks on its own
// thread, and each block is made from one whole set of amplitudes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/sound/CMXSoundOutBase.h"

class CMxExApp;

class CMXSoundOut : public mx::CMXSoundOutBase {
public:
    static constexpr int kBlockSamples = 220;
    static constexpr int kHarmonics = 64;
    static constexpr int kPeak = 30000;
    using Amplitudes = std::array<std::int32_t, kHarmonics>;

    explicit CMXSoundOut(CMxExApp* hub);
    ~CMXSoundOut() override;

    // 220 samples of the tone, scaled to a peak of 30000; *size (when not 0) becomes 440 bytes. False while
    // the hub stops.
    bool FillBlock(std::int16_t* samples, std::int32_t* size) override;

    // 256 bins (null: silence); starts the output when it does not run. False while the hub stops; else
    // whether the output took the new block.
    bool PushSpectrum(const int* histogram);
    // MX_INFO_SOUND_MODE (10075) changed: 0 or less stops the output, any other mode plays silence until
    // the next histogram.
    void OnSoundMode(int id);
    // True when the output runs already; otherwise the tone table is made afresh and the output started.
    bool EnsureStarted();

    // The amplitudes (0-100) the blocks are made from now.
    Amplitudes CurrentAmplitudes();
    // Histograms pushed, for the sound alert part's tests.
    int SpectraPushed() const { return spectra_.load(); }

private:
    void Silence();

    CMxExApp* const app;
    // Made at each start, while the output's thread does not run.
    std::array<std::array<std::int32_t, kHarmonics>, kBlockSamples> tone_{};
    std::mutex startLock_;
    std::mutex toneLock_; // the amplitudes
    Amplitudes amplitudes_{};
    std::atomic<int> spectra_{0};
};
