// The hub's start and stop: Start makes the framework main window inside the host's window, starts the engine
// and its callback, loads the settings and applies the command-line options; Stop winds it all down in an
// order that leaves no thread delivering frames, sounds or events into destroyed objects. The last core of
// the process to stop ends the engine for good.
#include <mutex>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr int kLocalPortBase = 15223;
constexpr mx::UINT_PTR kRecordingToggleTimer = 105;
constexpr int kSyncRounds = 5;
constexpr std::uint32_t kSyncPauseMs = 50;
constexpr std::uint32_t kDelayedOpenStepMs = 100;

// Starts of the process's cores never overlap.
std::mutex& StartLock() {
    static std::mutex* lock = new std::mutex; // used until the process ends
    return *lock;
}

std::atomic<int>& StartedInstances() {
    static std::atomic<int> count{0};
    return count;
}

} // namespace

int CMxExApp::StartedInstanceCount() {
    return StartedInstances().load();
}

void CMxExApp::Report(const std::wstring& text) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, mx::WideToUtf8(text));
    if (CMxEngineExNS::CMxEngineExBaseInterface* host = base.load())
        host->Log(text.c_str());
}

int CMxExApp::CopyNumber() {
    CMxEngineExNS::CMxEngineExBaseInterface* host = base.load();
    if (host == nullptr || !host->IsOptionSet(L"/copy", 2))
        return 0;
    return static_cast<int>(mx::ParseLongC(GetOptionText(L"/copy", 1)));
}

mx::HWND CMxExApp::Start(mx::HWND parent) {
    startInProgress.fetch_add(1);
    if (!countedStart_.exchange(true))
        StartedInstances().fetch_add(1);
    struct Done {
        std::atomic<int>& counter;
        ~Done() { counter.fetch_sub(1); }
    } done{startInProgress};
    std::unique_lock startLock(StartLock());
    stopping.store(false);
    language.Init(L"murvex");
    timer.Reset(0.0);

    // The window: on the GUI thread, inside the host's window or the desktop.
    ReplaceFrame(std::make_unique<CMxExFrame>(this));
    mx::Window* host = parent != nullptr ? mx::Window::FromHandle(parent) : mx::GetDesktopWindow();
    const int id = CMxExSymbols::Tag2Id("CMxExFrameID", true);
    if (host == nullptr || !frame->Create(host, {0, 0, 100, 100}, mx::WS_CHILD, id)) {
        Report(mx::CurrentWindowSystem() == mx::WindowSystemKind::None ? L"Start: no window system runs"
               : !mx::IsGuiThread() ? L"Start: not called on the GUI thread"
                                    : L"Start: the main window could not be made");
        startLock.unlock();
        Stop();
        return nullptr;
    }
    frame->Listen();

    engine.Start();
    // The main window of an earlier run asked the engine to skip its frames when it went (its stop request
    // the engine's start clears by itself; a write of it would be a new request).
    engine.PutI1(MX_FILTER_SKIP, 0);
    engine.AddImage(nullptr, 0, 0, 0, 0.0);
    engine.Reset();
    engine.PutI1(MX_VAR_NFRAME_OUTF, 0);
    engine.SetCallbackOnNewVar(&CMxExApp::OnNewVarCallback, this);
    video.CreateCaptureWindow();

    // The network links listen on one port per copy and core; the first copy of the program uses the port
    // its peers know, 15223 + core.
    const int copy = CopyNumber();
    netStatus.Reopen();
    netStatus.localPortTcp.store(kLocalPortBase + copy + netStatus.core);
    netStatus.LoadSettings();

    CMxEngineExNS::CMxEngineExBaseInterface* base = this->base.load();
    CMxEngineExNS::CMxEngineExRegInterface* settings = reg.load();
    if (base != nullptr && base->IsOptionSet(L"/config", 2) && settings != nullptr)
        settings->LoadSettings(GetOptionText(L"/config", 1).c_str(), nullptr);
    LoadAppSettings();
    Var().PutVarInt(MX_INFO_EXT_VER, 0, copy != 0 ? copy : GetCoreId() + 1);

    if (base != nullptr && base->IsOptionSet(L"/camera", 2)) {
        // The device timers are 1-100; other numbers would start other timers.
        const long device = mx::ParseLongC(GetOptionText(L"/camera", 1));
        if (device < 1 || device > 100) {
            Report(L"Start: \"/camera\" needs a device number from 1 to 100");
        } else if (VariantToInt(Var().GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1)) == 0) {
            StoreDocument(L"");
            frame->SetTimer(static_cast<mx::UINT_PTR>(device), 5000);
        }
    }
    if (base != nullptr && base->IsOptionSet(L"/cstart", 2)) {
        const long seconds = std::clamp<long>(mx::ParseLongC(GetOptionText(L"/cstart", 1)), 0, 4000000);
        frame->SetTimer(kRecordingToggleTimer, static_cast<mx::UINT>(seconds * 1000));
    }
    ApplySetOptions();

    for (int round = 0; round < kSyncRounds; ++round) {
        engine.Sync(0);
        mx::Sleep(kSyncPauseMs);
    }
    if (settings != nullptr)
        settings->Flush();
    return frame->Handle();
}

void CMxExApp::Stop() {
    // From now on the event handler, the sound queue, the video source and the audio path feed no work.
    stopping.store(true);
    // Delayed opens may wait for a pointer that never clears: the stop goes on after a while.
    const std::uint64_t until = mx::GetTickCount64() + kStopWaitMs;
    while (PendingDelayedOpens() != 0 && mx::GetTickCount64() < until)
        mx::Sleep(kDelayedOpenStepMs);
    if (const int pending = PendingDelayedOpens(); pending != 0)
        Report(L"Stop goes on while " + std::to_wstring(pending) + L" delayed file openings still wait");
    engine.Sync(0);

    std::array<CMxExStatHist, 5>& adapters = stat.adapters;
    if (adapters[0].IsStarted()) {
        adapters[1].Clone(adapters[0], -1, 0.0, 0.0);
        adapters[2].Clone(adapters[0], 1, 0.0, 0.0);
    }
    adapters[4].Stop(-1, true);
    adapters[0].Stop(0, true);
    adapters[1].Stop(1, true);
    adapters[2].Stop(2, true);

    sound.Stop();
    video.StopVideo();
    engine.Sync(0);
    engine.AddImage(nullptr, 0, 0, 0, 0.0);
    // A second Stop, or one without a Start, must not end the engine under the cores that still run.
    const bool last = countedStart_.exchange(false) && StartedInstances().fetch_sub(1) == 1;
    engine.Stop(false);
    if (last)
        engine.Stop(true);

    defaults.StopWatching();
    questionFiles.StopWatching();
    netStatus.DisconnectAll();
    engine.Sync(0);
    netStatus.DisconnectAll();
    liveAI->SaveLog();
    SaveAppSettings();

    // A host that pumped the messages itself keeps the window.
    if (messagePump.load() || !frame)
        return;
    if (frame->Handle() != nullptr && !mx::IsGuiThread()) {
        Report(L"Stop: the main window stays, since Stop was not called on the GUI thread");
        return;
    }
    ReplaceFrame(nullptr);
}
