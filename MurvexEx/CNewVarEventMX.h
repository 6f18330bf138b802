// The shell's listeners of framework variable events, in a registry of the program's own (the framework keeps
// its own for its listeners). An event reaches every listener one after the other on the thread that
// announces it, in registry order (by address), and each listener takes the events of the current core only.
#pragma once

#include <memory>

class CNewVarEventMX {
public:
    CNewVarEventMX();
    // Stops listening (when the derived destructor has not already).
    virtual ~CNewVarEventMX();
    CNewVarEventMX(const CNewVarEventMX&) = delete;
    CNewVarEventMX& operator=(const CNewVarEventMX&) = delete;

    // Calls OnNewVar when GetCoreId answers -1 or the source core. A listener of every core's events (the
    // overview) takes them here, with their core.
    virtual void NewVar(int id, int index, int core);
    virtual void OnNewVar(int, int) {}
    // The current core's index, -1 while there is none.
    virtual int GetCoreId();
    virtual int GetMaxThreads() { return 0; }
    virtual bool IsSyncVar(int) { return true; }

    // Events reach the listener from Listen() on: its owner calls it once the object is complete.
    void Listen();
    // Ends delivery and waits for calls into this listener on other threads (a call on this thread, a handler
    // that ends its own listener, is not waited for). The derived destructor calls it first. Again: nothing.
    void StopListening();

    // Delivers the event to every listener and returns when all have been called.
    static void Dispatch(int id, int index, int core);
    static int ListenerCount();

    struct Entry;

private:
    std::shared_ptr<Entry> entry_;
};
