// Helpers of the sound tests: WAVE files made byte by byte, and waiting for the threads that play.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/sound/SoundOutput.h"

namespace mx::test {

inline void PutLittle(std::string& bytes, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The bytes of a "fmt " chunk.
inline std::string FormatChunk(std::uint16_t tag, int channels, int rate, int bits, bool extensible = false) {
    std::string body;
    PutLittle(body, extensible ? 0xFFFE : tag, 2);
    PutLittle(body, channels, 2);
    PutLittle(body, rate, 4);
    PutLittle(body, rate * channels * bits / 8, 4);
    PutLittle(body, channels * bits / 8, 2);
    PutLittle(body, bits, 2);
    if (extensible) {
        PutLittle(body, 22, 2);
        PutLittle(body, bits, 2);
        PutLittle(body, 0, 4);
        PutLittle(body, tag, 2); // the sub-format GUID begins with the tag
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    std::string chunk = "fmt ";
    PutLittle(chunk, static_cast<std::uint32_t>(body.size()), 4);
    return chunk + body;
}

inline std::string Chunk(const char* id, const std::string& body, std::uint32_t claimedLength = 0) {
    std::string chunk = id;
    PutLittle(chunk, claimedLength != 0 ? claimedLength : static_cast<std::uint32_t>(body.size()), 4);
    chunk += body;
    if (body.size() % 2 != 0)
        chunk.push_back('\0');
    return chunk;
}

inline std::string Riff(const std::string& chunks) {
    std::string file = "RIFF";
    PutLittle(file, static_cast<std::uint32_t>(chunks.size() + 4), 4);
    return file + "WAVE" + chunks;
}

inline std::string Samples16(const std::vector<std::int16_t>& samples) {
    std::string bytes;
    for (const std::int16_t sample : samples)
        PutLittle(bytes, static_cast<std::uint16_t>(sample), 2);
    return bytes;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Spins until done() holds; fails after a few seconds of real time, so that a fault ends the test instead of
// hanging it.
inline bool Eventually(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Moves the manual clock on in steps while a thread plays on the silent output, until done() holds.
inline bool PlayOut(ManualClockScope& clock, const std::function<bool()>& done, std::uint64_t stepMs = 20) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        if (clock.clock.Waiters() > 0)
            clock.clock.AdvanceMs(stepMs);
        else
            std::this_thread::yield();
    }
    return true;
}

// The silent back end for the life of a test, with no outputs recorded yet.
class SilentSound {
public:
    SilentSound() {
        SetSoundBackend(SoundBackend::Silent);
        ResetSilentOutputs();
    }
    ~SilentSound() {
        SetSoundBackend(SoundBackend::Alsa);
        SetAlsaDevice("default");
    }
    SilentSound(const SilentSound&) = delete;
    SilentSound& operator=(const SilentSound&) = delete;
};

} // namespace mx::test
