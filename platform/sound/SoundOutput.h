// Where the system's sound goes: the ALSA device (the user's "default" one unless told otherwise), or a
// silent output that plays nothing, keeps time on the injectable clock as a device would, and counts what it
// was given, so that tests need neither a sound card nor real time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mx {

// Interleaved signed 16-bit samples.
struct SoundFormat {
    int sampleRate = 22050;
    int channels = 1;
};

// One open output. Write blocks as long as the sound takes to play; Interrupt (from any thread) makes a Write
// that blocks, and every later one, return false at once.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;
    virtual bool Write(const std::int16_t* samples, std::size_t frames) = 0;
    // Waits until what was written has played.
    virtual void Drain() = 0;
    virtual void Interrupt() = 0;
};

enum class SoundBackend { Alsa, Silent };

// Applies to outputs opened from now on.
void SetSoundBackend(SoundBackend backend);
// The ALSA device outputs open ("default" at first).
void SetAlsaDevice(const std::string& name);
// What outputs open now; players that make their own output follow them.
SoundBackend CurrentSoundBackend();
std::string CurrentAlsaDevice();

// Null, with the reason in error, when no output can be opened.
std::unique_ptr<SoundOutput> OpenSoundOutput(const SoundFormat& format, std::string& error);

// What one output of the silent back end was given.
struct SilentOutputRecord {
    SoundFormat format;
    std::uint64_t writes = 0;
    std::uint64_t frames = 0;
    std::vector<std::int16_t> lastWrite;
    bool drained = false;
    bool interrupted = false;
};
// Every output the silent back end opened since the last reset, in the order they were opened.
std::vector<SilentOutputRecord> SilentOutputs();
void ResetSilentOutputs();

} // namespace mx
