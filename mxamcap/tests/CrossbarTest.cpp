// Crossbar inputs and TV standards over a stand-in V4L2 device.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include "mxamcap/CCrossbar.h"
#include "mxamcap/tests/support/StandInV4l2Device.h"

namespace {

// The last value of each input is a bit mask of its audio inputs: 1 is audio input 0, 2 is audio
// input 1, and 0 is none. Each call makes a new card, so tests can change theirs freely.
std::shared_ptr<StandInV4l2Device> CaptureCard() {
    auto card = std::make_shared<StandInV4l2Device>();
    card->inputs = {
        {"Television", true, 0, V4L2_STD_PAL_B | V4L2_STD_PAL_G, 1},
        {"Composite1", false, 0, V4L2_STD_ALL, 2},
        {"S-Video", false, 0, V4L2_STD_ALL, 0},
    };
    return card;
}

TEST(Crossbar, ListsTheCardsInputsWithTheirConnectorNames) {
    CCrossbar crossbar(CaptureCard());
    ASSERT_EQ(crossbar.InputCount(), 3);
    // These names follow the connector type and not the card's own labels: "Television" is listed
    // as "Video Tuner".
    const wchar_t* names[] = {L"Video Tuner", L"Video Composite", L"Video SVideo"};
    for (int i = 0; i < 3; ++i) {
        wchar_t name[520];
        ASSERT_EQ(crossbar.InputName(i, name, 520), S_OK);
        EXPECT_STREQ(name, names[i]);
    }
    long type = 0;
    ASSERT_EQ(crossbar.InputType(2, type), S_OK);
    EXPECT_EQ(type, CCrossbar::kVideoSVideo);
    // Room for five letters and the terminator: "Video Tuner" is cut to "Video", and the call
    // still succeeds.
    wchar_t shortName[6];
    ASSERT_EQ(crossbar.InputName(0, shortName, 6), S_OK);
    EXPECT_STREQ(shortName, L"Video");
    EXPECT_EQ(crossbar.InputType(3, type), E_FAIL);
    EXPECT_EQ(crossbar.InputName(0, nullptr, 520), E_FAIL);
    EXPECT_STREQ(CCrossbar::ConnectorName(4097), L"Audio Line");
    EXPECT_STREQ(CCrossbar::ConnectorName(77), L"Unknown");
}

// The card records each routing call, so an unwanted audio switch would show as an extra entry.
TEST(Crossbar, RoutesAnInputWithItsCompanionAudioInput) {
    auto card = CaptureCard();
    CCrossbar crossbar(card);
    EXPECT_EQ(crossbar.SetInput(1), S_OK);
    EXPECT_EQ(card->routed, (std::vector<int>{1}));
    EXPECT_EQ(card->audio, (std::vector<int>{1})); // audioset bit 1
    EXPECT_EQ(crossbar.InputIndex(), 1);
    EXPECT_EQ(crossbar.SetInput(2), S_OK); // no audio input goes with S-Video
    EXPECT_EQ(card->audio.size(), 1u);
    EXPECT_EQ(crossbar.SetInput(3), E_FAIL); // the input count itself is refused
    EXPECT_EQ(crossbar.InputIndex(), 2);
}

TEST(Crossbar, OnlyAnalogInputsMakeACrossbar) {
    StandInV4l2Device webcam;
    webcam.inputs = {{"Camera 1", false, 0, 0, 0}};
    EXPECT_FALSE(CCrossbar::HasAnalogVideoInput(webcam));
    EXPECT_TRUE(CCrossbar::HasAnalogVideoInput(*CaptureCard()));
    StandInV4l2Device none;
    EXPECT_FALSE(CCrossbar::HasAnalogVideoInput(none));
    // A missing device is accepted and counts as having no inputs.
    EXPECT_EQ(CCrossbar(nullptr).InputCount(), 0);
}

TEST(Crossbar, ThePreferredStandardIsSetWhenTheInputOffersIt) {
    auto card = CaptureCard();
    // The 16 is PAL B in DirectShow's numbering, while V4L2_STD_PAL_B is 1, so the value is
    // translated and not passed through.
    EXPECT_TRUE(ApplyPreferredStandard(*card, 16)); // PAL B, offered by the tuner
    EXPECT_EQ(card->standard, V4L2_STD_PAL_B);
    // Cleared so that a refused standard that was written all the same would be noticed.
    card->standard = 0;
    EXPECT_FALSE(ApplyPreferredStandard(*card, 0x2)); // NTSC M Japan: not offered
    EXPECT_EQ(card->standard, 0u);
    EXPECT_FALSE(ApplyPreferredStandard(*card, 0));
}

} // namespace
