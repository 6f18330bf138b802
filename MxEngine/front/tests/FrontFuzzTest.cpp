// The short form of the front's bad-input harness (tests/support/FrontFuzz.h): a few thousand random calls
// with bad ids, banks, nulls, frame sizes, settings and formula texts while frames and Start, Stop and new
// sources race them, on fixed seeds.
#include <gtest/gtest.h>

#include "MxEngine/front/tests/support/FrontFuzz.h"

namespace {

TEST(FrontFuzz, BadInputAndRacingCallsLeaveAWorkingEngine) {
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const FuzzReport report = RunFrontFuzz(seed, 600);
        EXPECT_EQ(report.escapedExceptions, 0) << report.firstFailure;
        EXPECT_TRUE(report.recovered);
        EXPECT_GT(report.frames, 0);
        EXPECT_GT(report.controls, 0);
    }
}

} // namespace
