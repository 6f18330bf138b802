// The web channel's player with a real page (CTest runs this program under xvfb-run): python3's HTTP server
// on 127.0.0.1 serves a page whose frame function answers two PNG frames and a message once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "mxamcap/CRTCPlayer.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"
#include "platform/image/ImageBuffer.h"
#include "platform/process/tests/HttpTestServer.h"

namespace {

// Builds a page around pictures made here, serves it locally and lets a player poll it until both
// frames have reached the video client. The page's answer carries its parts as text separated by
// bars: frames with a time and a base64 PNG, then a base64 message. The frames come out through
// the fixture's recorder and the message through the window's callback, each with its own lock.
std::string PngBase64(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, 8, 6, 24);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            picture.Row(y)[3 * x] = blue;
            picture.Row(y)[3 * x + 1] = green;
            picture.Row(y)[3 * x + 2] = red;
        }
    std::vector<std::uint8_t> png;
    // A failed encoding is recorded and the helper goes on, since a fatal assertion cannot be used
    // in a function that returns a value.
    EXPECT_TRUE(mx::ImageSaveToMemory(picture, png, 2));
    return mx::Base64Encode(png.data(), png.size());
}

class RtcOnDisplay : public CaptureFixture {
protected:
    // The base is asked for a real display, because a page needs one. It has done its work before
    // SetUp, which therefore just looks at the result.
    RtcOnDisplay() : CaptureFixture(mx::WindowSystemChoice::Display) {}
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        if (!windowSystem_)
            GTEST_SKIP() << "no display to open windows on";
    }
    mx::test::TempFolder folder_{"amcap_rtc_page"};
};

TEST_F(RtcOnDisplay, APagesFramesAndMessageReachTheClient) {
    // The sent flag makes the first call give everything and later calls an empty string, so
    // further polls add no frames. The stream is a temporary, closed at the end of the statement,
    // and the page is complete before the server starts.
    std::ofstream(folder_.Path() / "page.html")
        << "<html><head><script>var sent = false;"
           "function getFrameData() { if (sent) return ''; sent = true; return "
           "'frame:t=1000/data:image/png;base64,"
        << PngBase64(255, 0, 0) << "|frame:t=1040/data:image/png;base64," << PngBase64(0, 255, 0)
        << "|message:" << mx::Base64Encode("hallo", 5) << "'; }</script></head><body>channel</body></html>";
    HttpTestServer server(folder_.Path());
    ASSERT_TRUE(server.Running());
    CAMCapWndBase& window = Open({});
    // The callback is a plain function pointer, so its lambda cannot capture; the list and its
    // lock are static for that reason.
    static std::mutex messagesLock;
    static std::vector<std::string> messages;
    window.SetRtcCallback([](void*, const char* text) {
        std::lock_guard hold(messagesLock);
        messages.emplace_back(text);
    });
    tagAMCAP_DEVICE record;
    record.name = L"42";
    record.url = mx::Utf8ToWide(server.Address("page.html"));
    // The player below is made for device 0 and takes its page from this record, so the record
    // must be in place first.
    window.SetDeviceRecord(0, record);
    {
        // The inner block destroys the player before the recorded frames are checked.
        CRTCPlayer player(&window, 0);
        ASSERT_TRUE(player.OpenWindow());
        // The capture window's timer 122 stands in: a poll every 40 ms.
        ASSERT_TRUE(mx::RunMessageLoopUntil(
            [&] {
                player.OnTick();
                return video_.Count() >= 2;
            },
            20000));
    }
    std::lock_guard hold(video_.lock);
    ASSERT_EQ(video_.times.size(), 2u);
    EXPECT_DOUBLE_EQ(video_.times[0], 0.0);
    // Times count from the first frame, in seconds: 1040 - 1000 = 40 ms gives 0.04.
    EXPECT_DOUBLE_EQ(video_.times[1], 0.04);
    EXPECT_EQ(video_.firstFrame[0], 255);
    // The second frame is green, the second byte of a pixel; the first was blue, the first byte.
    EXPECT_EQ(video_.lastFrame[1], 255);
    std::lock_guard messagesHold(messagesLock);
    EXPECT_EQ(messages, std::vector<std::string>{"hallo"});
}

} // namespace
