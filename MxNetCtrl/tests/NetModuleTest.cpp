// Modules on 127.0.0.1 meeting raw peers and each other: what a receiver takes and drops, the routes of each
// role, pictures, the records' checks, stored values and times, the accept queue, bounded waits and the stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <time.h>

#include "MxNetCtrl/CMXNetModule.h"
#include "MxNetCtrl/tests/support/NetTestSupport.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/image/Image.h"

namespace {

using namespace nettest;

// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kFileTime = 133590324300000000LL;

CMXNetModule& Module(void* handle) {
    return *static_cast<CMXNetModule*>(handle);
}

class NetModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        a = FreePort();
        do
            b = FreePort();
        while (b == a);
        do
            c = FreePort();
        while (c == a || c == b);
    }
    void TearDown() override {
        for (void* module : made_)
            mx_netctrl_Disconnect(module, nullptr);
    }

    // A controller (listening on A and B) with the peer registered.
    void* Controller(const char* peer = "127.0.0.1/1", int portB = -1) {
        void* module = mx_netctrl_Connect(nullptr, peer, c, a, portB == -1 ? b : portB);
        EXPECT_NE(module, nullptr);
        made_.push_back(module);
        EXPECT_TRUE(WaitUntilBound(a, SOCK_STREAM));
        if (Module(module).PortB() > 0) {
            EXPECT_TRUE(WaitUntilBound(Module(module).PortB(), SOCK_DGRAM));
        }
        return module;
    }
    // A terminal (listening on C) with the peer registered.
    void* Terminal(const char* peer = "127.0.0.1/1", int portB = -1) {
        void* module = mx_netctrl_TermConnect(nullptr, peer, c, a, portB == -1 ? b : portB);
        EXPECT_NE(module, nullptr);
        made_.push_back(module);
        EXPECT_TRUE(WaitUntilBound(c, SOCK_STREAM));
        return module;
    }
    void Forget(void* module) { std::erase(made_, module); }

    // A clock the test moves, kept until the modules have stopped: their threads read it to the end.
    mx::ManualClock& UseManualClock(std::uint64_t startMs = 1000, std::int64_t localFileTime = kFileTime) {
        return manualClock_.emplace(startMs, localFileTime).clock;
    }
    void AwaitClockWaiters(int count) { manualClock_->AwaitWaiters(count); }

    // Connections to port A that send half a header, one at a time until five hold the workers and four wait
    // in the queue; their sockets, or fewer when the module did not take them so.
    std::vector<int> StallWorkersAndQueue(const CMXNetModule& module) {
        std::vector<int> stalled;
        for (std::size_t i = 0; i < CMXNetModule::kWorkers + CMXNetModule::kMaxQueuedConnections; ++i) {
            const int fd = ConnectTo(a);
            if (fd < 0 || !SendAll(fd, Bytes(30, 0)))
                break;
            stalled.push_back(fd);
            const int busy = std::min<int>(stalled.size(), CMXNetModule::kWorkers);
            const int queued = std::max<int>(stalled.size() - CMXNetModule::kWorkers, 0);
            if (!Eventually([&] {
                    return module.ReceivingConnections() == busy && module.QueuedConnections() == queued;
                }))
                break;
        }
        return stalled;
    }

    int a = 0, b = 0, c = 0;
    LogCatcher log;
    Recorder recorder;

private:
    std::optional<mx::test::ManualClockScope> manualClock_;
    std::vector<void*> made_;
};

// ---------------------------------------------------------------------------------------------------------------
// Receipt

TEST_F(NetModuleTest, TcpMessagesOutsideTheLimitsAreDroppedAndTheLinkGoesOn) {
    // Each drop's entry is waited for: a second passes between them, so that none is held back.
    mx::ManualClock& clock = UseManualClock();
    void* controller = Controller();
    mx_netctrl_AddTag(controller, 10, "A");
    mx_netctrl_AddTag(controller, 11, "B");
    recorder.Attach(controller);

    const struct {
        const char* label;
        Bytes message;
        const char* logged;
    } dropped[] = {
        {"150-byte payload", Concat({Header(1, 1, 150), Bytes(150, 0)}), "not a multiple of 80"},
        {"payload length 0", Header(1, 1, 0), "outside 1 .. 10485759"},
        {"payload length 10485760", Header(1, 1, 10485760), "outside 1 .. 10485759"},
        {"negative payload length", Header(1, 1, -80), "outside 1 .. 10485759"},
        {"30 bytes and gone", Bytes(30, 1), "before a whole header"},
        {"header alone", Header(1, 1, 80), "ended before its payload"},
        {"kind 2", Concat({Header(2, 1, 80), Record("A", 1)}), "unknown kind"},
        {"request of 100 bytes", Concat({Header(4, 1, 100), Bytes(100, 0)}), "not a multiple of 80"},
    };
    for (const auto& c : dropped) {
        clock.AdvanceMs(1000);
        ASSERT_TRUE(SendTcp(a, c.message)) << c.label;
        EXPECT_TRUE(log.WaitFor(c.logged)) << c.label;
    }
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("A", 1.5f), Record("B", 2.5f)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    const std::vector<Delivery> got = recorder.Deliveries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ids, (std::vector<int>{10, 11}));
    EXPECT_EQ(got[0].values[1].f1, 2.5f);
    EXPECT_EQ(got[0].peer, "127.0.0.1/1");
}

TEST_F(NetModuleTest, DatagramsTakeOnlyWholeRecordsWithinTheirLimits) {
    void* controller = Controller();
    mx_netctrl_AddTag(controller, 10, "A");
    mx_netctrl_AddTag(controller, 11, "B");
    recorder.Attach(controller);

    const struct {
        const char* label;
        Bytes datagram;
        const char* logged; // null: delivered
        std::vector<int> ids;
    } cases[] = {
        {"64 bytes", Header(1, 1, 80), "no payload after the header", {}},
        {"144 bytes", VarMessage(1, {Record("A", 1)}), nullptr, {10}},
        {"a header claiming more than came", Concat({Header(1, 1, 160), Record("B", 1)}), nullptr, {11}},
        {"a record cut short", Concat({Header(1, 1, 160), Record("A", 1), Bytes(40, 0)}), nullptr, {10}},
        {"1501 bytes", Concat({Header(1, 1, 1437), Bytes(1437, 0)}), "larger than 1500", {}},
        {"150-byte payload", Concat({Header(1, 1, 150), Bytes(150, 0)}), "not a multiple of 80", {}},
        {"a picture", Concat({Header(3, 1, 80), Bytes(80, 0)}), "only variables and requests", {}},
        {"17 records", VarMessage(1, std::vector<Bytes>(17, Record("B", 2))), nullptr,
         std::vector<int>(17, 11)},
    };
    std::size_t delivered = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(SendUdp(b, c.datagram)) << c.label;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.WaitFor(c.logged)) << c.label;
            continue;
        }
        ASSERT_TRUE(recorder.WaitFor(++delivered)) << c.label;
        EXPECT_EQ(recorder.Deliveries().back().ids, c.ids) << c.label;
    }
    EXPECT_EQ(recorder.Count(), delivered);
}

TEST_F(NetModuleTest, AHundredRecordsAreTakenFromAMessage) {
    void* controller = Controller();
    std::vector<Bytes> records;
    for (int id = 0; id < 150; ++id) {
        mx_netctrl_AddTag(controller, id, ("T" + std::to_string(id)).c_str());
        records.push_back(Record("T" + std::to_string(id), static_cast<float>(id)));
    }
    recorder.Attach(controller);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, records)));
    ASSERT_TRUE(recorder.WaitFor(1));
    const Delivery got = recorder.Deliveries()[0];
    ASSERT_EQ(got.ids.size(), 100u);
    EXPECT_EQ(got.ids.back(), 99);
    tagMX_VAR value{};
    EXPECT_EQ(mx_netctrl_GetVar(controller, "127.0.0.1/1", 99, &value, nullptr), 0);
    EXPECT_EQ(value.f1, 99.0f);
    EXPECT_EQ(mx_netctrl_GetVar(controller, "127.0.0.1/1", 100, &value, nullptr), 1);
}

TEST_F(NetModuleTest, OnlyRegisteredPeersAreHeardOverTcpAndUdp) {
    // Each refusal's entry is waited for: a second passes between them, so that none is held back.
    mx::ManualClock& clock = UseManualClock();
    const struct {
        const char* registered;
        int ext;
        const char* from;
        bool heard;
    } cases[] = {
        {"127.0.0.1", 1, "127.0.0.1", true},     {"127.0.0.1", 0, "127.0.0.1", false},
        {"127.0.0.1", 2, "127.0.0.1", false},    {"127.0.0.1/0", 0, "127.0.0.1", true},
        {"127.0.0.1/0", 1, "127.0.0.1", false},  {"127.0.0.1/5", 5, "127.0.0.2", false},
        {"127.0.0.1/-4", -4, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        for (const bool tcp : {true, false}) {
            SetUp();
            clock.AdvanceMs(1000);
            void* controller = Controller(c.registered);
            mx_netctrl_AddTag(controller, 3, "X");
            Recorder heard;
            heard.Attach(controller);
            const Bytes message = VarMessage(c.ext, {Record("X", 1)});
            ASSERT_TRUE(tcp ? SendTcp(a, message, c.from) : SendUdp(b, message, c.from));
            if (c.heard) {
                EXPECT_TRUE(heard.WaitFor(1)) << c.registered << " ext " << c.ext << (tcp ? " tcp" : " udp");
            } else {
                EXPECT_TRUE(log.WaitFor("not a registered peer"));
                EXPECT_EQ(heard.Count(), 0u) << c.registered << " ext " << c.ext << (tcp ? " tcp" : " udp");
            }
            mx_netctrl_Disconnect(controller, nullptr);
            Forget(controller);
        }
    }
}

TEST_F(NetModuleTest, OverTcpEvenNoRecordIsDeliveredOverUdpNothing) {
    void* controller = Controller();
    mx_netctrl_AddTag(controller, 3, "X");
    recorder.Attach(controller);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("UNKNOWN", 1)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(recorder.Deliveries()[0].ids.empty());
    ASSERT_TRUE(SendUdp(b, VarMessage(1, {Record("UNKNOWN", 1)})));
    // Datagrams are taken in order: once the next one is delivered, the first was passed over.
    ASSERT_TRUE(SendUdp(b, VarMessage(1, {Record("X", 2)})));
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Deliveries()[1].ids, std::vector<int>{3});
    EXPECT_EQ(recorder.Count(), 2u);
}

TEST_F(NetModuleTest, EveryFieldOfARecordIsCheckedBeforeItIsStored) {
    void* controller = Controller();
    const std::string longName(64, 'L');
    mx_netctrl_AddTag(controller, 1, "A");
    mx_netctrl_AddTag(controller, 2, longName.c_str());
    recorder.Attach(controller);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("mx_var_A", nan), Record("MX_VAR_A", 1, inf),
                                          Record(longName, 4, 5, 6, 7), Record("mx_var_MX_VAR_A", 3)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    const Delivery got = recorder.Deliveries()[0];
    // A 64-character tag fills its field without a terminator and still reads as that tag.
    EXPECT_EQ(got.ids, (std::vector<int>{2, 1}));
    EXPECT_EQ(got.values[0].i2, 7);
    EXPECT_EQ(got.values[1].f1, 3.0f);
    EXPECT_TRUE(log.Holds("not a finite number"));

    // A request whose tag runs into its value cannot be handed on as a text.
    ASSERT_TRUE(SendTcp(
        a, Concat({Header(4, 1, 160), RequestRecord(std::string(72, 'r'), 1), RequestRecord("GOOD", 2)})));
    ASSERT_TRUE(recorder.WaitFor(2));
    EXPECT_EQ(recorder.Deliveries()[1].tag, "GOOD");
    EXPECT_TRUE(log.Holds("no end within 72 bytes"));
}

// ---------------------------------------------------------------------------------------------------------------
// Routes

TEST_F(NetModuleTest, EachRoleSendsEachMessageOnItsRouteByteForByte) {
    UseManualClock(5000);
    const Bytes time = {'2', '0', '2', '4', '0', '5', '0', '1', '1', '0', '2', '0', '3', '0'};
    const auto expected = [&](int kind, int ext, const Bytes& payload, const std::string& name = "") {
        Bytes header = Header(kind, ext, static_cast<std::int32_t>(payload.size()));
        std::copy(time.begin(), time.end(), header.begin() + 8);
        header[22] = static_cast<std::uint8_t>(name.size());
        std::copy(name.begin(), name.end(), header.begin() + 23);
        return Concat({header, payload});
    };
    const int ids[] = {7, -1, 8};
    const tagMX_VAR values[] = {{1.25f, 2, 3, 4}, {5, 6, 7, 8}, {9, 9, 9, 9}};
    const Bytes records = Concat({Record("SEVEN", 1.25f, 2, 3, 4), Record("*", 5, 6, 7, 8)});

    {
        // A controller sends everything by TCP to port C.
        RawListener peerC(c);
        void* controller = Controller("127.0.0.1/3");
        mx_netctrl_SetExtVer(controller, 3);
        mx_netctrl_AddTag(controller, 7, "mx_var_SEVEN");
        EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, ids, values, 3), 0);
        EXPECT_EQ(peerC.TakeTcp(), expected(1, 3, records));
        EXPECT_EQ(mx_netctrl_RqstTag(controller, "mx_var_STATE", -2), 0);
        EXPECT_EQ(peerC.TakeTcp(), expected(4, 3, RequestRecord("mx_var_STATE", -2)));
        EXPECT_EQ(mx_netctrl_PutImage(controller, "xyz", 3, nullptr, 0), 0);
        EXPECT_EQ(mx_netctrl_Test(controller), 1);
        // The picture was not sent: the next message is the link test.
        EXPECT_EQ(peerC.TakeTcp(), expected(1, 3, Record("*", 0)));
        const int stringIds[] = {5};
        const char* texts[] = {"hi"};
        EXPECT_EQ(mx_netctrl_PutStr(controller, "127.0.0.1", stringIds, texts, 1), 0);
        EXPECT_EQ(peerC.TakeTcp(), expected(1, 3, Bytes{'5', 0, 'h', 'i', 0, 0}));
        // Its listening ports go for the terminal's peer below.
        mx_netctrl_Disconnect(controller, nullptr);
        Forget(controller);
    }
    {
        // A terminal sends variables and requests by UDP to port B, pictures and the link test by TCP to A.
        RawListener peerA(a);
        RawListener peerB(b);
        void* terminal = Terminal("127.0.0.1/3");
        mx_netctrl_SetExtVer(terminal, 3);
        mx_netctrl_AddTag(terminal, 7, "SEVEN");
        EXPECT_EQ(mx_netctrl_PutVar(terminal, "127.0.0.1", ids, values, 3), 0);
        EXPECT_EQ(peerB.TakeUdp(), expected(1, 3, records));
        EXPECT_EQ(mx_netctrl_RqstTag(terminal, "STATE", 9), 0);
        EXPECT_EQ(peerB.TakeUdp(), expected(4, 3, RequestRecord("STATE", 9)));
        EXPECT_EQ(mx_netctrl_PutImage(terminal, "xyz", 3, "face", 4), 0);
        EXPECT_EQ(peerA.TakeTcp(), expected(3, 3, Bytes{'x', 'y', 'z'}, "face"));
        EXPECT_EQ(mx_netctrl_Test(terminal), 1);
        EXPECT_EQ(peerA.TakeTcp(), expected(1, 3, Record("*", 0)));
    }
}

TEST_F(NetModuleTest, ATerminalWithoutUdpSkipsItsVariablesWithoutCountingThem) {
    void* terminal = Terminal("127.0.0.1/1", 0);
    mx_netctrl_AddTag(terminal, 1, "A");
    const int id = 1;
    const tagMX_VAR value{1, 0, 0, 0};
    EXPECT_EQ(mx_netctrl_PutVar(terminal, nullptr, &id, &value, 1), 0);
    EXPECT_EQ(mx_netctrl_RqstTag(terminal, "A", 1), 0);
    // Nothing listens on port A: the link test fails there.
    EXPECT_EQ(mx_netctrl_Test(terminal), 0);
    EXPECT_EQ(mx_netctrl_PutImage(terminal, "p", 1, nullptr, 0), 1);
}

TEST_F(NetModuleTest, RequestsReachTheControllerByUdpAndTheTerminalByTcp) {
    void* controller = Controller("127.0.0.1/7");
    void* terminal = Terminal("127.0.0.1/7");
    mx_netctrl_SetExtVer(controller, 7);
    mx_netctrl_SetExtVer(terminal, 7);
    Recorder atController;
    Recorder atTerminal;
    atController.Attach(controller);
    atTerminal.Attach(terminal);

    EXPECT_EQ(mx_netctrl_RqstTag(terminal, "mx_var_STATE_VAR", 1), 0);
    ASSERT_TRUE(atController.WaitFor(1));
    EXPECT_EQ(atController.Deliveries()[0].kind, Delivery::Request);
    EXPECT_EQ(atController.Deliveries()[0].tag, "mx_var_STATE_VAR");
    EXPECT_EQ(atController.Deliveries()[0].value, 1);
    EXPECT_EQ(atController.Deliveries()[0].peer, "127.0.0.1/7");

    EXPECT_EQ(mx_netctrl_RqstTag(controller, "171", 0), 0);
    ASSERT_TRUE(atTerminal.WaitFor(1));
    EXPECT_EQ(atTerminal.Deliveries()[0].tag, "171");
    EXPECT_EQ(atTerminal.Deliveries()[0].value, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Pictures

class NetPictureTest : public NetModuleTest {
protected:
    // A 3 x 2 picture with a different colour in every pixel, as the bytes of a PNG file.
    Bytes Png() {
        mx::Image picture;
        EXPECT_TRUE(picture.Create(3, 2, 24));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int k = 0; k < 3; ++k)
                    picture.Row(y)[3 * x + k] = static_cast<std::uint8_t>(40 * y + 10 * x + k);
        pixels = Bytes(picture.Bits(), picture.Bits() + picture.Stride() * picture.Height());
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("netctrl-" + std::to_string(getpid()) + "-picture.png");
        std::string error;
        EXPECT_TRUE(picture.Save(file.wstring(), error)) << error;
        std::ifstream in(file, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::filesystem::remove(file);
        return bytes;
    }
    static Bytes PictureMessage(const Bytes& bytes, const std::string& name, int nameLength = -1) {
        Bytes header = Header(3, 1, static_cast<std::int32_t>(bytes.size()));
        header[22] = static_cast<std::uint8_t>(nameLength < 0 ? name.size() : nameLength);
        std::copy(name.begin(), name.end(), header.begin() + 23);
        return Concat({header, bytes});
    }

    Bytes pixels; // the picture's rows, bottom row first
};

TEST_F(NetPictureTest, PicturesArriveAsBytesAndAsBottomUpRows) {
    void* controller = Controller();
    recorder.Attach(controller);
    const Bytes png = Png();
    ASSERT_TRUE(SendTcp(a, PictureMessage(png, "face")));
    ASSERT_TRUE(recorder.WaitFor(2));
    const std::vector<Delivery> got = recorder.Deliveries();
    EXPECT_EQ(got[0].kind, Delivery::ImagePack);
    EXPECT_EQ(got[0].bytes, png);
    EXPECT_EQ(got[0].tag, "face");
    EXPECT_EQ(got[1].kind, Delivery::Image);
    EXPECT_EQ(got[1].width, 3);
    EXPECT_EQ(got[1].height, 2);
    EXPECT_EQ(got[1].bitsPerPixel, 24);
    EXPECT_EQ(got[1].bytes, pixels);
    // The bottom row comes first: its first blue byte is 40.
    EXPECT_EQ(got[1].bytes[0], 40);

    for (const char* peer : {"127.0.0.1/1", static_cast<const char*>(nullptr)}) {
        std::uint32_t time = 0;
        mx_netctrl_block* pack = mx_netctrl_GetImagePack(controller, peer, &time);
        ASSERT_NE(pack, nullptr);
        EXPECT_EQ(Bytes(pack->data, pack->data + pack->size), png);
        mx_netctrl_FreeBlock(pack);
        int width = 0, height = 0, bits = 0;
        mx_netctrl_block* rows = mx_netctrl_GetImage(controller, peer, &width, &height, &bits, nullptr);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(Bytes(rows->data, rows->data + rows->size), pixels);
        EXPECT_EQ(width, 3);
        EXPECT_EQ(height, 2);
        EXPECT_EQ(bits, 24);
        mx_netctrl_FreeBlock(rows);
    }
}

// Nanoseconds the calling thread has spent on a processor and waiting for one, as the scheduler counts them.
struct SchedulerTimes {
    std::int64_t running = 0;
    std::int64_t waitingForProcessor = 0;
};
SchedulerTimes ThisThreadsSchedulerTimes() {
    SchedulerTimes times;
    std::ifstream("/proc/thread-self/schedstat") >> times.running >> times.waitingForProcessor;
    return times;
}

std::chrono::nanoseconds ThisThreadsProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A large picture is decoded before the module's lock is taken: queries of the module are answered meanwhile.
// What a query may not do is sleep for the lock while the decoding runs. A loaded machine takes the processor
// from the asking thread for as long as it likes, so a query's time asleep is what is compared, not its time
// on the wall, and it is compared with the processor time that one decoding of the picture takes.
TEST_F(NetPictureTest, QueriesAreAnsweredWhileALargePictureIsDecoded) {
    void* controller = Controller();
    // The callbacks run under the module's lock: these keep no copy of the pixels, which would keep queries
    // waiting for the copying.
    std::atomic<int> arrivedWidth{0};
    mx_netctrl_SetCallbackOnImage(
        controller,
        [](void* user, void*, const char*, const void*, int width, int, int) {
            static_cast<std::atomic<int>*>(user)->store(width);
        },
        &arrivedWidth);
    mx::Image large;
    ASSERT_TRUE(large.Create(4000, 3000, 24));
    for (int y = 0; y < large.Height(); ++y)
        for (int x = 0; x < large.Stride(); ++x)
            large.Row(y)[x] = static_cast<std::uint8_t>(x * 7 + y);
    Bytes png;
    std::string error;
    ASSERT_TRUE(large.Encode(L"large.png", png, error)) << error;
    const auto started = ThisThreadsProcessorTime();
    ASSERT_TRUE(mx::Image().Decode(png, error)) << error;
    const std::chrono::nanoseconds decodeTime = ThisThreadsProcessorTime() - started;

    std::atomic<bool> arrived{false};
    std::chrono::nanoseconds longestAsleep{};
    std::thread queries([&] {
        while (!arrived.load()) {
            const auto asked = std::chrono::steady_clock::now();
            const SchedulerTimes before = ThisThreadsSchedulerTimes();
            mx_netctrl_block* pack = mx_netctrl_GetImagePack(controller, nullptr, nullptr);
            const SchedulerTimes after = ThisThreadsSchedulerTimes();
            const std::chrono::nanoseconds asleep =
                std::chrono::steady_clock::now() - asked -
                std::chrono::nanoseconds(after.running - before.running + after.waitingForProcessor -
                                         before.waitingForProcessor);
            longestAsleep = std::max(longestAsleep, asleep);
            if (pack != nullptr)
                mx_netctrl_FreeBlock(pack);
        }
    });
    ASSERT_TRUE(SendTcp(a, PictureMessage(png, "large")));
    const bool delivered = Eventually([&] { return arrivedWidth.load() != 0; });
    arrived.store(true);
    queries.join();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(arrivedWidth.load(), 4000);
    EXPECT_LT(longestAsleep, decodeTime / 2) << "a query waited for the decoding";
}

TEST_F(NetPictureTest, APictureThatDoesNotDecodeArrivesOnlyAsBytes) {
    void* controller = Controller();
    recorder.Attach(controller);
    const Bytes garbage(500, 0xAB);
    ASSERT_TRUE(SendTcp(a, PictureMessage(garbage, "")));
    EXPECT_TRUE(log.WaitFor("not decoded"));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(recorder.Deliveries()[0].kind, Delivery::ImagePack);
    EXPECT_EQ(mx_netctrl_GetImage(controller, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
    mx_netctrl_block* pack = mx_netctrl_GetImagePack(controller, nullptr, nullptr);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->size, garbage.size());
    mx_netctrl_FreeBlock(pack);

    // A header that claims a name longer than its field is refused.
    ASSERT_TRUE(SendTcp(a, PictureMessage(Png(), "x", 41)));
    EXPECT_TRUE(log.WaitFor("picture name longer than 40 bytes"));
    EXPECT_EQ(recorder.Count(), 1u);
}

// ---------------------------------------------------------------------------------------------------------------
// Stored values and times

TEST_F(NetPictureTest, RegisteringAgainForgetsValuesAndKeepsThePictureRemovingForgetsBoth) {
    void* controller = Controller();
    mx_netctrl_AddTag(controller, 4, "V");
    recorder.Attach(controller);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("V", 8)})));
    ASSERT_TRUE(SendTcp(a, PictureMessage(Png(), "")));
    ASSERT_TRUE(recorder.WaitFor(3));
    tagMX_VAR value{};
    ASSERT_EQ(mx_netctrl_GetVar(controller, "127.0.0.1", 4, &value, nullptr), 0);
    EXPECT_EQ(value.f1, 8.0f);

    mx_netctrl_Connect(controller, "127.0.0.1/1", 0, 0, 0);
    EXPECT_EQ(mx_netctrl_GetVar(controller, "127.0.0.1/1", 4, &value, nullptr), 1);
    mx_netctrl_block* pack = mx_netctrl_GetImagePack(controller, "127.0.0.1/1", nullptr);
    EXPECT_NE(pack, nullptr);
    mx_netctrl_FreeBlock(pack);

    // The text a peer was registered with removes it; the module record keeps the latest of any peer.
    EXPECT_EQ(mx_netctrl_Disconnect(controller, "127.0.0.1"), 0);
    EXPECT_EQ(mx_netctrl_GetImagePack(controller, "127.0.0.1", nullptr), nullptr);
    EXPECT_EQ(mx_netctrl_Disconnect(controller, "127.0.0.1"), 1);
    EXPECT_EQ(mx_netctrl_GetVar(controller, nullptr, 4, &value, nullptr), 0);
    EXPECT_EQ(value.f1, 8.0f);
    pack = mx_netctrl_GetImagePack(controller, nullptr, nullptr);
    EXPECT_NE(pack, nullptr);
    mx_netctrl_FreeBlock(pack);
}

TEST_F(NetModuleTest, TimesFollowTrafficInBothDirections) {
    mx::ManualClock& clock = UseManualClock(200000);
    void* controller = Controller();
    mx_netctrl_AddTag(controller, 1, "A");
    std::uint64_t received = 0, sent = 0;
    ASSERT_EQ(mx_netctrl_GetTimes(controller, &received, &sent), 0);
    EXPECT_EQ(received, 100000u);
    EXPECT_EQ(sent, 100000u);

    recorder.Attach(controller);
    clock.AdvanceMs(1000);
    ASSERT_TRUE(SendUdp(b, VarMessage(1, {Record("A", 1)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    mx_netctrl_GetTimes(controller, &received, nullptr);
    EXPECT_EQ(received, 201000u);
    std::uint32_t at = 0;
    ASSERT_EQ(mx_netctrl_GetVar(controller, nullptr, 1, nullptr, &at), 0);
    EXPECT_EQ(at, 201000u);

    // A small message over TCP moves the receive time too.
    clock.AdvanceMs(1000);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("A", 2)})));
    ASSERT_TRUE(recorder.WaitFor(2));
    mx_netctrl_GetTimes(controller, &received, nullptr);
    EXPECT_EQ(received, 202000u);

    RawListener peerC(c);
    clock.AdvanceMs(1000);
    const int id = 1;
    const tagMX_VAR value{};
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, &id, &value, 1), 0);
    mx_netctrl_GetTimes(controller, nullptr, &sent);
    EXPECT_EQ(sent, 203000u);
}

// ---------------------------------------------------------------------------------------------------------------
// Threads, queue and bounded waits

TEST_F(NetModuleTest, TheConnectionBeyondAFullQueueIsReceivedOnTheAcceptingThread) {
    mx::ManualClock& clock = UseManualClock();
    void* controller = Controller();
    CMXNetModule& module = Module(controller);
    mx_netctrl_AddTag(controller, 1, "A");
    recorder.Attach(controller);

    const std::vector<int> stalled = StallWorkersAndQueue(module);
    ASSERT_EQ(stalled.size(), CMXNetModule::kWorkers + CMXNetModule::kMaxQueuedConnections);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("A", 1)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_TRUE(Eventually([&] { return module.ReceivingConnections() == CMXNetModule::kWorkers; }));
    EXPECT_EQ(module.QueuedConnections(), 4);

    // Silence ends each stalled connection after the idle bound; then the queued ones are taken and end too.
    ASSERT_TRUE(Eventually([&] {
        clock.AdvanceMs(CMXNetModule::kReceiveIdleMs);
        return module.QueuedConnections() == 0 && module.ReceivingConnections() == 0;
    }));
    EXPECT_TRUE(log.WaitFor("before a whole header"));
    for (const int fd : stalled)
        close(fd);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("A", 2)})));
    EXPECT_TRUE(recorder.WaitFor(2));
}

TEST_F(NetModuleTest, StoppingClosesTheConnectionsThatWaitInTheQueue) {
    void* controller = Controller();
    Forget(controller);
    const std::vector<int> stalled = StallWorkersAndQueue(Module(controller));
    ASSERT_EQ(stalled.size(), CMXNetModule::kWorkers + CMXNetModule::kMaxQueuedConnections);
    EXPECT_EQ(mx_netctrl_Disconnect(controller, nullptr), 0);
    // Every connection, taken by a worker or still queued, is closed: the peer reads its end.
    for (const int fd : stalled) {
        std::uint8_t byte = 0;
        pollfd watched{fd, POLLIN, 0};
        EXPECT_EQ(poll(&watched, 1, 20000), 1);
        EXPECT_LE(recv(fd, &byte, 1, 0), 0);
        close(fd);
    }
}

// A listener on 127.0.0.2 that never accepts: once its backlog is full the system drops further connection
// attempts, so a connect to it waits until its own bound.
class Blackhole {
public:
    explicit Blackhole(int port) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = Loopback(port, "127.0.0.2");
        bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        listen(listener_, 0);
        for (int i = 0; i < 3; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
            fillers_.push_back(fd);
        }
    }
    // The fillers' local ends: a filler's opening may still be under way when the test looks, so the test
    // counts openings other than theirs.
    std::vector<std::string> Fillers() const {
        std::vector<std::string> ends;
        for (const int fd : fillers_)
            ends.push_back(LocalHexEndpoint(fd));
        return ends;
    }
    ~Blackhole() {
        for (const int fd : fillers_)
            close(fd);
        close(listener_);
    }

private:
    int listener_;
    std::vector<int> fillers_;
};

TEST_F(NetModuleTest, AnUnreachablePeerHoldsUpOnlyTheSendToIt) {
    mx::ManualClock& clock = UseManualClock();
    RawListener reachable(c);
    Blackhole unreachable(c);
    void* controller = Controller("127.0.0.1/1");
    mx_netctrl_Connect(controller, "127.0.0.2/1", 0, 0, 0);
    mx_netctrl_AddTag(controller, 1, "A");
    recorder.Attach(controller);
    const int id = 1;
    const tagMX_VAR value{1, 0, 0, 0};

    const std::vector<std::string> fillers = unreachable.Fillers();
    ASSERT_EQ(PendingConnections("127.0.0.2", c, fillers), 0) << "the fillers' openings are left out";
    std::atomic<int> stuckResult{-100};
    std::thread stuck([&] { stuckResult = mx_netctrl_PutVar(controller, "127.0.0.2", &id, &value, 1); });
    // However the test ends, the held-up send is given its time-out (again, should it have begun waiting only
    // after the clock moved) until it returns, and is joined.
    struct EndTheHeldUpSend {
        mx::ManualClock& clock;
        std::thread& send;
        std::atomic<int>& result;
        ~EndTheHeldUpSend() {
            for (int i = 0; i < 2000 && result == -100; ++i) {
                clock.AdvanceMs(CMXNetModule::kConnectTimeoutMs);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (send.joinable())
                send.join();
        }
    } endTheHeldUpSend{clock, stuck, stuckResult};
    ASSERT_TRUE(
        Eventually([&] { return PendingConnections("127.0.0.2", c, fillers) > 0 || stuckResult != -100; }));
    if (stuckResult != -100) {
        stuck.join();
        GTEST_SKIP() << "this system refuses connections to a full backlog at once";
    }
    // While that send waits for its connection, sends to others, receipt and callbacks go on.
    EXPECT_EQ(mx_netctrl_PutVar(controller, "127.0.0.1", &id, &value, 1), 0);
    EXPECT_TRUE(reachable.TakeTcp().has_value());
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("A", 5)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(stuckResult, -100);
    clock.AdvanceMs(CMXNetModule::kConnectTimeoutMs);
    stuck.join();
    EXPECT_EQ(stuckResult, 1);
}

// A callback that waits until it is released. It lives as long as the process: the thread that Stop leaves
// inside it may still be on its way out when the test ends.
struct HeldCallback {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;

    static void OnVar(void* user, void*, const char*, const int*, const tagMX_VAR*, int) {
        auto& self = *static_cast<HeldCallback*>(user);
        std::unique_lock guard(self.lock);
        self.entered = true;
        self.changed.notify_all();
        self.changed.wait(guard, [&] { return self.released; });
    }
};

TEST_F(NetModuleTest, StopEndsEveryThreadAndGivesUpOnACallbackThatDoesNotReturn) {
    static HeldCallback held;
    const int before = SettledThreadCount();
    mx::ManualClock& clock = UseManualClock();
    void* controller = Controller();
    Forget(controller);
    mx_netctrl_AddTag(controller, 1, "A");
    EXPECT_EQ(ThreadCount(), before + 2 + CMXNetModule::kWorkers);

    mx_netctrl_SetCallbackOnVar(controller, &HeldCallback::OnVar, &held);
    ASSERT_TRUE(SendUdp(b, VarMessage(1, {Record("A", 1)})));
    {
        std::unique_lock guard(held.lock);
        ASSERT_TRUE(held.changed.wait_for(guard, kPatience, [] { return held.entered; }));
    }

    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        mx_netctrl_Disconnect(controller, nullptr);
        stopped = true;
    });
    // Every thread but the one in the callback ends at once; Stop waits on for that one, up to its bound.
    AwaitClockWaiters(1);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before + 2; })); // with the stopper
    EXPECT_FALSE(stopped);
    clock.AdvanceMs(CMXNetModule::kStopWaitMs);
    stopper.join();
    EXPECT_TRUE(log.Holds("1 thread(s) of a stopped module have not ended"));
    // The one in the callback ends once it returns, and frees the module.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before + 1; }));
    {
        std::lock_guard guard(held.lock);
        held.released = true;
    }
    held.changed.notify_all();
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }));
    EXPECT_EQ(mx_netctrl_GetExtVer(controller), 0);
    EXPECT_EQ(mx_netctrl_Disconnect(controller, nullptr), 1);
}

TEST_F(NetModuleTest, ACallbackMayUseItsModuleAndEvenDestroyIt) {
    const int before = SettledThreadCount();
    RawListener peerC(c);
    void* controller = Controller();
    mx_netctrl_AddTag(controller, 1, "A");
    std::atomic<int> storedFromCallback{-1};
    std::atomic<int> sentFromCallback{-1};
    recorder.onEach = [&](void* module, const Delivery& delivery) {
        tagMX_VAR stored{};
        // The peer text a callback gets finds that peer.
        storedFromCallback = mx_netctrl_GetVar(module, delivery.peer.c_str(), 1, &stored, nullptr) == 0
                                 ? static_cast<int>(stored.f1)
                                 : -2;
        const int id = 1;
        sentFromCallback = mx_netctrl_PutVar(module, delivery.peer.c_str(), &id, &stored, 1);
        mx_netctrl_Disconnect(module, nullptr);
    };
    recorder.Attach(controller);
    Forget(controller);
    ASSERT_TRUE(SendTcp(a, VarMessage(1, {Record("A", 6)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(storedFromCallback, 6);
    EXPECT_EQ(sentFromCallback, 0);
    EXPECT_TRUE(peerC.TakeTcp().has_value());
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }));
    EXPECT_EQ(mx_netctrl_Disconnect(controller, nullptr), 1);
}

TEST_F(NetModuleTest, ATagNameMapsToItsIdUntilAnotherNameReplacesItForTheId) {
    void* module = Terminal();
    EXPECT_EQ(mx_netctrl_AddTag(module, 5, "mx_var_X"), 1);
    EXPECT_STREQ(mx_netctrl_Id2Tag(module, 5), "X");
    mx_netctrl_AddTag(module, 5, "MX_VAR_Y");
    EXPECT_STREQ(mx_netctrl_Id2Tag(module, 5), "Y");
    EXPECT_EQ(mx_netctrl_Tag2Id(module, "X"), 5);
    EXPECT_EQ(mx_netctrl_Tag2Id(module, "mx_var_Y"), 5);
    EXPECT_EQ(mx_netctrl_Tag2Id(module, "Z"), -1);
    EXPECT_EQ(mx_netctrl_Tag2Id(module, "x"), -1);
    EXPECT_EQ(mx_netctrl_Id2Tag(module, 6), nullptr);
    // A null name registers nothing, not even the empty name.
    EXPECT_EQ(mx_netctrl_AddTag(module, 7, nullptr), 0);
    EXPECT_EQ(mx_netctrl_Id2Tag(module, 7), nullptr);
    EXPECT_EQ(mx_netctrl_Tag2Id(module, ""), -1);
    mx_netctrl_AddTag(module, 8, "");
    EXPECT_EQ(mx_netctrl_Tag2Id(module, nullptr), -1);
}

} // namespace
