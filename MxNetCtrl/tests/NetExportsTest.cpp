// The exported functions' answers: for null and stale handles, the port mapping of the two constructors, the
// handles they give back, send results and the state read.
#include <gtest/gtest.h>

#include <functional>

#include "MxNetCtrl/tests/support/NetTestSupport.h"

namespace {

using namespace nettest;

// Reduces a returned pointer to 0 for null and 1 for anything else, so that functions returning
// pointers fit the same table as those returning numbers. The pointer is only tested, not
// released.
long long AsNumber(const void* pointer) {
    return pointer == nullptr ? 0 : 1;
}

// Every function with a handle that is no live module, and what it answers.
struct HandleCase {
    // Printed with a failed expectation, together with which of the two dead handles was in use.
    const char* label;
    std::function<long long(void*)> call;
    long long answer;
};

// The arrays are static so that the lambdas can name them without a capture and still find them
// after this function has returned.
std::vector<HandleCase> HandleCases() {
    static int ids[] = {1};
    static tagMX_VAR values[] = {{1, 2, 3, 4}};
    static const char* texts[] = {"t"};
    // Generic because the setters differ in their callback type. Each returned lambda holds the
    // setter by value and passes a null callback and null user data.
    const auto noCallbackTable = [](auto set) {
        return [set](void* handle) -> long long { return set(handle, nullptr, nullptr); };
    };
    // The answer for a dead handle differs from function to function: 1 for many, but 0 for AddTag
    // and -1 for Tag2Id.
    return {
        {"Disconnect the module", [](void* h) { return mx_netctrl_Disconnect(h, nullptr); }, 1},
        {"Disconnect a peer", [](void* h) { return mx_netctrl_Disconnect(h, "1.2.3.4"); }, 1},
        {"AddTag", [](void* h) { return mx_netctrl_AddTag(h, 1, "A"); }, 0},
        {"Tag2Id", [](void* h) { return mx_netctrl_Tag2Id(h, "A"); }, -1},
        {"Id2Tag", [](void* h) { return AsNumber(mx_netctrl_Id2Tag(h, 1)); }, 0},
        {"PutVar", [](void* h) { return mx_netctrl_PutVar(h, nullptr, ids, values, 1); }, 1},
        {"PutStr", [](void* h) { return mx_netctrl_PutStr(h, nullptr, ids, texts, 1); }, 1},
        {"RqstTag", [](void* h) { return mx_netctrl_RqstTag(h, "A", 1); }, 0},
        {"PutImage", [](void* h) { return mx_netctrl_PutImage(h, "abc", 3, nullptr, 0); }, 1},
        {"Test", [](void* h) { return mx_netctrl_Test(h); }, 0},
        {"GetVar", [](void* h) { return mx_netctrl_GetVar(h, nullptr, 1, values, nullptr); }, 1},
        {"GetStr",
         [](void* h) {
             // A real buffer with its true size, so the answer 1 cannot be put down to missing
             // room for the text.
             char buffer[8];
             return mx_netctrl_GetStr(h, nullptr, 1, buffer, sizeof buffer, nullptr);
         },
         1},
        {"GetImage",
         [](void* h) {
             return AsNumber(mx_netctrl_GetImage(h, nullptr, nullptr, nullptr, nullptr, nullptr));
         },
         0},
        {"GetImagePack", [](void* h) { return AsNumber(mx_netctrl_GetImagePack(h, nullptr, nullptr)); }, 0},
        {"GetState with both outputs",
         [](void* h) {
             double first = 0, second = 0;
             return mx_netctrl_GetState(h, nullptr, &first, &second, nullptr);
         },
         1},
        {"GetState with the second output",
         [](void* h) {
             // Asking for the second output gives 1, whether or not the first is asked for too.
             double second = 0;
             return mx_netctrl_GetState(h, nullptr, nullptr, &second, nullptr);
         },
         1},
        {"GetState with the first output",
         [](void* h) {
             // The first output alone gives 2, and no output at all gives 0. Callers can rely on
             // this difference, so these cases stay separate.
             double first = 0;
             return mx_netctrl_GetState(h, nullptr, &first, nullptr, nullptr);
         },
         2},
        {"GetState without outputs",
         [](void* h) { return mx_netctrl_GetState(h, nullptr, nullptr, nullptr, nullptr); }, 0},
        {"GetTimes", [](void* h) { return mx_netctrl_GetTimes(h, nullptr, nullptr); }, 1},
        {"SetExtVer", [](void* h) { return mx_netctrl_SetExtVer(h, 4); }, 1},
        {"GetExtVer", [](void* h) { return mx_netctrl_GetExtVer(h); }, 0},
        {"SetCallbackOnVar", noCallbackTable(mx_netctrl_SetCallbackOnVar), 1},
        {"SetCallbackOnRqst", noCallbackTable(mx_netctrl_SetCallbackOnRqst), 1},
        {"SetCallbackOnImage", noCallbackTable(mx_netctrl_SetCallbackOnImage), 1},
        {"SetCallbackOnImagePack", noCallbackTable(mx_netctrl_SetCallbackOnImagePack), 1},
        {"SetCallbackOnStr", noCallbackTable(mx_netctrl_SetCallbackOnStr), 1},
    };
}

TEST(NetExports, NullAndStaleHandlesGetFixedAnswers) {
    // A controller may be made without a peer. It is a real module until the Disconnect below
    // turns its handle stale.
    void* stale = mx_netctrl_Connect(nullptr, nullptr, FreePort(), FreePort(), FreePort());
    ASSERT_NE(stale, nullptr);
    ASSERT_EQ(mx_netctrl_Disconnect(stale, nullptr), 0);
    // The cast gives both list elements the type void*; a bare nullptr beside a void* would leave
    // the loop's list without a single type.
    for (void* handle : {static_cast<void*>(nullptr), stale}) {
        for (const HandleCase& c : HandleCases())
            EXPECT_EQ(c.call(handle), c.answer) << c.label << (handle == nullptr ? " (null)" : " (stale)");
    }
    // A handle that is given must be a live module; a stale one makes nothing new.
    EXPECT_EQ(mx_netctrl_Connect(stale, "1.2.3.4", 1, 2, 3), nullptr);
    EXPECT_EQ(mx_netctrl_TermConnect(stale, "1.2.3.4", 1, 2, 3), nullptr);
    // Takes no module handle, so it cannot be a row of the table.
    EXPECT_EQ(mx_netctrl_GetVarInfo(1, "A", 0, nullptr, nullptr, nullptr), 1);
}

// Both constructors get p1, p2 and p3 in the same order. Which of them the module listens on and
// which it sends to depends on the role alone, as the raw listeners standing in for the peer show.
TEST(NetExports, TheConstructorsMapTheirPortsToCAndBAndTheRoles) {
    const int p1 = FreePort(), p2 = FreePort(), p3 = FreePort();
    const int id = 1;
    const tagMX_VAR value{1, 0, 0, 0};
    {
        // Controller: listens on A = p2 (TCP) and B = p3 (UDP), sends to the peer's C = p1.
        RawListener peer(p1);
        void* controller = mx_netctrl_Connect(nullptr, "127.0.0.1/1", p1, p2, p3);
        ASSERT_NE(controller, nullptr);
        // The ports are waited for, not assumed to be bound as soon as the constructor returns.
        EXPECT_TRUE(WaitUntilBound(p2, SOCK_STREAM));
        EXPECT_TRUE(WaitUntilBound(p3, SOCK_DGRAM));
        // An id without a tag makes no record, so without this line PutVar would send nothing and
        // still answer 0.
        mx_netctrl_AddTag(controller, 1, "A");
        EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, &id, &value, 1), 0);
        EXPECT_TRUE(peer.TakeTcp().has_value());
        // Frees p2 and p3, which the raw listeners of the next block have to bind.
        mx_netctrl_Disconnect(controller, nullptr);
    }
    {
        // Terminal: listens on C = p1, sends variables to B = p3 and pictures to A = p2.
        RawListener peerA(p2);
        RawListener peerB(p3);
        void* terminal = mx_netctrl_TermConnect(nullptr, "127.0.0.1/1", p1, p2, p3);
        ASSERT_NE(terminal, nullptr);
        EXPECT_TRUE(WaitUntilBound(p1, SOCK_STREAM));
        mx_netctrl_AddTag(terminal, 1, "A");
        EXPECT_EQ(mx_netctrl_PutVar(terminal, nullptr, &id, &value, 1), 0);
        // The result 0 of a UDP send does not show that the datagram arrived, so it is taken from
        // the peer's socket.
        EXPECT_TRUE(peerB.TakeUdp().has_value());
        EXPECT_EQ(mx_netctrl_PutImage(terminal, "abc", 3, nullptr, 0), 0);
        EXPECT_TRUE(peerA.TakeTcp().has_value());
        mx_netctrl_Disconnect(terminal, nullptr);
    }
}

TEST(NetExports, ATerminalWithANegativePortCAndAControllerWithoutPortBReceiveNothing) {
    // The baseline for every count below; a thread still ending from an earlier test would shift
    // them all.
    const int before = SettledThreadCount();
    void* terminal = mx_netctrl_TermConnect(nullptr, "127.0.0.1/1", -1, FreePort(), FreePort());
    ASSERT_NE(terminal, nullptr);
    // Its listening thread ends at once; the workers stay.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before + 5; }));
    // The terminal's five workers must go before the controller is counted, since both are
    // measured from the same baseline.
    mx_netctrl_Disconnect(terminal, nullptr);

    void* controller = mx_netctrl_Connect(nullptr, "127.0.0.1/1", FreePort(), FreePort(), 0);
    ASSERT_NE(controller, nullptr);
    // Five workers and the thread accepting on port A make 6. With a usable port B the UDP thread
    // would make it 7.
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before + 6; }));
    mx_netctrl_Disconnect(controller, nullptr);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }));
}

TEST(NetExports, HandlesAreMadeOnlyFromNullAndValidPeers) {
    const int before = SettledThreadCount();
    // A terminal needs a peer from the start, unlike a controller, which is made below with none.
    EXPECT_EQ(mx_netctrl_TermConnect(nullptr, nullptr, FreePort(), FreePort(), FreePort()), nullptr);
    EXPECT_EQ(mx_netctrl_TermConnect(nullptr, "not an address", FreePort(), FreePort(), FreePort()), nullptr);
    // Three address parts instead of four.
    EXPECT_EQ(mx_netctrl_Connect(nullptr, "10.0.0/1", FreePort(), FreePort(), FreePort()), nullptr);
    // The refused calls must leave no thread behind.
    EXPECT_EQ(SettledThreadCount(), before);

    // The id -1 is sent as the tag "*", so it makes a record although no tag has been registered.
    const int id = -1;
    const tagMX_VAR value{};
    void* controller = mx_netctrl_Connect(nullptr, nullptr, FreePort(), FreePort(), FreePort());
    ASSERT_NE(controller, nullptr);
    // With no peer registered the answer is -1, not a count of failed sends.
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, &id, &value, 1), -1);
    // A given handle takes one more peer and stays the same; a terminal is never made from it.
    EXPECT_EQ(mx_netctrl_Connect(controller, "127.0.0.9/2", 0, 0, 0), controller);
    // Nothing listens there, so one send fails. The answer 1 instead of -1 proves that the peer
    // was added.
    EXPECT_EQ(mx_netctrl_PutVar(controller, "127.0.0.9", &id, &value, 1), 1);
    // A peer text that cannot be read still returns the handle, so the return value does not tell
    // whether a peer was added.
    EXPECT_EQ(mx_netctrl_Connect(controller, "bad", 0, 0, 0), controller);
    EXPECT_EQ(mx_netctrl_TermConnect(controller, "127.0.0.8/2", 0, 0, 0), nullptr);
    // The refused TermConnect did not add its peer to the controller either.
    EXPECT_EQ(mx_netctrl_PutVar(controller, "127.0.0.8", &id, &value, 1), -1);
    mx_netctrl_Disconnect(controller, nullptr);
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }));
}

// PutVar and PutStr answer with the number of peers that could not be reached, -1 when no peer
// matches the filter, and 0 when there is nothing to send.
TEST(NetExports, SendResultsCountFailedSends) {
    const int portC = FreePort();
    void* controller = mx_netctrl_Connect(nullptr, "127.0.0.1/1", portC, FreePort(), FreePort());
    mx_netctrl_AddTag(controller, 1, "A");
    // Only -1 stands for every tag. The id -7 is negative too, but is treated like any id without
    // a tag.
    const int known = 1, unknown = 2, star = -1, other = -7;
    const tagMX_VAR value{};
    const int mixed[] = {unknown, other};
    const tagMX_VAR mixedValues[] = {value, value};
    const char* text[] = {"x"};
    // Nothing listens on port C yet.
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, mixed, mixedValues, 2), 0) << "no record results";
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, &known, &value, 0), 0) << "no pairs";
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, nullptr, nullptr, 3), 0) << "no arrays";
    EXPECT_EQ(mx_netctrl_PutVar(controller, "127.0.0.2", &known, &value, 1), -1) << "no peer at the address";
    EXPECT_EQ(mx_netctrl_PutVar(controller, "nonsense", &known, &value, 1), -1)
        << "a filter that is no address";
    EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, &known, &value, 1), 1) << "one peer unreachable";
    // The same address with another number after the slash is a second peer. The zeros leave the
    // module's own ports as they were.
    mx_netctrl_Connect(controller, "127.0.0.1/2", 0, 0, 0);
    // A filter without a number matches both peers at the address, hence 2.
    EXPECT_EQ(mx_netctrl_PutVar(controller, "127.0.0.1", &star, &value, 1), 2) << "two peers unreachable";
    EXPECT_EQ(mx_netctrl_PutStr(controller, "127.0.0.3", &known, text, 1), -1);
    EXPECT_EQ(mx_netctrl_PutStr(controller, nullptr, &known, text, 1), 2);
    // Test counts the peers it reached, the opposite of PutVar: 0 here, and 2 once the listener is
    // up.
    EXPECT_EQ(mx_netctrl_Test(controller), 0);
    {
        // Both peers share the address and port C, so one listener serves them both.
        RawListener peer(portC);
        EXPECT_EQ(mx_netctrl_PutVar(controller, nullptr, &known, &value, 1), 0) << "both reached";
        EXPECT_EQ(mx_netctrl_RqstTag(controller, "A", 1), 0);
        EXPECT_EQ(mx_netctrl_Test(controller), 2);
    }
    // A null tag is answered 0 although the listener is gone again and no send could get through.
    EXPECT_EQ(mx_netctrl_RqstTag(controller, nullptr, 1), 0);
    // Removing a peer by its text leaves the module alive, so RqstTag then answers -1 and not the
    // 0 of a dead handle.
    mx_netctrl_Disconnect(controller, "127.0.0.1/1");
    mx_netctrl_Disconnect(controller, "127.0.0.1/2");
    EXPECT_EQ(mx_netctrl_RqstTag(controller, "A", 1), -1) << "no peer registered";
    mx_netctrl_Disconnect(controller, nullptr);
}

TEST(NetExports, TheStateIsTheValueOfTheTagWithTheEmptyName) {
    const int portA = FreePort(), portB = FreePort();
    void* controller = mx_netctrl_Connect(nullptr, "127.0.0.1/1", FreePort(), portA, portB);
    // A datagram sent before the port is bound would be lost, and nothing repeats it.
    ASSERT_TRUE(WaitUntilBound(portB, SOCK_DGRAM));
    double first = -1, second = -1;
    std::uint32_t time = 0;
    EXPECT_EQ(mx_netctrl_GetState(controller, nullptr, &first, nullptr, nullptr), 2) << "no empty tag";
    // A live module answers 2 here, where a dead handle gives 0.
    EXPECT_EQ(mx_netctrl_GetState(controller, nullptr, nullptr, nullptr, nullptr), 2) << "no empty tag";
    EXPECT_EQ(mx_netctrl_GetState(controller, nullptr, &first, &second, nullptr), 1) << "no empty tag";
    // The prefix is cut off, which leaves the empty name that GetState looks up.
    mx_netctrl_AddTag(controller, 9, "mx_var_");
    EXPECT_EQ(mx_netctrl_Tag2Id(controller, ""), 9);
    EXPECT_EQ(mx_netctrl_GetState(controller, nullptr, &first, &second, nullptr), 1) << "nothing received";
    EXPECT_EQ(mx_netctrl_GetState(controller, "127.0.0.5", &first, &second, nullptr), 1) << "unknown peer";

    Recorder recorder;
    // Attached before the datagram goes out, so that its delivery cannot be missed.
    recorder.Attach(controller);
    ASSERT_TRUE(SendUdp(portB, VarMessage(1, {Record("", 0.75f, 9, 1, 2)})));
    ASSERT_TRUE(recorder.WaitFor(1));
    EXPECT_EQ(mx_netctrl_GetState(controller, "127.0.0.1/1", &first, &second, &time), 0);
    EXPECT_EQ(first, 0.75);
    // Both outputs carry the record's first float. The second float, 9, is not what the second
    // output returns.
    EXPECT_EQ(second, 0.75);
    EXPECT_NE(time, 0u);
    // Filled with other characters, so that the terminator GetStr writes can be seen.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(mx_netctrl_GetStr(controller, nullptr, 9, buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(mx_netctrl_GetStr(controller, nullptr, 8, buffer, sizeof buffer, nullptr), 1);
    mx_netctrl_Disconnect(controller, nullptr);
}

} // namespace
