// JPEG pictures carried in RTP packets as RFC 2435 describes: the headers a receiver rebuilds in front of the
// scan data, and the assembly of a picture's fragments.
//
// Packets are read with the JPEG main header at offset 12: type-specific (12), fragment offset (13, 24 bits),
// type (16), Q (17), width and height in 8-pixel units (18, 19), payload from 20. The first fragment of a
// picture with Q of 128 or more carries its quantisation tables in front of the scan data (MBZ, precision,
// length, then the tables: luminance and chrominance, or one table for both); a length of 0 refers to the
// tables last sent with that Q (below 255).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace ipcam {

using QuantTable = std::array<std::uint8_t, 64>;

// The luminance and chrominance tables of a Q below 128, in the row order in which the JPEG standard prints
// its tables K.1 and K.2: factor = Q limited to 1..99, scale 5000 / factor below 50, else 200 - 2 factor,
// each entry (base * scale + 50) / 100 limited to 1..255.
void RtpJpegMakeTables(int q, QuantTable& luma, QuantTable& chroma);

// The JPEG headers of a picture, SOI to SOS: the two tables (row order) as DQT segments in the zig-zag order
// a decoder reads them in, SOF0 of width x height pixels with 2x1 (type 0) or 2x2 (other types) luminance
// sampling, the standard Huffman tables and SOS; they replace what out held.
void RtpJpegMakeHeaders(int type, int width, int height, const QuantTable& luma, const QuantTable& chroma,
                        std::vector<std::uint8_t>& out);

// Collects the fragments of each picture of each sender and hands over the complete pictures as JPEG files.
// One thread uses it.
class RtpJpegAssembler {
public:
    // A picture whose last packet is older than this is given up.
    static constexpr std::uint64_t kExpiryMs = 1000;
    // Bounds on what waits for completion: pictures, and their payload bytes all together.
    static constexpr std::size_t kMaxFrames = 16;
    static constexpr std::size_t kMaxBufferedBytes = std::size_t{64} << 20;
    // The scan data of a picture stays within this many bytes per pixel of its header's size.
    static constexpr std::size_t kMaxBytesPerPixel = 8;

    // Takes one datagram; true when its picture's marker packet (the last one) has come, with this datagram
    // or before it, so that the picture may be complete now. Datagrams too short for the 20 header bytes, of
    // a picture without width or height, with data beyond their picture's bound or with tables that cannot be
    // read are dropped (false).
    bool Receive(std::span<const std::uint8_t> datagram, std::uint64_t nowMs);

    // Over the pictures in order: removes those given up, and hands every complete one to decode as a JPEG
    // file; one that decode accepts (true) is removed, one it refuses is tried again until it is given up. A
    // picture is complete when its first fragment (offset 0) and its marker packet are there with every
    // sequence number between them, and their data follow each other without a gap.
    void AssembleFrames(std::uint64_t nowMs,
                        const std::function<bool(std::span<const std::uint8_t>)>& decode);

    std::size_t FrameCount() const { return frames_.size(); }
    void Clear();

private:
    struct Fragment {
        std::uint32_t offset = 0;
        std::vector<std::uint8_t> payload;
    };
    struct Frame {
        std::uint64_t firstTick = 0;
        std::uint64_t lastTick = 0;
        int type = 0;
        int width = 0;
        int height = 0;
        std::optional<std::pair<QuantTable, QuantTable>> tables; // from the first fragment
        std::optional<std::uint16_t> markerSequence;
        std::size_t bytes = 0;
        std::map<std::uint16_t, Fragment> fragments; // by sequence number
    };
    // Pictures by sender (SSRC) and RTP time stamp.
    using FrameKey = std::pair<std::uint32_t, std::uint32_t>;

    // The sequence number of a complete picture's first fragment, or nothing.
    static std::optional<std::uint16_t> FirstOfComplete(const Frame& frame);
    std::map<FrameKey, Frame>::iterator Remove(std::map<FrameKey, Frame>::iterator frame);
    // Room for bytes more (and, with a new picture, for one more picture): the oldest pictures but keep go
    // while a bound is reached; false when there is still no room.
    bool MakeRoom(std::size_t bytes, bool newFrame, const FrameKey& keep);

    std::map<FrameKey, Frame> frames_;
    std::size_t bufferedBytes_ = 0;
    // Tables last sent with each Q from 128 to 254.
    std::map<int, std::pair<QuantTable, QuantTable>> tablesByQ_;
    std::vector<std::uint8_t> jpeg_; // reused from picture to picture
};

} // namespace ipcam
