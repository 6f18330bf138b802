// The JPEG headers of RFC 2435 pictures and the assembly of their fragments.
#include "IpCamSource/RtpJpeg.h"

#include <algorithm>

namespace ipcam {

namespace {

// Tables K.1 and K.2 of the JPEG standard, rows as it prints them.
constexpr std::uint8_t kLumaBase[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
constexpr std::uint8_t kChromaBase[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                          24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                          99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// The row-order index of each coefficient of a DQT segment.
constexpr std::uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The typical Huffman tables of the JPEG standard (K.3 to K.6): code counts by length, then the symbols.
constexpr std::uint8_t kLumaDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kLumaDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kChromaDcCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::uint8_t kChromaDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The 16 counts add up to the number of symbols, here 162, as a decoder takes that many symbols
// after them; counts and symbols must be changed together.
constexpr std::uint8_t kLumaAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::uint8_t kLumaAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
    0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33,
    0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34,
    0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55,
    0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76,
    0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5,
    0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4,
    0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::uint8_t kChromaAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::uint8_t kChromaAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62,
    0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29,
    0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54,
    0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94,
    0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3,
    0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2,
    0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// 12 bytes of fixed RTP header and 8 of JPEG main header.
constexpr std::size_t kHeaderBytes = 20;
constexpr int kFirstInBandQ = 128;
constexpr int kAlwaysInBandQ = 255;
constexpr std::size_t kTableHeaderBytes = 4;

// Reads a big-endian number of up to 4 bytes: 0x01 0x02 gives 258. The caller makes sure that the
// bytes are there.
std::uint32_t Big(const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

void PutQuantTable(std::vector<std::uint8_t>& out, const QuantTable& table, std::uint8_t id) {
    // The segment length 0x43 is 67: 2 length bytes, the id byte and 64 entries. The upper half of
    // the id byte is 0, which declares 8-bit entries.
    out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, id});
    for (const std::uint8_t position : kZigZag)
        out.push_back(table[position]);
}

template <std::size_t Symbols>
void PutHuffmanTable(std::vector<std::uint8_t>& out, const std::uint8_t (&counts)[16],
                     const std::uint8_t (&symbols)[Symbols], std::uint8_t classAndId) {
    // The 3 stands for two length bytes and the class and id byte; the marker itself is not
    // counted. A DC table gives 3 + 16 + 12 = 31, an AC table 3 + 16 + 162 = 181.
    const std::size_t length = 3 + 16 + Symbols;
    out.insert(out.end(), {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF), classAndId});
    out.insert(out.end(), std::begin(counts), std::end(counts));
    out.insert(out.end(), std::begin(symbols), std::end(symbols));
}

} // namespace

void RtpJpegMakeTables(int q, QuantTable& luma, QuantTable& chroma) {
    // The lower limit keeps a Q of 0 from dividing by zero below.
    const int factor = std::clamp(q, 1, 99);
    const int scale = factor < 50 ? 5000 / factor : 200 - 2 * factor;
    for (std::size_t i = 0; i < 64; ++i) {
        // For the first entry, 16, Q 50 has scale 100 and keeps 16, and Q 10 has scale 500 and
        // gives 80. Q 99 has scale 2, where (32 + 50) / 100 is 0 and becomes 1, since a quantiser
        // of 0 is not valid. The upper limit keeps the result within one byte: 99 at Q 10 would be
        // 495.
        luma[i] = static_cast<std::uint8_t>(std::clamp((kLumaBase[i] * scale + 50) / 100, 1, 255));
        chroma[i] = static_cast<std::uint8_t>(std::clamp((kChromaBase[i] * scale + 50) / 100, 1, 255));
    }
}

void RtpJpegMakeHeaders(int type, int width, int height, const QuantTable& luma, const QuantTable& chroma,
                        std::vector<std::uint8_t>& out) {
    out.assign({0xFF, 0xD8});
    PutQuantTable(out, luma, 0);
    PutQuantTable(out, chroma, 1);
    const auto hi = [](int v) { return static_cast<std::uint8_t>(v >> 8); };
    const auto lo = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    // The length 0x11 is 17: 8 bytes for the picture and 3 for each of the three components.
    // Component 0 uses quantisation table 0, components 1 and 2 share table 1, matching the ids
    // given to PutQuantTable above. A width of 640 is written as 0x02 0x80.
    out.insert(out.end(), {0xFF, 0xC0, 0x00, 0x11, 0x08, hi(height), lo(height), hi(width), lo(width), 0x03,
                           0x00, static_cast<std::uint8_t>(type == 0 ? 0x21 : 0x22), 0x00, 0x01, 0x11, 0x01,
                           0x02, 0x11, 0x01});
    // In the last argument the upper half is the class (0 DC, 1 AC) and the lower half the table
    // id. The scan header below picks tables 0 for component 0 and tables 1 for the other two, so
    // these ids and the scan header must agree.
    PutHuffmanTable(out, kLumaDcCounts, kLumaDcSymbols, 0x00);
    PutHuffmanTable(out, kLumaAcCounts, kLumaAcSymbols, 0x10);
    PutHuffmanTable(out, kChromaDcCounts, kChromaDcSymbols, 0x01);
    PutHuffmanTable(out, kChromaAcCounts, kChromaAcSymbols, 0x11);
    // This segment has to stay last, because the decoder takes whatever follows it as scan data.
    out.insert(out.end(),
               {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x00, 0x00, 0x01, 0x11, 0x02, 0x11, 0x00, 0x3F, 0x00});
}

bool RtpJpegAssembler::Receive(std::span<const std::uint8_t> datagram, std::uint64_t nowMs) {
    if (datagram.size() < kHeaderBytes)
        return false;
    const std::uint8_t* d = datagram.data();
    const bool marker = (d[1] & 0x80) != 0;
    const auto sequence = static_cast<std::uint16_t>(Big(d + 2, 2));
    // Sender first, then time stamp, so the map order in which AssembleFrames walks keeps the
    // pictures of one sender together, by rising time stamp.
    const FrameKey key{Big(d + 8, 4), Big(d + 4, 4)};
    const std::uint32_t offset = Big(d + 13, 3);
    const int type = d[16];
    const int q = d[17];
    const int width = d[18] * 8;
    const int height = d[19] * 8;
    if (width == 0 || height == 0)
        return false;
    std::span<const std::uint8_t> payload = datagram.subspan(kHeaderBytes);

    std::optional<std::pair<QuantTable, QuantTable>> tables;
    // Later fragments carry no tables, so their Q is not looked at and their payload is scan data
    // from its first byte.
    if (offset == 0 && q >= kFirstInBandQ) {
        if (payload.size() < kTableHeaderBytes)
            return false;
        const std::uint8_t precision = payload[1];
        const std::size_t length = Big(payload.data() + 2, 2);
        payload = payload.subspan(kTableHeaderBytes);
        // Checked before anything is copied, since the length comes from the packet.
        if (length > payload.size())
            return false;
        if (length == 0) {
            // The tables of an earlier picture with this Q.
            const auto known = tablesByQ_.find(q);
            // With Q 255 the tables may differ from picture to picture, so there is no earlier set
            // to refer to.
            if (q == kAlwaysInBandQ || known == tablesByQ_.end())
                return false;
            tables = known->second;
        } else {
            // 8-bit tables, luminance then chrominance, or one table for all components (as encoders that
            // quantise both alike send it); 16-bit ones are not read.
            if (precision != 0 || (length != 64 && length < 2 * 64))
                return false;
            tables.emplace();
            std::copy_n(payload.begin(), 64, tables->first.begin());
            // A length of 64 copies the same table twice; from 128 on the second table starts at
            // byte 64.
            std::copy_n(payload.begin() + (length == 64 ? 0 : 64), 64, tables->second.begin());
            // The tables come in the order a DQT segment lists them; the picture's headers want rows.
            std::pair<QuantTable, QuantTable> rows;
            for (std::size_t i = 0; i < 64; ++i) {
                // Entry 2 of the segment goes to index 8, the start of the second row.
                // PutQuantTable applies the same kZigZag the other way round, so the tables leave
                // in the order they came in.
                rows.first[kZigZag[i]] = tables->first[i];
                rows.second[kZigZag[i]] = tables->second[i];
            }
            tables = rows;
            if (q != kAlwaysInBandQ)
                tablesByQ_[q] = *tables;
        }
        // From here on the payload is scan data alone, which is what fragment offsets and byte
        // counts refer to.
        payload = payload.subspan(length);
    } else if (offset == 0) {
        tables.emplace();
        RtpJpegMakeTables(q, tables->first, tables->second);
    }
    // A 640 x 480 picture may hold 640 * 480 * 8 = 2457600 bytes.
    const std::size_t bound =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kMaxBytesPerPixel;
    if (offset + payload.size() > bound)
        return false;

    auto found = frames_.find(key);
    // A sequence number that comes again replaces its fragment, so the old size is taken out of
    // the counts: a 1000-byte fragment sent again with 1200 bytes adds 200.
    const std::size_t replaced = found != frames_.end() && found->second.fragments.count(sequence) != 0
                                     ? found->second.fragments.at(sequence).payload.size()
                                     : 0;
    const std::size_t added = payload.size() > replaced ? payload.size() - replaced : 0;
    // The sum of the fragments is bounded as well as each fragment's end, because fragments with
    // different sequence numbers can claim the same offset. The subtraction cannot wrap, as bytes
    // includes the replaced payload.
    if (found != frames_.end() && found->second.bytes - replaced + payload.size() > bound)
        return false;
    // The picture's own key is passed as the one to keep, so found stays valid: erasing from a map
    // leaves iterators to other entries intact.
    if (!MakeRoom(added, found == frames_.end(), key))
        return false;
    if (found == frames_.end()) {
        found = frames_.emplace(key, Frame{}).first;
        // Set once per picture: MakeRoom picks the oldest by this tick, while expiry goes by
        // lastTick, which each accepted fragment renews.
        found->second.firstTick = nowMs;
    }
    Frame& frame = found->second;
    frame.lastTick = nowMs;
    // Size, type and tables come from the first fragment, which may arrive after others; until
    // then tables is empty and FirstOfComplete refuses the picture.
    if (offset == 0) {
        frame.type = type;
        frame.width = width;
        frame.height = height;
        frame.tables = tables;
    }
    Fragment& fragment = frame.fragments[sequence];
    // Both counts change by the same amount, so bufferedBytes_ stays the sum of bytes over all
    // pictures, on which Remove relies.
    frame.bytes = frame.bytes - replaced + payload.size();
    bufferedBytes_ = bufferedBytes_ - replaced + payload.size();
    fragment.offset = offset;
    fragment.payload.assign(payload.begin(), payload.end());
    if (marker)
        frame.markerSequence = sequence;
    return frame.markerSequence.has_value();
}

bool RtpJpegAssembler::MakeRoom(std::size_t bytes, bool newFrame, const FrameKey& keep) {
    auto full = [&] {
        return bufferedBytes_ + bytes > kMaxBufferedBytes || (newFrame && frames_.size() >= kMaxFrames);
    };
    // Each pass removes one picture or gives up, so the loop ends. With 16 pictures held, a new
    // one pushes out the one that began first, whether complete or not.
    while (full()) {
        auto oldest = frames_.end();
        for (auto it = frames_.begin(); it != frames_.end(); ++it)
            if (it->first != keep &&
                (oldest == frames_.end() || it->second.firstTick < oldest->second.firstTick))
                oldest = it;
        if (oldest == frames_.end())
            return false;
        Remove(oldest);
    }
    return true;
}

std::map<RtpJpegAssembler::FrameKey, RtpJpegAssembler::Frame>::iterator
RtpJpegAssembler::Remove(std::map<FrameKey, Frame>::iterator frame) {
    // The count is read before the erase destroys the picture. The returned iterator lets
    // AssembleFrames go on with the next one.
    bufferedBytes_ -= frame->second.bytes;
    return frames_.erase(frame);
}

void RtpJpegAssembler::Clear() {
    frames_.clear();
    bufferedBytes_ = 0;
    // After this, a packet that refers to earlier tables by length 0 is refused until tables with
    // its Q have come again.
    tablesByQ_.clear();
    jpeg_ = {};
}

std::optional<std::uint16_t> RtpJpegAssembler::FirstOfComplete(const Frame& frame) {
    if (!frame.markerSequence || !frame.tables)
        return std::nullopt;
    const auto first = std::find_if(frame.fragments.begin(), frame.fragments.end(),
                                    [](const auto& entry) { return entry.second.offset == 0; });
    if (first == frame.fragments.end())
        return std::nullopt;
    // The 16-bit cast carries the count across the wrap of sequence numbers: first 65534 and
    // marker 1 give 3, plus 1 makes 4 fragments.
    const std::size_t count =
        static_cast<std::uint16_t>(*frame.markerSequence - first->first) + std::size_t{1};
    // Fewer fragments mean a gap, more mean numbers outside the range from first to marker.
    if (frame.fragments.size() != count)
        return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto fragment = frame.fragments.find(static_cast<std::uint16_t>(first->first + i));
        // Each offset must equal the bytes before it: fragments of 1400, 1400 and 300 bytes need
        // offsets 0, 1400 and 2800.
        if (fragment == frame.fragments.end() || fragment->second.offset != length)
            return std::nullopt;
        length += fragment->second.payload.size();
    }
    return first->first;
}

// The span given to decode points into jpeg_, which the next picture overwrites, so decode has to
// use or copy it before returning. It must not call Clear on this object, which would erase the
// picture the loop stands on.
void RtpJpegAssembler::AssembleFrames(std::uint64_t nowMs,
                                      const std::function<bool(std::span<const std::uint8_t>)>& decode) {
    for (auto it = frames_.begin(); it != frames_.end();) {
        Frame& frame = it->second;
        // nowMs must come from the clock given to Receive and not lie before lastTick, or the
        // unsigned difference wraps and the picture is removed. At exactly 1000 ms it still stays.
        if (nowMs - frame.lastTick > kExpiryMs) {
            it = Remove(it);
            continue;
        }
        // A result guarantees that tables is set and that the numbers from first on are all
        // present, so the accesses below cannot fail.
        const std::optional<std::uint16_t> first = FirstOfComplete(frame);
        if (!first) {
            ++it;
            continue;
        }
        RtpJpegMakeHeaders(frame.type, frame.width, frame.height, frame.tables->first, frame.tables->second,
                           jpeg_);
        // Goes by sequence number from the first fragment rather than in map order, which would
        // put number 0 before 65535 when a picture spans the wrap.
        for (std::size_t i = 0; i < frame.fragments.size(); ++i) {
            const Fragment& fragment = frame.fragments.at(static_cast<std::uint16_t>(*first + i));
            jpeg_.insert(jpeg_.end(), fragment.payload.begin(), fragment.payload.end());
        }
        // Senders may leave out the end marker, without which a decoder takes the picture for a cut one.
        const std::size_t size = jpeg_.size();
        // The headers are already in jpeg_, so there are at least two bytes to look at even when
        // the scan data is empty.
        if (jpeg_[size - 2] != 0xFF || jpeg_[size - 1] != 0xD9)
            jpeg_.insert(jpeg_.end(), {0xFF, 0xD9});
        if (decode(jpeg_))
            it = Remove(it);
        else
            ++it;
    }
}

} // namespace ipcam
