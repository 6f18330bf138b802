// The web channel's player without a page (the headless window system shows none): the page's answers handed
// to it as its frame function would give them, their frames decoded and delivered at their own times, and
// the parsing of the answers' parts.
#include <gtest/gtest.h>

#include "mxamcap/CRTCPlayer.h"
#include "mxamcap/tests/support/CaptureFixture.h"
#include "platform/base/Text.h"
#include "platform/image/ImageBuffer.h"

namespace {

// A width x height PNG of one colour, as a data address's base64.
std::string PngBase64(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    mx::Image picture;
    mx::PrepareImageBuffer(picture, width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            picture.Row(y)[3 * x] = blue;
            picture.Row(y)[3 * x + 1] = green;
            picture.Row(y)[3 * x + 2] = red;
        }
    std::vector<std::uint8_t> png;
    EXPECT_TRUE(mx::ImageSaveToMemory(picture, png, 2));
    return mx::Base64Encode(png.data(), png.size());
}

TEST(RtcFrameText, PartsGiveTheirTimeAndPicture) {
    const std::string png = PngBase64(2, 2, 1, 2, 3);
    struct Case {
        std::string text;
        std::int64_t time;
        bool picture;
    };
    const Case cases[] = {
        {"frame:t=1000/data:image/png;base64," + png, 1000, true},
        {"frame:x=5;t=1040/data:image/png;base64," + png, 1040, true},
        {"frame:t=7/data:image/png;base64,!!not base64!!", 7, false}, // the frame is dropped
        {"frame:t=8", 8, false},
        {"data:image/png;base64," + png, -1, true}, // a picture without a time cannot be shown
        {"frame:t=9/data:text/plain;base64,aGFsbG8=", 9, false},
        {"", -1, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes{1};
        EXPECT_EQ(CRTCPlayer::ParseFrameText(c.text, bytes), c.time) << c.text.substr(0, 40);
        EXPECT_EQ(!bytes.empty(), c.picture) << c.text.substr(0, 40);
    }
}

TEST(RtcFrameText, ScriptStringsCannotEndEarly) {
    EXPECT_EQ(CRTCPlayer::JsString(L"a\"b\\c\n</script>\u2028"), L"\"a\\\"b\\\\c\\n\\u003c/script>\\u2028\"");
}

class RtcPlayer : public CaptureFixture {};

TEST_F(RtcPlayer, FramesComeAtTheirOwnTimesWithTheirPixelsAndMessagesReachTheClient) {
    CAMCapWndBase& window = Open({});
    static std::mutex messagesLock;
    static std::vector<std::string> messages;
    window.SetRtcCallback([](void*, const char* text) {
        std::lock_guard hold(messagesLock);
        messages.emplace_back(text);
    });
    {
        CRTCPlayer player(&window, 0);
        // As the page's frame function answers: a JSON string of parts, a bad part among them.
        player.OnFrameData(
            mx::Utf8ToWide("\"frame:t=1000/data:image/png;base64," + PngBase64(4, 2, 255, 0, 0) +
                           "|frame:t=1020/data:image/png;base64,@@@" +
                           "|frame:t=1040/data:image/png;base64," + PngBase64(4, 2, 0, 255, 0) + "|message:" +
                           mx::Base64Encode("Gr\xc3\xbc\xc3\x9f"
                                            "e",
                                            7) +
                           "|\"\n"));
        ASSERT_TRUE(video_.WaitFor(2));
        EXPECT_EQ(player.Received(), 3u);
    }
    std::lock_guard hold(video_.lock);
    ASSERT_EQ(video_.times.size(), 2u);
    EXPECT_DOUBLE_EQ(video_.times[0], 0.0);
    EXPECT_DOUBLE_EQ(video_.times[1], 0.04);
    EXPECT_EQ(video_.headers[0].biWidth, 4);
    EXPECT_EQ(video_.headers[0].biHeight, 2);
    ASSERT_GE(video_.firstFrame.size(), 3u);
    EXPECT_EQ(video_.firstFrame[0], 255); // blue
    EXPECT_EQ(video_.firstFrame[1], 0);
    ASSERT_GE(video_.lastFrame.size(), 3u);
    EXPECT_EQ(video_.lastFrame[0], 0);
    EXPECT_EQ(video_.lastFrame[1], 255); // green
    std::lock_guard messagesHold(messagesLock);
    EXPECT_EQ(messages, std::vector<std::string>{"Gr\xc3\xbc\xc3\x9f"
                                                 "e"});
}

} // namespace
