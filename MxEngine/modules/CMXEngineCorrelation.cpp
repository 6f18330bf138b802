/*
 * Correlates the recent histories of engine variables pair by pair on a background thread.
 * OnVarChanged feeds changed values to PutSample, which fills one ring per variable, and also
 * starts, stops or restarts the module when its own settings change. SignalPass wakes WorkerLoop;
 * ComputePass then queues the pairs, lets several PassThread calls work them off into workMap_,
 * and copies that to resultMap_, where GetPairResult reads. mainLock_ is held for the whole
 * computation, so Stop can clear the buffers only between passes. A stopped worker is retired
 * rather than joined, because Stop may run on that very thread.
 */
#include "MxEngine/modules/CMXEngineCorrelation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/base/MxSort.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/CBWTFilterPack.h"
#include "MxEngine/modules/FaceLibrary.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"

namespace {

constexpr int kFirstId = 1;
// One sample stands for one millisecond, so sample numbers and milliseconds since the start are
// the same count.
constexpr std::uint64_t kPeriodMs = 1;
// The window of a pass ends this long before the pass's time.
constexpr std::int64_t kWindowEndOffsetMs = 100;
// Puts the clock 100000 samples ahead before the first Start. Tick counts are unsigned, so the
// differences stay right even when the machine has run for less than that.
constexpr std::uint64_t kStartedBeforeMs = 100000;
constexpr std::uint32_t kWorkerWaitMs = 2000;
constexpr int kMinWindowSamples = 32;
constexpr int kDefaultX = 190;
// Butterworth stages the module sets up for the band of MX_VAR_CORRELATION_HIPASS .. LOPASS.
constexpr int kLowPassStage = 2;
constexpr int kHighPassStage = 3;

bool IsVariable(int id) {
    return id >= kFirstId && id < MX_VAR_CNT;
}

// The remainder of a negative number is negative in C++, hence the second step: -1 with length 96
// gives -1, then 95. The length must not be 0; PutSample and Extract rule that out before they
// call.
std::size_t Modulo(std::int64_t i, std::size_t length) {
    const auto n = static_cast<std::int64_t>(length);
    return static_cast<std::size_t>(((i % n) + n) % n);
}

// A setting in seconds as whole samples within -limit .. limit. The delays, the statistic's length and the
// averaging time reach a pass unchecked; a value that is no number counts as 0.
std::int64_t SettingSamples(double seconds, std::int64_t limit) {
    if (!std::isfinite(seconds))
        return 0;
    // Clamping comes before rounding, so a huge setting cannot overflow the integer. 1.5 s is 1500
    // samples, or 960 with a limit of 960.
    const double samples = seconds * 1000.0 / static_cast<double>(kPeriodMs);
    return std::llround(std::clamp(samples, -static_cast<double>(limit), static_cast<double>(limit)));
}

// The order of the pair counts: (2, 3) gives 131075 and (3, 2) gives 196610. Keys stay distinct as
// long as ids are below 65536.
std::uint32_t PairKey(int x, int y) {
    return static_cast<std::uint32_t>(x) * 65536u + static_cast<std::uint32_t>(y);
}

// SaveSettings and LoadSettings both walk this table, so an entry is written and read under one
// key; isFloat picks the typed call and has to match how the variable is stored.
const struct {
    int id;
    const wchar_t* key;
    bool isFloat;
} kSettings[] = {
    {MX_VAR_CORRELATION_ENABLE, L"correlationEnable", false},
    {MX_VAR_CORRELATION_MEDIAN, L"correlationMedian", false},
    {MX_VAR_CORRELATION_TSTAT, L"correlationTStat", true},
    {MX_VAR_CORRELATION_TAUTO, L"correlationTAuto", true},
    {MX_VAR_CORRELATION_TSHIFT1, L"correlationTShift1", true},
    {MX_VAR_CORRELATION_TSHIFT2, L"correlationTShift2", true},
    {MX_VAR_CORRELATION_X, L"correlationX", false},
    {MX_VAR_CORRELATION_Y, L"correlationY", false},
    {MX_VAR_CORRELATION_HIPASS, L"correlationHPF", true},
    {MX_VAR_CORRELATION_LOPASS, L"correlationLPF", true},
    {MX_VAR_CORRELATION_AVG, L"correlationAVG", true},
};

std::wstring EnableKey(int id) {
    return std::wstring(L"correlation_En_") + mxvars::TagName(id);
}

} // namespace

// Shared by worker_, the thread's own closure, retired_ and every PassTicket, so it outlives Stop
// for as long as one of them still needs it. lock guards requested, completed and ended; stop is
// atomic because it is also read without the lock.
struct CMXEngineCorrelation::Worker {
    mx::Thread thread;
    std::atomic<bool> stop{false};
    mx::Event stopEvent{true, false};
    mx::Event computeEvent{true, false};
    std::mutex lock;
    std::condition_variable changed;
    std::uint64_t requested = 0;
    std::uint64_t completed = 0;
    bool ended = false;

    // stop is set before the lock is taken. A WaitPass that tested its condition just before is
    // then already waiting when the notification comes, and cannot miss it.
    void Retire() {
        stop.store(true);
        stopEvent.Set();
        std::lock_guard hold(lock);
        changed.notify_all();
    }
};

CMXEngineCorrelation::CMXEngineCorrelation(CMXEngineBaseRef* engine) : engine_(engine) {
    CritSecGuard main(mainLock_);
    // -1 means not set: changes of the variable are recorded, because the flag is not 0, but no
    // pass selects it, because that takes exactly 1, and SaveSettings leaves it out.
    for (auto& flag : enable_)
        flag.store(-1);
    startTick_.store(mx::GetTickCount64() - kStartedBeforeMs);
    jobs_.reserve(1024);
    // Takes mainLock_ a second time on this thread, so that lock has to be re-enterable.
    // initialised_ is still false here, which keeps ClearRun from returning filter stages.
    Stop();
    initialised_ = true;
}

CMXEngineCorrelation::~CMXEngineCorrelation() {
    Stop();
    std::vector<std::shared_ptr<Worker>> retired;
    {
        // The list is taken out under the lock and joined without it: a retired thread may still
        // be in a listener that calls back into the module and needs workerLock_.
        std::lock_guard hold(workerLock_);
        retired.swap(retired_);
    }
    for (const auto& w : retired)
        w->thread.Join();
}

CMXEngineConfig& CMXEngineCorrelation::Store() const {
    return *engine_->GetConfig();
}

std::uint64_t CMXEngineCorrelation::NowSamples() const {
    return (mx::GetTickCount64() - startTick_.load()) / kPeriodMs;
}

int CMXEngineCorrelation::EnableFlag(int id) const {
    return id >= 0 && id < MX_VAR_CNT ? enable_[static_cast<std::size_t>(id)].load() : 0;
}

void CMXEngineCorrelation::SetEnableFlag(int id, int flag) {
    if (id >= 0 && id < MX_VAR_CNT)
        enable_[static_cast<std::size_t>(id)].store(flag);
}

// ---- settings ----

void CMXEngineCorrelation::SetDefaults() {
    CMXEngineConfig& store = Store();
    store.PutF1(MX_VAR_CORRELATION_TSTAT, 10.0f, 0, true);
    store.PutF1(MX_VAR_CORRELATION_TAUTO, 0.0f, 0, true);
    store.PutF1(MX_VAR_CORRELATION_TSHIFT1, 0.0f, 0, true);
    store.PutF1(MX_VAR_CORRELATION_TSHIFT2, 0.0f, 0, true);
    store.PutI1(MX_VAR_CORRELATION_ENABLE, 0, 0, true);
    store.PutI1(MX_VAR_CORRELATION_MEDIAN, 0, 0, true);
    store.PutI1(MX_VAR_CORRELATION_X, kDefaultX, 0, true);
    // The statistics results and the extended statistics results.
    for (int id = MX_STAT_START + 1; id <= MX_VAR_STAT_RES_DP5; ++id)
        enable_[static_cast<std::size_t>(id)].store(1);
    for (int id = MX_STAT_EXT_START + 1; id <= MX_VAR_STAT_RES_P12; ++id)
        enable_[static_cast<std::size_t>(id)].store(1);
}

void CMXEngineCorrelation::SaveSettings() {
    CMXEngineConfig& store = Store();
    for (const auto& s : kSettings) {
        if (s.isFloat)
            store.SaveF1(s.id, s.key);
        else
            store.SaveI1(s.id, s.key);
    }
    for (int id = kFirstId; id < MX_VAR_CNT; ++id) {
        // Flags that were never set are not written, so a later load leaves them alone.
        const int flag = enable_[static_cast<std::size_t>(id)].load();
        // Reserved ids have no tag to make a key of.
        if (flag != -1 && mxvars::TagName(id)[0] != L'\0')
            store.WriteProfileInt(EnableKey(id).c_str(), flag);
    }
}

void CMXEngineCorrelation::LoadSettings() {
    CMXEngineConfig& store = Store();
    for (const auto& s : kSettings) {
        if (s.isFloat)
            store.LoadF1(s.id, s.key);
        else
            store.LoadI1(s.id, s.key);
    }
    for (int id = kFirstId; id < MX_VAR_CNT; ++id) {
        if (mxvars::TagName(id)[0] == L'\0')
            continue;
        // -2 stands for a missing key. Only flags of 0 or more are taken over, so a variable
        // without an entry keeps the flag it has.
        const int flag = store.GetProfileInt(EnableKey(id).c_str(), -2);
        if (flag >= 0)
            enable_[static_cast<std::size_t>(id)].store(flag);
    }
}

// ---- changes ----

void CMXEngineCorrelation::OnVarChanged(int id) {
    // The id indexes enable_, histories_ and sampled_ further on, none of which is checked again
    // on the way to PutSample.
    if (id < 0 || id >= MX_VAR_CNT)
        return;
    // Lets go of workerLock_ before the answer is used, since Start and Stop take that lock
    // themselves.
    const auto running = [this] {
        std::lock_guard hold(workerLock_);
        return worker_ != nullptr;
    };
    switch (id) {
    case MX_VAR_CORRELATION_ENABLE: {
        const bool enabled = Store().I1(MX_VAR_CORRELATION_ENABLE) != 0;
        // A negative window asks Start to work the length out from the settings.
        if (enabled && !running())
            Start(-1.0);
        else if (!enabled && running())
            Stop();
        return;
    }
    case MX_VAR_CORRELATION_TSTAT:
    case MX_VAR_CORRELATION_TSHIFT1:
    case MX_VAR_CORRELATION_TSHIFT2:
    case MX_VAR_CORRELATION_TAUTO:
    case MX_VAR_CORRELATION_HIPASS:
    case MX_VAR_CORRELATION_LOPASS:
    case MX_VAR_CORRELATION_AVG:
        // These settings decide the window length or the filter stages, or change what a running
        // average means, so the run begins again. Stop empties the histories, and pairs give 0
        // until a full new window has passed.
        if (running()) {
            Stop();
            Start(-1.0);
        }
        return;
    case MX_VAR_CORRELATION_MAKE_T: {
        // The ratio of variable k's own history goes into variable k.
        const int k = Store().I1(MX_VAR_CORRELATION_MAKE_T);
        if (IsRunning() && IsVariable(k) && EnableFlag(k) != 0) {
            const float ratio = BandRatio(k);
            Store().PutF1(k, ratio, 0, true);
        }
        return;
    }
    default:
        // Any flag but 0 records, -1 included, so a variable whose flag is set to 1 later already
        // has a history to correlate.
        if (IsRunning() && enable_[static_cast<std::size_t>(id)].load() != 0)
            PutSample(id, Store().GetStatLevelRaw(id));
        return;
    }
}

void CMXEngineCorrelation::PutSample(int id, float value) {
    // N is 0 while the module is stopped; nothing is recorded then.
    const int n = windowSamples_.load();
    if (n == 0)
        return;
    SampleHistory& h = histories_[static_cast<std::size_t>(id)];
    std::lock_guard hold(h.lock);
    // A window of N samples that ends 100 before now and is delayed by s reaches back N + 100 + s
    // samples. Three times N therefore holds it for delays below 2 N - 100. Extract and
    // ComputePair refuse a ring of another length.
    const std::size_t length = 3 * static_cast<std::size_t>(n);
    if (h.ring.size() != length)
        h.ring.SetSize(length, true);
    sampled_[static_cast<std::size_t>(id)].store(1);
    const std::uint64_t t = NowSamples();
    // A ramp from the last value to this one over the milliseconds between them, the whole ring at most.
    const std::uint64_t gap = std::min<std::uint64_t>(t >= h.lastTime ? t - h.lastTime : 0, length);
    // With the last value 2 at 1000 and a new value 4 at 1004, gap is 4, step is 0.5, and slots
    // 1000 to 1004 receive 2, 2.5, 3, 3.5 and 4. When gap is the whole ring, the first and last
    // writes share a slot and the new value, written last, stays.
    const std::int64_t from = static_cast<std::int64_t>(t) - static_cast<std::int64_t>(gap);
    // A second value within the same millisecond replaces the first; there is no step to divide
    // out.
    if (gap == 0) {
        h.ring[Modulo(static_cast<std::int64_t>(t), length)] = value;
    } else {
        const float step = (value - h.lastValue) / static_cast<float>(gap);
        for (std::uint64_t i = 0; i <= gap; ++i)
            h.ring[Modulo(from + static_cast<std::int64_t>(i), length)] =
                h.lastValue + static_cast<float>(i) * step;
    }
    h.lastTime = t;
    h.lastValue = value;
}

std::vector<float> CMXEngineCorrelation::History(int id) {
    if (id < 0 || id >= MX_VAR_CNT)
        return {};
    SampleHistory& h = histories_[static_cast<std::size_t>(id)];
    std::lock_guard hold(h.lock);
    // The copy is in slot order, not time order: sample t lies at t modulo the length, so the
    // newest value can be anywhere in it.
    return std::vector<float>(h.ring.begin(), h.ring.end());
}

// Copies count samples from number start on, which may be negative. It returns false and leaves
// out untouched if the ring is not exactly 3 * count long, as for a variable that has not changed
// since the start. The id is not checked here; callers do that.
bool CMXEngineCorrelation::Extract(int id, std::int64_t start, std::size_t count, float* out) {
    SampleHistory& h = histories_[static_cast<std::size_t>(id)];
    std::lock_guard hold(h.lock);
    const std::size_t length = h.ring.size();
    if (length == 0 || length != 3 * count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = h.ring[Modulo(start + static_cast<std::int64_t>(i), length)];
    return true;
}

// ---- start and stop ----

void CMXEngineCorrelation::Start(double window) {
    // mainLock_ is taken before workerLock_ here. Stop releases workerLock_ before it takes
    // mainLock_, so the two cannot block each other; new code has to keep to that order.
    CritSecGuard main(mainLock_);
    CMXEngineConfig& store = Store();
    // Delays of 1 s and 2 s with a statistic of 10 s and no automatic search ask for 3 * 1.2 + 10
    // = 13.6 s.
    if (window < 0.0)
        window = (static_cast<double>(store.F1(MX_VAR_CORRELATION_TSHIFT2)) +
                  store.F1(MX_VAR_CORRELATION_TSHIFT1) + store.F1(MX_VAR_CORRELATION_TAUTO)) *
                     1.2 +
                 store.F1(MX_VAR_CORRELATION_TSTAT);
    // N starts at 32 and doubles until it covers the request or reaches the limit, so it is always
    // a power of two: 13600 samples lead to 16384 if kMaxWindowSamples allows it.
    const double samples = std::round(window * 1000.0 / static_cast<double>(kPeriodMs));
    int n = kMinWindowSamples;
    while (n < kMaxWindowSamples && samples > n)
        n *= 2;
    n = WindowWithinBudget(n);
    // The clock restarts at 0, so the times kept from an earlier run would lie in the future; the
    // loop below brings each lastTime back to the new clock.
    startTick_.store(mx::GetTickCount64());
    for (SampleHistory& h : histories_) {
        std::lock_guard hold(h.lock);
        h.lastTime = NowSamples();
    }
    if (filterPack_ != nullptr) {
        filterPack_->LendStage(kLowPassStage, store.F1(MX_VAR_CORRELATION_LOPASS), 0);
        filterPack_->LendStage(kHighPassStage, store.F1(MX_VAR_CORRELATION_HIPASS), 1);
    }
    // From here on PutSample records, which is why the clock and the histories are prepared first.
    windowSamples_.store(n);
    std::lock_guard hold(workerLock_);
    // Workers retired earlier that have left by now are let go.
    std::erase_if(retired_, [](const std::shared_ptr<Worker>& w) {
        // ended is set under this lock as the thread's last step, so the join is short. A worker
        // that calls Start from a listener has not ended and so never joins itself.
        std::lock_guard wait(w->lock);
        if (w->ended)
            w->thread.Join();
        return w->ended;
    });
    if (worker_)
        return;
    auto worker = std::make_shared<Worker>();
    // The closure holds its own reference to the worker. If the thread cannot be made, worker_
    // stays empty and the module counts as not running.
    if (worker->thread.Start([this, worker] { WorkerLoop(worker); }))
        worker_ = std::move(worker);
}

int CMXEngineCorrelation::WindowWithinBudget(int n) {
    if (!memoryBudget_)
        return n;
    // Every variable whose flag is not 0 keeps a history of 3 N samples once it changes.
    std::uint64_t histories = 0;
    for (int id = kFirstId; id < MX_VAR_CNT; ++id)
        histories += enable_[static_cast<std::size_t>(id)].load() != 0 ? 1 : 0;
    // With 100 recorded variables each sample of N costs 3 * 4 * 100 = 1200 bytes. N = 16384 then
    // needs 18.75 MiB; under a budget of 10 MiB it is halved once, to 8192. Halving keeps N a
    // power of two, and 32 is returned even if that is still over the budget.
    const std::uint64_t bytesPerSample = 3 * sizeof(float) * std::max<std::uint64_t>(histories, 1);
    const std::uint64_t budget = memoryBudget_();
    const int wanted = n;
    while (n > kMinWindowSamples && static_cast<std::uint64_t>(n) * bytesPerSample > budget)
        n /= 2;
    // The exchange comes last in the test, so the flag is set only by a real cut and the warning
    // appears once per object, not at every restart.
    if (n < wanted && !windowCutLogged_.exchange(true))
        mx::ReportEvent(kEngineLogSource, mx::EventType::Warning,
                        "correlation window cut from " + std::to_string(wanted) + " to " + std::to_string(n) +
                            " samples: the histories of " + std::to_string(histories) +
                            " variables must fit in the " + std::to_string(budget >> 20) +
                            " MiB that the frame rings leave of the ring memory setting");
    return n;
}

void CMXEngineCorrelation::Stop() {
    {
        std::lock_guard hold(workerLock_);
        // Only tells the thread to leave and parks it in retired_. Joining here would hang if a
        // listener on that thread made the call; Start or the destructor joins it later.
        if (worker_) {
            worker_->Retire();
            retired_.push_back(std::move(worker_));
            worker_.reset();
        }
    }
    // With N at 0 ComputePair returns 0 at once, so a pass still running gets through its
    // remaining jobs quickly and the wait below is short.
    windowSamples_.store(0);
    // Waits for a pass that runs: it calls nothing that could come back here.
    CritSecGuard main(mainLock_);
    ClearRun();
}

// Needs mainLock_: passWorkers_ has no lock of its own and is used by the threads of a pass.
void CMXEngineCorrelation::ClearRun() {
    {
        std::lock_guard hold(workMapLock_);
        workMap_.clear();
    }
    {
        std::lock_guard hold(resultMapLock_);
        resultMap_.clear();
    }
    for (SampleHistory& h : histories_) {
        std::lock_guard hold(h.lock);
        h.ring.SetSize(0);
    }
    if (initialised_ && filterPack_ != nullptr)
        filterPack_->ReturnStages();
    for (PassWorkerState& state : passWorkers_) {
        // current points into caches, so it must not survive their clearing.
        state.caches.clear();
        state.current = nullptr;
    }
}

// ---- passes ----

CMXEngineCorrelation::PassTicket CMXEngineCorrelation::SignalPass() {
    std::lock_guard hold(workerLock_);
    if (!worker_)
        return {};
    PassTicket ticket;
    ticket.worker = worker_;
    {
        std::lock_guard bookkeeping(worker_->lock);
        // The request is counted before the event is set, so the worker that wakes finds it in
        // requested. Without a worker the ticket is empty and WaitPass returns at once.
        ticket.pass = ++worker_->requested;
    }
    worker_->computeEvent.Set();
    return ticket;
}

void CMXEngineCorrelation::WaitPass(const PassTicket& ticket) {
    if (!ticket.worker)
        return;
    Worker& w = *ticket.worker;
    std::unique_lock hold(w.lock);
    // Also returns when the worker is stopped or has ended, so coming back does not prove that the
    // pass was computed.
    w.changed.wait(hold, [&] { return w.completed >= ticket.pass || w.stop.load() || w.ended; });
}

void CMXEngineCorrelation::WorkerLoop(const std::shared_ptr<Worker>& worker) {
    Worker& w = *worker;
    mx::Event* wake[2] = {&w.stopEvent, &w.computeEvent};
    while (!w.stop.load()) {
        const int fired = mx::WaitAny(wake, 2, kWorkerWaitMs);
        if (w.stop.load())
            break;
        // A timeout only leads back to the test of stop; index 1 is computeEvent.
        if (fired != 1)
            continue;
        // The reset comes before requested is read. A signal arriving in between sets the event
        // again and costs one extra pass; in the other order it would be lost. Requests 5 and 6
        // made during one pass are both served by the next, which completes 6.
        w.computeEvent.Reset();
        std::uint64_t serving = 0;
        {
            std::lock_guard hold(w.lock);
            serving = w.requested;
        }
        std::vector<int> announced;
        try {
            announced = ComputePass(w);
        } catch (const std::exception&) {
            // A pass whose buffers cannot be had publishes nothing; the next one tries again.
        }
        {
            // Reached after a failed pass too, so nobody in WaitPass hangs on one that threw.
            std::lock_guard hold(w.lock);
            w.completed = std::max(w.completed, serving);
            w.changed.notify_all();
        }
        // After the frame was let go: a listener may stop or restart the module, which never waits for this
        // thread.
        for (const int id : announced) {
            // A listener may just have stopped the module; the remaining ids are then not
            // announced.
            if (w.stop.load())
                break;
            engine_->FireNewVarCallbacks(MX_VAR_CORRELATION_VALUE, id);
        }
    }
    std::lock_guard hold(w.lock);
    w.ended = true;
    w.changed.notify_all();
}

std::vector<int> CMXEngineCorrelation::ComputePass(Worker& worker) {
    std::vector<int> selected;
    // Takes variables whose flag is exactly 1 and that have changed at least once; the others have
    // no history to compare.
    for (int id = kFirstId; id < MX_VAR_CNT; ++id)
        if (enable_[static_cast<std::size_t>(id)].load() == 1 &&
            sampled_[static_cast<std::size_t>(id)].load() != 0)
            selected.push_back(id);
    CMXEngineConfig& store = Store();
    const double shift1 = store.F1(MX_VAR_CORRELATION_TSHIFT1);
    const double shift2 = store.F1(MX_VAR_CORRELATION_TSHIFT2);
    const int x = store.I1(MX_VAR_CORRELATION_X);
    const int y = store.I1(MX_VAR_CORRELATION_Y);
    const std::uint64_t t = NowSamples();
    // A new pass number makes every cached first series out of date, as ComputePair compares it
    // with the number stored in the cache.
    passCounter_.fetch_add(1);

    CritSecGuard main(mainLock_);
    // Stop may have come and gone while this thread waited for mainLock_. A retired worker must
    // not fill the maps again after ClearRun.
    if (worker.stop.load())
        return {};
    // Read once under mainLock_ and left alone until the threads are joined, so all pairs of a
    // pass use the same settings and the threads can read them without a lock.
    tauto_ = store.F1(MX_VAR_CORRELATION_TAUTO);
    tstat_ = store.F1(MX_VAR_CORRELATION_TSTAT);
    averageSeconds_ = store.F1(MX_VAR_CORRELATION_AVG);
    median_ = store.I1(MX_VAR_CORRELATION_MEDIAN) != 0;
    if (!selected.empty()) {
        // A variable named by X or Y that is no variable pairs with nothing.
        const std::vector<int> firsts =
            x != 0 ? (IsVariable(x) ? std::vector<int>{x} : std::vector<int>{}) : selected;
        const std::vector<int> seconds =
            y != 0 ? (IsVariable(y) ? std::vector<int>{y} : std::vector<int>{}) : selected;
        // With X and Y both 0, 30 selected variables make 900 jobs, both orders and each variable
        // with itself included; with X set they make 30. No pair is queued twice.
        std::lock_guard hold(jobLock_);
        for (const int a : firsts)
            for (const int b : seconds)
                jobs_.push_back({t, a, b, shift1, shift2});
    }
    bool hasJobs = false;
    {
        std::lock_guard hold(jobLock_);
        hasJobs = !jobs_.empty();
    }
    if (hasJobs) {
        // Restarts the numbering, so that the PassThread calls of this pass, on threads or run
        // here, take indexes from 0 up to kPassThreads - 1.
        passWorkerCounter_.store(0);
        std::array<mx::Thread, kPassThreads> threads;
        int unmade = 0;
        for (mx::Thread& thread : threads)
            unmade += thread.Start([this] { PassThread(); }) ? 0 : 1;
        // The share of a thread that could not be made is run here, after the others have their indexes.
        for (int i = 0; i < unmade; ++i)
            PassThread();
        for (mx::Thread& thread : threads)
            thread.Join();
    }
    {
        // Readers see the results of a finished pass, never half of one. Pairs no longer queued
        // keep their last value until ClearRun.
        std::lock_guard hold(resultMapLock_);
        std::lock_guard work(workMapLock_);
        resultMap_ = workMap_;
    }
    return selected;
}

void CMXEngineCorrelation::PassThread() {
    // The index picks a PassWorkerState that no other call uses during the pass, so its caches
    // need no lock.
    const int index = passWorkerCounter_.fetch_add(1);
    for (;;) {
        CorrelationJob job{};
        {
            std::lock_guard hold(jobLock_);
            if (jobs_.empty())
                return;
            // Jobs of one x were queued side by side, so a thread often gets the same x again and
            // can reuse its cached series.
            job = jobs_.back();
            jobs_.pop_back();
        }
        PairJob(index, job);
    }
}

// Computes the pair at its set delays and, if tauto_ is positive, at ten more: five larger first
// delays, then five larger second ones. With tauto_ = 1 and a first delay of 2 s it tries 2.2,
// 2.4, 2.6, 2.8 and 3.0 s. The strongest result stays in workMap_.
float CMXEngineCorrelation::PairJob(int index, const CorrelationJob& job) {
    const float first = ComputePair(index, job.time, job.x, job.y, job.delay1, job.delay2);
    if (tauto_ <= 0.0)
        return first;
    const std::uint32_t key = PairKey(job.x, job.y);
    const double step = tauto_ / 5.0;
    CorrelationPair best;
    {
        std::lock_guard hold(workMapLock_);
        best = workMap_[key];
    }
    const auto tryDelays = [&](double d1, double d2) {
        const float v = ComputePair(index, job.time, job.x, job.y, d1, d2);
        // Strength is judged without the sign, so -0.8 beats 0.5; on a tie the earlier delays
        // stay.
        if (std::fabs(v) > std::fabs(best.value)) {
            std::lock_guard hold(workMapLock_);
            best = workMap_[key];
        }
    };
    for (int i = 1; i <= 5; ++i)
        tryDelays(job.delay1 + i * step, job.delay2);
    for (int i = 1; i <= 5; ++i)
        tryDelays(job.delay1, job.delay2 + i * step);
    // Every try overwrites the entry of the pair, so the best one has to be put back at the end.
    std::lock_guard hold(workMapLock_);
    workMap_[key] = best;
    return best.value;
}

float CMXEngineCorrelation::ComputePair(int index, std::uint64_t t, int x, int y, double delay1,
                                        double delay2) {
    const int n = windowSamples_.load();
    // Until N samples have passed since the start there is no full window, and the pair gives 0.
    if (n == 0 || t < static_cast<std::uint64_t>(n) || !IsVariable(x) || !IsVariable(y))
        return 0.0f;
    const std::size_t length = 3 * static_cast<std::size_t>(n);
    const auto ringLength = [&](int id) {
        SampleHistory& h = histories_[static_cast<std::size_t>(id)];
        std::lock_guard hold(h.lock);
        return h.ring.size();
    };
    // Both rings having the length for this N is what lets the results of Extract below go
    // unchecked.
    if (ringLength(x) != length || ringLength(y) != length)
        return 0.0f;
    const std::uint32_t key = PairKey(x, y);
    CorrelationPair* entry = nullptr;
    {
        std::lock_guard hold(workMapLock_);
        // The entry is used after the lock is released. That relies on the map keeping its
        // elements in place while other threads insert, and on each pair being in one job only.
        entry = &workMap_[key];
        entry->x = x;
        entry->y = y;
    }
    PassWorkerState& state = passWorkers_[static_cast<std::size_t>(index)];
    CorrelationCache& cache = state.caches[delay1];
    state.current = &cache;
    const auto pass = static_cast<std::int64_t>(passCounter_.load());
    // The first series can be reused for another y only with the same pass, time, x and delay. The
    // flag also tells Correlate whether the stored centre belongs to this series.
    cache.valid = cache.pass == pass && cache.time == static_cast<std::int64_t>(t) && cache.x == x;
    if (!cache.valid) {
        cache.pass = pass;
        cache.time = static_cast<std::int64_t>(t);
        cache.x = x;
        cache.delay = delay1;
    }
    entry->first.SetSize(static_cast<std::size_t>(n));
    entry->second.SetSize(static_cast<std::size_t>(n));
    // A delay beyond the history reads only what the ring wrapped around to.
    const auto historyLength = static_cast<std::int64_t>(length);
    const std::int64_t s1 = SettingSamples(delay1, historyLength);
    const std::int64_t s2 = SettingSamples(delay2, historyLength);
    // With t = 20000 and N = 16384, base is 3516. A first delay of 2 s then reads samples 1516 to
    // 17899: a positive delay looks further back.
    const std::int64_t base =
        static_cast<std::int64_t>(t) - kWindowEndOffsetMs / static_cast<std::int64_t>(kPeriodMs) - n;
    if (cache.valid) {
        entry->first = cache.first;
    } else {
        Extract(x, base - s1, static_cast<std::size_t>(n), entry->first.data());
        cache.first = entry->first;
    }
    Extract(y, base - s2, static_cast<std::size_t>(n), entry->second.data());
    // The statistic's length, N at most; Correlate uses that many samples from the start of the
    // window.
    const int count = static_cast<int>(SettingSamples(tstat_, n));
    float value = static_cast<float>(Correlate(index, entry->first, entry->second, count));
    const std::int64_t averageMs = SettingSamples(averageSeconds_, std::numeric_limits<std::int32_t>::max());
    if (averageMs != 0) {
        // Magnitudes are averaged, so the sign is lost here: 0.2 followed by -0.4 gives 0.3. The
        // entries live in workMap_ and carry over from pass to pass until ClearRun.
        const float v = std::fabs(value);
        const std::uint64_t stamp = mx::GetTickCount64();
        if (entry->average.empty())
            entry->averageSum = 0.0;
        // A full ring lets its oldest entry go.
        if (entry->average.size() >= kMaxAverageEntries) {
            entry->averageSum -= entry->average.front().value;
            entry->average.pop_front();
        }
        entry->average.push_back({stamp, v});
        entry->averageSum += v;
        while (entry->average.size() > 1 &&
               static_cast<std::int64_t>(stamp - entry->average.front().time) > averageMs) {
            entry->averageSum -= entry->average.front().value;
            entry->average.pop_front();
        }
        // With one entry left the sum is set anew, which drops the rounding error that repeated
        // adding and subtracting built up.
        if (entry->average.size() == 1)
            entry->averageSum = v;
        value = static_cast<float>(entry->averageSum / static_cast<double>(entry->average.size()));
    }
    entry->value = value;
    return value;
}

// Sorts a copy in scratch, so the series keeps its time order. For an even count it takes the mean
// of the middle two: 1, 2, 4, 9 gives 3.
double CMXEngineCorrelation::Median(const mmx_array<float>& series, mmx_array<float>& scratch) {
    const std::size_t n = series.size();
    if (n == 0)
        return 0.0;
    scratch = series;
    SortFloats(scratch.data(), n);
    if (n % 2 == 1)
        return scratch[n / 2];
    return (static_cast<double>(scratch[n / 2 - 1]) + scratch[n / 2]) / 2.0;
}

// Divides the summed products of the deviations by the root of both summed squares. Deviations -1,
// 0, 1 and -2, 0, 2 give 4 / sqrt(2 * 8) = 1. ComputePair must have set current for this index
// beforehand.
double CMXEngineCorrelation::Correlate(int index, const mmx_array<float>& first,
                                       const mmx_array<float>& second, int n) {
    if (n < 3 || static_cast<std::size_t>(n) > first.size() || static_cast<std::size_t>(n) > second.size())
        return 0.0;
    CorrelationCache& cache = *passWorkers_[static_cast<std::size_t>(index)].current;
    const auto mean = [n](const mmx_array<float>& s) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += s[static_cast<std::size_t>(i)];
        return sum / n;
    };
    // The centre of the first series is worked out once and kept for all its partners; that of the
    // second is needed anew each time.
    if (!cache.valid)
        cache.centre = median_ ? Median(first, cache.scratch) : mean(first);
    const double cx = cache.centre;
    const double cy = median_ ? Median(second, cache.scratch) : mean(second);
    double sxx = 0.0;
    double syy = 0.0;
    double sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double dx = first[static_cast<std::size_t>(i)] - cx;
        const double dy = second[static_cast<std::size_t>(i)] - cy;
        sxx += dx * dx;
        syy += dy * dy;
        sxy += dx * dy;
    }
    // A constant or nearly constant series would mean dividing by about 0, so it counts as
    // uncorrelated.
    if (sxx * syy <= 1e-8)
        return 0.0;
    return sxy / std::sqrt(sxx * syy);
}

// ---- results ----

float CMXEngineCorrelation::GetPairResult(int a, int b, float* pairs, int* count, int capacity) {
    {
        std::lock_guard hold(workerLock_);
        if (!worker_)
            return 0.0f;
    }
    if (a < 0 || a >= MX_VAR_CNT || b < 0 || b >= MX_VAR_CNT)
        return 0.0f;
    std::lock_guard hold(resultMapLock_);
    const auto it = resultMap_.find(PairKey(a, b));
    if (it == resultMap_.end())
        return 0.0f;
    const CorrelationPair& pair = it->second;
    // An entry without series can exist where ComputePair returned early and PairJob still touched
    // the map; it counts as no result.
    if (pair.x != a || pair.y != b || pair.first.size() == 0) {
        if (count != nullptr)
            *count = 0;
        return 0.0f;
    }
    const auto n = static_cast<int>(pair.first.size());
    if (count != nullptr)
        *count = n;
    if (pairs != nullptr && capacity > 0) {
        // capacity counts floats and a pair takes two, so 7 leaves room for 3 pairs. The number in
        // count is the full length all the same.
        const int copied = std::min(capacity / 2, n);
        for (int i = 0; i < copied; ++i) {
            pairs[2 * i] = pair.first[static_cast<std::size_t>(i)];
            pairs[2 * i + 1] = pair.second[static_cast<std::size_t>(i)];
        }
    }
    return pair.value;
}

// Gives the share of the band's summed magnitudes that lies in its upper half, or 0 if there is no
// history, no usable band or no signal. mainLock_ keeps Stop and a running pass out while fft_ and
// the history are used.
float CMXEngineCorrelation::BandRatio(int id) {
    if (!IsVariable(id))
        return 0.0f;
    CritSecGuard main(mainLock_);
    const int n = windowSamples_.load();
    if (n == 0)
        return 0.0f;
    std::vector<float> input(static_cast<std::size_t>(n));
    const std::int64_t start = static_cast<std::int64_t>(NowSamples()) -
                               kWindowEndOffsetMs / static_cast<std::int64_t>(kPeriodMs) - n;
    if (!Extract(id, start, input.size(), input.data()))
        return 0.0f;
    float largest = 0.0f;
    for (const float v : input)
        largest = std::max(largest, std::fabs(v));
    // Scales the window to a peak of 1; a window of zeros stays as it is, so nothing is divided by
    // 0.
    if (largest != 0.0f)
        for (float& v : input)
            v /= largest;
    const double* magnitude = fft_.Magnitudes(input.data(), n);
    if (magnitude == nullptr)
        return 0.0f;
    CMXEngineConfig& store = Store();
    const float highPass = store.F1(MX_VAR_CORRELATION_HIPASS);
    const float lowPass = store.F1(MX_VAR_CORRELATION_LOPASS);
    // A limit of 0 counts as not set and is replaced by 0.1 Hz or 30 Hz.
    const float h = highPass != 0.0f ? highPass : 0.1f;
    const float l = lowPass != 0.0f ? lowPass : 30.0f;
    const int lastBin = n / 2 - 1;
    // Bins lie 1000 / N Hz apart. With N = 16384, 0.1 Hz is 1.64, so bin 2, and 30 Hz is 491.52,
    // so bin 492. The clamp leaves out bin 0, the constant part, and stays below N / 2.
    const auto bin = [&](float hz) {
        const int b = static_cast<int>(
            std::roundf(static_cast<float>(n) * hz / static_cast<float>(kPeriodMs) / 1000.0f));
        return b < 1 ? 1 : b > lastBin ? lastBin : b;
    };
    const int lo = bin(h);
    const int hi = bin(l);
    if (lo > hi)
        return 0.0f;
    // Bins 2 to 492 have their middle at 247, which counts to the upper half. A band of a single
    // bin therefore gives 1 unless its magnitude is 0.
    const int mid = (lo + hi) / 2;
    float total = 0.0f;
    float upper = 0.0f;
    for (int k = lo; k <= hi; ++k) {
        total += static_cast<float>(magnitude[k]);
        if (k >= mid)
            upper += static_cast<float>(magnitude[k]);
    }
    return total != 0.0f ? upper / total : 0.0f;
}
