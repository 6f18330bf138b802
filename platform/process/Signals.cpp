// The requests to end through a signalfd read by a thread, woken for its end by an eventfd (and through a
// pipe for the requests a thread that does not block them takes); the fatal faults through sigaction with
// SA_RESETHAND, so that raising the signal again after the handler ends the process.
#include "platform/process/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace mx {
namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kTerminationSignals)
        sigaddset(&set, signal);
    return set;
}

std::atomic<FatalSignalHandler> g_fatalHandler{nullptr};

// Libraries may start threads of their own before main blocks the requests to end (a JavaScript engine's
// heap helpers, for one), and such a thread would take a request with the default action. A request delivered
// to a thread that does not block it runs this handler instead, which passes it on through a pipe that the
// watch reads beside the signalfd.
struct PassedRequest {
    int signal;
    pid_t sender;
};
int g_passedRequests[2] = {-1, -1};

void OnUnblockedRequest(int signal, siginfo_t* info, void*) {
    const int saved = errno;
    const PassedRequest request{signal, info != nullptr ? info->si_pid : 0};
    // A full pipe drops the request: many are pending already.
    if (::write(g_passedRequests[1], &request, sizeof request) < 0) {
    }
    errno = saved;
}

void OnFatalSignal(int signal) {
    if (FatalSignalHandler handler = g_fatalHandler.load())
        handler(signal);
    // The action is the default again (SA_RESETHAND); the signal is blocked until this returns, so the raised
    // one ends the process then, also when it was sent by another process and not caused by a fault.
    ::raise(signal);
}

} // namespace

void BlockTerminationSignals() {
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (g_passedRequests[0] >= 0 || ::pipe2(g_passedRequests, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action {};
    action.sa_sigaction = OnUnblockedRequest;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationWatch::TerminationWatch(std::function<void(int, pid_t)> onSignal) {
    const sigset_t set = TerminationSet();
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || stop_ < 0) {
        if (signals_ >= 0)
            ::close(signals_);
        if (stop_ >= 0)
            ::close(stop_);
        signals_ = stop_ = -1;
        return;
    }
    thread_ = std::thread([this, onSignal = std::move(onSignal)] {
        while (true) {
            pollfd ready[3] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}, {g_passedRequests[0], POLLIN, 0}};
            if (::poll(ready, g_passedRequests[0] >= 0 ? 3 : 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((ready[1].revents & POLLIN) != 0)
                return;
            // Both are read without waiting: a request the signalfd announced may go to a thread that does
            // not block it before the read, and then comes through the pipe.
            if ((ready[0].revents & POLLIN) != 0) {
                signalfd_siginfo info{};
                if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                    onSignal(static_cast<int>(info.ssi_signo), static_cast<pid_t>(info.ssi_pid));
            }
            if ((ready[2].revents & POLLIN) != 0) {
                PassedRequest request{};
                if (::read(g_passedRequests[0], &request, sizeof request) ==
                    static_cast<ssize_t>(sizeof request))
                    onSignal(request.signal, request.sender);
            }
        }
    });
}

TerminationWatch::~TerminationWatch() {
    if (stop_ < 0)
        return;
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) < 0) {
        // The thread then ends with the process.
    }
    if (thread_.joinable())
        thread_.join();
    ::close(signals_);
    ::close(stop_);
}

bool InstallFatalSignalHandler(FatalSignalHandler handler) {
    // Room for the handler of a thread that overflowed its own stack; kept for the life of the process.
    static std::vector<char> alternate(64 * 1024);
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;
    g_fatalHandler.store(handler);
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    bool installed = true;
    for (int signal : kFatalSignals)
        installed = ::sigaction(signal, &action, nullptr) == 0 && installed;
    return installed;
}

} // namespace mx
