// The engine thread: its task queue and its pump rounds.
#include "MxEngineExAPI/EngineThread.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Thread.h"
#include "platform/window/WindowSystem.h"

namespace mxapi {

namespace {

struct Task {
    const std::function<void()>* work;
    bool done = false;
};

struct EngineState {
    std::mutex lock; // the fields below up to clients
    std::condition_variable changed;
    std::deque<Task*> tasks;
    bool started = false;
    bool ready = false;
    bool usable = false;
    std::thread::id id;
    // The engine thread's own: changed by its tasks, read by its rounds.
    std::vector<PumpClient*> clients;
};

// The thread lives as long as the process, and so does its state.
EngineState& State() {
    static EngineState* state = new EngineState;
    return *state;
}

void Loop(EngineState& state) {
    {
        std::lock_guard lock(state.lock);
        state.id = std::this_thread::get_id();
    }
    const bool usable = mx::StartWindowSystem(mx::WindowSystemChoice::Headless) && mx::IsGuiThread();
    {
        std::lock_guard lock(state.lock);
        state.usable = usable;
        state.ready = true;
    }
    state.changed.notify_all();
    if (!usable)
        return;
    for (;;) {
        std::deque<Task*> tasks;
        {
            std::unique_lock lock(state.lock);
            // Without instances to pump the thread sleeps until there is work.
            if (state.clients.empty())
                state.changed.wait(lock, [&] { return !state.tasks.empty(); });
            tasks.swap(state.tasks);
        }
        for (Task* task : tasks) {
            (*task->work)();
            {
                std::lock_guard lock(state.lock);
                task->done = true;
            }
            state.changed.notify_all();
        }
        // A round may end another client's pumping (a destructor on this thread): each is asked first.
        const std::vector<PumpClient*> round = state.clients;
        for (PumpClient* client : round)
            if (std::find(state.clients.begin(), state.clients.end(), client) != state.clients.end())
                client->PumpRound();
        if (!state.clients.empty())
            mx::Sleep(1);
    }
}

} // namespace

bool EngineThread::Run(const std::function<void()>& work) {
    EngineState& state = State();
    std::unique_lock lock(state.lock);
    if (state.started && std::this_thread::get_id() == state.id)
        return false;
    if (!state.started) {
        state.started = true;
        mx::Thread thread;
        if (!thread.Start([&state] { Loop(state); })) {
            state.ready = true;
            return false;
        }
        thread.Detach();
    }
    state.changed.wait(lock, [&] { return state.ready; });
    if (!state.usable)
        return false;
    Task task{&work};
    state.tasks.push_back(&task);
    state.changed.notify_all();
    state.changed.wait(lock, [&] { return task.done; });
    return true;
}

bool EngineThread::IsCurrent() {
    EngineState& state = State();
    std::lock_guard lock(state.lock);
    return state.started && std::this_thread::get_id() == state.id;
}

void EngineThread::Add(PumpClient* client) {
    std::vector<PumpClient*>& clients = State().clients;
    if (std::find(clients.begin(), clients.end(), client) == clients.end())
        clients.push_back(client);
}

void EngineThread::Remove(PumpClient* client) {
    std::vector<PumpClient*>& clients = State().clients;
    clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
}

} // namespace mxapi
