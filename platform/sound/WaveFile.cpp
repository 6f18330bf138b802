/*
 * Reads RIFF WAVE files and delivers 16-bit samples, whatever supported sample size they store.
 * Open walks the chunks until it has accepted a format and stands at the first byte of the sound
 * data. Read goes on from that file position, converts each sample and counts down the frames
 * left, so it relies on nothing else moving the position. A failed Open leaves no file behind, and
 * Read then returns 0.
 */
#include "platform/sound/WaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/base/Path.h"

namespace mx {
namespace {

constexpr std::uint16_t kPcm = 1;
constexpr std::uint16_t kFloat = 3;
constexpr std::uint16_t kExtensible = 0xFFFE;

// The top byte is made unsigned before its shift, since a value from 0x80 up would not fit an int.
std::uint32_t Little32(const unsigned char* bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
std::uint16_t Little16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// Expects 8, 16, 24 or 32 bits, which Open has checked. Wider integer samples keep their top 16
// bits and lose the rest.
std::int16_t FromBytes(const unsigned char* in, int bits, bool floating) {
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        return static_cast<std::int16_t>((in[0] - 128) * 256);
    case 16:
        return static_cast<std::int16_t>(Little16(in));
    case 24:
        // Skips the lowest byte: the bytes 56 34 12 give 0x1234.
        return static_cast<std::int16_t>(Little16(in + 1));
    default: {
        const std::uint32_t word = Little32(in);
        if (!floating)
            return static_cast<std::int16_t>(word >> 16);
        float value;
        std::memcpy(&value, &word, sizeof value);
        if (std::isnan(value))
            return 0;
        // Values beyond full scale are cut, so 1.5 becomes 32767 instead of wrapping. NaN has to
        // be caught before this, as clamp lets it through.
        return static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
    }
    }
}

} // namespace

bool WaveFile::Open(std::wstring_view path, std::string& error) {
    const std::filesystem::path file = ToFsPath(path);
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    file_.reset(ec ? nullptr : std::fopen(file.c_str(), "rb"));
    if (!file_) {
        error = "cannot open sound file " + file.string() + ": " + (ec ? ec.message() : std::strerror(errno));
        return false;
    }
    const auto refuse = [&](const std::string& why) {
        error = "sound file " + file.string() + ": " + why;
        file_.reset();
        return false;
    };
    unsigned char riff[12];
    if (std::fread(riff, 1, sizeof riff, file_.get()) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return refuse("not a RIFF WAVE file");

    bool haveFormat = false;
    std::uint16_t blockAlign = 0;
    for (;;) {
        unsigned char header[8];
        if (std::fread(header, 1, sizeof header, file_.get()) != sizeof header)
            return refuse(haveFormat ? "no sound data" : "no format chunk");
        const std::uint32_t length = Little32(header + 4);
        // The chunk's contents start here. The skip at the end of the loop counts from this point,
        // so it does not matter how much of the chunk was read.
        const long position = std::ftell(file_.get());
        if (std::memcmp(header, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            if (length < 16 ||
                std::fread(fmt, 1, std::min<std::size_t>(length, sizeof fmt), file_.get()) < 16)
                return refuse("short format chunk");
            std::uint16_t tag = Little16(fmt);
            const int channels = Little16(fmt + 2);
            const std::uint32_t rate = Little32(fmt + 4);
            blockAlign = Little16(fmt + 12);
            bits_ = Little16(fmt + 14);
            if (tag == kExtensible) {
                if (length < 40)
                    return refuse("short extensible format chunk");
                tag = Little16(fmt + 24); // the sub-format's first two bytes are the format tag
            }
            if (tag != kPcm && tag != kFloat)
                return refuse("format " + std::to_string(tag) + " is not PCM");
            floating_ = tag == kFloat;
            const bool bitsFit =
                floating_ ? bits_ == 32 : (bits_ == 8 || bits_ == 16 || bits_ == 24 || bits_ == 32);
            // The frame size in the file must match exactly, for example 4 bytes for 16-bit
            // stereo, because Read works out its own from channels and bits. The check also keeps
            // blockAlign above 0 for the division further down.
            if (!bitsFit || channels < 1 || channels > 8 || rate < 1000 || rate > 384000 ||
                blockAlign != channels * bits_ / 8)
                return refuse("unplayable format: " + std::to_string(channels) + " channels, " +
                              std::to_string(rate) + " Hz, " + std::to_string(bits_) + " bits");
            format_ = {static_cast<int>(rate), channels};
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat)
                return refuse("sound data before the format");
            // The stated length may go past the end of the file: with 4000 bytes stated, 1000
            // present and 4 bytes a frame, 250 frames count.
            const std::uint64_t available =
                size > static_cast<std::uintmax_t>(position) ? size - position : 0;
            frames_ = std::min<std::uint64_t>(length, available) / blockAlign;
            framesLeft_ = frames_;
            return true;
        }
        // Chunks are padded to an even length.
        if (std::fseek(file_.get(), position + static_cast<long>(length) + (length & 1), SEEK_SET) != 0)
            return refuse("damaged chunk");
    }
}

// samples needs room for frames times channels values. Fewer frames than asked come back near the
// end, and 0 after it.
std::size_t WaveFile::Read(std::int16_t* samples, std::size_t frames) {
    if (!file_ || samples == nullptr)
        return 0;
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(frames, framesLeft_));
    const std::size_t frameBytes = static_cast<std::size_t>(format_.channels) * bits_ / 8;
    std::vector<unsigned char> bytes(wanted * frameBytes);
    // Counts whole frames, so a frame that is cut off is left out.
    const std::size_t got = std::fread(bytes.data(), frameBytes, wanted, file_.get());
    const std::size_t step = static_cast<std::size_t>(bits_ / 8);
    for (std::size_t i = 0; i < got * format_.channels; ++i)
        samples[i] = FromBytes(bytes.data() + i * step, bits_, floating_);
    // A short read ends the sound, and later calls then ask for 0 frames.
    framesLeft_ = got < wanted ? 0 : framesLeft_ - got;
    return got;
}

} // namespace mx
