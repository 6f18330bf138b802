// The RTP/JPEG receiver on a multicast group, in a network namespace of the test's own: ffmpeg's RTP/JPEG
// sender, crafted datagrams with each kind of tables, lost fragments and garbage, the addresses it opens,
// and the camera source element showing its pictures upright.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "IpCamSource/CRTPCamera.h"
#include "IpCamSource/IpCamSourceApi.h"
#include "IpCamSource/tests/support/CameraEntries.h"
#include "IpCamSource/tests/support/PictureLog.h"
#include "IpCamSource/tests/support/RtpJpegPackets.h"
#include "mxamcap/MediaType.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/image/Image.h"

// Checks an RTP/JPEG receiver from the socket up to a GStreamer pipeline. Datagrams reach the
// multicast group either from an ffmpeg process or from a small UDP sender fed with crafted
// packets; the receiver's callback is a picture log, which the tests wait on and read back. The
// fixture gives a test its own port and skips it where no network namespace is to be had.
// Receiving has to start before crafted single pictures are sent, since a datagram sent before the
// group is joined is lost. The last test drives the same stream through the registered source
// element instead of a reader object.
extern "C" HRESULT DllRegisterServer();
extern char** environ;

namespace {

constexpr const char* kGroup = "239.45.0.1";

// A UDP port nothing here uses.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is still zero here, so the kernel picks a free one, which getsockname reads back in
    // network byte order.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The socket served to learn the number; it is closed so that the receiver can bind the port
    // itself.
    close(fd);
    return ntohs(address.sin_port);
}

// Owns one unconnected UDP socket aimed at the group. A list of packets goes out as one datagram
// per packet, in list order, so a test shapes loss by editing the list before sending.
class Sender {
public:
    explicit Sender(int port) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        target_.sin_family = AF_INET;
        target_.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, kGroup, &target_.sin_addr);
    }
    ~Sender() { close(fd_); }
    void Send(const std::vector<std::uint8_t>& datagram) {
        sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&target_),
               sizeof(target_));
    }
    void Send(const std::vector<rtptest::Packet>& packets) {
        for (const rtptest::Packet& packet : packets)
            Send(packet.Bytes());
    }

private:
    int fd_;
    sockaddr_in target_{};
};

// The picture a receiver delivers (bottom row first, rows padded), as a picture.
mx::Image Delivered(const std::vector<unsigned char>& bytes, int width, int height) {
    // The copy takes its length from the bytes and not from the image, so width and height must be
    // those the log reported. A 64 x 48 picture has rows of 192 bytes, 9216 in all.
    mx::Image picture;
    picture.Create(width, height, 24);
    std::copy(bytes.begin(), bytes.end(), picture.Bits());
    return picture;
}

class RtpReceiver : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable's value is the reason shown. Skipping in SetUp keeps the test body from
        // running.
        if (const char* reason = std::getenv("MX_NO_NETWORK_NAMESPACE"))
            GTEST_SKIP() << "multicast needs a network namespace of the test's own: " << reason;
    }
    std::wstring Address() const {
        return mx::Utf8ToWide(std::string("rtp://") + kGroup + ":" + std::to_string(port_));
    }

    // GoogleTest builds a new fixture object for a test, so the port is picked anew and late
    // datagrams of one test do not reach the next by a shared number.
    const int port_ = FreePort();
};

TEST_F(RtpReceiver, OnlyAGroupAColonAndAPortOpen) {
    // Opening and closing deliver no picture, so the reader does without a callback.
    CRTPCamera reader(nullptr);
    EXPECT_TRUE(reader.Open(Address().c_str(), nullptr));
    EXPECT_TRUE(reader.IsOpen());
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    // In order: no port, an empty port, a port above 65535, a letter after the digits, a name in
    // place of a numeric group, another scheme, and no group at all.
    for (const wchar_t* address :
         {L"rtp://239.45.0.1", L"rtp://239.45.0.1:", L"rtp://239.45.0.1:70000", L"rtp://239.45.0.1:50a",
          L"rtp://camera.local:5004", L"rtsp://239.45.0.1:5004", L"rtp://:5004"})
        EXPECT_FALSE(reader.Open(address, nullptr)) << mx::WideToUtf8(address);
    EXPECT_TRUE(reader.Open(L"RTP://239.45.0.1:5004", nullptr)) << "the scheme in any case";
}

// ffmpeg reading the still bars and encoding them as motion JPEG of one quality, then the output options.
std::vector<std::string> FfmpegEncoding(std::vector<std::string> output) {
    // The options before the output matter: -re paces the pictures at 25 a second instead of
    // sending them at once, and the default Huffman tables are needed because RTP/JPEG carries
    // none, so a receiver has to assume the standard ones.
    std::vector<std::string> arguments = {"/usr/bin/ffmpeg",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-re",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "smptebars=size=320x240:rate=25",
                                          "-c:v",
                                          "mjpeg",
                                          "-q:v",
                                          "3",
                                          "-huffman",
                                          "default",
                                          "-pix_fmt",
                                          "yuvj420p"};
    // ffmpeg applies options to the output named after them, so the caller's muxer options and
    // target have to come last.
    arguments.insert(arguments.end(), output.begin(), output.end());
    return arguments;
}

TEST_F(RtpReceiver, FfmpegsSenderGivesItsPicturesWithinTwoLevels) {
    // The bars do not move, so a single picture encoded and decoded by ffmpeg can stand as the
    // reference for whichever picture the receiver delivered last.
    mx::test::TempFolder folder("ipcam_rtp_ffmpeg");
    // ffmpeg's own decode of one picture of the same encoding.
    const std::filesystem::path jpeg = folder.Path() / "reference.jpg";
    const std::filesystem::path reference = folder.Path() / "reference.raw";
    ASSERT_EQ(mx::test::RunTool(FfmpegEncoding({"-frames:v", "1", "-f", "mjpeg", jpeg.string()})).exitCode,
              0);
    ASSERT_EQ(mx::test::RunTool({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", jpeg.string(), "-f",
                                 "rawvideo", "-pix_fmt", "bgr24", reference.string()})
                  .exitCode,
              0);
    std::ifstream in(reference, std::ios::binary);
    const std::vector<unsigned char> expected((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
    // The comparison below indexes this buffer without a check, so a short reference has to end
    // the test here.
    ASSERT_EQ(expected.size(), 320u * 240 * 3);

    PictureLog log;
    CRTPCamera reader(&log);
    // The 20 seconds bound the sender's life even if the test ends before killing it.
    std::vector<std::string> arguments = FfmpegEncoding(
        {"-t", "20", "-f", "rtp", std::string("rtp://") + kGroup + ":" + std::to_string(port_)});
    std::vector<char*> argv;
    // The pointers refer into the strings of arguments, which must stay unchanged until the
    // process is spawned.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t sender = 0;
    ASSERT_EQ(posix_spawn(&sender, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    reader.Start(Address().c_str(), nullptr);
    // Kept in a variable and asserted later: a failed ASSERT here would leave the function before
    // ffmpeg is killed and reaped.
    const bool arrived = log.WaitFor(5);
    reader.Stop();
    kill(sender, SIGTERM);
    waitpid(sender, nullptr, 0);
    ASSERT_TRUE(arrived);
    EXPECT_EQ(log.LastSize(), std::make_pair(320, 240));
    const std::vector<unsigned char> picture = log.Last();
    double difference = 0;
    // The delivered picture has its bottom row first, the reference its top row. For y = 0 the
    // reference row at byte 0 meets the delivered row 239, at byte 229440; rows of 320 x 3 = 960
    // bytes need no padding.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 3; ++x)
            difference += std::abs(picture[static_cast<std::size_t>((239 - y) * 960 + x)] -
                                   expected[static_cast<std::size_t>(y * 960 + x)]);
    EXPECT_LE(difference / expected.size(), 2.0) << "mean difference of the levels";
}

TEST_F(RtpReceiver, CraftedPicturesOfEachQDecodeToTheirOriginal) {
    PictureLog log;
    CRTPCamera reader(&log);
    // Nothing has been sent yet, so Start spends its wait for a first picture and the group is
    // joined before the first case goes out.
    reader.Start(Address().c_str(), nullptr);
    Sender sender(port_);
    struct Case {
        int q;
        int quality; // the JPEG library's quality with the same tables
        int width, height;
    };
    // A Q from 1 to 99 stands for tables computed from it. The cases expect 0 to act as 1 and 100
    // as 99, while 255 carries the encoder's tables in the stream. The last case changes the
    // picture size on a running receiver.
    const Case cases[] = {
        {50, 50, 64, 48}, {0, 1, 64, 48}, {100, 99, 64, 48}, {255, 85, 64, 48}, {50, 50, 1280, 16}};
    std::uint32_t timestamp = 9000;
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> file = rtptest::EncodeTestPicture(c.width, c.height, c.quality);
        // Counted before sending, so the wait below ends with this case's picture and not an
        // earlier one.
        const std::size_t before = log.Count();
        // The low 16 bits of the timestamp double as the first sequence number. Pictures then
        // start 3600 numbers apart (9000, 12600, and so on), which leaves their packets from
        // overlapping.
        sender.Send(rtptest::Fragments(rtptest::SplitJpeg(file), c.width, c.height, c.q,
                                       static_cast<std::uint16_t>(timestamp), timestamp, 1000));
        // RTP video runs on a 90 kHz clock: 3600 ticks are 40 ms, one picture at 25 a second.
        timestamp += 3600;
        ASSERT_TRUE(log.WaitFor(before + 1, 3000)) << "Q " << c.q;
        mx::Image original;
        std::string error;
        ASSERT_TRUE(original.Decode(file, error));
        EXPECT_EQ(log.LastSize(), std::make_pair(c.width, c.height));
        const mx::Image delivered = Delivered(log.Last(), c.width, c.height);
        // The comparison is exact, with no tolerance. Rows are 192 or 3840 bytes, both multiples
        // of four, so no padding takes part.
        EXPECT_TRUE(
            std::equal(original.Bits(), original.Bits() + original.Stride() * c.height, delivered.Bits()))
            << "Q " << c.q;
    }
    reader.Stop();
}

TEST_F(RtpReceiver, LostFragmentsAndGarbageGiveNoPictureAndTheLastPictureKeepsItsTime) {
    PictureLog log;
    CRTPCamera reader(&log);
    reader.Start(Address().c_str(), nullptr);
    Sender sender(port_);
    const std::vector<std::uint8_t> file = rtptest::EncodeTestPicture(64, 48, 50);
    const rtptest::JpegParts parts = rtptest::SplitJpeg(file);
    sender.Send(rtptest::Fragments(parts, 64, 48, 50, 1, 9000, 300));
    ASSERT_TRUE(log.WaitFor(1, 3000));
    // Taken after a whole picture; the loss and garbage below must leave it unchanged.
    const std::uint64_t pictureTime = reader.GetLastFrameTime();
    EXPECT_LE(pictureTime, mx::GetTickCount64());

    std::vector<rtptest::Packet> lossy = rtptest::Fragments(parts, 64, 48, 50, 10, 12600, 300);
    // Dropping the second packet leaves the start and the end of the picture in place, so the
    // receiver has to notice the hole itself. This needs at least two packets in the list.
    lossy.erase(lossy.begin() + 1);
    sender.Send(lossy);
    // A fixed seed sends the same garbage in each run, in sizes from 0 to 1399 bytes, empty
    // datagrams included.
    std::mt19937 random(7);
    for (int i = 0; i < 500; ++i) {
        std::vector<std::uint8_t> garbage(random() % 1400);
        for (std::uint8_t& byte : garbage)
            byte = static_cast<std::uint8_t>(random());
        sender.Send(garbage);
    }
    // There is no event to wait for when nothing should come, so the test gives a wrong picture
    // time to show up.
    mx::Sleep(300);
    EXPECT_EQ(log.Count(), 1u);
    EXPECT_EQ(reader.GetLastFrameTime(), pictureTime) << "the time of the last picture, not of an open";
    EXPECT_TRUE(reader.IsRunning());
    reader.Stop();
}

TEST_F(RtpReceiver, ASilentGroupHoldsStartTwoSecondsAndStopNotAtAll) {
    CRTPCamera reader(nullptr);
    const std::uint64_t begun = mx::GetTickCount64();
    EXPECT_TRUE(reader.Start(Address().c_str(), nullptr));
    // With no picture, Start waits out its two seconds and still succeeds: silence is not a failed
    // open, and the reader goes on listening.
    EXPECT_GE(mx::GetTickCount64() - begun, 2000u);
    EXPECT_TRUE(reader.IsOpen());
    const std::uint64_t stopping = mx::GetTickCount64();
    reader.Stop();
    // Stop must end a receive that is waiting for data, not sit out a timeout of similar length.
    EXPECT_LT(mx::GetTickCount64() - stopping, 500u);
    EXPECT_FALSE(reader.IsRunning());
    EXPECT_FALSE(reader.IsOpen());
}

TEST_F(RtpReceiver, TheCameraSourceShowsTheReceiversPicturesUpright) {
    CameraEntries entries("ipcam_rtp_element");
    entries.Camera(0, Address(), L"Multicast", 64, 48, L"25");
    // Must succeed before the pipeline is parsed, because gst_parse_launch looks up ipcamsrc by
    // name.
    ASSERT_EQ(DllRegisterServer(), S_OK);
    // A picture whose top half is red and bottom half blue.
    std::vector<std::uint8_t> bgr(64 * 48 * 3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = bgr.data() + (y * 64 + x) * 3;
            // Bytes are B, G, R: rows 0 to 23 become 0 0 255, red, and rows 24 to 47 become 255 0
            // 0, blue. The halves differ, so a flipped picture cannot pass.
            p[0] = y < 24 ? 0 : 255;
            p[1] = 0;
            p[2] = y < 24 ? 255 : 0;
        }
    const std::vector<std::uint8_t> file = rtptest::EncodeBgr(bgr, 64, 48, 90);
    const rtptest::JpegParts parts = rtptest::SplitJpeg(file);

    // With sync off, the sink hands over samples as they come instead of holding them until their
    // time on the clock.
    GstElement* pipeline = gst_parse_launch("ipcamsrc index=0 ! appsink name=out sync=false", nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    std::atomic<bool> sending{true};
    // Sends the same picture over and over, since the moment the element joins the group is not
    // known here. A picture gets eight sequence numbers, n * 8, so it has to fit in eight packets.
    std::thread camera([&] {
        Sender sender(port_);
        for (std::uint32_t n = 0; sending.load(); ++n) {
            // The encoder's own tables: sent in the stream with Q 255.
            sender.Send(
                rtptest::Fragments(parts, 64, 48, 255, static_cast<std::uint16_t>(n * 8), n * 3600, 500));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool upright = false;
    // The stream may give black samples until a picture arrives, so up to 100 are tried. A null
    // sample means a second without one, or the end of the stream.
    for (int sample = 0; sample < 100 && !upright; ++sample) {
        GstSample* taken = gst_app_sink_try_pull_sample(GST_APP_SINK(out), GST_SECOND);
        if (taken == nullptr)
            break;
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(taken);
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        // The samples are top row first: red (B G R = 0 0 255) on top, blue below.
        upright = map.data[2] > 200 && map.data[0] < 50 && map.data[map.size - 3] > 200 &&
                  map.data[map.size - 1] < 50;
        gst_buffer_unmap(buffer, &map);
        gst_sample_unref(taken);
    }
    // The element stops while the sender still runs; the thread is joined before its captured
    // locals go out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    sending.store(false);
    camera.join();
    // gst_bin_get_by_name returned a reference of its own, released apart from the pipeline's.
    gst_object_unref(out);
    gst_object_unref(pipeline);
    EXPECT_TRUE(upright);
}

} // namespace
