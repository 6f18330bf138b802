// The link against a peer written in Python from the description of its messages (support/netctrl_peer.py):
// each side plays each role once, and what one sends the other reads, the headers and records byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "MxNetCtrl/tests/support/ChildProcess.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using namespace nettest;

// Two tests drive the library against a child process that takes commands on its standard input
// and reports on its standard output what it read or sent. Outgoing messages are compared with
// bytes built by Expected; incoming ones are read from the recorder attached to the module. The
// fixture holds the clock at a known time, so headers can be predicted, and disconnects the module
// after the test body. Order matters: the peer reports its ports first, then the module gets its
// tags and recorder, and its listening ports must be bound before the peer is told to send.
constexpr const char* kPython = "/usr/bin/python3";
// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kFileTime = 133590324300000000LL;

// Reads two digits at a time, so "0aff" gives 10 and 255. An odd last digit is ignored, and the i
// + 1 form keeps empty text from wrapping the unsigned size.
Bytes FromHex(const std::string& text) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// A blank line gives an empty vector, so a peer that reports nothing in time fails the size check
// on its ready line before any word is indexed.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The message this process's module sends at the test clock's time.
Bytes Expected(int kind, int ext, const Bytes& payload, const std::string& name = "") {
    // The length field counts the payload alone, without the header.
    Bytes header = Header(kind, ext, static_cast<std::int32_t>(payload.size()));
    const std::string time = "20240501102030";
    // The fourteen digits fill bytes 8 to 21. They spell out kFileTime, so the two must be changed
    // together.
    std::copy(time.begin(), time.end(), header.begin() + 8);
    // Byte 22 holds the name's length and the name starts at byte 23: "face" puts 4 in byte 22 and
    // its letters in 23 to 26. Without a name the length is 0 and nothing is copied.
    header[22] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), header.begin() + 23);
    return Concat({header, payload});
}

// Copies the bits instead of converting numbers, so that patterns such as 0x80000000, negative
// zero, reach the comparison unchanged.
tagMX_VAR FromBits(std::uint32_t f1, std::uint32_t f2, int i1, int i2) {
    tagMX_VAR value{0, 0, i1, i2};
    std::memcpy(&value.f1, &f1, 4);
    std::memcpy(&value.f2, &f2, 4);
    return value;
}

// The rows the peer's picture decodes to: 3 x 2 pixels, blue-green-red, bottom row first, rows padded to 12.
const Bytes kPictureRows = {30, 20, 10,  60, 50,  40, 90,  80, 70, 0, 0, 0,
                            0,  0,  255, 0,  255, 0,  255, 0,  0,  0, 0, 0};

class NetPythonPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here keeps the test body from running, but TearDown still runs and so must accept
        // a null module.
        if (!std::filesystem::exists(kPython))
            GTEST_SKIP() << kPython << " is not installed";
    }

    std::unique_ptr<ChildProcess> StartPeer(const std::vector<std::string>& options) {
        std::vector<std::string> command = {kPython, NETCTRL_PEER_SCRIPT};
        command.insert(command.end(), options.begin(), options.end());
        return std::make_unique<ChildProcess>(command);
    }

    // Runs before the fixture's members are destroyed, so a callback that arrives during the
    // disconnect still finds the recorder and the log.
    void TearDown() override {
        if (module_ != nullptr)
            mx_netctrl_Disconnect(module_, nullptr);
    }

    // The module under test, stopped at the end while the test clock still stands.
    void* Keep(void* module) { return module_ = module; }

    // Members are destroyed in reverse order, so the clock, declared first, outlives the log and
    // the recorder.
    mx::test::ManualClockScope clock{1000, kFileTime};
    LogCatcher log;
    Recorder recorder;

private:
    void* module_ = nullptr;
};

TEST_F(NetPythonPeerTest, ATerminalHereAndAControllerInPython) {
    const int portC = FreePort();
    const auto peer = StartPeer({"--role", "controller", "--ext", "2", "--port-c", std::to_string(portC)});
    const std::vector<std::string> ready = Words(peer->ReadLine().value_or(""));
    ASSERT_EQ(ready.size(), 3u);
    const int portA = std::stoi(ready[1]), portB = std::stoi(ready[2]);

    void* terminal = Keep(mx_netctrl_TermConnect(nullptr, "127.0.0.1/2", portC, portA, portB));
    ASSERT_NE(terminal, nullptr);
    mx_netctrl_SetExtVer(terminal, 2);
    mx_netctrl_AddTag(terminal, 171, "mx_var_STATE_VAR");
    mx_netctrl_AddTag(terminal, 169, "STATE_CRITICAL");
    recorder.Attach(terminal);
    ASSERT_TRUE(WaitUntilBound(portC, SOCK_STREAM));

    // Variables and requests go by UDP to port B, the picture and the link test by TCP to port A.
    const int ids[] = {171, -1, 999};
    const tagMX_VAR values[] = {{0.5f, -1.0f, 3, 4}, {}, {9, 9, 9, 9}};
    EXPECT_EQ(mx_netctrl_PutVar(terminal, nullptr, ids, values, 3), 0);
    EXPECT_EQ(peer->ReadLine(),
              "vars udp 2 " +
                  Hex(Expected(1, 2, Concat({Record("STATE_VAR", 0.5f, -1, 3, 4), Record("*", 0)}))) +
                  " STATE_VAR:3f000000:bf800000:3:4 *:00000000:00000000:0:0");
    EXPECT_EQ(mx_netctrl_RqstTag(terminal, "mx_var_NFRAME", 1), 0);
    EXPECT_EQ(peer->ReadLine(),
              "request udp 2 " + Hex(Expected(4, 2, RequestRecord("mx_var_NFRAME", 1))) + " mx_var_NFRAME 1");
    // These seven bytes are no complete picture; the sender passes them on as they are, without
    // decoding them.
    const Bytes picture = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_EQ(mx_netctrl_PutImage(terminal, picture.data(), 7, "face", 4), 0);
    EXPECT_EQ(peer->ReadLine(),
              "picture tcp 2 " + Hex(Expected(3, 2, picture, "face")) + " " + Hex(Bytes{'f', 'a', 'c', 'e'}));
    // Success is 1 here, unlike the 0 of the Put calls. The message is a single "*" record of
    // zeros.
    EXPECT_EQ(mx_netctrl_Test(terminal), 1);
    EXPECT_EQ(peer->ReadLine(),
              "vars tcp 2 " + Hex(Expected(1, 2, Record("*", 0))) + " *:00000000:00000000:0:0");
    // Neither id has a tag, so the ids travel as decimal text. Each id and each string ends in a
    // zero byte, and one more zero closes the list.
    const int stringIds[] = {5, 12};
    const char* texts[] = {"hi", "there"};
    EXPECT_EQ(mx_netctrl_PutStr(terminal, nullptr, stringIds, texts, 2), 0);
    EXPECT_EQ(Words(peer->ReadLine().value_or("")),
              (std::vector<std::string>{
                  "strings", "udp", "2",
                  Hex(Expected(1, 2, Bytes{'5', 0, 'h', 'i', 0, '1', '2', 0, 't', 'h', 'e', 'r', 'e', 0, 0})),
                  "5=hi", "12=there"}));

    // The controller sends by TCP to port C.
    peer->WriteLine("vars STATE_VAR=3e800000,80000000,7,-8 STATE_CRITICAL=7f7fffff,00000001,0,0");
    ASSERT_TRUE(peer->ReadLineStartingWith("sent vars").has_value());
    ASSERT_TRUE(recorder.WaitFor(1));
    const Delivery variables = recorder.Deliveries()[0];
    EXPECT_EQ(variables.peer, "127.0.0.1/2");
    ASSERT_EQ(variables.ids, (std::vector<int>{171, 169}));
    EXPECT_TRUE(SameBits(variables.values[0], FromBits(0x3e800000, 0x80000000, 7, -8)));
    EXPECT_TRUE(SameBits(variables.values[1], FromBits(0x7f7fffff, 1, 0, 0)));
    peer->WriteLine("request mx_var_STATE_CRITICAL 5");
    ASSERT_TRUE(peer->ReadLineStartingWith("sent request").has_value());
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Deliveries()[1].tag, "mx_var_STATE_CRITICAL");
    EXPECT_EQ(recorder.Deliveries()[1].value, 5);
    peer->WriteLine("test");
    ASSERT_TRUE(recorder.WaitFor(3));
    EXPECT_TRUE(recorder.Deliveries()[2].ids.empty());

    // Under another ext number the same controller is no registered peer.
    peer->WriteLine("ext 9");
    peer->WriteLine("vars STATE_VAR=3e800000,00000000,0,0");
    // Waiting for the log line first shows that the message has been handled; only then does an
    // unchanged count of 3 prove that nothing was delivered.
    EXPECT_TRUE(log.WaitFor("127.0.0.1/9 dropped: not a registered peer"));
    EXPECT_EQ(recorder.Count(), 3u);

    peer->WriteLine("quit");
    EXPECT_EQ(peer->Finish(), 0);
}

TEST_F(NetPythonPeerTest, AControllerHereAndATerminalInPython) {
    const int portA = FreePort(), portB = FreePort();
    const auto peer = StartPeer({"--role", "terminal", "--ext", "-3", "--port-a", std::to_string(portA),
                                 "--port-b", std::to_string(portB)});
    const std::vector<std::string> ready = Words(peer->ReadLine().value_or(""));
    ASSERT_EQ(ready.size(), 2u);
    const int portC = std::stoi(ready[1]);

    void* controller = Keep(mx_netctrl_Connect(nullptr, "127.0.0.1/-3", portC, portA, portB));
    ASSERT_NE(controller, nullptr);
    mx_netctrl_SetExtVer(controller, -3);
    // The prefix is dropped in capitals too: the record below goes out as MODE_RESULT.
    mx_netctrl_AddTag(controller, 14, "MX_VAR_MODE_RESULT");
    recorder.Attach(controller);
    ASSERT_TRUE(WaitUntilBound(portA, SOCK_STREAM));
    // A datagram sent before port B is bound would be lost without an error, so both ports are
    // awaited.
    ASSERT_TRUE(WaitUntilBound(portB, SOCK_DGRAM));

    // Everything the controller sends goes by TCP to port C.
    const int id = 14;
    const tagMX_VAR value{2.0f, 0, 16777215, 0};
    EXPECT_EQ(mx_netctrl_PutVar(controller, "127.0.0.1", &id, &value, 1), 0);
    EXPECT_EQ(peer->ReadLine(), "vars tcp -3 " +
                                    Hex(Expected(1, -3, Record("MODE_RESULT", 2.0f, 0, 16777215))) +
                                    " MODE_RESULT:40000000:00000000:16777215:0");
    const std::string longTag(75, 't');
    // The value has four different bytes, so a wrong byte order would show; read correctly it is
    // 16909060.
    EXPECT_EQ(mx_netctrl_RqstTag(controller, longTag.c_str(), 0x01020304), 0);
    // A tag of 75 characters is cut by the value over bytes 72-75, as the record is built.
    EXPECT_EQ(peer->ReadLine(), "request tcp -3 " + Hex(Expected(4, -3, RequestRecord(longTag, 0x01020304))) +
                                    " " + std::string(72, 't') + " 16909060");

    // The terminal sends variables and requests by UDP to port B, pictures and the link test by TCP to A.
    peer->WriteLine("vars MODE_RESULT=3f800000,00000000,1,2");
    ASSERT_TRUE(recorder.WaitFor(1));
    ASSERT_EQ(recorder.Deliveries()[0].ids, std::vector<int>{14});
    EXPECT_TRUE(SameBits(recorder.Deliveries()[0].values[0], FromBits(0x3f800000, 0, 1, 2)));
    EXPECT_EQ(recorder.Deliveries()[0].peer, "127.0.0.1/-3");
    peer->WriteLine("request mx_var_MODE_RESULT 1");
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Deliveries()[1].kind, Delivery::Request);
    EXPECT_EQ(recorder.Deliveries()[1].tag, "mx_var_MODE_RESULT");
    peer->WriteLine("picture face");
    const std::optional<std::string> sent = peer->ReadLineStartingWith("sent picture");
    ASSERT_TRUE(sent.has_value());
    // One picture makes two deliveries, the file's bytes at index 2 and the decoded rows at index
    // 3, so the count goes from 2 to 4.
    ASSERT_TRUE(recorder.WaitFor(4));
    const Bytes message = FromHex(Words(*sent)[2]);
    // The peer reports the whole message in hexadecimal; the picture file starts after the 64
    // header bytes.
    EXPECT_EQ(recorder.Deliveries()[2].bytes, Bytes(message.begin() + 64, message.end()));
    EXPECT_EQ(recorder.Deliveries()[2].tag, "face");
    EXPECT_EQ(recorder.Deliveries()[3].kind, Delivery::Image);
    EXPECT_EQ(recorder.Deliveries()[3].width, 3);
    EXPECT_EQ(recorder.Deliveries()[3].height, 2);
    EXPECT_EQ(recorder.Deliveries()[3].bytes, kPictureRows);
    peer->WriteLine("test");
    ASSERT_TRUE(recorder.WaitFor(5));
    EXPECT_TRUE(recorder.Deliveries()[4].ids.empty());

    peer->WriteLine("quit");
    EXPECT_EQ(peer->Finish(), 0);
}

} // namespace
