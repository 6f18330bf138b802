// Crossbar inputs and TV standards over a stand-in V4L2 device.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <cstring>

#include "mxamcap/CCrossbar.h"

namespace {

// A device with a list of inputs that records what it is told.
class FakeDevice final : public V4l2Device {
public:
    struct Input {
        const char* name;
        __u32 type;
        v4l2_std_id std;
        __u32 audioset;
    };
    explicit FakeDevice(std::vector<Input> inputs) : inputs_(std::move(inputs)) {}

    int Ioctl(unsigned long request, void* argument) override {
        switch (request) {
        case VIDIOC_ENUMINPUT: {
            auto* input = static_cast<v4l2_input*>(argument);
            if (input->index >= inputs_.size())
                return -1;
            const Input& known = inputs_[input->index];
            std::strncpy(reinterpret_cast<char*>(input->name), known.name, sizeof input->name - 1);
            input->type = known.type;
            input->std = known.std;
            input->audioset = known.audioset;
            return 0;
        }
        case VIDIOC_G_INPUT:
            *static_cast<int*>(argument) = current;
            return 0;
        case VIDIOC_S_INPUT:
            current = *static_cast<int*>(argument);
            routed.push_back(current);
            return 0;
        case VIDIOC_S_AUDIO:
            audio.push_back(static_cast<int>(static_cast<v4l2_audio*>(argument)->index));
            return 0;
        case VIDIOC_S_STD:
            standard = *static_cast<v4l2_std_id*>(argument);
            return 0;
        default:
            return -1;
        }
    }

    int current = 0;
    std::vector<int> routed;
    std::vector<int> audio;
    v4l2_std_id standard = 0;

private:
    std::vector<Input> inputs_;
};

std::shared_ptr<FakeDevice> CaptureCard() {
    return std::make_shared<FakeDevice>(std::vector<FakeDevice::Input>{
        {"Television", V4L2_INPUT_TYPE_TUNER, V4L2_STD_PAL_B | V4L2_STD_PAL_G, 1},
        {"Composite1", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_ALL, 2},
        {"S-Video", V4L2_INPUT_TYPE_CAMERA, V4L2_STD_ALL, 0},
    });
}

TEST(Crossbar, ListsTheCardsInputsWithTheirConnectorNames) {
    CCrossbar crossbar(CaptureCard());
    ASSERT_EQ(crossbar.InputCount(), 3);
    const wchar_t* names[] = {L"Video Tuner", L"Video Composite", L"Video SVideo"};
    for (int i = 0; i < 3; ++i) {
        wchar_t name[520];
        ASSERT_EQ(crossbar.InputName(i, name, 520), S_OK);
        EXPECT_STREQ(name, names[i]);
    }
    long type = 0;
    ASSERT_EQ(crossbar.InputType(2, type), S_OK);
    EXPECT_EQ(type, CCrossbar::kVideoSVideo);
    wchar_t shortName[6];
    ASSERT_EQ(crossbar.InputName(0, shortName, 6), S_OK);
    EXPECT_STREQ(shortName, L"Video");
    EXPECT_EQ(crossbar.InputType(3, type), E_FAIL);
    EXPECT_EQ(crossbar.InputName(0, nullptr, 520), E_FAIL);
    EXPECT_STREQ(CCrossbar::ConnectorName(4097), L"Audio Line");
    EXPECT_STREQ(CCrossbar::ConnectorName(77), L"Unknown");
}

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
    FakeDevice webcam({{"Camera 1", V4L2_INPUT_TYPE_CAMERA, 0, 0}});
    EXPECT_FALSE(CCrossbar::HasAnalogVideoInput(webcam));
    EXPECT_TRUE(CCrossbar::HasAnalogVideoInput(*CaptureCard()));
    FakeDevice none({});
    EXPECT_FALSE(CCrossbar::HasAnalogVideoInput(none));
    EXPECT_EQ(CCrossbar(nullptr).InputCount(), 0);
}

TEST(Crossbar, ThePreferredStandardIsSetWhenTheInputOffersIt) {
    auto card = CaptureCard();
    EXPECT_TRUE(ApplyPreferredStandard(*card, 16)); // PAL B, offered by the tuner
    EXPECT_EQ(card->standard, V4L2_STD_PAL_B);
    card->standard = 0;
    EXPECT_FALSE(ApplyPreferredStandard(*card, 0x2)); // NTSC M Japan: not offered
    EXPECT_EQ(card->standard, 0u);
    EXPECT_FALSE(ApplyPreferredStandard(*card, 0));
    EXPECT_EQ(V4l2StandardsOf(16), V4L2_STD_PAL_B | V4L2_STD_PAL_B1);
    EXPECT_EQ(V4l2StandardsOf(0x1 | 0x80000), V4L2_STD_NTSC_M | V4L2_STD_SECAM_LC);
}

} // namespace
