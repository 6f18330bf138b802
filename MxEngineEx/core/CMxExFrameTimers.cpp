// The framework main window's timers: every periodic piece of framework work on the GUI thread, by timer id.
#include <cmath>
#include <mutex>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExFrame.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/SettingsTransfer.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Text.h"

namespace {

constexpr int ID_MX_EVENT_DATABASE_CHANGED = 44203;

constexpr mx::UINT_PTR kLastDeviceTimer = 100;
constexpr mx::UINT_PTR kRelayoutTimer = 102;
constexpr mx::UINT_PTR kMeasurementTimer = 103;
constexpr mx::UINT_PTR kRecordingToggleTimer = 105;
constexpr mx::UINT_PTR kRecordingSplitTimer = 106;
constexpr mx::UINT_PTR kRecordingScheduleTimer = 107;
constexpr mx::UINT_PTR kHistogramCycleTimer = 109;
constexpr mx::UINT_PTR kCloseRulesTimer = 110;
constexpr mx::UINT_PTR kAutoStartTimer = 111;
constexpr mx::UINT_PTR kStartupHoldTimer = 112;
constexpr mx::UINT_PTR kHousekeepingTimer = 115;
constexpr mx::UINT_PTR kControlFileTimer = 116;
constexpr mx::UINT_PTR kTestRecordingStopTimer = 117;

constexpr double kMeasureCloseAfterSeconds = 30.0;

// The options that the close rules of timer 110 read once for the whole process.
struct CloseRules {
    std::mutex mutex; // guards the three words after it
    bool read = false;
    bool measure = false;
    bool stopAtEnd = false;
    // One-second ticks during which a played file was being previewed.
    std::atomic<std::uint64_t> previewTicks{0};
};

CloseRules& ProcessCloseRules() {
    static CloseRules* rules = new CloseRules; // shared by the process's instances until it ends
    return *rules;
}

} // namespace

void CMxExFrame::ResetProcessOptionsForTesting() {
    CloseRules& rules = ProcessCloseRules();
    {
        std::lock_guard lock(rules.mutex);
        rules.read = rules.measure = rules.stopAtEnd = false;
    }
    rules.previewTicks.store(0);
}

void CMxExFrame::OnTimer(mx::UINT_PTR id) {
    // Nothing runs while the hub's start sequence does.
    if (hub->startInProgress.load() != 0)
        return;
    // The device openings and the reset timer's click belong to the commands that started them.
    if ((id >= 1 && id <= kLastDeviceTimer) || id == CMxExMenu::kResetTimer) {
        hub->menu.OnTimer(static_cast<unsigned>(id));
        return;
    }
    switch (id) {
    case kRelayoutTimer:
        OnRelayoutTimer();
        break;
    case kMeasurementTimer:
        OnMeasurementTimer();
        break;
    case kRecordingToggleTimer:
    case kRecordingSplitTimer:
    case kRecordingScheduleTimer:
    case kTestRecordingStopTimer:
        hub->video.OnTimer(id);
        break;
    case kHistogramCycleTimer:
        if (hub->stat.adapters[3].IsStarted())
            hub->menu.ResetHist();
        break;
    case kCloseRulesTimer:
        OnCloseRulesTimer();
        break;
    case kAutoStartTimer:
        hub->autoStart.Step();
        break;
    case kStartupHoldTimer:
        OnStartupHoldTimer();
        break;
    case kHousekeepingTimer:
        OnHousekeepingTimer();
        break;
    case kControlFileTimer:
        if (controlFile_.Poll() == CMxExControlFile::Result::NoOption)
            KillTimer(kControlFileTimer);
        break;
    default:
        Window::OnTimer(id);
        break;
    }
}

void CMxExFrame::OnRelayoutTimer() {
    if (overlay.IsLoading())
        return;
    KillTimer(kRelayoutTimer);
    overlay.ShowOpenedVideo();
    if (relayoutCount.load() != 0)
        Relayout();
    overlay.StartLoader();
    SetTimer(kRelayoutTimer, 100);
}

void CMxExFrame::OnHousekeepingTimer() {
    if (!overlay.IsLoading()) {
        const int window = Handle() != nullptr ? 1 : 0;
        if (hub->frameWindow.exchange(window) != window)
            relayoutCount.fetch_add(1);
        if (overlay.DisplayTimeOver())
            relayoutCount.fetch_add(1);
        if (repaintCount.load() != 0 && hub->frameWindow.load() > 0) {
            RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
            repaintCount.store(0);
        }
        if (hub->video.HasCaptureWindow())
            hub->video.ProcessMessages();
        // The histogram strip follows the frames here, on the GUI thread, not on the threads that deliver
        // the frame events.
        if (histogramsDue_.exchange(false))
            hist.UpdateHists();
        Dispatch(this, MX_INFO_CHECK100, 0, hub->GetCoreId());
    }
    hub->measure.CheckRelax();
}

void CMxExFrame::OnStartupHoldTimer() {
    KillTimer(kStartupHoldTimer);
    if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = hub->db.load())
        db->Reload();
    SetTimer(kHousekeepingTimer, 100);
    hub->halt.fetch_sub(1);
    if (hub->started.load())
        Dispatch(hub, ID_MX_EVENT_DATABASE_CHANGED, 0, hub->GetCoreId());
    CMxEngineExNS::CMxEngineExBaseInterface* host = hub->base.load();
    if (host != nullptr && host->IsOptionSet(L"/control_file", 1))
        SetTimer(kControlFileTimer, 200);
}

void CMxExFrame::OnMeasurementTimer() {
    CMxExMeasure& measure = hub->measure;
    const std::int64_t state = measure.stateWord.load();
    if (state < 0 && state != -4)
        return;
    const std::int64_t total = measure.TotalMks();
    // The time-out of a running measurement, which the live model may hold off while its window ends near
    // the measurement's own end.
    if (hub->autoStart.bAutoStart.load() == 0 && state >= 0) {
        const bool nearLiveWindow = VariantToInt(hub->Var().GetVar(MX_INFO_AI_LIVE, 0, mx::VT_INT, 1)) != 0 &&
                                    std::fabs(total / 1e6 - hub->liveAI->WindowSeconds()) < 0.5;
        if (!nearLiveWindow && measure.GetElapsedMks() > total)
            measure.Stop(true, false);
    }
    if (hub->started.load())
        Dispatch(hub, MX_INFO_M_PROGRESS, 0, hub->GetCoreId());
}

void CMxExFrame::OnCloseRulesTimer() {
    if (CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = hub->autoCapture.load())
        capture->CheckAndPurge();
    CMxEngineExNS::CMxEngineExBaseInterface* host = hub->base.load();
    CloseRules& rules = ProcessCloseRules();
    bool measure = false;
    bool stopAtEnd = false;
    {
        std::lock_guard lock(rules.mutex);
        if (!rules.read) {
            rules.measure = host != nullptr && host->IsOptionSet(L"/measure", 1);
            rules.stopAtEnd = host != nullptr && host->IsOptionSet(L"/stop1", 1);
            rules.read = true;
        }
        measure = rules.measure;
        stopAtEnd = rules.stopAtEnd;
    }
    const auto askToClose = [&] {
        SettingsTransfers().store(1);
        hub->halt.store(1);
        if (host != nullptr)
            host->OnCloseRequest();
    };
    // "/stop1": close once a played file is no longer previewed. A core without a capture window has no
    // file to watch.
    CMxExAppVideo& video = hub->video;
    if (stopAtEnd && video.HasCaptureWindow() && (rules.previewTicks.load() != 0 || video.IsAVI())) {
        if (video.IsPreviewing()) {
            rules.previewTicks.fetch_add(1);
        } else if (rules.previewTicks.load() != 0) {
            askToClose();
            rules.previewTicks.store(0);
        }
    }
    // "/measure": close after the automatic measurement, once its session files are written.
    if (measure &&
        VariantToFloat(hub->Var().GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R4, 1)) > kMeasureCloseAfterSeconds) {
        CMxEngineExNS::CMxEngineExDatabaseInterface* db = hub->db.load();
        if (db != nullptr && !db->IsStarted() && db->GetLastSessionFiles(-1, nullptr, 0) != 0)
            askToClose();
    }
}
