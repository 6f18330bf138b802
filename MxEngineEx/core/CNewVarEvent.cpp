// The library's registry of listeners and the two ways of delivering an event. The registry lock is never
// held while a listener runs, since a handler may start or end listeners; instead every call into a listener
// is counted, and a listener that stops listening waits until the calls into it on other threads have
// returned.
#include "MxEngineEx/include/CNewVarEvent.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Sync.h"
#include "platform/base/WinTypes.h"

struct CNewVarEvent::State {
    explicit State(CNewVarEvent* owner) : listener(owner) {}
    CNewVarEvent* const listener;
    // Both guarded by the registry lock.
    bool alive = false;
    int calls = 0;
};

namespace {

using StatePtr = std::shared_ptr<CNewVarEvent::State>;

constexpr int kWorkerStartWaitMs = 250;

// One thread of a source's parallel delivery, with the listeners dealt to it.
struct Worker {
    Worker() = default;
    ~Worker() {
        stop.store(-1);
        start.Set();
        if (thread.joinable())
            thread.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    const CNewVarEvent* owner = nullptr;
    std::int64_t generation = -1;
    int threadLimit = 0;
    mx::Event start{true, false};
    mx::Event done{true, false};
    std::thread thread;
    int id = 0;
    int index = 0;
    int core = 0;
    std::atomic<int> stop{0};
    std::vector<StatePtr> listeners;
};

} // namespace

struct CNewVarEvent::Entry {
    // Serialises the parallel deliveries of the source; taken before the registry lock, never after it.
    std::recursive_mutex mutex;
    std::atomic<int> busy{0};
    std::vector<std::unique_ptr<Worker>> workers;
    // The listening object at this address; null for a source that does not listen. Guarded by the registry
    // lock.
    StatePtr state;
};

namespace {

using EntryPtr = std::shared_ptr<CNewVarEvent::Entry>;

struct Registry {
    std::mutex mutex;
    std::condition_variable callsEnded;
    std::map<const CNewVarEvent*, EntryPtr> entries; // ordered by address: the delivery order
    int listeners = 0;
    std::int64_t generation = 0;
};

// Never destroyed: workers may still be parked on it while the process exits.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The listeners being called on this thread, innermost last.
thread_local std::vector<const CNewVarEvent::State*> t_calling;

EntryPtr FindOrCreateEntry(Registry& registry, const CNewVarEvent* object) {
    EntryPtr& entry = registry.entries[object];
    if (!entry)
        entry = std::make_shared<CNewVarEvent::Entry>();
    return entry;
}

std::vector<StatePtr> ListeningStates(const Registry& registry) {
    std::vector<StatePtr> states;
    states.reserve(registry.listeners);
    for (const auto& [object, entry] : registry.entries) {
        if (entry->state && entry->state->alive)
            states.push_back(entry->state);
    }
    return states;
}

void Call(const StatePtr& state, int id, int index, int core) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        if (!state->alive)
            return;
        ++state->calls;
    }
    t_calling.push_back(state.get());
    try {
        state->listener->NewVar(id, index, core);
    } catch (...) {
        // One failing listener must not keep the event from the others nor reach the engine's thread.
    }
    t_calling.pop_back();
    std::lock_guard lock(registry.mutex);
    if (--state->calls == 0)
        registry.callsEnded.notify_all();
}

void WorkerLoop(Worker* worker) {
    while (worker->stop.load() == 0) {
        if (!worker->start.Wait(kWorkerStartWaitMs))
            continue;
        if (worker->stop.load() != 0)
            break;
        worker->start.Reset();
        for (const StatePtr& state : worker->listeners) {
            if (state->listener != worker->owner)
                Call(state, worker->id, worker->index, worker->core);
        }
        worker->done.Set();
    }
    worker->done.Set();
}

// The workers of a source for the registry as it is: one per listener up to the source's limit, each
// listener dealt to worker k mod N in registry order. Empty when a thread cannot be made.
std::vector<std::unique_ptr<Worker>> MakeWorkers(int limit) {
    Registry& registry = TheRegistry();
    std::vector<StatePtr> states;
    std::int64_t generation = 0;
    {
        std::lock_guard lock(registry.mutex);
        states = ListeningStates(registry);
        generation = registry.generation;
    }
    const std::size_t count =
        std::min<std::size_t>(states.size(), static_cast<std::size_t>(std::max(limit, 0)));
    std::vector<std::unique_ptr<Worker>> workers;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->generation = generation;
            Worker* raw = worker.get();
            worker->thread = std::thread([raw] { WorkerLoop(raw); });
            workers.push_back(std::move(worker));
        }
    } catch (...) {
        workers.clear();
        return workers;
    }
    for (std::size_t k = 0; k < states.size() && count > 0; ++k)
        workers[k % count]->listeners.push_back(states[k]);
    return workers;
}

} // namespace

CNewVarEvent::CNewVarEvent() : state_(std::make_shared<State>(this)) {}

CNewVarEvent::~CNewVarEvent() {
    StopListening();
}

void CNewVarEvent::NewVar(int id, int index, int core) {
    const int mine = GetCoreId();
    if (mine == -1 || mine == core)
        OnNewVar(id, index);
}

void CNewVarEvent::OnNewVar(int, int) {}

int CNewVarEvent::GetMaxThreads() {
    return 4;
}

bool CNewVarEvent::IsSyncVar(int id) {
    switch (id) {
    case 62:    // MX_VAR_NFRAME
    case 63:    // MX_VAR_NFRAME_IN
    case 64:    // MX_VAR_NFRAME_OUTF
    case 69:    // MX_VAR_FPSOUTR
    case 151:   // MX_VAR_HIST_FFT_READY
    case 10140: // MX_INFO_MARKER
        return false;
    default:
        return true;
    }
}

void CNewVarEvent::Listen() {
    Registry& registry = TheRegistry();
    EntryPtr entry;
    // Workers made for an earlier object at this address; joined once the locks are given back.
    std::vector<std::unique_ptr<Worker>> stale;
    {
        std::lock_guard lock(registry.mutex);
        if (state_->alive)
            return;
        entry = FindOrCreateEntry(registry, this);
    }
    std::lock_guard entryLock(entry->mutex);
    std::lock_guard lock(registry.mutex);
    stale.swap(entry->workers);
    entry->state = state_;
    state_->alive = true;
    ++registry.listeners;
    ++registry.generation;
}

void CNewVarEvent::StopListening() {
    Registry& registry = TheRegistry();
    EntryPtr entry;
    {
        std::unique_lock lock(registry.mutex);
        if (!state_->alive)
            return;
        state_->alive = false;
        --registry.listeners;
        ++registry.generation;
        auto found = registry.entries.find(this);
        if (found != registry.entries.end()) {
            entry = found->second;
            registry.entries.erase(found);
        }
        const auto own = static_cast<int>(std::count(t_calling.begin(), t_calling.end(), state_.get()));
        registry.callsEnded.wait(lock, [&] { return state_->calls == own; });
    }
    if (entry) {
        // Joined once the entry's lock is given back.
        std::vector<std::unique_ptr<Worker>> workers;
        std::lock_guard entryLock(entry->mutex);
        workers.swap(entry->workers);
    }
}

int CNewVarEvent::ListenerCount() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.listeners;
}

void CNewVarEvent::Dispatch(CNewVarEvent* source, int id, int index, int core) {
    if (source == nullptr)
        return;
    Registry& registry = TheRegistry();
    const int limit = source->GetMaxThreads();
    const bool serialId = source->IsSyncVar(id);
    EntryPtr entry;
    StatePtr sourceState;
    int listeners = 0;
    {
        std::lock_guard lock(registry.mutex);
        entry = FindOrCreateEntry(registry, source);
        sourceState = entry->state;
        listeners = registry.listeners;
    }
    const int busyBefore = entry->busy.fetch_add(1);

    auto deliverSerially = [&] {
        std::vector<StatePtr> states;
        {
            std::lock_guard lock(registry.mutex);
            states = ListeningStates(registry);
        }
        for (const StatePtr& state : states)
            Call(state, id, index, core);
    };

    if (serialId || limit < 2 || busyBefore != 0 || listeners < 3) {
        deliverSerially();
        entry->busy.fetch_sub(1);
        return;
    }

    if (sourceState)
        Call(sourceState, id, index, core);
    {
        std::lock_guard entryLock(entry->mutex);
        bool stale = false;
        {
            std::lock_guard lock(registry.mutex);
            stale = entry->workers.empty() || entry->workers.front()->generation != registry.generation;
        }
        if (stale) {
            entry->workers.clear(); // their threads are idle: every earlier delivery has waited for them
            entry->workers = MakeWorkers(limit);
        }
        if (entry->workers.empty()) {
            // No thread could be made: the others still get the event, on this thread.
            std::vector<StatePtr> states;
            {
                std::lock_guard lock(registry.mutex);
                states = ListeningStates(registry);
            }
            for (const StatePtr& state : states) {
                if (state != sourceState)
                    Call(state, id, index, core);
            }
        }
        for (const auto& worker : entry->workers) {
            worker->owner = source;
            worker->threadLimit = limit;
            worker->id = id;
            worker->index = index;
            worker->core = core;
            worker->done.Reset();
            worker->start.Set();
        }
        for (const auto& worker : entry->workers)
            worker->done.Wait(mx::INFINITE);
    }
    entry->busy.fetch_sub(1);
}
