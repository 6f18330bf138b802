#include "platform/base/Sync.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <utility>
#include <vector>

#include "platform/base/Clock.h"

namespace mx {

namespace {

// One blocked WaitAny/WaitAll call. It registers with each event it waits on, so that setting an event wakes
// only the threads that wait on that event.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool notified = false;
};

} // namespace

// Lock order: an event's mutex before a waiter's mutex; several events in address order.
struct Event::Impl {
    Impl(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}

    std::mutex mutex;
    const bool manualReset;
    bool signalled;
    std::vector<Waiter*> waiters;
};

Event::Event(bool manualReset, bool initiallySet) : impl_(new Impl(manualReset, initiallySet)) {}

Event::~Event() {
    delete impl_;
}

void Event::Set() {
    std::lock_guard guard(impl_->mutex);
    impl_->signalled = true;
    // Every waiter re-checks under the event lock, so an auto-reset event still goes to exactly one of them.
    for (Waiter* waiter : impl_->waiters) {
        std::lock_guard waiterGuard(waiter->mutex);
        waiter->notified = true;
        waiter->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard guard(impl_->mutex);
    impl_->signalled = false;
}

bool Event::IsSet() const {
    std::lock_guard guard(impl_->mutex);
    return impl_->signalled;
}

bool Event::Wait(std::uint32_t timeoutMs) {
    Event* const self = this;
    return WaitAny(&self, 1, timeoutMs) == 0;
}

namespace {

// The distinct events of one wait, locked together whenever their states are read or changed.
class EventGroup {
public:
    explicit EventGroup(std::vector<Event::Impl*> events) : events_(std::move(events)) {
        std::sort(events_.begin(), events_.end(), std::less<>());
        events_.erase(std::unique(events_.begin(), events_.end()), events_.end());
    }

    void LockAll() {
        for (Event::Impl* event : events_) {
            event->mutex.lock();
        }
    }
    void UnlockAll() {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
            (*it)->mutex.unlock();
        }
    }
    void Register(Waiter& waiter) {
        for (Event::Impl* event : events_) {
            event->waiters.push_back(&waiter);
        }
    }
    void Unregister(Waiter& waiter) {
        for (Event::Impl* event : events_) {
            event->waiters.erase(std::find(event->waiters.begin(), event->waiters.end(), &waiter));
        }
    }

private:
    std::vector<Event::Impl*> events_;
};

// Calls tryTake with every event locked until it succeeds or timeoutMs of the current clock have passed.
template <typename TryTake> bool WaitUntilTaken(EventGroup& group, std::uint32_t timeoutMs, TryTake tryTake) {
    Clock& clock = GetClock();
    const std::uint64_t start = clock.TickMs();
    Waiter waiter;
    bool registered = false;
    group.LockAll();
    for (;;) {
        const bool taken = tryTake();
        const std::uint64_t elapsed = clock.TickMs() - start;
        if (taken || (timeoutMs != INFINITE && elapsed >= timeoutMs)) {
            if (registered) {
                group.Unregister(waiter);
            }
            group.UnlockAll();
            return taken;
        }
        if (!registered) {
            group.Register(waiter);
            registered = true;
        }
        // Cleared while the events are locked: any Set after this point finds the waiter and notifies it.
        {
            std::lock_guard waiterGuard(waiter.mutex);
            waiter.notified = false;
        }
        group.UnlockAll();
        {
            std::unique_lock waiterLock(waiter.mutex);
            const std::uint32_t remaining =
                timeoutMs == INFINITE ? INFINITE : timeoutMs - static_cast<std::uint32_t>(elapsed);
            clock.WaitFor(waiterLock, waiter.cv, remaining, [&] { return waiter.notified; });
        }
        group.LockAll();
    }
}

bool IsUsable(Event* const* events, int count) {
    return events != nullptr && count > 0 &&
           std::all_of(events, events + count, [](Event* e) { return e != nullptr; });
}

} // namespace

int WaitAny(Event* const* events, int count, std::uint32_t timeoutMs) {
    if (!IsUsable(events, count)) {
        return WAIT_TIMEOUT_INDEX;
    }
    std::vector<Event::Impl*> impls;
    for (int i = 0; i < count; ++i) {
        impls.push_back(events[i]->impl_);
    }
    EventGroup group(impls);
    int index = WAIT_TIMEOUT_INDEX;
    const auto takeLowest = [&] {
        for (int i = 0; i < count; ++i) {
            Event::Impl* event = impls[static_cast<std::size_t>(i)];
            if (event->signalled) {
                event->signalled = event->manualReset;
                index = i;
                return true;
            }
        }
        return false;
    };
    return WaitUntilTaken(group, timeoutMs, takeLowest) ? index : WAIT_TIMEOUT_INDEX;
}

bool WaitAll(Event* const* events, int count, std::uint32_t timeoutMs) {
    if (!IsUsable(events, count)) {
        return false;
    }
    std::vector<Event::Impl*> impls;
    for (int i = 0; i < count; ++i) {
        impls.push_back(events[i]->impl_);
    }
    EventGroup group(impls);
    const auto takeAll = [&] {
        if (!std::all_of(impls.begin(), impls.end(), [](Event::Impl* event) { return event->signalled; })) {
            return false;
        }
        for (Event::Impl* event : impls) {
            event->signalled = event->manualReset;
        }
        return true;
    };
    return WaitUntilTaken(group, timeoutMs, takeAll);
}

} // namespace mx
