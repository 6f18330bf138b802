// The sound queue's delivery thread, the alert rules of the frame event and the sonification's feed, and the
// hub's load and save of the alert settings.
#include "MxEngineEx/core/PlaySoundQueue.h"

#include <iterator>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"

namespace {

// The longest sleep of the delivery thread. It looks at the hub's stopping flag at least this
// often while idle, even if nobody wakes it.
constexpr std::uint32_t kWakeWaitMs = 1000;
constexpr int kBins = 256;

} // namespace

PlaySoundQueue::~PlaySoundQueue() {
    Stop();
    std::thread left;
    {
        std::lock_guard guard(lock_);
        // Stop may have given up after its time limit and left the thread here. It is moved out
        // under the lock but joined without it, since Run needs the lock to finish.
        left = std::move(thread_);
    }
    // A host still inside OnPlaySound is waited for: the thread uses this object.
    if (left.joinable())
        left.join();
}

bool PlaySoundQueue::Stopping() const {
    // A counter and not a flag, so that of two overlapping Stop calls the first to return does not
    // cancel the other's request.
    return stopRequests_.load() != 0 || app->stopping.load();
}

void PlaySoundQueue::Push(int id, float a, float b, const std::wstring& text, std::uint64_t time) {
    if (Stopping())
        return;
    std::unique_lock guard(lock_);
    // With the queue full the new request is dropped, but the thread is still started or woken to
    // work off the waiting ones.
    if (requests_.size() < kMaxWaiting)
        requests_.push_back({id, a, b, text, time});
    // The thread is started by the first request, and again by the first one after a Stop. The old
    // thread object must be joined before the assignment, as assigning to a joinable std::thread
    // ends the process. Joining under the lock is possible because Run clears delivering_ as its
    // last step under that lock.
    if (!delivering_) {
        // A thread that has left is finished but for its return.
        if (thread_.joinable())
            thread_.join();
        delivering_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    // Set under the lock, so that a push made just before the thread starts to wait is not lost.
    woken_ = true;
    guard.unlock();
    wake_.notify_all();
}

// Holds the lock except while waiting and during the host's call. The outer loop sleeps until
// woken; the inner one empties the queue, checking for a stop before each request.
void PlaySoundQueue::Run() {
    std::unique_lock guard(lock_);
    while (!Stopping()) {
        mx::GetClock().WaitFor(guard, wake_, kWakeWaitMs, [this] { return woken_; });
        woken_ = false;
        if (requests_.empty())
            continue;
        std::size_t remaining = 0;
        do {
            if (stopRequests_.load() != 0)
                break;
            if (app->stopping.load())
                break;
            Request request = std::move(requests_.front());
            requests_.pop_front();
            // Read before the host is called. A request pushed during the last delivery is
            // therefore not seen by this loop, but its woken_ makes the next wait return at once.
            remaining = requests_.size();
            // Released for the call, so that a slow host does not block Push, and may itself push
            // a request from inside OnPlaySound.
            guard.unlock();
            if (CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load())
                host->OnPlaySound(request.id, request.a, request.b, request.text.c_str(), request.time);
            guard.lock();
        } while (remaining != 0);
    }
    // Cleared under the lock, so Push sees either a thread that will still look at the queue or
    // none at all.
    delivering_ = false;
    wake_.notify_all(); // a Stop may wait for this
}

void PlaySoundQueue::Stop() {
    // Raised before the lock is taken: from here on Push refuses requests and Run leaves before
    // its next delivery.
    stopRequests_.fetch_add(1);
    {
        std::unique_lock guard(lock_);
        woken_ = true;
        wake_.notify_all();
        const bool done = mx::GetClock().WaitFor(guard, wake_, kStopWaitMs, [this] { return !delivering_; });
        if (done && thread_.joinable()) {
            // Moved out under the lock, so that a second Stop finds nothing left to join. A thread
            // that is still busy stays in thread_, for the destructor or a later Push to join.
            std::thread ending = std::move(thread_);
            guard.unlock();
            ending.join();
        } else if (!done) {
            mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                            "the sound delivery thread did not end: the host's OnPlaySound is still busy");
        }
    }
    stopRequests_.fetch_sub(1);
}

bool PlaySoundQueue::IsDelivering() const {
    std::lock_guard guard(lock_);
    return delivering_;
}

std::wstring PlaySoundQueue::SoundPath() const {
    std::lock_guard guard(lock_);
    return soundPath_;
}

void PlaySoundQueue::SetSoundPath(std::wstring path) {
    std::lock_guard guard(lock_);
    soundPath_ = std::move(path);
}

std::shared_ptr<CMXSoundOut> PlaySoundQueue::Output() const {
    std::lock_guard guard(lock_);
    return output_;
}

void PlaySoundQueue::PushNow(int id, float a, float b) {
    Push(id, a, b, SoundPath(), mx::GetTickCount64());
}

void PlaySoundQueue::PushHistogram(int id) {
    int bins[kBins] = {};
    float scale = 0.0f;
    app->engine.GetStatHist(id, bins, &scale, 0);
    if (std::shared_ptr<CMXSoundOut> output = Output())
        output->PushSpectrum(bins);
}

void PlaySoundQueue::OnNewVar(int id, int index) {
    std::shared_ptr<CMXSoundOut> output;
    {
        std::lock_guard guard(lock_);
        // Made by the first event of whatever id, so Output gives null until then.
        if (!output_)
            output_ = std::make_shared<CMXSoundOut>(app);
        output = output_;
    }
    CMxExEngine& engine = app->engine;
    switch (id) {
    case MX_INFO_SOUND_MODE:
        output->OnSoundMode(id);
        break;
    case MX_VAR_NFRAME: {
        const bool modeB = engine.GetI1(MX_MODE_B) != 0;
        // Modes 1 and 2 choose their histogram by the B mode, while 5 and 6 are fixed. Modes 3 and
        // 4 are not served per frame but by MX_VAR_HIST_FFT_READY below.
        switch (soundMode.load()) {
        case 1:
            PushHistogram(modeB ? MX_VAR_HIST_F_B0 : MX_VAR_HIST_F_A0);
            break;
        case 2:
            PushHistogram(modeB ? MX_VAR_HIST_N_B0 : MX_VAR_HIST_N_A0);
            break;
        case 5:
            PushHistogram(MX_VAR_HIST_C_B0);
            break;
        case 6:
            PushHistogram(MX_VAR_HIST_C_A0);
            break;
        default:
            break;
        }
        // At most one alert a frame, the first rule that holds.
        const struct {
            int request;
            int variable;
            float threshold;
        } alerts[] = {{MX_INFO_ALERT_A_SND, MX_VAR_STAT_RES_P7, fAlertASnd.load()},
                      {MX_INFO_ALERT_S_SND, MX_VAR_STAT_RES_P6, fAlertSSnd.load()},
                      {MX_INFO_ALERT_T_SND, MX_VAR_STAT_RES_F5X, fAlertTSnd.load()}};
        for (const auto& alert : alerts) {
            // A threshold of 0 or less switches its rule off, and so does NaN. The order of the
            // table is the priority: with thresholds 50 and 40 for the first two rules and values
            // 60 and 70, only the first is pushed, with 60 and 50.
            if (!(alert.threshold > 0))
                continue;
            const float value = engine.GetF1(alert.variable);
            if (value >= alert.threshold) {
                PushNow(alert.request, value, alert.threshold);
                break;
            }
        }
        break;
    }
    case MX_VAR_STATE_FLAG_CS:
        if (bAlertSuspSnd.load() != 0) {
            const float state = engine.GetF1(MX_VAR_STATE_VAR);
            if (state > 0) {
                // The flag chooses which level goes out beside the state, so the host can tell
                // what it was measured against.
                const int level = engine.GetI1(MX_VAR_STATE_FLAG_CS) != 0 ? MX_VAR_STATE_CUSTOMER_LEV
                                                                          : MX_VAR_STATE_CRITICAL;
                PushNow(MX_VAR_STATE_FLAG_CS, state, engine.GetF1(level));
            }
        }
        break;
    case MX_VAR_RESET:
        if (bRSnd.load() != 0)
            PushNow(MX_INFO_ENGINE_RSND, 0.0f, 0.0f);
        break;
    case MX_VAR_HIST_FFT_READY:
        // The index names the histogram that has become ready; it is passed on only when the sound
        // mode asks for that one.
        if ((index == MX_VAR_STAT_RES_A1X && soundMode.load() == 3) ||
            (index == MX_VAR_STAT_RES_F1X && soundMode.load() == 4))
            PushHistogram(index);
        break;
    default:
        break;
    }
}

namespace {

// The alert settings as they are loaded and saved, in this order.
struct SoundAlertSettings {
    std::pair<const wchar_t*, std::atomic<int>*> integers[5];
    std::pair<const wchar_t*, std::atomic<float>*> thresholds[3];
};

SoundAlertSettings SettingsOf(PlaySoundQueue& queue) {
    return {{{L"bMSnd", &queue.bMSnd},
             {L"bRSnd", &queue.bRSnd},
             {L"bAlertSuspSnd", &queue.bAlertSuspSnd},
             {L"soundMode", &queue.soundMode},
             {L"soundKill", &queue.soundKill}},
            {{L"fAlertASnd", &queue.fAlertASnd},
             {L"fAlertSSnd", &queue.fAlertSSnd},
             {L"fAlertTSnd", &queue.fAlertTSnd}}};
}

} // namespace

void CMxExApp::LoadSoundAlerts() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"SndAlert", group, std::size(group));
    const SoundAlertSettings values = SettingsOf(sound);
    for (const auto& [name, value] : values.integers)
        value->store(settings->GetProfileIntEx(group, name, value->load()));
    for (const auto& [name, value] : values.thresholds) {
        // Starts from the present value, so a setting the call leaves untouched keeps it.
        float threshold = value->load();
        settings->RegLoad(group, name, threshold);
        value->store(threshold);
    }
    std::vector<wchar_t> path(257, L'\0');
    // The folder is joined as it stands and has to end with a separator.
    const std::wstring defaultPath = GetModuleFolder() + L"audio/alarm_1.wav";
    settings->GetProfileStringEx(group, L"soundPath", path.data(), static_cast<int>(path.size()),
                                 defaultPath.c_str());
    sound.SetSoundPath(path.data());
}

void CMxExApp::SaveSoundAlerts() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"SndAlert", group, std::size(group));
    const SoundAlertSettings values = SettingsOf(sound);
    for (const auto& [name, value] : values.integers)
        settings->WriteProfileIntEx(group, name, value->load());
    for (const auto& [name, value] : values.thresholds)
        settings->RegSave(group, name, value->load());
    settings->WriteProfileStringEx(group, L"soundPath", sound.SoundPath().c_str());
}
