// RTP/JPEG packets made the way a camera sends them: JPEG files from the JPEG library split into their
// tables and scan data, and datagrams with the RTP and JPEG main headers in front of a piece of scan data.
#pragma once

#include <turbojpeg.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "IpCamSource/RtpJpeg.h"

namespace rtptest {

// A JPEG file of 24-bit BGR pixels (top row first), 4:2:0, baseline with the standard Huffman tables.
inline std::vector<std::uint8_t> EncodeBgr(const std::vector<std::uint8_t>& bgr, int width, int height,
                                           int quality) {
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, bgr.data(), width, 0, height, TJPF_BGR, &jpeg, &size, TJSAMP_420, quality, 0);
    std::vector<std::uint8_t> file(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return file;
}

// The JPEG file of a colourful test picture.
inline std::vector<std::uint8_t> EncodeTestPicture(int width, int height, int quality) {
    std::vector<std::uint8_t> bgr(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bgr.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(x * 255 / width);
            p[1] = static_cast<std::uint8_t>(y * 255 / height);
            p[2] = static_cast<std::uint8_t>(((x / 8) + (y / 8)) % 2 * 200);
        }
    return EncodeBgr(bgr, width, height, quality);
}

struct JpegParts {
    std::vector<std::uint8_t> scan; // after the SOS header, up to and with the end marker
    ipcam::QuantTable lumaZigZag{}; // the DQT tables as the file lists them
    ipcam::QuantTable chromaZigZag{};
};

inline JpegParts SplitJpeg(const std::vector<std::uint8_t>& file) {
    JpegParts parts;
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at] == 0xFF) {
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = static_cast<std::size_t>(file[at + 2]) << 8 | file[at + 3];
        if (marker == 0xDB)
            for (std::size_t t = at + 4; t + 65 <= at + 2 + length; t += 65)
                std::copy_n(file.begin() + static_cast<long>(t + 1), 64,
                            (file[t] & 0x0F) == 0 ? parts.lumaZigZag.begin() : parts.chromaZigZag.begin());
        if (marker == 0xDA) {
            parts.scan.assign(file.begin() + static_cast<long>(at + 2 + length), file.end());
            break;
        }
        at += 2 + length;
    }
    return parts;
}

struct Packet {
    std::uint16_t sequence = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0x11223344;
    bool marker = false;
    std::uint32_t offset = 0;
    int type = 1;
    int q = 50;
    int width8 = 0;
    int height8 = 0;
    // The quantisation table header and tables of a first fragment (Q of 128 and more).
    std::optional<std::vector<std::uint8_t>> tables;
    std::span<const std::uint8_t> payload;

    std::vector<std::uint8_t> Bytes() const {
        std::vector<std::uint8_t> d;
        d.reserve(20 + (tables ? tables->size() : 0) + payload.size());
        auto put = [&d](std::uint32_t value, int bytes) {
            for (int i = bytes - 1; i >= 0; --i)
                d.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        put(0x80, 1);
        put((marker ? 0x80u : 0u) | 26u, 1);
        put(sequence, 2);
        put(timestamp, 4);
        put(ssrc, 4);
        put(0, 1);
        put(offset, 3);
        put(static_cast<std::uint32_t>(type), 1);
        put(static_cast<std::uint32_t>(q), 1);
        put(static_cast<std::uint32_t>(width8), 1);
        put(static_cast<std::uint32_t>(height8), 1);
        if (tables)
            d.insert(d.end(), tables->begin(), tables->end());
        d.insert(d.end(), payload.begin(), payload.end());
        return d;
    }
};

// The quantisation table header of RFC 2435 with two 8-bit tables (or, length 0, a reference to earlier
// ones).
inline std::vector<std::uint8_t> TableHeader(const JpegParts* parts) {
    std::vector<std::uint8_t> header = {0, 0, 0, static_cast<std::uint8_t>(parts != nullptr ? 128 : 0)};
    if (parts != nullptr) {
        header.insert(header.end(), parts->lumaZigZag.begin(), parts->lumaZigZag.end());
        header.insert(header.end(), parts->chromaZigZag.begin(), parts->chromaZigZag.end());
    }
    return header;
}

// The packets of one picture: its scan data cut into pieces of at most piece bytes.
inline std::vector<Packet> Fragments(const JpegParts& parts, int width, int height, int q,
                                     std::uint16_t firstSequence, std::uint32_t timestamp,
                                     std::size_t piece) {
    std::vector<Packet> packets;
    for (std::size_t offset = 0; offset < parts.scan.size(); offset += piece) {
        Packet p;
        p.sequence = static_cast<std::uint16_t>(firstSequence + packets.size());
        p.timestamp = timestamp;
        p.offset = static_cast<std::uint32_t>(offset);
        p.q = q;
        p.width8 = width / 8;
        p.height8 = height / 8;
        p.payload = std::span(parts.scan).subspan(offset, std::min(piece, parts.scan.size() - offset));
        p.marker = offset + piece >= parts.scan.size();
        if (offset == 0 && q >= 128)
            p.tables = TableHeader(&parts);
        packets.push_back(p);
    }
    return packets;
}

} // namespace rtptest
