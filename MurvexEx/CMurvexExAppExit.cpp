// The end of the program and its new copies: the exit in order, restarts from an argument vector, and the
// wait for the cores' data writers that keeps a restart from cutting a session off.
#include <unistd.h>

#include <stdexcept>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/process/Process.h"
#include "platform/window/WindowSystem.h"

namespace {

// How long a restart waits at most for the sessions being written, and how often it tells the launcher
// meanwhile that the program is busy (the launcher's busy grace is 120 s).
constexpr std::uint64_t kDataWriterWaitMs = 60000;
constexpr std::uint64_t kBusyReportMs = 10000;

} // namespace

int CMurvexExApp::ExitInstance() {
    // A launcher or a registration run has no instance of its own to hand over.
    if (!m_strRegBase.empty())
        AcquireInstanceMutex(true);
    ShowSplash();
    const int result = m_nExitCode;
    m_pCore = nullptr;
    frame_.reset();
    m_pDoc = nullptr;
    document_.reset();
    m_cores.clear();
    if (m_bRestartAtExit != 0) {
        try {
            Restart(false);
        } catch (const std::exception& error) {
            WriteEventLog(-1, mx::EventType::Error, mx::Utf8ToWide(error.what()));
        }
    }
    WriteEventLog(-1, mx::EventType::Information, L"finished");
    m_hLauncher.Send(LauncherLink::kLeave, 0);
    CloseSplash();
    mx::StopWindowSystem();
    return result;
}

std::vector<std::string> CMurvexExApp::BuildRestartArguments(bool exitNow,
                                                             const std::vector<std::wstring>& extraTokens,
                                                             pid_t self) const {
    std::vector<std::string> arguments{m_strProgramPath};
    for (const std::wstring& token : extraTokens)
        arguments.push_back(mx::WideToUtf8(token));
    if (extraTokens.empty() && !m_cmdInfo.Has(L"/delay")) {
        // A copy started while this one still runs its exit gives it time before it takes the instance.
        arguments.emplace_back("/delay");
        arguments.emplace_back("3s");
    }
    if (exitNow) {
        arguments.emplace_back("/waitforpid");
        arguments.push_back(std::to_string(self));
    }
    const std::vector<std::wstring>& tokens = m_cmdInfo.Tokens();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == L"/launcher") {
            ++i; // and its value: a copy is nobody's child
            continue;
        }
        if (!tokens[i].empty())
            arguments.push_back(mx::WideToUtf8(tokens[i]));
    }
    return arguments;
}

pid_t CMurvexExApp::CreateChildProcess(const std::vector<std::string>& arguments, int descriptor) {
    const std::optional<pid_t> child =
        mx::SpawnProcess(arguments, mx::SpawnOptions{.inheritOutput = true, .passDescriptor = descriptor});
    if (!child)
        throw std::runtime_error("Could not create child process");
    return *child;
}

void CMurvexExApp::WaitForDataWriters() {
    const std::uint64_t start = mx::GetTickCount64();
    std::uint64_t reported = 0;
    while (mx::GetTickCount64() - start < kDataWriterWaitMs) {
        const bool writing = std::any_of(m_cores.begin(), m_cores.end(), [](const auto& core) {
            CMxEngineExNS::CMxEngineExDatabaseInterface* database = core->framework.GetDB();
            return database != nullptr && database->IsBusy();
        });
        if (!writing)
            return;
        if (reported == 0 || mx::GetTickCount64() - reported >= kBusyReportMs) {
            m_hLauncher.Send(LauncherLink::kBusy, 1);
            reported = mx::GetTickCount64();
        }
        mx::Sleep(100);
    }
}

pid_t CMurvexExApp::Restart(bool exitNow, const std::vector<std::wstring>& extraTokens, int descriptor) {
    MX_REQUEST_LINE(*this, "RESTART");
    m_hLauncher.Send(LauncherLink::kLeave, 0);
    const std::vector<std::string> arguments = BuildRestartArguments(exitNow, extraTokens, getpid());
    if (exitNow) {
        WriteEventLog(-1, mx::EventType::Information, L"restarting... " + mx::Utf8ToWide(m_strProgramPath));
        // The copy waits for this process to end; the sessions being written end first.
        WaitForDataWriters();
    }
    const pid_t child = CreateChildProcess(arguments, descriptor);
    if (exitNow) {
        m_hLauncher.Forget();
        CloseSplash();
        _exit(1);
    }
    return child;
}
