// The V4L2 node: opening, a node that is no V4L2 device, the stand-in opener of tests, the TV standard bits.
#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include "platform/v4l2/V4l2Device.h"

namespace mx {
namespace {

// Checks what Open returns for a path that cannot be opened, for a file that opens but is no V4L2
// device, and for a path answered by a test's own device, then checks the mapping of standard
// bits, which needs no node. None of it needs capture hardware. The opener set for testing
// outlives the call that sets it, so the test that sets one also has to take it away again.
TEST(V4l2Device, AMissingNodeOpensNothingAndAFileThatIsNoDeviceAnswersNothing) {
    EXPECT_EQ(V4l2Device::Open(""), nullptr);
    EXPECT_EQ(V4l2Device::Open("/nonexistent/video0"), nullptr);
    // /dev/null opens but answers no V4L2 request; every operation reports the failure.
    std::shared_ptr<V4l2Device> node = V4l2Device::Open("/dev/null");
    ASSERT_NE(node, nullptr);
    V4l2Capabilities capabilities;
    EXPECT_FALSE(node->QueryCapabilities(capabilities));
    V4l2Input input;
    EXPECT_FALSE(node->EnumInput(0, input));
    EXPECT_FALSE(node->EnumInput(-1, input));
    int index = 7;
    EXPECT_FALSE(node->GetInput(index));
    V4l2ControlInfo info;
    EXPECT_FALSE(node->QueryControl(V4l2Control::ZoomAbsolute, info));
    int value = 0;
    EXPECT_FALSE(node->GetControl(V4l2Control::FocusAuto, value));
    EXPECT_FALSE(node->SetControl(V4l2Control::Gain, 3));
    std::uint32_t frequency = 0;
    EXPECT_FALSE(node->GetFrequency(0, frequency));
    EXPECT_FALSE(node->SetTunerAudioMode(0, kV4l2TunerStereo));
}

// A device that answers the capability query and refuses everything else. The test recognises it
// by its pointer, so the other operations only have to exist for the class to be concrete.
class StandIn final : public V4l2Device {
public:
    bool QueryCapabilities(V4l2Capabilities& capabilities) override {
        capabilities.card = "stand-in";
        return true;
    }
    bool EnumInput(int, V4l2Input&) override { return false; }
    bool GetInput(int&) override { return false; }
    bool SetInput(int) override { return false; }
    bool SetAudioInput(int) override { return false; }
    bool SetStandard(std::uint64_t) override { return false; }
    bool GetTuner(int, V4l2Tuner&) override { return false; }
    bool SetTunerAudioMode(int, int) override { return false; }
    bool GetFrequency(int, std::uint32_t&) override { return false; }
    bool SetFrequency(int, std::uint32_t) override { return false; }
    bool QueryControl(V4l2Control, V4l2ControlInfo&) override { return false; }
    bool GetControl(V4l2Control, int&) override { return false; }
    bool SetControl(V4l2Control, int) override { return false; }
};

TEST(V4l2Device, TestsStandInDevicesBehindPathsOfTheirOwn) {
    auto standIn = std::make_shared<StandIn>();
    // The lambda holds standIn by reference, so the opener must be cleared before this test's
    // locals go.
    SetV4l2OpenerForTesting([&](const std::string& path) -> std::shared_ptr<V4l2Device> {
        return path == "/dev/stand-in" ? standIn : nullptr;
    });
    EXPECT_EQ(V4l2Device::Open("/dev/stand-in"), standIn);
    EXPECT_EQ(V4l2Device::Open("/nonexistent/video0"), nullptr); // other paths open as nodes
    SetV4l2OpenerForTesting({});
    EXPECT_EQ(V4l2Device::Open("/dev/stand-in"), nullptr);
}

TEST(V4l2Device, AnalogStandardBitsBecomeV4l2StandardIds) {
    struct Case {
        int bits;
        std::uint64_t ids;
    };
    // Bits map one by one and the ids are joined: 0x80001 gives NTSC M together with SECAM L'. A
    // single bit may also yield two ids, as 0x10 does with PAL B and B1.
    const Case cases[] = {
        {0, 0},
        {0x1, V4L2_STD_NTSC_M},
        {0x10, V4L2_STD_PAL_B | V4L2_STD_PAL_B1},
        {0x1 | 0x80000, V4L2_STD_NTSC_M | V4L2_STD_SECAM_LC},
        {0x100000, V4L2_STD_PAL_Nc},
        {0x8, 0}, // no standard has that bit
    };
    for (const Case& c : cases)
        EXPECT_EQ(V4l2StandardsOfAnalogBits(c.bits), c.ids) << c.bits;
}

} // namespace
} // namespace mx
