// The RTP/JPEG receiver's pictures from crafted datagrams: the rebuilt headers and tables, completeness, the
// expiry of lost pictures, senders kept apart, and the bounds on what waits.
#include <gtest/gtest.h>

#include <random>

#include "IpCamSource/RtpJpeg.h"
#include "IpCamSource/tests/support/RtpJpegPackets.h"
#include "platform/image/Image.h"

namespace {

using ipcam::QuantTable;
using ipcam::RtpJpegAssembler;
using rtptest::Fragments;
using rtptest::Packet;

// The pictures an assembler hands over, decoded the way the receiver decodes them.
struct Decoded {
    std::vector<mx::Image> pictures;
    std::vector<std::vector<std::uint8_t>> files;

    std::function<bool(std::span<const std::uint8_t>)> Decoder() {
        return [this](std::span<const std::uint8_t> jpeg) {
            files.emplace_back(jpeg.begin(), jpeg.end());
            mx::Image picture;
            std::string error;
            if (!picture.Decode(jpeg, error))
                return false;
            pictures.push_back(std::move(picture));
            return true;
        };
    }
};

mx::Image DecodeFile(const std::vector<std::uint8_t>& file) {
    mx::Image picture;
    std::string error;
    EXPECT_TRUE(picture.Decode(file, error)) << error;
    return picture;
}

bool SamePixels(const mx::Image& a, const mx::Image& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    return std::equal(a.Bits(), a.Bits() + static_cast<std::size_t>(a.Stride()) * a.Height(), b.Bits());
}

// Feeds packets at time now and runs the assembly at each marker, as the receive loop does.
void Feed(RtpJpegAssembler& assembler, const std::vector<Packet>& packets, std::uint64_t now, Decoded& out) {
    for (const Packet& packet : packets)
        if (assembler.Receive(packet.Bytes(), now))
            assembler.AssembleFrames(now, out.Decoder());
}

TEST(RtpJpegTables, QFiftyKeepsTheStandardTablesAndQIsLimitedTo1To99) {
    QuantTable luma, chroma;
    ipcam::RtpJpegMakeTables(50, luma, chroma);
    EXPECT_EQ(luma[0], 16);
    EXPECT_EQ(luma[1], 11);
    EXPECT_EQ(luma[8], 12); // second row, first column
    EXPECT_EQ(luma[63], 99);
    EXPECT_EQ(chroma[0], 17);
    EXPECT_EQ(chroma[3], 47);
    EXPECT_EQ(chroma[63], 99);

    QuantTable one, oneChroma, zero, zeroChroma;
    ipcam::RtpJpegMakeTables(1, one, oneChroma);
    ipcam::RtpJpegMakeTables(0, zero, zeroChroma);
    EXPECT_EQ(zero, one);
    EXPECT_EQ(one[0], 255); // 16 * 5000 / 100 is limited to 255
    QuantTable top, topChroma, hundred, hundredChroma;
    ipcam::RtpJpegMakeTables(99, top, topChroma);
    ipcam::RtpJpegMakeTables(100, hundred, hundredChroma);
    EXPECT_EQ(hundred, top);
    EXPECT_EQ(top[0], 1); // (16 * 2 + 50) / 100 = 0, limited to 1
    ipcam::RtpJpegMakeTables(10, luma, chroma);
    EXPECT_EQ(luma[0], 80); // scale 500
}

TEST(RtpJpegHeaders, SizeSamplingAndTablesAreWrittenAsADecoderReadsThem) {
    QuantTable luma, chroma;
    ipcam::RtpJpegMakeTables(50, luma, chroma);
    const std::uint8_t sofMarker[] = {0xFF, 0xC0};
    std::vector<std::uint8_t> headers;
    ipcam::RtpJpegMakeHeaders(1, 160 * 8, 60 * 8, luma, chroma, headers);
    const auto sof = std::search(headers.begin(), headers.end(), std::begin(sofMarker), std::end(sofMarker));
    ASSERT_NE(sof, headers.end());
    EXPECT_EQ(sof[5] << 8 | sof[6], 480);
    EXPECT_EQ(sof[7] << 8 | sof[8], 1280); // width byte 160
    EXPECT_EQ(sof[11], 0x22);              // type 1: 2x2 luminance sampling
    // The first DQT lists row 0 column 0, row 0 column 1, then row 1 column 0: zig-zag order.
    EXPECT_EQ(headers[7], 16);
    EXPECT_EQ(headers[8], 11);
    EXPECT_EQ(headers[9], 12);
    ipcam::RtpJpegMakeHeaders(0, 64, 48, luma, chroma, headers);
    const auto sof0 = std::search(headers.begin(), headers.end(), std::begin(sofMarker), std::end(sofMarker));
    EXPECT_EQ(sof0[11], 0x21);
    EXPECT_EQ(headers.end()[-14], 0xFF); // SOS ends the headers
    EXPECT_EQ(headers.end()[-13], 0xDA);
}

// A picture made by the JPEG library with quality 50 uses exactly the tables of Q 50, so the rebuilt file
// decodes to the very pixels of the original.
class RtpJpegPictures : public ::testing::Test {
protected:
    const std::vector<std::uint8_t> file_ = rtptest::EncodeTestPicture(64, 48, 50);
    const rtptest::JpegParts parts_ = rtptest::SplitJpeg(file_);
    const mx::Image original_ = DecodeFile(file_);
    RtpJpegAssembler assembler_;
    Decoded decoded_;
};

TEST_F(RtpJpegPictures, AOnePacketPictureIsDecodedAtOnce) {
    Feed(assembler_, Fragments(parts_, 64, 48, 50, 7, 9000, 100000), 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 1u);
    EXPECT_TRUE(SamePixels(decoded_.pictures[0], original_));
    EXPECT_EQ(assembler_.FrameCount(), 0u);
}

TEST_F(RtpJpegPictures, FragmentsInAnyOrderMakeOnePictureOnceTheMarkerAndTheRestAreThere) {
    std::vector<Packet> packets = Fragments(parts_, 64, 48, 50, 65534, 9000, 100); // sequence numbers wrap
    ASSERT_GE(packets.size(), 4u);
    std::swap(packets[0], packets[2]);
    std::swap(packets[1], packets.back()); // the marker arrives early
    Feed(assembler_, packets, 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 1u);
    EXPECT_TRUE(SamePixels(decoded_.pictures[0], original_));
}

TEST_F(RtpJpegPictures, ALastFragmentOfTenBytesCompletesThePicture) {
    const std::size_t piece = parts_.scan.size() - 10;
    const std::vector<Packet> packets = Fragments(parts_, 64, 48, 50, 1, 9000, piece);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[1].Bytes().size(), 30u);
    Feed(assembler_, packets, 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 1u);
    EXPECT_TRUE(SamePixels(decoded_.pictures[0], original_));
}

TEST_F(RtpJpegPictures, AGapNeverCompletesAndThePictureGoesAThousandMillisecondsAfterItsLastPacket) {
    std::vector<Packet> packets = Fragments(parts_, 64, 48, 50, 100, 9000, parts_.scan.size() / 4 + 1);
    ASSERT_EQ(packets.size(), 4u);
    packets.erase(packets.begin() + 2); // 100, 101 and 103 arrive
    Feed(assembler_, packets, 1000, decoded_);
    EXPECT_TRUE(decoded_.pictures.empty());
    EXPECT_EQ(assembler_.FrameCount(), 1u);

    // Later pictures' markers run the assembly; the broken one stays for its 1000 ms, then goes.
    Feed(assembler_, Fragments(parts_, 64, 48, 50, 200, 12600, 100000), 2000, decoded_);
    EXPECT_EQ(assembler_.FrameCount(), 1u);
    Feed(assembler_, Fragments(parts_, 64, 48, 50, 201, 16200, 100000), 2001, decoded_);
    EXPECT_EQ(assembler_.FrameCount(), 0u);
    EXPECT_EQ(decoded_.pictures.size(), 2u);
}

TEST_F(RtpJpegPictures, APictureWithoutItsFirstOrLastFragmentIsNeverHandedOver) {
    std::vector<Packet> packets = Fragments(parts_, 64, 48, 50, 1, 9000, 100);
    std::vector<Packet> withoutFirst(packets.begin() + 1, packets.end());
    Feed(assembler_, withoutFirst, 1000, decoded_);
    std::vector<Packet> withoutLast(packets.begin(), packets.end() - 1);
    for (Packet& p : withoutLast)
        p.timestamp = 12600;
    Feed(assembler_, withoutLast, 1000, decoded_);
    Feed(assembler_, {packets.back()}, 1000, decoded_); // the other picture's marker runs the assembly
    EXPECT_TRUE(decoded_.files.empty());
}

TEST_F(RtpJpegPictures, InBandTablesAreUsedAndALengthOfZeroRefersToTheLastOnes) {
    // Quality 90 tables belong to no Q below 128: only the tables in the stream give the original.
    const std::vector<std::uint8_t> file = rtptest::EncodeTestPicture(64, 48, 90);
    const rtptest::JpegParts parts = rtptest::SplitJpeg(file);
    Feed(assembler_, Fragments(parts, 64, 48, 255, 1, 9000, 300), 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 1u);
    EXPECT_TRUE(SamePixels(decoded_.pictures[0], DecodeFile(file)));

    std::vector<Packet> first = Fragments(parts, 64, 48, 200, 10, 12600, 300);
    Feed(assembler_, first, 1000, decoded_);
    std::vector<Packet> again = Fragments(parts, 64, 48, 200, 20, 16200, 300);
    again[0].tables = rtptest::TableHeader(nullptr);
    Feed(assembler_, again, 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 3u);
    EXPECT_TRUE(SamePixels(decoded_.pictures[2], DecodeFile(file)));

    // Q 255 always carries its tables: a reference is refused.
    std::vector<Packet> reference = Fragments(parts, 64, 48, 255, 30, 19800, 100000);
    reference[0].tables = rtptest::TableHeader(nullptr);
    Feed(assembler_, reference, 1000, decoded_);
    EXPECT_EQ(decoded_.pictures.size(), 3u);
}

TEST_F(RtpJpegPictures, OneTableInTheStreamServesEveryComponent) {
    std::vector<Packet> packets = Fragments(parts_, 64, 48, 255, 1, 9000, 100000);
    std::vector<std::uint8_t> header = {0, 0, 0, 64};
    header.insert(header.end(), parts_.lumaZigZag.begin(), parts_.lumaZigZag.end());
    packets[0].tables = header;
    Feed(assembler_, packets, 1000, decoded_);
    ASSERT_EQ(decoded_.files.size(), 1u);
    const rtptest::JpegParts rebuilt = rtptest::SplitJpeg(decoded_.files[0]);
    EXPECT_EQ(rebuilt.lumaZigZag, parts_.lumaZigZag);
    EXPECT_EQ(rebuilt.chromaZigZag, parts_.lumaZigZag);
}

TEST_F(RtpJpegPictures, SendersToOneGroupAreKeptApart) {
    std::vector<Packet> a = Fragments(parts_, 64, 48, 50, 1, 9000, 100);
    const std::vector<std::uint8_t> otherFile = rtptest::EncodeTestPicture(32, 16, 50);
    const rtptest::JpegParts other = rtptest::SplitJpeg(otherFile);
    std::vector<Packet> b = Fragments(other, 32, 16, 50, 1, 9000, 100); // same time stamp and numbers
    for (Packet& p : b)
        p.ssrc = 0x55667788;
    std::vector<Packet> mixed;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < b.size())
            mixed.push_back(b[i]);
        if (i < a.size())
            mixed.push_back(a[i]);
    }
    Feed(assembler_, mixed, 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 2u);
    const bool smallFirst = decoded_.pictures[0].Width() == 32;
    EXPECT_TRUE(SamePixels(decoded_.pictures[smallFirst ? 1 : 0], original_));
    EXPECT_TRUE(SamePixels(decoded_.pictures[smallFirst ? 0 : 1], DecodeFile(otherFile)));
}

TEST_F(RtpJpegPictures, AMissingEndMarkerIsAdded) {
    rtptest::JpegParts cut = parts_;
    cut.scan.resize(cut.scan.size() - 2);
    Feed(assembler_, Fragments(cut, 64, 48, 50, 1, 9000, 100000), 1000, decoded_);
    ASSERT_EQ(decoded_.pictures.size(), 1u);
    EXPECT_TRUE(SamePixels(decoded_.pictures[0], original_));
}

TEST(RtpJpegBounds, DataBeyondThePictureAndPicturesBeyondTheLimitDoNotStay) {
    RtpJpegAssembler assembler;
    const std::vector<std::uint8_t> data(1000, 0x55);
    Packet p;
    p.width8 = 1; // an 8 x 8 picture holds at most 512 bytes
    p.height8 = 1;
    p.payload = data;
    EXPECT_FALSE(assembler.Receive(p.Bytes(), 0));
    EXPECT_EQ(assembler.FrameCount(), 0u);
    p.width8 = 2;
    p.offset = 0xFFFF00; // an offset near 16 MiB
    EXPECT_FALSE(assembler.Receive(p.Bytes(), 0));
    EXPECT_EQ(assembler.FrameCount(), 0u);

    // Pictures that never complete: the oldest make room.
    p.offset = 10;
    for (std::uint32_t t = 0; t < 40; ++t) {
        p.timestamp = t;
        assembler.Receive(p.Bytes(), t);
    }
    EXPECT_EQ(assembler.FrameCount(), RtpJpegAssembler::kMaxFrames);

    // Too short for the headers, or of no size.
    EXPECT_FALSE(assembler.Receive(std::vector<std::uint8_t>(19, 0x80), 0));
    p.width8 = 0;
    p.marker = true;
    EXPECT_FALSE(assembler.Receive(p.Bytes(), 0));
}

TEST(RtpJpegBounds, GarbageDatagramsLeaveNoPictureAndBoundedState) {
    RtpJpegAssembler assembler;
    Decoded decoded;
    std::mt19937 random(45);
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::uint8_t> datagram(random() % 1500);
        for (std::uint8_t& byte : datagram)
            byte = static_cast<std::uint8_t>(random());
        if (assembler.Receive(datagram, static_cast<std::uint64_t>(i)))
            assembler.AssembleFrames(static_cast<std::uint64_t>(i), decoded.Decoder());
        ASSERT_LE(assembler.FrameCount(), RtpJpegAssembler::kMaxFrames);
    }
    EXPECT_TRUE(decoded.pictures.empty());
}

} // namespace
