/*
 * Plays one sound at a time on a thread of its own. A wave file or a computed tone becomes a
 * SoundSource; Player opens an output in the source's format, ends the previous sound and starts a
 * thread that moves pieces from source to output until the source returns 0 or the output refuses
 * one. The free functions check their input and pass it to the single Player. A caller that waits
 * does so on the sound's own lock, not the player's, so another thread can still replace or end
 * the sound.
 */
#include "platform/sound/SoundPlayer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/SoundOutput.h"
#include "platform/sound/WaveFile.h"

namespace mx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Sound in pieces of interleaved 16-bit frames.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual SoundFormat Format() const = 0;
    // 0 at the end.
    virtual std::size_t Read(std::int16_t* samples, std::size_t frames) = 0;
};

class WaveSource final : public SoundSource {
public:
    bool Open(std::wstring_view path, std::string& error) { return file_.Open(path, error); }
    SoundFormat Format() const override { return file_.Format(); }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        return file_.Read(samples, frames);
    }

private:
    WaveFile file_;
};

class ToneSource final : public SoundSource {
public:
    // The duration must not be negative, since it is multiplied as an unsigned number; PlayTone
    // sees to that. 120 ms gives 2646 frames, and 0 ms gives none, so the first Read returns 0.
    ToneSource(int frequencyHz, int durationMs)
        : frequency_(frequencyHz), frames_(static_cast<std::size_t>(kRate) * durationMs / 1000) {}
    SoundFormat Format() const override { return {kRate, 1}; }
    std::size_t Read(std::int16_t* samples, std::size_t frames) override {
        // 5 ms ramps at both ends keep the tone from clicking.
        const std::size_t ramp = kRate / 200;
        std::size_t made = 0;
        // next_ carries over between calls, so the sine continues in phase from one piece to the
        // next.
        for (; made < frames && next_ < frames_; ++made, ++next_) {
            // The smallest of the three values sets the volume. The ramp is 110 frames: frame 55
            // plays at half, frame 110 at full, and the last frame at 0. The subtraction cannot
            // wrap, because the loop keeps next_ below frames_.
            const double edge = std::min(
                {1.0, static_cast<double>(next_) / ramp, static_cast<double>(frames_ - 1 - next_) / ramp});
            samples[made] = static_cast<std::int16_t>(std::lround(
                kPeak * edge * std::sin(2 * kPi * frequency_ * static_cast<double>(next_) / kRate)));
        }
        return made;
    }

private:
    static constexpr int kRate = 22050;
    static constexpr double kPeak = 16000;
    int frequency_;
    std::size_t frames_;
    std::size_t next_ = 0;
};

// The one sound of the process. A new sound ends the old one (its output is interrupted, its thread joined)
// before it starts. The threads that play never take the lock.
class Player {
public:
    bool Play(std::unique_ptr<SoundSource> source, PlayMode mode, std::string* error) {
        std::string reason;
        // Opened before the old sound is ended, so a failure here leaves that one playing.
        auto output = OpenSoundOutput(source->Format(), reason);
        if (!output) {
            if (error != nullptr)
                *error = reason;
            return false;
        }
        std::unique_lock guard(lock_);
        EndLocked();
        // The thread and a waiting caller hold shares of their own, so this state lives on when a
        // later sound replaces current_.
        auto playing = std::make_shared<Playing>();
        playing->output = std::move(output);
        current_ = playing;
        thread_ = std::thread([playing, source = std::move(source)] {
            std::vector<std::int16_t> piece(static_cast<std::size_t>(source->Format().sampleRate / 50) *
                                            source->Format().channels);
            // A fiftieth of a second per piece: 44100 Hz stereo gives 882 frames, or 1764 values.
            const std::size_t frames = piece.size() / source->Format().channels;
            bool played = true;
            while (std::size_t got = source->Read(piece.data(), frames))
                if (!(played = playing->output->Write(piece.data(), got)))
                    break;
            if (played)
                playing->output->Drain();
            // Reached however the playing ended, so a waiting caller also wakes after an
            // interruption or a device error, and Play still returns true.
            std::lock_guard done(playing->lock);
            playing->finished = true;
            playing->changed.notify_all();
        });
        // Held through the wait below, the lock would keep End and the next Play out until this
        // sound had ended by itself.
        guard.unlock();
        if (mode == PlayMode::Wait) {
            std::unique_lock wait(playing->lock);
            playing->changed.wait(wait, [&] { return playing->finished; });
        }
        return true;
    }

    void End() {
        std::lock_guard guard(lock_);
        EndLocked();
    }

private:
    struct Playing {
        std::unique_ptr<SoundOutput> output;
        std::mutex lock;
        std::condition_variable changed;
        bool finished = false;
    };

    // The join is short: an interrupted output returns from its write at once.
    void EndLocked() {
        // The interruption comes before the join, which would otherwise last as long as the sound.
        // A finished sound still leaves a joinable thread, and assigning a new one over it would
        // terminate the process.
        if (current_)
            current_->output->Interrupt();
        if (thread_.joinable())
            thread_.join();
        current_.reset();
    }

    // Held while a sound ends and the next starts, so that starts never overlap.
    std::mutex lock_;
    std::shared_ptr<Playing> current_;
    std::thread thread_;
};

Player& ThePlayer() {
    // Never deleted, because destroying a std::thread that is still joinable terminates the
    // process.
    static Player* player = new Player; // its thread may still run at exit
    return *player;
}

} // namespace

bool PlaySoundFile(std::wstring_view path, PlayMode mode, std::string* error) {
    auto source = std::make_unique<WaveSource>();
    std::string reason;
    if (!source->Open(path, reason)) {
        if (error != nullptr)
            *error = reason;
        return false;
    }
    return ThePlayer().Play(std::move(source), mode, error);
}

bool PlayTone(int frequencyHz, int durationMs, PlayMode mode, std::string* error) {
    if (frequencyHz < 20 || frequencyHz > 20000 || durationMs < 0 || durationMs > 60000) {
        if (error != nullptr)
            *error =
                "no tone of " + std::to_string(frequencyHz) + " Hz for " + std::to_string(durationMs) + " ms";
        return false;
    }
    return ThePlayer().Play(std::make_unique<ToneSource>(frequencyHz, durationMs), mode, error);
}

bool PlayMessageBeep(UINT type) {
    struct Beep {
        int frequency;
        int duration;
    };
    Beep beep{800, 120}; // the plain beep, and any type not listed
    // The icon sits in bits 4 to 7, so the button bits do not matter: 0x24, a question with Yes
    // and No, gives the 550 Hz beep. 0xFFFFFFFF leaves 0xF0, matches no case and keeps the plain
    // beep.
    switch (type & 0xF0) {
    case 0x10: // hand
        beep = {440, 300};
        break;
    case 0x20: // question
        beep = {550, 150};
        break;
    case 0x30: // exclamation
        beep = {880, 200};
        break;
    case 0x40: // asterisk
        beep = {1000, 150};
        break;
    default:
        if (type == 0) // MB_OK
            beep = {660, 150};
        break;
    }
    return PlayTone(beep.frequency, beep.duration, PlayMode::Background);
}

void StopSound() {
    ThePlayer().End();
}

} // namespace mx
