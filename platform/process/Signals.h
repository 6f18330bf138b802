// Signals of a program: the requests to end (SIGTERM, SIGINT, SIGHUP), taken on a thread of their own where
// the answer may do anything, and a handler of fatal faults that runs on a stack of its own.
#pragma once

#include <sys/types.h>

#include <functional>
#include <thread>

namespace mx {

// Blocks the requests to end in the calling thread; threads started afterwards inherit that. Call it first in
// main. A thread started before it (by a library as it loads) takes a request with a handler that passes it
// on to the watch, never with the default action (the end of the process).
void BlockTerminationSignals();

// Calls onSignal with the signal's number and the process id of its sender (0 when the kernel sent it), on a
// thread of its own, for every request to end that arrives while the watch lives. Needs
// BlockTerminationSignals.
class TerminationWatch {
public:
    explicit TerminationWatch(std::function<void(int signal, pid_t sender)> onSignal);
    ~TerminationWatch();
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

    bool Active() const { return signals_ >= 0; }

private:
    int signals_ = -1; // signalfd
    int stop_ = -1;    // eventfd
    std::thread thread_;
};

// The faults that end a program: SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. The handler runs on an
// alternate signal stack (of the installing thread; other threads use their own stack) and may only call what
// is safe in a signal handler. When it returns, the signal takes its default action: the process ends with
// it. False when the handler could not be installed.
using FatalSignalHandler = void (*)(int signal);
bool InstallFatalSignalHandler(FatalSignalHandler handler);

} // namespace mx
