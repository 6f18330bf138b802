// Reading sound files in the RIFF WAVE format: integer PCM of 8, 16, 24 or 32 bits and 32-bit float, plain or
// in the extensible layout, any rate from 1 kHz to 384 kHz and 1 to 8 channels. The samples come out as
// interleaved signed 16-bit values, read piece by piece, so that a long file is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sound/SoundOutput.h"

namespace mx {

class WaveFile {
public:
    // Reads the header; false with the reason in error for a missing file, a file that is not WAVE, or a
    // format outside the list above. A data chunk that claims more than the file holds is read as far as it
    // goes.
    bool Open(std::wstring_view path, std::string& error);

    const SoundFormat& Format() const { return format_; }
    int BitsPerSample() const { return bits_; }
    std::uint64_t FrameCount() const { return frames_; }

    // Up to frames frames; 0 at the end of the data or when the file cannot be read any more.
    std::size_t Read(std::int16_t* samples, std::size_t frames);

private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Close> file_;
    SoundFormat format_;
    int bits_ = 0;
    bool floating_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t framesLeft_ = 0;
};

} // namespace mx
