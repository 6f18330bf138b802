// The motion-JPEG reader against ffmpeg's own HTTP server on 127.0.0.1 (its boundary guessed from the stream,
// then named in the content type), and the parsing of streams written by hand: boundaries, parts without a
// length, parts that are no pictures or too long.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mxamcap/CIPCamera.h"
#include "platform/image/ImageBuffer.h"
#include "platform/net/HttpClient.h"
#include "platform/process/Process.h"

namespace {

// Checks CIPCamera in three steps: reading the boundary out of a content type, handing Feed a
// stream built in memory, and a full Open, Start and Stop against a server in a child process.
// Pictures come back through Parts::Callback, which stores them under a lock because in the server
// runs the test thread polls Count while the camera delivers. A server test calls Serve first,
// which sets port_, and then ReadFrames, which connects to that port.
constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

// A TCP port on 127.0.0.1 that the system just handed out (ffmpeg's server cannot be told to choose one).
int EphemeralPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still 0 from the empty initialiser, and binding to port 0 makes the system
    // choose a free one.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // Writes the port the system chose back into address, which until here still holds 0.
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    // The socket is closed again so that ffmpeg can listen on the same number.
    close(s);
    return ntohs(address.sin_port);
}

// The pictures and their times share an index: times[i] belongs to jpegs[i]. While a camera runs,
// both may be touched only with the lock held.
struct Parts {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> jpegs;
    std::vector<double> times;
    static void Callback(void* user, const mx::BYTE* jpeg, int count, double seconds, const wchar_t* type) {
        auto& parts = *static_cast<Parts*>(user);
        std::lock_guard hold(parts.lock);
        // The bytes are copied, so the checks do not depend on the caller's buffer once the
        // callback has returned.
        parts.jpegs.emplace_back(jpeg, jpeg + count);
        parts.times.push_back(seconds);
        EXPECT_EQ(std::wstring(type), L"jpg");
    }
    std::size_t Count() {
        std::lock_guard hold(lock);
        return jpegs.size();
    }
};

// A JPEG of noise (large) or of black (under 1024 bytes).
std::string Jpeg(int width, int height, bool noise) {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, width, height, 24);
    // A fixed seed gives the same noise, and so the same picture, in each run.
    unsigned state = 12345;
    for (int y = 0; noise && y < height; ++y)
        for (int x = 0; x < width * 3; ++x) {
            // Unsigned arithmetic wraps by definition. The pixel takes bits 16 to 23 because the
            // low bits of such a generator repeat after few steps.
            state = state * 1103515245u + 12345u;
            picture.Row(y)[x] = static_cast<std::uint8_t>(state >> 16);
        }
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(mx::ImageSaveToMemory(picture, bytes, 1));
    return std::string(bytes.begin(), bytes.end());
}

TEST(IpCameraBoundary, TheContentTypeNamesItOrNot) {
    // The result carries the two leading dashes with which the boundary line starts in the stream,
    // so it can be searched for as it is.
    EXPECT_EQ(CIPCamera::BoundaryOf("multipart/x-mixed-replace;boundary=ffmpeg"), "--ffmpeg");
    // The value ends at the next semicolon; what follows is another parameter.
    EXPECT_EQ(CIPCamera::BoundaryOf("multipart/x-mixed-replace; boundary=abc;charset=x"), "--abc");
    EXPECT_EQ(CIPCamera::BoundaryOf("boundary=abc"), ""); // at the start: not a parameter
    EXPECT_EQ(CIPCamera::BoundaryOf("application/octet-stream"), "");
}

TEST(IpCameraStream, PartsWithAndWithoutLengthsAndTheStreamsThatEnd) {
    const std::string jpeg = Jpeg(64, 48, true);
    const std::string small = Jpeg(64, 48, false);
    // The two sizes must lie on both sides of 1024 bytes: the large picture is accepted without a
    // length further down, the small one is refused.
    ASSERT_GT(jpeg.size(), 1024u);
    ASSERT_LT(small.size(), 1024u);
    CIPCamera camera;
    Parts parts;
    camera.SetCallback(&Parts::Callback, &parts);
    // A guessed boundary, a measured part, then one found by the next boundary, in pieces of 7 bytes.
    const std::string stream =
        "--xyz\r\nContent-type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
        "\r\nDate: today\r\n\r\n" + jpeg + "\r\n--xyz\r\ncontent-type: image/jpeg\r\n\r\n" + jpeg +
        "\r\n--xyz\r\n";
    // Pieces of 7 bytes cut through boundaries, header lines and picture data, so Feed has to
    // carry its state from call to call. The last piece may be shorter.
    for (std::size_t at = 0; at < stream.size(); at += 7)
        ASSERT_TRUE(camera.Feed("", stream.data() + at, std::min<std::size_t>(7, stream.size() - at))) << at;
    // The second part has no length, so it is complete only because the stream goes on with
    // another boundary line.
    ASSERT_EQ(parts.Count(), 2u);
    EXPECT_EQ(std::string(parts.jpegs[0].begin(), parts.jpegs[0].end()), jpeg);
    // Equality to the byte also shows that the line break before the next boundary is not counted
    // as picture data.
    EXPECT_EQ(std::string(parts.jpegs[1].begin(), parts.jpegs[1].end()), jpeg);
    EXPECT_EQ(camera.LatestImage().Width(), 64);

    struct Ending {
        const char* what;
        std::string stream;
    };
    // Each stream makes Feed return false. The length 4194305 is 4 * 1024 * 1024 + 1, one byte
    // over the limit, and is refused from the headers, as no body follows. The last entry is one
    // byte longer than the search for a boundary may go.
    const Ending endings[] = {
        {"not a JPEG", "--b\r\nContent-type: text/plain\r\nContent-length: 4\r\n\r\nabcd"},
        {"no picture", "--b\r\nContent-type: image/jpeg\r\nContent-length: 4\r\n\r\nabcd"},
        {"short without a length", "--b\r\nContent-type: image/jpeg\r\n\r\n" + small + "\r\n--b\r\n"},
        {"longer than 4 MiB", "--b\r\nContent-type: image/jpeg\r\nContent-length: 4194305\r\n\r\n"},
        {"no boundary", std::string(CIPCamera::kBoundarySearchLimit + 1, 'x')},
    };
    for (const Ending& ending : endings) {
        // A new camera for each case, so that no boundary or half-read part is carried over.
        CIPCamera other;
        EXPECT_FALSE(other.Feed("", ending.stream.data(), ending.stream.size())) << ending.what;
    }
}

class IpCameraServer : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kFfmpeg, X_OK) != 0)
            GTEST_SKIP() << "ffmpeg is not installed (apt-get install ffmpeg)";
    }
    // ffmpeg serving 642 x 480 motion JPEG at 10 frames a second to one client, started in server.
    void Serve(const std::vector<std::string>& extra, mx::PipedProcess& server) {
        // Each call takes a new port, so a second server does not depend on the first one's port
        // being free again.
        port_ = EphemeralPort();
        std::vector<std::string> arguments = {
            kFfmpeg, "-v", "error", "-re",   "-f", "lavfi", "-i", "testsrc=size=642x480:rate=10",
            "-t",    "20", "-c:v",  "mjpeg", "-f", "mpjpeg"};
        // The extra arguments stand after the output format and before the address, where ffmpeg
        // reads them as options of the output.
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.insert(arguments.end(),
                         {"-listen", "1", "http://127.0.0.1:" + std::to_string(port_) + "/cam"});
        ASSERT_TRUE(server.Start(arguments, ""));
    }
    void ReadFrames() {
        CIPCamera camera;
        Parts parts;
        camera.SetCallback(&Parts::Callback, &parts);
        ASSERT_TRUE(camera.Open(L"127.0.0.1", port_, L"", L"", L"/cam", L""));
        ASSERT_TRUE(camera.Start());
        // Waits at most 1000 * 10 ms = 10 s for five pictures.
        for (int wait = 0; wait < 1000 && parts.Count() < 5; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The camera is stopped while parts still exists: parts was declared later and is
        // destroyed first, and the callback holds a pointer to it.
        camera.Stop();
        EXPECT_FALSE(camera.IsRunning());
        // With the lock held the vectors are read directly; Count would lock the same mutex a
        // second time.
        std::lock_guard hold(parts.lock);
        ASSERT_GE(parts.jpegs.size(), 5u);
        for (const std::vector<std::uint8_t>& jpeg : parts.jpegs) {
            // Exactly the part: from the picture's start mark to its end mark.
            ASSERT_GE(jpeg.size(), 4u);
            EXPECT_EQ(jpeg[0], 0xFF);
            EXPECT_EQ(jpeg[1], 0xD8);
            EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
            EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
            mx::Image decoded;
            ASSERT_TRUE(ImageFromBytes(decoded, jpeg.data(), jpeg.size()));
            EXPECT_EQ(decoded.Width(), 642);
        }
        // Two parts may have the same time, but time never runs backwards.
        for (std::size_t i = 1; i < parts.times.size(); ++i)
            EXPECT_GE(parts.times[i], parts.times[i - 1]);
        const mx::Image latest = camera.LatestImage();
        // The parts decode to 642 pixels across, yet LatestImage gives 640. A server sending 640
        // would not show this difference.
        EXPECT_EQ(latest.Width(), 640);
        EXPECT_EQ(latest.Height(), 480);
        EXPECT_GT(camera.GetRate(), 0.0f);
    }
    // Set by Serve and read by ReadFrames; 0 until a server was started.
    int port_ = 0;
    mx::PipedProcess server_;
    mx::PipedProcess firstServer_; // one client each
};

TEST_F(IpCameraServer, TheBoundaryIsGuessedFromTheStream) {
    // Without a content type ffmpeg's reply names no boundary.
    Serve({}, firstServer_);
    std::string type;
    // The child process may not be listening yet, so the request is repeated up to 100 times with
    // 20 ms between the attempts.
    for (int attempt = 0; attempt < 100 && type.empty(); ++attempt) {
        mx::HttpStream(
            "http://127.0.0.1:" + std::to_string(port_) + "/cam", "", "",
            [&](std::string_view contentType, const char*, std::size_t) {
                // The content type is all that is wanted here: it is kept, and returning false
                // asks for no more of the stream.
                type = contentType;
                return false;
            },
            [] { return true; });
        if (type.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(type, "application/octet-stream");
    // This server's one client was the request above, so the camera gets a second server on a new
    // port.
    firstServer_.Stop(1000);
    Serve({}, server_);
    ReadFrames();
}

TEST_F(IpCameraServer, TheBoundaryComesFromTheContentType) {
    // The name has to be the one ffmpeg writes between the parts, which is "ffmpeg" unless it is
    // told otherwise.
    Serve({"-content_type", "multipart/x-mixed-replace;boundary=ffmpeg"}, server_);
    ReadFrames();
}

} // namespace
