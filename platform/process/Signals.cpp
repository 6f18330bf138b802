// The requests to end through a signalfd read by a thread, woken for its end by an eventfd; the fatal faults
// through sigaction with SA_RESETHAND, so that raising the signal again after the handler ends the process.
#include "platform/process/Signals.h"

#include <poll.h>
#include <pthread.h>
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

// The watch's thread while it runs. Libraries may start threads of their own before main blocks the requests
// to end (WebKit's allocator does, as it loads), and such a thread would take a request with its default
// action, ending the process at once: there the request is handed on to the watch's thread, which blocks it
// and so reads it from its signalfd.
std::atomic<bool> g_watching{false};
pthread_t g_watchThread;

void ForwardTermination(int signal) {
    if (g_watching.load())
        ::pthread_kill(g_watchThread, signal);
}

void SetTerminationAction(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals)
        ::sigaction(signal, &action, nullptr);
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
}

TerminationWatch::TerminationWatch(std::function<void(int)> onSignal) {
    const sigset_t set = TerminationSet();
    signals_ = ::signalfd(-1, &set, SFD_CLOEXEC);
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
            pollfd ready[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if ((ready[1].revents & POLLIN) != 0)
                return;
            signalfd_siginfo info{};
            if (::read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                onSignal(static_cast<int>(info.ssi_signo));
        }
    });
    g_watchThread = thread_.native_handle();
    g_watching.store(true);
    SetTerminationAction(ForwardTermination);
}

TerminationWatch::~TerminationWatch() {
    if (stop_ < 0)
        return;
    SetTerminationAction(SIG_DFL);
    g_watching.store(false);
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
