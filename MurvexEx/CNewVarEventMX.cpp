/*
 * Keeps the listeners in a map by address and hands each variable event to them on the announcing
 * thread. Dispatch copies the shared entries under the registry lock and releases it before the
 * first handler runs, so a handler may itself call Listen, StopListening or Dispatch. Each entry
 * then records under its own lock which threads are inside its listener, and StopListening waits
 * on that record.
 */
#include "MurvexEx/CNewVarEventMX.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"

struct CNewVarEventMX::Entry {
    explicit Entry(CNewVarEventMX* owner) : listener(owner) {}
    CNewVarEventMX* listener;
    std::mutex lock;
    std::condition_variable idle;
    bool listening = false;
    int calls = 0;
    std::vector<std::thread::id> callers;
};

namespace {

struct Registry {
    std::mutex lock;
    std::map<CNewVarEventMX*, std::shared_ptr<CNewVarEventMX::Entry>> listeners; // ordered by address
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // listeners may go while the process exits
    return *registry;
}

} // namespace

CNewVarEventMX::CNewVarEventMX() : entry_(std::make_shared<Entry>(this)) {}

CNewVarEventMX::~CNewVarEventMX() {
    StopListening();
}

void CNewVarEventMX::Listen() {
    {
        std::lock_guard guard(entry_->lock);
        entry_->listening = true;
    }
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    registry.listeners[this] = entry_;
}

void CNewVarEventMX::StopListening() {
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        registry.listeners.erase(this);
    }
    std::unique_lock guard(entry_->lock);
    entry_->listening = false;
    const std::thread::id self = std::this_thread::get_id();
    // Waits until the calls still running are all this thread's own. With two nested calls here
    // and one on another thread, calls is 3 and the count 2, so it waits for that other call.
    entry_->idle.wait(guard, [&] {
        return entry_->calls == std::count(entry_->callers.begin(), entry_->callers.end(), self);
    });
}

void CNewVarEventMX::NewVar(int id, int index, int core) {
    const int own = GetCoreId();
    if (own == -1 || own == core)
        OnNewVar(id, index);
}

int CNewVarEventMX::GetCoreId() {
    const CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCoreIndex() : -1;
}

void CNewVarEventMX::Dispatch(int id, int index, int core) {
    std::vector<std::shared_ptr<Entry>> listeners;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        for (const auto& [listener, entry] : registry.listeners)
            listeners.push_back(entry);
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const std::shared_ptr<Entry>& entry : listeners) {
        {
            std::lock_guard guard(entry->lock);
            // The listener may have stopped since the copy was made. Testing and counting under
            // one lock means StopListening either prevents this call or waits for it.
            if (!entry->listening)
                continue;
            ++entry->calls;
            entry->callers.push_back(self);
        }
        entry->listener->NewVar(id, index, core);
        // From here on only the entry is used: a handler may have destroyed its own listener,
        // while the copied pointer keeps the entry alive.
        std::lock_guard guard(entry->lock);
        --entry->calls;
        entry->callers.erase(std::find(entry->callers.begin(), entry->callers.end(), self));
        entry->idle.notify_all();
    }
}

int CNewVarEventMX::ListenerCount() {
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    return static_cast<int>(registry.listeners.size());
}
