// The network status link against a controller of its own (the network link's Python peer) on 127.0.0.1:
// the ports from the settings, variables in messages of at most eight records, requests by number and by
// tag, the result and face pictures and the face's name, variables taken from the controller, suspension.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/MemoryReg.h"
#include "MxNetCtrl/tests/support/ChildProcess.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/image/Image.h"

namespace {

using namespace CMxEngineExNS;

constexpr const char* kPython = "/usr/bin/python3";

// Runs of blanks count as one separator and a blank line gives an empty vector, so callers check
// the size before they index.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Takes two digits per byte; an odd digit at the end is ignored, so 4a5 gives the single byte
// 0x4a. A pair that does not start with a hex digit makes std::stoul throw.
std::vector<std::uint8_t> FromHex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The tag a variable travels under: the symbol table's, without "MX_VAR_".
std::string WireTag(int id) {
    // rfind with position 0 matches at the start alone, so it is a prefix test, and 7 is the
    // length of that prefix. A tag without it, such as MX_MODE_RESULT, is returned whole.
    std::string tag = mx::WideToUtf8(CMxExSymbols::Id2Tag(id));
    return tag.rfind("MX_VAR_", 0) == 0 ? tag.substr(7) : tag;
}

// Error output is merged into the result and the exit status is not passed on, so a failing tool
// shows up as unexpected text in the comparison. Trailing newlines are cut, and a pipe that cannot
// be opened gives an empty string.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    char buffer[256];
    for (std::size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    if (pipe != nullptr)
        pclose(pipe);
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

// One message the controller received.
struct Received {
    std::string kind;                 // "vars", "picture", ...
    std::vector<std::string> records; // vars: TAG:F1:F2:I1:I2
    // For a picture, the message without its first 64 bytes, which leaves the encoded image.
    std::vector<std::uint8_t> payload;
    std::string name; // picture: hex of the name field, "-" for none
};

class NetStatus : public ::testing::Test {
protected:
    // The order matters: the controller starts first because its two ports are known only from its
    // ready line, they go into the settings next, and the link connects after it has loaded them.
    // A skip or a failed ASSERT here keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        if (!std::filesystem::exists(kPython))
            GTEST_SKIP() << kPython << " is not installed";
        // The controller is told the link's local port at its start, so that port has to be chosen
        // before either side runs.
        peer = std::make_unique<nettest::ChildProcess>(
            std::vector<std::string>{kPython, NETCTRL_PEER_SCRIPT, "--role", "controller", "--ext", "1",
                                     "--port-c", std::to_string(localPort)});
        const std::optional<std::string> ready = peer->ReadLineStartingWith("ready");
        ASSERT_TRUE(ready.has_value());
        const std::vector<std::string> words = Words(*ready);
        ASSERT_EQ(words.size(), 3u);
        portA = std::stoi(words[1]);
        portB = std::stoi(words[2]);

        reg.Connect(&facade);
        reg.WriteProfileIntEx(L"0\\NetStatus", L"h00_portTCP", portA);
        reg.WriteProfileIntEx(L"0\\NetStatus", L"h00_portUDP", portB);
        reg.WriteProfileStringEx(L"0\\NetStatus", L"h00_ip", L"127.0.0.1");
        reg.WriteProfileIntEx(L"0\\NetStatus", L"bEnabled", 1);
        // Set directly on the link rather than through the settings, which carry just the host's
        // ports and address. A test below checks that loading leaves it unchanged.
        link.localPortTcp.store(localPort);
        link.LoadSettings();
        link.ConnectLink(0);
        // The link listens from a thread of its own: the controller's first message waits for it.
        ASSERT_TRUE(nettest::Eventually([&] { return Listening(localPort); })) << "the link listens";
    }
    // Looks for a socket in the kernel's table instead of connecting, which the link would take
    // for a controller. The table gives ports as four upper-case hex digits after the address, so
    // 8080 is searched as :1F90 whatever the address is; 0x0A is the kernel's number for the
    // listening state.
    static bool Listening(int port) {
        constexpr unsigned kListen = 0x0A;
        char ending[8];
        std::snprintf(ending, sizeof ending, ":%04X", static_cast<unsigned>(port));
        bool found = false;
        nettest::ForEachTcpSocket([&](const char* local, const char*, unsigned state) {
            found |= state == kListen && std::string_view(local).ends_with(ending);
        });
        return found;
    }
    void TearDown() override {
        // The link is closed before the controller is told to quit, so it does not see its partner
        // disappear while connected. After a skipped SetUp there is no peer, hence the check that
        // follows.
        link.DisconnectAll();
        if (peer) {
            peer->WriteLine("quit");
            peer->Finish();
        }
        reg.Connect(nullptr);
    }

    // The next message of a kind, passing others over; nothing within the time.
    std::optional<Received> Next(const std::string& kind,
                                 std::chrono::milliseconds within = std::chrono::seconds(10)) {
        // One deadline covers the whole search, and each read gets the time that is left. Messages
        // of other kinds are discarded for good, so a test that waits for a picture loses the
        // variables that arrive before it.
        const auto until = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < until) {
            const std::optional<std::string> line =
                peer->ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now()));
            if (!line)
                return std::nullopt;
            const std::vector<std::string> words = Words(*line);
            if (words.empty() || words[0] != kind)
                continue;
            Received received{kind, {}, {}, ""};
            if (kind == "vars") {
                // Four words come before the records in a vars line; what follows is one record
                // per word.
                received.records.assign(words.begin() + 4, words.end());
            } else if (kind == "picture" && words.size() >= 5) {
                // The message arrives as hex and its first 64 bytes are cut off. The minimum keeps
                // a shorter message from moving the start past its end, which then gives an empty
                // payload.
                const std::vector<std::uint8_t> message = FromHex(words[3]);
                received.payload.assign(message.begin() + std::min<std::size_t>(64, message.size()),
                                        message.end());
                received.name = words[4];
            }
            return received;
        }
        return std::nullopt;
    }
    // Frame events until the controller has a message holding the tag (bounded).
    bool FramesUntil(const std::string& tag) {
        // At most 100 rounds of up to 100 ms, about ten seconds in all. The colon is part of the
        // comparison, so a tag that is just the beginning of a longer one does not match.
        for (int n = 0; n < 100; ++n) {
            link.OnNewVar(MX_VAR_NFRAME, 0);
            const std::optional<Received> vars = Next("vars", std::chrono::milliseconds(100));
            if (vars && std::any_of(vars->records.begin(), vars->records.end(),
                                    [&](const std::string& r) { return r.rfind(tag + ":", 0) == 0; }))
                return true;
        }
        return false;
    }
    // Places a picture of one colour in slot 0 under the slot's lock, since the link may read it
    // from another thread. Size and pixels are changed together, so a reader holding the lock sees
    // them agree.
    void Result(int width, int height, std::uint32_t colour) {
        CMxExImgResult::Slot& slot = hub.imgResult.SlotAt(0);
        std::lock_guard lock(slot.mutex);
        slot.pixels.assign(static_cast<std::size_t>(width) * height, colour);
        slot.width = width;
        slot.height = height;
    }

    // Initialised ahead of the rest because SetUp hands the same number to the controller and to
    // the link. Further down, hub and link refer into the facade and must stay behind it.
    const int localPort = nettest::FreePort();
    int portA = 0;
    int portB = 0;
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMXNetStatus& link = hub.netStatus;
    MemoryReg reg;
    std::unique_ptr<nettest::ChildProcess> peer;
};

TEST_F(NetStatus, TheHostsPortsComeFromTheSettingsAndTheLocalPortStays) {
    EXPECT_EQ(link.GetRemoteVar(10150, 0).i1, portA);
    EXPECT_EQ(link.GetRemoteVar(10151, 0).i1, portB);
    EXPECT_EQ(link.GetRemoteVar(10152, 0).i1, localPort);
    EXPECT_EQ(link.GetRemoteVar(10148, 0).i1, 1);
    EXPECT_EQ(link.GetRemoteVar(10156, 0).i1, 1) << "the instance number N + 1";
    // Writing the port through this number must leave the value from the settings in place, as the
    // next read shows.
    link.PutInfo(10150, 999, 0);
    EXPECT_EQ(link.GetRemoteVar(10150, 0).i1, portA) << "a write of the port changes nothing";
    hub.engine.PutF1(MX_VAR_STATE_VAR, 0.5f);
    EXPECT_EQ(link.GetRemoteVar(MX_VAR_STATE_VAR, 0).f1, 0.5f);
    EXPECT_EQ(link.GetRemoteVar(488, 0).i1, 0) << "past the engine's store";
    link.SaveSettings();
    EXPECT_EQ(reg.Integer(L"0\\NetStatus", L"localTCP"), localPort);
}

TEST_F(NetStatus, TheReportedVariablesGoOutInMessagesOfAtMostEightRecords) {
    hub.engine.PutF1(MX_VAR_STATE_VAR, 0.25f);
    for (const int id : {MX_VAR_STATE_VAR, MX_VAR_STATE_CRITICAL, MX_VAR_RESET, MX_MODE_RESULT, MX_VAR_N0})
        link.OnNewVar(id, 0);
    std::set<std::string> tags;
    // The tags may be spread over several messages, so they are collected until four different
    // ones are there. The fatal check ends the loop if a message fails to come within ten seconds.
    while (tags.size() < 4) {
        const std::optional<Received> vars = Next("vars");
        ASSERT_TRUE(vars.has_value()) << "have " << tags.size();
        EXPECT_LE(vars->records.size(), 8u);
        for (const std::string& record : vars->records)
            tags.insert(record.substr(0, record.find(':')));
    }
    EXPECT_EQ(tags, (std::set<std::string>{"STATE_VAR", "STATE_CRITICAL", "RESET", "MX_MODE_RESULT"}))
        << "only the registered variables";

    // Twelve variables asked for by number, sent again at every frame: two messages.
    for (int id = 100; id < 112; ++id)
        peer->WriteLine("request " + std::to_string(id) + " 1");
    // The requests are read in the order they were written, so once the last variable arrives the
    // other eleven are registered too.
    ASSERT_TRUE(FramesUntil(WireTag(111)));
    std::size_t largest = 0;
    for (int n = 0; n < 5; ++n) {
        link.OnNewVar(MX_VAR_NFRAME, 0);
        // Reads until the line has been quiet for 200 ms, so that all messages of this frame are
        // measured before the next frame is announced.
        while (const std::optional<Received> vars = Next("vars", std::chrono::milliseconds(200)))
            largest = std::max(largest, vars->records.size());
    }
    // Equality checks both sides: no message exceeds eight records, and the link does fill one up
    // to eight instead of sending many small ones.
    EXPECT_EQ(largest, 8u) << "thirteen records come as eight and five";
}

TEST_F(NetStatus, ARequestByNumberIsSentAtEveryFrameAndAnUnknownTagIsRefused) {
    // Installed before the requests, so the refusal cannot be logged before the capture is
    // listening.
    mx::test::EventLogCapture log;
    peer->WriteLine("request 215 1");
    const std::string tag = WireTag(215);
    ASSERT_TRUE(FramesUntil(tag));
    ASSERT_TRUE(FramesUntil(tag)) << "and again at the next frames";

    peer->WriteLine("request mx_var_NO_SUCH_VARIABLE_HERE 1");
    bool refused = false;
    // The refusal is logged on the link's side at some later moment, so the log is polled for
    // about two seconds, and one hit in any round is enough.
    for (int n = 0; n < 200 && !refused; ++n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& text : log.Take())
            refused |= text.find("NO_SUCH_VARIABLE_HERE") != std::string::npos;
    }
    EXPECT_TRUE(refused) << "the refusal is logged";
    // A tag as the link writes it finds its variable.
    peer->WriteLine("request STATE_VAR 1");
    ASSERT_TRUE(FramesUntil("STATE_VAR"));
    EXPECT_EQ(CMxExSymbols::Tag2Id("NO_SUCH_VARIABLE_HERE", false), 0)
        << "names from the network are not kept";
}

TEST_F(NetStatus, PicturesGoOutWithDirectVideoOrInTheCriticalStateWithTheFacesName) {
    mx::test::TempFolder folder;
    hub.engine.PutI1(MX_MODE_RESULT, 1);
    hub.engine.PutI1(MX_VAR_NFRAME, 5);
    Result(64, 48, 0x00406080);
    link.OnNewVar(MX_VAR_NFRAME, 0);
    std::optional<Received> picture = Next("picture");
    ASSERT_TRUE(picture.has_value()) << "direct video";
    EXPECT_EQ(picture->name, "-") << "no face";
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete when the external tool reads it.
    std::ofstream(folder / "result.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture->payload.data()),
               static_cast<std::streamsize>(picture->payload.size()));
    EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + (folder / "result.jpg").string() + "'"), "JPEG 64x48");

    // With direct video off, the state has to reach the critical limit before a picture goes out.
    // 0.2 against 0.8 does not; the 0.9 set further down does.
    link.PutInfo(10154, 0, 0);
    hub.engine.PutF1(MX_VAR_STATE_CRITICAL, 0.8f);
    hub.engine.PutF1(MX_VAR_STATE_VAR, 0.2f);
    link.OnNewVar(MX_VAR_NFRAME, 0);
    EXPECT_FALSE(Next("picture", std::chrono::milliseconds(500)).has_value())
        << "neither direct nor critical";

    // In the critical state a face of frame 41 is sent itself, in PNG; its rectangle goes with frame 42.
    hub.engine.PutF1(MX_VAR_STATE_VAR, 0.9f);
    link.PutInfo(10155, 2, 0);
    // Seventy different values, the largest 69 * 3 = 207, still fit a byte, so a shifted, sheared
    // or mirrored picture is noticed at the first wrong pixel.
    std::vector<unsigned char> face(10 * 7);
    for (std::size_t n = 0; n < face.size(); ++n)
        face[n] = static_cast<unsigned char>(n * 3);
    tagMX_FACE_INFO_DATA record{};
    // The record borrows the pixels, so the vector has to stay alive while the link handles the
    // record.
    record.framePixels = face.data();
    record.width = 10; // rows of 10 bytes, padded to 12 in the picture
    record.height = 7;
    record.left = 2;
    record.top = 1;
    record.right = 8;
    record.bottom = 6;
    record.macro = 0.75f;
    hub.engine.PutI1(MX_VAR_NFRAME, 41);
    link.OnFaceRecord(&record);
    picture = Next("picture");
    ASSERT_TRUE(picture.has_value()) << "the face";
    mx::Image decoded;
    std::string error;
    ASSERT_TRUE(decoded.Decode(picture->payload, error)) << error;
    ASSERT_EQ(decoded.Width(), 10);
    // The engine's row 0 is compared with y = 6 of the decoded picture, since the two count rows
    // from opposite ends.
    for (int row = 0; row < 7; ++row)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(decoded.PixelColor(x, 6 - row).rgbGreen, face[static_cast<std::size_t>(row * 10 + x)])
                << "row " << row << " as the engine stored it, not sheared";
    // The name field is 20 bytes, four 32-bit corners followed by the float, copied as they lie in
    // memory. On a little-endian machine the left edge 2 appears as 02000000 and 0.75 as 0000403f.
    std::uint8_t name[20];
    const std::int32_t corners[4] = {2, 1, 8, 6};
    std::memcpy(name, corners, 16);
    const float value = 0.75f;
    std::memcpy(name + 16, &value, 4);
    std::string nameHex;
    for (const std::uint8_t byte : name)
        nameHex += mx::FormatC("%02x", byte);
    EXPECT_EQ(picture->name, nameHex) << "the face picture carries its rectangle and value";

    // The face was recorded at frame 41 and its name belongs to the result of frame 42 alone; at
    // 43 the field is empty again.
    hub.engine.PutI1(MX_VAR_NFRAME, 42);
    link.OnNewVar(MX_VAR_NFRAME, 0);
    picture = Next("picture");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->name, nameHex) << "the result of the next frame has the face";
    hub.engine.PutI1(MX_VAR_NFRAME, 43);
    link.OnNewVar(MX_VAR_NFRAME, 0);
    picture = Next("picture");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->name, "-") << "a frame later it has not";
}

TEST_F(NetStatus, TheControllersVariablesReachTheEngineUnlessTheLinkIsSuspended) {
    // The engine learns the tags of the reported variables; 0.5 is 0x3F000000.
    link.Suspend(true);
    peer->WriteLine("vars STATE_VAR=3F000000,0,0,0");
    // That nothing arrives cannot be polled for, so the test gives the message a fixed time to
    // come through before it looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(hub.engine.GetF1(MX_VAR_STATE_VAR), 0.0f) << "ignored while suspended";
    link.Suspend(false);
    // Sent a second time because the first message was discarded and is not made up for when the
    // suspension ends. The wait then ends as soon as the value appears, after about two seconds at
    // the latest.
    peer->WriteLine("vars STATE_VAR=3F000000,0,0,0");
    for (int n = 0; n < 200 && hub.engine.GetF1(MX_VAR_STATE_VAR) != 0.5f; ++n)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(hub.engine.GetF1(MX_VAR_STATE_VAR), 0.5f);

    // A suspended link sends no pictures and keeps none for later.
    hub.engine.PutI1(MX_MODE_RESULT, 1);
    hub.engine.PutI1(MX_VAR_NFRAME, 5);
    Result(8, 8, 0);
    link.Suspend(true);
    // The frame event comes while the link is suspended and a result is ready. Resuming must not
    // send that picture late, so both waits have to end empty.
    link.OnNewVar(MX_VAR_NFRAME, 0);
    EXPECT_FALSE(Next("picture", std::chrono::milliseconds(400)).has_value());
    link.Suspend(false);
    EXPECT_FALSE(Next("picture", std::chrono::milliseconds(400)).has_value())
        << "the waiting picture was dropped";
}

TEST_F(NetStatus, ALinkThatIsOffSendsNothing) {
    // Writing 0 to this number turns the link off and writing 1 turns it on again. Between the two
    // the variable event must produce no message.
    link.PutInfo(10153, 0, 0);
    link.OnNewVar(MX_VAR_STATE_VAR, 0);
    EXPECT_FALSE(Next("vars", std::chrono::milliseconds(300)).has_value());
    // The instance number written while no link exists is kept, and the next link announces it.
    link.PutInfo(MX_INFO_EXT_VER, 7, 0);
    EXPECT_EQ(link.GetRemoteVar(MX_INFO_EXT_VER, 0).i1, 7);

    link.PutInfo(10153, 1, 0);
    // Turning the link on must not reset the instance number to its default of 1. The variable
    // event after it shows that the connection really works again.
    EXPECT_EQ(link.GetRemoteVar(MX_INFO_EXT_VER, 0).i1, 7) << "on again";
    link.OnNewVar(MX_VAR_STATE_VAR, 0);
    EXPECT_TRUE(Next("vars").has_value());
}

} // namespace
