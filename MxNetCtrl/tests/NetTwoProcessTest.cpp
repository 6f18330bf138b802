// A controller in this process and a terminal in another, made from the shipped library, exchanging
// variables, requests, a picture and the link test over 127.0.0.1 in both directions, every bit as it was
// sent.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "MxNetCtrl/tests/support/ChildProcess.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/image/Image.h"

namespace {

using namespace nettest;

std::string BitsText(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", FloatBits(value));
    return text;
}

std::string RecordText(int id, const tagMX_VAR& v) {
    return std::to_string(id) + ":" + BitsText(v.f1) + ":" + BitsText(v.f2) + ":" + std::to_string(v.i1) +
           ":" + std::to_string(v.i2);
}

TEST(NetTwoProcess, AControllerAndATerminalInTwoProcessesExchangeEverythingBitForBit) {
    const int portA = FreePort(), portB = FreePort(), portC = FreePort();
    ChildProcess terminal({NETCTRL_NODE_FILE, "terminal", "127.0.0.1/2", std::to_string(portC),
                           std::to_string(portA), std::to_string(portB), "2"});
    ASSERT_TRUE(terminal.Running());
    ASSERT_EQ(terminal.ReadLine(), "ready");
    terminal.WriteLine("tag 171 mx_var_STATE_VAR");
    terminal.WriteLine("tag 169 STATE_CRITICAL");

    void* controller = mx_netctrl_Connect(nullptr, "127.0.0.1/2", portC, portA, portB);
    ASSERT_NE(controller, nullptr);
    mx_netctrl_SetExtVer(controller, 2);
    mx_netctrl_AddTag(controller, 171, "MX_VAR_STATE_VAR");
    mx_netctrl_AddTag(controller, 169, "mx_var_STATE_CRITICAL");
    Recorder recorder;
    recorder.Attach(controller);
    ASSERT_TRUE(WaitUntilBound(portA, SOCK_STREAM));
    ASSERT_TRUE(WaitUntilBound(portB, SOCK_DGRAM));
    ASSERT_TRUE(WaitUntilBound(portC, SOCK_STREAM));

    // Controller to terminal, by TCP: values whose bits a conversion would change.
    float negativeZero = 0.0f;
    negativeZero = -negativeZero;
    const int ids[] = {171, 169};
    const tagMX_VAR values[] = {{1.0e-40f, negativeZero, -2147483647 - 1, 2147483647},
                                {0.1f, -3.4e38f, 0, -1}};
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, ids, values, 2), 0);
    EXPECT_EQ(terminal.ReadLineStartingWith("var "),
              "var 127.0.0.1/2 2 " + RecordText(171, values[0]) + " " + RecordText(169, values[1]));

    // Terminal to controller, by UDP.
    terminal.WriteLine("var 171 00000001 80000000 -5 6");
    EXPECT_EQ(terminal.ReadLine(), "sent var 0");
    ASSERT_TRUE(recorder.WaitFor(1));
    const Delivery variables = recorder.Deliveries()[0];
    EXPECT_EQ(variables.peer, "127.0.0.1/2");
    ASSERT_EQ(variables.ids, std::vector<int>{171});
    tagMX_VAR sent{};
    std::uint32_t bits = 1;
    std::memcpy(&sent.f1, &bits, 4);
    bits = 0x80000000u;
    std::memcpy(&sent.f2, &bits, 4);
    sent.i1 = -5;
    sent.i2 = 6;
    EXPECT_TRUE(SameBits(variables.values[0], sent));

    // Requests: the controller's by TCP, the terminal's by UDP.
    EXPECT_EQ(mx_netctrl_RqstTag(controller, "mx_var_NFRAME", 1), 0);
    EXPECT_EQ(terminal.ReadLineStartingWith("request "),
              "request 127.0.0.1/2 1 " +
                  Hex(Bytes{'m', 'x', '_', 'v', 'a', 'r', '_', 'N', 'F', 'R', 'A', 'M', 'E'}));
    terminal.WriteLine("request 171 0");
    EXPECT_EQ(terminal.ReadLine(), "sent request 0");
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Deliveries()[1].tag, "171");
    EXPECT_EQ(recorder.Deliveries()[1].value, 0);

    // A picture from the terminal, as its file's bytes and as the decoded rows.
    mx::Image picture;
    ASSERT_TRUE(picture.Create(5, 3, 24));
    for (int y = 0; y < 3; ++y)
        for (int i = 0; i < 15; ++i)
            picture.Row(y)[i] = static_cast<std::uint8_t>(16 * y + i);
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("netctrl-two-process-" + std::to_string(getpid()) + ".png");
    std::string error;
    ASSERT_TRUE(picture.Save(file.wstring(), error)) << error;
    std::ifstream in(file, std::ios::binary);
    const Bytes png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    terminal.WriteLine("image " + file.string() + " " + Hex(Bytes{'f', 'a', 'c', 'e'}));
    EXPECT_EQ(terminal.ReadLine(), "sent image 0");
    ASSERT_TRUE(recorder.WaitFor(4));
    std::filesystem::remove(file);
    const std::vector<Delivery> got = recorder.Deliveries();
    EXPECT_EQ(got[2].kind, Delivery::ImagePack);
    EXPECT_EQ(got[2].bytes, png);
    EXPECT_EQ(got[2].tag, "face");
    EXPECT_EQ(got[3].kind, Delivery::Image);
    EXPECT_EQ(got[3].bytes, Bytes(picture.Bits(), picture.Bits() + picture.Stride() * picture.Height()));

    // The link test both ways: it arrives as a variables message without records.
    EXPECT_EQ(mx_netctrl_Test(controller), 1);
    EXPECT_EQ(terminal.ReadLineStartingWith("var "), "var 127.0.0.1/2 0");
    terminal.WriteLine("test");
    EXPECT_EQ(terminal.ReadLine(), "sent test 1");
    ASSERT_TRUE(recorder.WaitFor(5));
    EXPECT_TRUE(recorder.Deliveries()[4].ids.empty());

    // The terminal stops and its process ends cleanly.
    terminal.WriteLine("quit");
    EXPECT_TRUE(terminal.ReadLineStartingWith("stopped ").has_value());
    EXPECT_EQ(terminal.Finish(), 0);
    EXPECT_EQ(mx_netctrl_Disconnect(controller, nullptr), 0);
}

} // namespace
