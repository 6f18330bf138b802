// The link's log entries: a reason written at most once a second, with the count of the ones held back.
#include "MxNetCtrl/NetLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using ::testing::ElementsAre;

// The number changes from call to call while the format stays the same, so all these calls count
// as one reason.
void Dropped(int n) {
    mxnet::NetLog("datagram %d from a peer dropped: not a registered peer", n);
}
void Refused(const char* peer) {
    mxnet::NetLog("peer \"%s\" refused", peer);
}

TEST(NetLogTest, EachReasonIsWrittenAtMostOnceASecondWithTheCountHeldBack) {
    // Time moves only when the test advances it, so the edge of the second can be hit exactly.
    mx::test::ManualClockScope clock;
    mx::test::EventLogCapture log;
    // Number 0 is written and 999 are held back.
    for (int n = 0; n < 1000; ++n)
        Dropped(n);
    Refused("x");
    EXPECT_THAT(log.Take(),
                ElementsAre("datagram 0 from a peer dropped: not a registered peer", "peer \"x\" refused"))
        << "another reason has its own second";
    // At 999 ms the second is not yet over, so number 1000 becomes the 1000th held back.
    clock.clock.AdvanceMs(999);
    Dropped(1000);
    EXPECT_TRUE(log.Take().empty());
    // At exactly 1000 ms number 1001 is written with that count, which starts again; 1002 is then
    // the first held back.
    clock.clock.AdvanceMs(1);
    Dropped(1001);
    Dropped(1002);
    EXPECT_THAT(log.Take(),
                ElementsAre("datagram 1001 from a peer dropped: not a registered peer (1000 more of "
                            "this kind since the last entry)"));
    clock.clock.AdvanceMs(5000);
    Dropped(1003);
    // None of this reason was held back, so its entry carries no count.
    Refused("y");
    EXPECT_THAT(log.Take(),
                ElementsAre("datagram 1003 from a peer dropped: not a registered peer (1 more of this "
                            "kind since the last entry)",
                            "peer \"y\" refused"));
}

} // namespace
