/*
 * Opens sound outputs on one of two back ends: an ALSA device, or a silent output that records
 * what it is given. One settings object for the process, under one lock, holds the choice, the
 * device name and the silent records. OpenSoundOutput reads it at each call, so a change leaves
 * outputs that are already open as they are. In both back ends Write paces the caller, and
 * Interrupt sets a flag that nothing clears, so an interrupted output cannot be used again.
 */
#include "platform/sound/SoundOutput.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <utility>

#include "platform/base/Clock.h"

namespace mx {
namespace {

struct Settings {
    std::mutex lock;
    SoundBackend backend = SoundBackend::Alsa;
    std::string alsaDevice = "default";
    // What the silent back end was given; an output keeps its record even after a reset drops it here.
    std::vector<std::shared_ptr<SilentOutputRecord>> silent;
};

// Built at the first call, so it is ready even for code that runs during static initialisation.
// Callers get the shared object itself and take its lock before they touch a field.
Settings& Current() {
    static Settings settings;
    return settings;
}

// ALSA writes its complaints to stderr unless told otherwise; the caller gets the reason instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

class AlsaOutput final : public SoundOutput {
public:
    static std::unique_ptr<SoundOutput> Open(const std::string& device, const SoundFormat& format,
                                             std::string& error) {
        static std::once_flag quiet;
        // The handler belongs to the ALSA library, not to one output, so setting it once before
        // the first snd_pcm_open is enough.
        std::call_once(quiet, [] { snd_lib_error_set_handler(&Quiet); });
        snd_pcm_t* pcm = nullptr;
        int result = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
        if (result < 0) {
            error = "sound device " + device + ": " + snd_strerror(result);
            return nullptr;
        }
        constexpr unsigned kLatencyUs = 100000;
        // The 1 lets ALSA resample, so a device that lacks this rate can still accept it. The
        // latency asks for about 0.1 s of buffer.
        result = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                    format.sampleRate, 1, kLatencyUs);
        if (result < 0) {
            error = "sound device " + device + " refuses " + std::to_string(format.sampleRate) + " Hz, " +
                    std::to_string(format.channels) + " channels: " + snd_strerror(result);
            // No AlsaOutput owns the handle yet, so it has to be closed here.
            snd_pcm_close(pcm);
            return nullptr;
        }
        return std::unique_ptr<SoundOutput>(new AlsaOutput(pcm, format));
    }

    ~AlsaOutput() override { snd_pcm_close(pcm_); }

    // Each pass hands over at most a fiftieth of a second. At 22050 Hz that is 441 frames, so 1000
    // frames go as 441, 441 and 118 when the device takes each piece whole. The lowest rate
    // OpenSoundOutput accepts, 1000 Hz, still gives 20 frames; a piece of 0 would never advance
    // the loop.
    bool Write(const std::int16_t* samples, std::size_t frames) override {
        // Short pieces, so that an interruption takes effect within one of them.
        const std::size_t piece = static_cast<std::size_t>(format_.sampleRate) / 50;
        while (frames > 0) {
            if (interrupted_)
                return false;
            const std::size_t now = std::min(frames, piece);
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, samples, now);
            if (written < 0) {
                // After an underrun or a suspend the same samples are tried again, as neither
                // samples nor frames has moved. An error that ALSA cannot recover from ends the
                // write.
                if (snd_pcm_recover(pcm_, static_cast<int>(written), 1) < 0)
                    return false;
                continue;
            }
            // ALSA counts in frames and may take fewer than asked, while samples points at single
            // values: 441 stereo frames move it by 882.
            samples += static_cast<std::size_t>(written) * format_.channels;
            frames -= static_cast<std::size_t>(written);
        }
        return !interrupted_;
    }

    void Drain() override {
        if (!interrupted_)
            snd_pcm_drain(pcm_);
    }

    // Sets only an atomic flag, so another thread can call it without touching pcm_ while the
    // playing thread uses it.
    void Interrupt() override { interrupted_ = true; }

private:
    AlsaOutput(snd_pcm_t* pcm, const SoundFormat& format) : pcm_(pcm), format_(format) {}

    snd_pcm_t* pcm_;
    SoundFormat format_;
    std::atomic<bool> interrupted_{false};
};

class SilentOutput final : public SoundOutput {
public:
    SilentOutput(const SoundFormat& format, std::shared_ptr<SilentOutputRecord> record)
        : format_(format), record_(std::move(record)) {}

    // The record changes before the wait, so a block that is interrupted still counts in full.
    bool Write(const std::int16_t* samples, std::size_t frames) override {
        Mark([&](SilentOutputRecord& record) {
            ++record.writes;
            record.frames += frames;
            record.lastWrite.assign(samples, samples + frames * format_.channels);
        });
        // As long as a device would take to play it.
        const auto playing =
            std::chrono::microseconds(static_cast<std::int64_t>(frames) * 1000000 / format_.sampleRate);
        std::unique_lock guard(lock_);
        // The time is rounded up to whole milliseconds: 220 frames at 22050 Hz last 9977
        // microseconds and wait 10 ms.
        GetClock().WaitFor(
            guard, wake_,
            static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::milliseconds>(playing).count()),
            [this] { return interrupted_; });
        return !interrupted_;
    }

    void Drain() override {
        Mark([](SilentOutputRecord& record) { record.drained = true; });
    }

    void Interrupt() override {
        {
            // The flag changes under lock_, so a waiter cannot miss it between testing it and
            // going to sleep. lock_ is free again before Mark takes the settings lock, so this
            // class never holds both.
            std::lock_guard guard(lock_);
            interrupted_ = true;
        }
        wake_.notify_all();
        Mark([](SilentOutputRecord& record) { record.interrupted = true; });
    }

private:
    // The settings lock guards the records too, because SilentOutputs copies them under it.
    template <class Change> void Mark(Change change) {
        std::lock_guard guard(Current().lock);
        change(*record_);
    }

    SoundFormat format_;
    std::shared_ptr<SilentOutputRecord> record_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool interrupted_ = false;
};

} // namespace

void SetSoundBackend(SoundBackend backend) {
    std::lock_guard guard(Current().lock);
    Current().backend = backend;
}

void SetAlsaDevice(const std::string& name) {
    std::lock_guard guard(Current().lock);
    Current().alsaDevice = name;
}

SoundBackend CurrentSoundBackend() {
    std::lock_guard guard(Current().lock);
    return Current().backend;
}

std::string CurrentAlsaDevice() {
    std::lock_guard guard(Current().lock);
    return Current().alsaDevice;
}

std::unique_ptr<SoundOutput> OpenSoundOutput(const SoundFormat& format, std::string& error) {
    if (format.sampleRate < 1000 || format.sampleRate > 384000 || format.channels < 1 ||
        format.channels > 8) {
        error = "unplayable sound format: " + std::to_string(format.sampleRate) + " Hz, " +
                std::to_string(format.channels) + " channels";
        return nullptr;
    }
    Settings& settings = Current();
    std::unique_lock guard(settings.lock);
    if (settings.backend == SoundBackend::Silent) {
        auto record = std::make_shared<SilentOutputRecord>();
        record->format = format;
        settings.silent.push_back(record);
        return std::make_unique<SilentOutput>(format, std::move(record));
    }
    // The name is copied and the lock released before the device opens, so a slow open does not
    // hold up other users of the settings.
    const std::string device = settings.alsaDevice;
    guard.unlock();
    return AlsaOutput::Open(device, format, error);
}

// Returns copies, so the caller can look at them while the outputs go on writing.
std::vector<SilentOutputRecord> SilentOutputs() {
    std::lock_guard guard(Current().lock);
    std::vector<SilentOutputRecord> records;
    for (const auto& record : Current().silent)
        records.push_back(*record);
    return records;
}

void ResetSilentOutputs() {
    std::lock_guard guard(Current().lock);
    Current().silent.clear();
}

} // namespace mx
