// New copies of the program: the argument vector a restart builds, the arguments as the copy receives them,
// and a copy that cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "platform/process/Process.h"

namespace {

using murvex::test::AppEnvironment;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Checks a restart in two stages: first the argument list alone, built from the command line for a
// made-up process id, then a real child process started from such a list. The program path set
// here is only a name for the first stage. The tests that call Restart replace it, once with a
// shell that can show its arguments and once with a path that does not exist.
class Restarts : public ::testing::Test {
protected:
    Restarts() { app.m_strProgramPath = "/opt/m/MurvexEx"; }
    AppEnvironment environment;
    CMurvexExApp app;
};

TEST_F(Restarts, TheCopysArguments) {
    struct Case {
        std::vector<std::wstring> tokens;
        bool exitNow;
        std::vector<std::wstring> extra;
        std::vector<std::string> arguments;
    };
    // The first row leaves at once, so the copy is told to wait for process 4321, and "/launcher
    // 123" is dropped. A delay already on the command line takes the place of the default 3s. The
    // rows with extra arguments get no delay, and the extras stand before the old tokens. Empty
    // tokens vanish.
    const Case cases[] = {
        {{L"/split", L"2", L"/ghost", L"/launcher", L"123"},
         true,
         {},
         {"/opt/m/MurvexEx", "/delay", "3s", "/waitforpid", "4321", "/split", "2", "/ghost"}},
        {{L"-delay", L"1", L"/x"}, false, {}, {"/opt/m/MurvexEx", "/delay", "1", "/x"}},
        {{L"/ghost", L"", L""}, false, {L"/launcher", L"3"}, {"/opt/m/MurvexEx", "/launcher", "3", "/ghost"}},
        {{L"/LAUNCHER", L"5"}, false, {L"e"}, {"/opt/m/MurvexEx", "e", "/LAUNCHER", "5"}},
        {{L"/measure", L"/v/a \"b\".avi"},
         false,
         {},
         {"/opt/m/MurvexEx", "/delay", "3s", "/measure", "/v/a \"b\".avi"}},
    };
    for (const Case& c : cases) {
        app.SetCommandLine(CCmdl(c.tokens));
        EXPECT_THAT(app.BuildRestartArguments(c.exitNow, c.extra, 4321), ElementsAreArray(c.arguments));
    }
}

TEST_F(Restarts, TheCopyReceivesEveryTokenAsItStands) {
    app.m_cores.reserve(kMaxCores);
    app.CreateCores(1);
    app.m_strProgramPath = "/bin/sh";
    const std::wstring awkward = L"C:\\a \"b c\"\\";
    app.SetCommandLine(CCmdl({awkward, L"\u00E9t\u00E9"}));
    // The extras come first, so "-c" and the script reach the shell as its own options and the old
    // tokens become mere parameters. The "; true" keeps the shell from replacing itself with
    // sleep, which would change the arguments being read.
    const pid_t copy = app.Restart(false, {L"-c", L"sleep 5; true", L"x"});
    std::vector<std::string> seen;
    // The child may not be running the new program yet when Restart returns, so its arguments are
    // read again until there are six, for at least 2 seconds before giving up.
    for (int attempt = 0; attempt < 1000 && seen.size() != 6; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        seen = mx::ProcessArguments(copy);
    }
    EXPECT_THAT(seen,
                ElementsAre("/bin/sh", "-c", "sleep 5; true", "x", "C:\\a \"b c\"\\", "\xC3\xA9t\xC3\xA9"));
    ::kill(-copy, SIGKILL); // the copy's session: the shell and its sleep
    mx::KillProcess(copy, 5000);
    EXPECT_THAT(murvex::test::LogLines(*app.m_cores[0]->Log()).back(),
                HasSubstr(L"[RESTART REQUEST] file=CMurvexExAppExit.cpp ln="));
}

TEST_F(Restarts, ACopyThatCannotStartIsReportedAndEndsNothing) {
    app.m_strProgramPath = (environment.folder / "missing" / "MurvexEx").string();
    try {
        app.Restart(false);
        ADD_FAILURE() << "no copy can start";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Could not create child process");
    }
}

} // namespace
