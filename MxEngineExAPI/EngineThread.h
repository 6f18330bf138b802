// The engine thread of the flat host interface: one thread of the process runs the window layer headless and
// becomes its GUI thread. Every framework instance of the process is started on it and its main window lives
// there; in rounds of about a millisecond it pumps the messages of every instance that asks for it.
#pragma once

#include <functional>

namespace mxapi {

// An instance whose messages the engine thread pumps.
class PumpClient {
public:
    virtual ~PumpClient() = default;
    // One round: the instance's messages, on the engine thread.
    virtual void PumpRound() = 0;
};

class EngineThread {
public:
    // Runs work on the engine thread (started on first use) and waits until it has run. False, with nothing
    // run, when called on the engine thread itself (it would wait for itself) or when the window layer does
    // not start there.
    static bool Run(const std::function<void()>& work);
    // Whether the caller is the engine thread.
    static bool IsCurrent();

    // From the next round on the client is pumped, until Remove. Both only on the engine thread (from work).
    static void Add(PumpClient* client);
    static void Remove(PumpClient* client);
};

} // namespace mxapi
