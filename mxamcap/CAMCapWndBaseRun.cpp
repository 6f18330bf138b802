// Running and stopping the preview and capture graphs, and the frame-info records of a capture. A preview's
// stop sets the grabbers' stop flags first, waits (bounded) for the callbacks that are running, and only then
// stops the graph; a capture's stop first lets its streams end so that the file is complete. Stopping the
// graph joins its streaming threads, so no callback runs once a stop has returned. Every wait has an upper
// bound.
#include "mxamcap/CAMCapWndBase.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// How long a graph may take to start; a live camera starts at once.
constexpr std::uint32_t kStartTimeoutMs = 5000;
// How long the ends of the streams may take to reach the file.
constexpr std::uint32_t kEndTimeoutMs = 2000;
// How long a stop waits for a grabber callback that is running.
constexpr std::uint32_t kCallbackTimeoutMs = 1000;

} // namespace

void CAMCapWndBase::WaitForCallbacks() {
    const std::uint64_t start = mx::GetTickCount64();
    while (CMXSampleGrabber::CallbacksInProgress() != 0 && mx::GetTickCount64() - start < 500)
        mx::Sleep(5);
}

void CAMCapWndBase::WaitForGrabbers(std::uint32_t timeoutMs, bool pump) {
    const std::uint64_t start = mx::GetTickCount64();
    while ((videoGrabber_.inCallback || audioGrabber_.inCallback) &&
           mx::GetTickCount64() - start < timeoutMs) {
        if (pump)
            PumpMessages();
        mx::Sleep(pump ? 2 : 1);
    }
}

void CAMCapWndBase::SetGrabbersStopped(bool stopped) {
    videoGrabber_.stop = stopped;
    audioGrabber_.stop = stopped;
}

void CAMCapWndBase::SetGrabbersDisabled(bool disabled) {
    videoGrabber_.disabled = disabled;
    audioGrabber_.disabled = disabled;
}

void CAMCapWndBase::EnsureThermalGrabber() {
    std::lock_guard lock(thermalLock_);
    if (!thermalGrabber_)
        thermalGrabber_ = CThermalCoxGrabber::Create(this);
}

bool CAMCapWndBase::IsCameraDevice(int n) const {
    return n >= 0 && n < kSlots && deviceTypes_[static_cast<std::size_t>(n)] == kDeviceCamera;
}

void CAMCapWndBase::StoreFrameRate() {
    AM_MEDIA_TYPE format;
    if (!Gcap().videoCapture || Gcap().videoCapture->GetFormat(format) != S_OK)
        return;
    const VIDEOINFOHEADER* vih = format.VideoInfo();
    if (format.majortype != MediaMajor::Video || vih == nullptr || vih->AvgTimePerFrame == 0)
        return;
    WriteInt(section_, L"frameRate",
             static_cast<int>(10000000.0 / static_cast<double>(vih->AvgTimePerFrame) * 1000.0 + 0.5));
}

bool CAMCapWndBase::StartPreview(bool now, bool paused) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (AlternativePlayerExists())
        return true;
    if (!now) {
        PostMessage(WM_STARTPREVIEW, 0, 0);
        return true;
    }
    videoGrabber_.writeBack = false;
    SetFrameInfo(ReadFrameInfo());
    if ((gcap.previewState == 1 && !paused) || (gcap.previewState == 2 && paused))
        return true;
    if (!gcap.previewGraphBuilt || !gcap.graph)
        return false;
    const HRESULT result = paused ? gcap.graph->Pause(kStartTimeoutMs) : gcap.graph->Run(kStartTimeoutMs);
    if (FAILED(result)) {
        const std::wstring reason = mx::Utf8ToWide(gcap.graph->LastError());
        gcap.graph->Stop();
        FormatErrorText(L"Error %x: Cannot run preview graph", static_cast<unsigned>(result));
        AMCAP_REPORT(this, L"Cannot run preview graph hr=[" + reason + L"]");
        return false;
    }
    EnsureThermalGrabber();
    gcap.previewState = paused ? 2 : 1;
    SaveCamDefaults(false);
    LayoutVideoWindow();
    StoreFrameRate();
    return true;
}

bool CAMCapWndBase::StopPreview() {
    tagAMCAP_GCAP& gcap = Gcap();
    videoGrabber_.writeBack = false;
    audioGrabber_.writeBack = false;
    if (AlternativePlayerExists())
        return true;
    StopArchivePlayer();
    WaitForCallbacks();
    StopImageSequence();
    if (gcap.previewState == 0)
        return false;
    SaveCamDefaults(false);
    WaitForCallbacks();
    SetGrabbersStopped(true);
    WaitForCallbacks();
    PumpMessages();
    WaitForCallbacks();
    WaitForGrabbers(kCallbackTimeoutMs, true);
    WaitForCallbacks();
    if (gcap.graph && gcap.graph->Stop() != S_OK) {
        FormatErrorText(L"Error %x: Cannot stop preview graph", static_cast<unsigned>(E_FAIL));
        SetGrabbersStopped(false);
        return false;
    }
    gcap.previewState = 0;
    InvalidateWindow();
    LayoutVideoWindow();
    receivedSamples_ = 0;
    SetFrameInfo(nullptr);
    SetGrabbersStopped(false);
    return true;
}

bool CAMCapWndBase::StartCapture(bool paused, bool confirm) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.capturing)
        return true;
    if (gcap.previewState != 0)
        StopPreview();
    if (!gcap.captureGraphBuilt || !gcap.graph)
        return false;
    gcap.droppedBaseline = 0;
    gcap.notDroppedBaseline = 0;
    const bool ask = !gcap.playback && confirm && captureMessage_;
    // The capture stream is held back while the graph starts and the operator is asked, and stays held for a
    // paused capture until the window opens it. Everything a frame needs to be recorded is in place before
    // the first frame can reach the file, so the side-car holds one record for each frame of the file.
    HoldCaptureStreams(true);
    EnsureThermalGrabber();
    SetFrameInfo(std::make_shared<FrameInfoMap>());
    gcap.captureStartMs = static_cast<unsigned long>(mx::GetTickCount64());
    SetTimer(1, 33);
    gcap.capturing = 1;
    videoGrabber_.writeBack = true;
    auto undo = [&] {
        gcap.graph->Stop();
        gcap.capturing = 0;
        KillTimer(1);
        videoGrabber_.writeBack = false;
        SetFrameInfo(nullptr);
        HoldCaptureStreams(false);
    };
    const HRESULT result = gcap.graph->Run(kStartTimeoutMs);
    if (FAILED(result)) {
        // A capture file that cannot be opened or written ends here, before anything is written.
        const std::wstring reason = mx::Utf8ToWide(gcap.graph->LastError());
        undo();
        AMCAP_REPORT(this, L"Cannot run capture graph hr=[" + reason + L"]");
        StopAll();
        gcap.captureAborted = true;
        return false;
    }
    if (ask && !ConfirmCapture()) {
        undo();
        BuildPreviewGraph();
        StartPreview(true, false);
        return false;
    }
    if (gcap.videoCapture) {
        gcap.droppedBaseline = gcap.graph->DroppedFrames(gcap.videoCapture->Filter());
        gcap.notDroppedBaseline = static_cast<long>(videoGrabber_.frameCount.load());
    }
    if (!paused)
        HoldCaptureStreams(false);
    LayoutVideoWindow();
    SaveCamDefaults(false);
    return true;
}

bool CAMCapWndBase::StopCapture() {
    tagAMCAP_GCAP& gcap = Gcap();
    videoGrabber_.writeBack = false;
    audioGrabber_.writeBack = false;
    if (!gcap.capturing)
        return false;
    SaveCamDefaults(false);
    WaitForCallbacks();
    ++busy_;
    StopImageSequence();
    WaitForCallbacks();
    // The streams end at their sources first: every frame that reaches the file passes the grabber, with its
    // record, before the end does, and nothing waits on a stream held back meanwhile. The graph is stopped
    // then, which joins its streaming threads.
    const HRESULT result = gcap.graph ? gcap.graph->StopWhenReady(kEndTimeoutMs) : S_OK;
    SetGrabbersStopped(true);
    WaitForGrabbers(kCallbackTimeoutMs, false);
    videoGrabber_.countAtStop = videoGrabber_.frameCount.load();
    audioGrabber_.countAtStop = audioGrabber_.frameCount.load();
    WaitForCallbacks();
    // The graph has stopped either way, and the window's state follows it: a capture that failed to stop
    // is over too, so that the next one really records.
    gcap.captureStopMs = static_cast<unsigned long>(mx::GetTickCount64());
    KillTimer(1);
    gcap.capturing = 0;
    InvalidateWindow();
    if (FAILED(result)) {
        // The file did not receive its end: its records are not written as if it were complete. A writer that
        // failed is not used again; the next capture builds its graph anew.
        const std::wstring reason = mx::Utf8ToWide(gcap.graph ? gcap.graph->LastError() : std::string());
        FormatErrorText(L"Error %x: Cannot stop graph", static_cast<unsigned>(result));
        AMCAP_REPORT(this, L"Cannot stop graph hr=[" + reason + L"]");
        TearDownGraph();
    } else {
        WriteFrameInfo();
    }
    receivedSamples_ = 0;
    SetFrameInfo(nullptr);
    SetGrabbersStopped(false);
    {
        std::lock_guard lock(thermalLock_);
        thermalGrabber_.reset();
    }
    --busy_;
    return SUCCEEDED(result);
}

void CAMCapWndBase::WriteFrameInfo() {
    FrameInfoMap records;
    std::wstring file;
    {
        std::lock_guard lock(lock_);
        if (!frameInfo_ || frameInfo_->empty())
            return;
        records = *frameInfo_;
        file = Gcap().captureFile;
    }
    // A capture into the null device keeps nothing, so nothing describes it.
    if (mx::IsNullDevice(file))
        return;
    WriteFrameInfoFile(SideCarName(file), file, records);
}

std::shared_ptr<FrameInfoMap> CAMCapWndBase::ReadFrameInfo() {
    const tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.capturing || !gcap.playback)
        return nullptr;
    return ReadFrameInfoFile(SideCarName(gcap.playFile), ThermalFolderOf(gcap.playFile));
}
