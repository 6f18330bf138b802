// Child processes from argument vectors, and the desktop opener: a target reaches the opener as exactly one
// argument, whatever characters it holds.
#include "platform/process/Process.h"
#include "platform/process/ShellOpen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/base/Text.h"
#include "platform/process/tests/RecordingOpener.h"

namespace mx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ProcessTest, AChildsExitStatusAndSignalComeBack) {
    const std::optional<pid_t> exits = SpawnProcess({"sh", "-c", "exit 3"});
    ASSERT_TRUE(exits.has_value());
    EXPECT_EQ(WaitProcess(*exits), 3);
    const std::optional<pid_t> killed = SpawnProcess({"sh", "-c", "kill -9 $$"});
    ASSERT_TRUE(killed.has_value());
    EXPECT_EQ(WaitProcess(*killed), 128 + 9);
    EXPECT_EQ(WaitProcess(*killed), -1);
}

TEST(ProcessTest, AProgramThatCannotStartIsAnErrorNotAChild) {
    std::string error;
    EXPECT_FALSE(SpawnProcess({"mx-no-such-program"}, &error).has_value());
    EXPECT_THAT(error, HasSubstr("mx-no-such-program"));
    EXPECT_FALSE(SpawnProcess({}, &error).has_value());
    EXPECT_FALSE(SpawnDetached({"mx-no-such-program"}, &error));
}

class ShellOpenTest : public ::testing::Test {
protected:
    test::RecordingOpener opener;
    const std::filesystem::path& folder = opener.Folder();
};

TEST_F(ShellOpenTest, ATargetIsOneArgumentWhateverItHolds) {
    const std::string unsafe =
        (folder / "a b; touch pwned $(touch pwned2) `touch pwned3` 'q\" \n.xlsm").string();
    struct Case {
        std::wstring target;
        std::string argument;
    };
    const Case cases[] = {
        {Utf8ToWide(unsafe), unsafe},
        {L"C:\\reports\\r\u00E9sum\u00E9.html", "C:/reports/r\xC3\xA9sum\xC3\xA9.html"},
        {L"-n", "./-n"},
        {L"https://example.org/a\\b?x=1&y=2", "https://example.org/a\\b?x=1&y=2"},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(ShellOpen(L"open", c.target, &error)) << error;
        EXPECT_THAT(opener.NextArguments(), ElementsAre(c.argument));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned3"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellOpenTest, OnlyOpeningIsSupportedAndAMissingOpenerIsAnError) {
    std::string error;
    EXPECT_TRUE(ShellOpen(L"", L"/tmp/x.html", &error)) << error;
    EXPECT_THAT(opener.NextArguments(), ElementsAre("/tmp/x.html"));
    EXPECT_FALSE(ShellOpen(L"print", L"/tmp/x.html", &error));
    EXPECT_THAT(error, HasSubstr("print"));
    EXPECT_FALSE(ShellOpen(L"open", L"", &error));
    SetShellOpenerForTesting((folder / "missing-opener").string());
    EXPECT_FALSE(ShellOpen(L"open", L"/tmp/x.html", &error));
    EXPECT_THAT(error, HasSubstr("missing-opener"));
}

} // namespace
} // namespace mx
