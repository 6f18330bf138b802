#include "MurvexEx/CrashHandler.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "platform/base/Text.h"
#include "platform/process/Signals.h"

extern char** environ;

namespace {

std::uint64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

// The process's start, for the rule that a crash in the first 5 s starts no copy.
const std::uint64_t g_processStartMs = MonotonicMs();
constexpr std::uint64_t kNoRestartBeforeMs = 5000;

// What the handler uses, made before any crash. A refresh makes a new one and leaves the old in place, since
// a handler may be reading it on another thread.
struct Prepared {
    std::vector<std::string> arguments;
    std::vector<char*> argv; // into arguments, null-terminated
    std::string prefix;      // the datagram up to the signal's code
};

std::atomic<Prepared*> g_prepared{nullptr};
int g_logSocket = -1;

int OpenLogSocket() {
    const char* named = std::getenv(kCrashLogSocketVariable);
    const std::string path = named != nullptr && *named != '\0' ? named : "/dev/log";
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

char* AppendText(char* out, const char* end, const char* text) {
    while (*text != '\0' && out < end)
        *out++ = *text++;
    return out;
}

char* AppendHex8(char* out, const char* end, std::uint32_t value) {
    for (int shift = 28; shift >= 0 && out < end; shift -= 4)
        *out++ = "0123456789ABCDEF"[(value >> shift) & 0xF];
    return out;
}

char* AppendDecimal(char* out, const char* end, long value) {
    char digits[24];
    int count = 0;
    unsigned long rest =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0 && out < end)
        *out++ = '-';
    while (count > 0 && out < end)
        *out++ = digits[--count];
    return out;
}

// Runs in the signal handler: only async-signal-safe calls.
void OnCrash(int signal) {
    const Prepared* prepared = g_prepared.load();
    if (prepared != nullptr && g_logSocket >= 0) {
        char line[512];
        const char* end = line + sizeof line;
        char* out = AppendText(line, end, prepared->prefix.c_str());
        out = AppendHex8(out, end, static_cast<std::uint32_t>(signal));
        out = AppendText(out, end, "] thread=");
        out = AppendDecimal(out, end, static_cast<long>(::syscall(SYS_gettid)));
        out = AppendText(out, end, "]");
        ::send(g_logSocket, line, static_cast<std::size_t>(out - line), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    CMurvexExApp* app = CMurvexExApp::Get();
    // No copy while the program ends anyway, and none after three starts in a row that did not end cleanly:
    // a program that crashes at every start would otherwise start for ever.
    if (g_bNoCrashRestart.load() || app == nullptr || app->m_bCoresStopped.load() ||
        app->m_bClosing.load() != 0 || !app->m_bLastStartOK.load())
        return;
    app->m_nSettingsReady.store(0); // nothing more reaches the profile
    if (MonotonicMs() - g_processStartMs <= kNoRestartBeforeMs || prepared == nullptr)
        return;
    const pid_t child = ::_Fork();
    if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::syscall(SYS_close_range, 3u, ~0u, 0u);
        ::execve(prepared->argv[0], prepared->argv.data(), environ);
        ::_exit(127);
    }
}

[[noreturn]] void OnTerminate() {
    std::string what = "an exception of unknown type";
    if (const std::exception_ptr thrown = std::current_exception()) {
        try {
            std::rethrow_exception(thrown);
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
    }
    if (CMurvexExApp* app = CMurvexExApp::Get())
        app->WriteEventLog(-1, mx::EventType::Error, L"uncaught exception: " + mx::Utf8ToWide(what));
    std::abort();
}

} // namespace

void RefreshCrashRestart(CMurvexExApp& app) {
    auto prepared = std::make_unique<Prepared>();
    prepared->arguments = app.BuildRestartArguments(true, {}, getpid());
    for (std::string& argument : prepared->arguments)
        prepared->argv.push_back(argument.data());
    prepared->argv.push_back(nullptr);
    // A system-log datagram (user facility, error) carrying the event-log line of the crash.
    std::wstring source = app.m_strRegBase.empty() ? std::wstring(L"Murvex") : app.m_strRegBase;
    std::replace(source.begin(), source.end(), L'\\', L'_');
    prepared->prefix = "<11>" + mx::WideToUtf8(source) + "[" + std::to_string(getpid()) +
                       "]: (core 0) [unhandled exception [";
    // The previous one stays: a handler on another thread may be reading it.
    static_cast<void>(g_prepared.exchange(prepared.release()));
}

void InstallCrashHandler(CMurvexExApp& app) {
    if (g_logSocket < 0)
        g_logSocket = OpenLogSocket();
    RefreshCrashRestart(app);
    g_bNoCrashRestart = false;
    std::set_terminate(OnTerminate);
    mx::InstallFatalSignalHandler(OnCrash);
}
