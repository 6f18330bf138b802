// The sonification: a histogram made audible through the sound output.
// Placeholder: the tones come with the sonification of the framework's views; until then the output plays
// silence and only keeps what it is handed.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "platform/sound/CMXSoundOutBase.h"

class CMxExHub;

class CMXSoundOut : public mx::CMXSoundOutBase {
public:
    explicit CMXSoundOut(CMxExHub* hub) : app(hub) {}
    ~CMXSoundOut() override { Stop(); }

    // A 256-bin histogram (or null) to be heard; false while nothing is played.
    bool PushSpectrum(const int* bins) {
        std::lock_guard lock(mutex_);
        ++spectra_;
        if (bins != nullptr)
            std::copy(bins, bins + last_.size(), last_.begin());
        return false;
    }
    void ClearSpectrum() {
        std::lock_guard lock(mutex_);
        last_.fill(0);
    }

    // What the placeholder was handed, for the framework's tests.
    int SpectraPushed() {
        std::lock_guard lock(mutex_);
        return spectra_;
    }
    std::array<int, 256> LastSpectrum() {
        std::lock_guard lock(mutex_);
        return last_;
    }

    CMxExHub* const app;

private:
    std::mutex mutex_;
    int spectra_ = 0;
    std::array<int, 256> last_{};
};
