// Registration of the library's own filters, in a process of its own: nothing is registered until the library
// is asked to, and a grabber insertion that cannot make its grab filter registers the library and goes on.
#include <gtest/gtest.h>

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CMXGrabFilter.h"
#include "mxamcap/tests/support/CaptureFixture.h"

namespace {

class Registration : public CaptureFixture {};

TEST_F(Registration, GrabberInsertionRegistersTheFiltersWhenTheyAreMissing) {
    ASSERT_FALSE(CAMCapWnd::CheckRegisterDLL());
    EXPECT_FALSE(CMXGrabFilter::Create());
    CAMCapWndBase& window = Open({Camera("F")});
    window.SelectVideoDevice(0);
    EXPECT_TRUE(window.BuildPreviewGraph());
    EXPECT_TRUE(CAMCapWnd::CheckRegisterDLL());
    // Registered filters stay registered: asking again succeeds at once, unregistering leaves them in place.
    EXPECT_TRUE(CAMCapWnd::RegisterDLL(false, true));
    EXPECT_TRUE(CAMCapWnd::RegisterDLL(true, true));
    EXPECT_TRUE(CAMCapWnd::RegisterDLL(true, false));
    EXPECT_TRUE(CAMCapWnd::CheckRegisterDLL());
}

} // namespace
