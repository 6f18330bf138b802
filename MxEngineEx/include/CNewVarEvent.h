// New-variable events: every change of a variable that matters inside the framework is announced as (variable
// id, index, source core) to every listener of the library, one after the other on the announcing thread or,
// for the per-frame ids, spread over a few worker threads of the announcing listener.
#pragma once

#include <memory>

class CNewVarEvent {
public:
    CNewVarEvent();
    // Stops listening (when the derived destructor has not already).
    /* 0 */ virtual ~CNewVarEvent();
    CNewVarEvent(const CNewVarEvent&) = delete;
    CNewVarEvent& operator=(const CNewVarEvent&) = delete;

    // Calls OnNewVar when this listener's core is core or it listens to every core (GetCoreId() == -1).
    /* 1 */ virtual void NewVar(int id, int index, int core) final;
    /* 2 */ virtual void OnNewVar(int id, int index);
    /* 3 */ virtual int GetCoreId() = 0;
    /* 4 */ virtual int GetMaxThreads();
    // True (deliver one after the other) for every id but the per-frame ones: 62, 63, 64, 69, 151, 10140.
    /* 5 */ virtual bool IsSyncVar(int id);

    // A listener receives events from Listen() on: its owner calls it once the object is complete, so that
    // no event reaches a half-built object.
    void Listen();
    // Ends delivery to this listener and waits for calls into it running on other threads; a call running on
    // this thread (a handler that ends its own listener) is not waited for. Every listener's destructor calls
    // it first, so that no event reaches a half-destroyed object. Calling it again does nothing.
    void StopListening();

    // Delivers one event to every listener and returns when all have been called. Serial delivery runs the
    // listeners in registry order (by address) on this thread. Parallel delivery, for the per-frame ids when
    // at least three listeners exist, calls the source first on this thread and the others on the source's
    // workers (at most GetMaxThreads() of them, listeners dealt round-robin in registry order). A dispatch
    // that overlaps another of the same source (a nested one, say) is delivered serially.
    static void Dispatch(CNewVarEvent* source, int id, int index, int core);

    // Number of listeners now receiving events.
    static int ListenerCount();

    struct State;
    struct Entry;

private:
    std::shared_ptr<State> state_;
};
