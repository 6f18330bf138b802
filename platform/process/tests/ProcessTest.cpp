// Child processes from argument vectors, and the desktop opener: a target reaches the opener as exactly one
// argument, whatever characters it holds.
#include "platform/process/Process.h"
#include "platform/process/ShellOpen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

using test::TempFolder;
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

// The opener of the test writes the arguments it received, each ended by a zero byte, into a FIFO that the
// test reads.
class ShellOpenTest : public ::testing::Test {
protected:
    ShellOpenTest() {
        std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                              << fifo.string() << "\"\n";
        chmod(opener.c_str(), 0700);
        mkfifo(fifo.c_str(), 0600);
        SetShellOpenerForTesting(opener.string());
    }
    ~ShellOpenTest() override { SetShellOpenerForTesting(""); }

    std::vector<std::string> ArgumentsOfTheOpener() {
        const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        std::string received;
        pollfd wait{fd, POLLIN, 0};
        // Until the opener has written and closed its end (ten seconds at most, should it never start).
        while (poll(&wait, 1, 10000) > 0) {
            char buffer[256];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 && !received.empty())
                break;
        }
        close(fd);
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = received.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(received.substr(start, end - start));
        return arguments;
    }

    TempFolder folder;
    std::filesystem::path opener = folder / "opener.sh";
    std::filesystem::path fifo = folder / "args.fifo";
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
        EXPECT_THAT(ArgumentsOfTheOpener(), ElementsAre(c.argument));
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned2"));
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned3"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(ShellOpenTest, OnlyOpeningIsSupportedAndAMissingOpenerIsAnError) {
    std::string error;
    EXPECT_TRUE(ShellOpen(L"", L"/tmp/x.html", &error)) << error;
    EXPECT_THAT(ArgumentsOfTheOpener(), ElementsAre("/tmp/x.html"));
    EXPECT_FALSE(ShellOpen(L"print", L"/tmp/x.html", &error));
    EXPECT_THAT(error, HasSubstr("print"));
    EXPECT_FALSE(ShellOpen(L"open", L"", &error));
    SetShellOpenerForTesting((folder / "missing-opener").string());
    EXPECT_FALSE(ShellOpen(L"open", L"/tmp/x.html", &error));
    EXPECT_THAT(error, HasSubstr("missing-opener"));
}

} // namespace
} // namespace mx
