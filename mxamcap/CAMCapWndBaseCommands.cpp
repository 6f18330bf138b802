// The capture window's commands and graph events, and the operations that commands and the interface share:
// the capture file, its copy and its preallocation, the frame rate, the audio and caption switches, the
// capture stream's pause, seeking in a played file and stopping everything.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CProgress.h"
#include "platform/base/Clock.h"
#include "platform/base/FileSpace.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// How long a capture command waits for the first frames of a capture that has just started.
constexpr std::uint32_t kFirstFramesMs = 1000;
// Captures that would need a preallocation this large (MiB) are refused.
constexpr int kLargestAllocationMb = 32000;
// Capture and play file names are kept in fields of 260 characters with their terminator.
constexpr std::size_t kLongestFileName = 259;
// How long a seek may take to bring the first frames of the new position.
constexpr std::uint32_t kSeekTimeoutMs = 5000;
// Where a paused capture stream stops: at stream time 5 s (100 ns units).
constexpr std::int64_t kPausedStreamTime = 50000000;

} // namespace

LRESULT CAMCapWndBase::OnAppCommand(int id, std::int64_t parameter) {
    switch (id) {
    case ID_CAPTURE:
        CaptureCommand(parameter != 0);
        return 0;
    case ID_CAPTURE_STOP:
        return StopCaptureCommand(static_cast<int>(parameter));
    case ID_CAPTURE_CC:
    case ID_CAPTURE_AUDIO:
        ToggleCommand(id);
        return 0;
    case ID_AUDIO_FORMAT:
        ChooseAudioFormat();
        return 0;
    case ID_PREVIEW:
        PreviewCommand();
        return 0;
    case ID_MASTER_NONE:
        SetMasterStream(-1);
        return 0;
    case ID_MASTER_AUDIO:
        SetMasterStream(1);
        return 0;
    case ID_MASTER_VIDEO:
        SetMasterStream(0);
        return 0;
    case ID_PREVIEW_LATER:
        StartPreview(false, false);
        return 0;
    case ID_PREVIEW_STOP:
        PreviewStopCommand();
        return 0;
    default:
        break;
    }
    if (id >= ID_DIALOG_FIRST && id < ID_DIALOG_FIRST + kDialogPositions)
        ShowDialog(id - ID_DIALOG_FIRST);
    else if (id >= ID_DEVICE_VIDEO && id < ID_DEVICE_VIDEO + kSlots)
        SelectVideoDevice(id - ID_DEVICE_VIDEO);
    else if (id >= ID_DEVICE_AUDIO && id < ID_DEVICE_AUDIO + kSlots)
        SelectAudioDevice(id - ID_DEVICE_AUDIO);
    return 0;
}

void CAMCapWndBase::CaptureCommand(bool paused) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.capturing) {
        if (gcap.graph)
            ControlCaptureStream(paused);
        StoreFrameRate();
        return;
    }
    const bool playing = gcap.playback != 0;
    if (gcap.previewState != 0)
        StopPreview();
    if (playing)
        StopAVI();
    if (gcap.previewGraphBuilt) {
        TearDownGraph();
        FreeCapFilters();
        InitCapFilters();
    }
    std::wstring captureFile;
    {
        std::lock_guard hold(lock_);
        captureFile = gcap.captureFile;
    }
    // A played file is transcoded into the capture file; its graph counts as capturing from the start, so it
    // starts as a played file does.
    const bool started = playing ? BuildAVIGraph(captureFile) && StartPreview(true, paused)
                                 : BuildCaptureGraph() && StartCapture(paused);
    if (!started) {
        StopAll();
        return;
    }
    const std::int64_t counted = videoGrabber_.frameCount;
    const std::uint64_t begun = mx::GetTickCount64();
    while (videoGrabber_.frameCount < counted + 3 && mx::GetTickCount64() - begun < kFirstFramesMs)
        mx::Sleep(5);
    StoreFrameRate();
}

LRESULT CAMCapWndBase::StopCaptureCommand(int mode) {
    tagAMCAP_GCAP& gcap = Gcap();
    StopImageSequence();
    if (gcap.playback) {
        const std::wstring file = gcap.playFile;
        ++busy_;
        StopCapture();
        SaveDeviceNames();
        if (gcap.previewState != 0)
            StopPreview();
        StopAVI();
        TearDownGraph();
        FreeCapFilters();
        --busy_;
        return PlayAVI(file, L"", -1) ? 1 : 0;
    }
    StopCapture();
    int slot = GetCurrentVideoDevice();
    if (slot < 0 || slot > 9)
        slot = 0;
    const std::wstring name = DeviceName(slot);
    switch (mode) {
    case 0:
        if (gcap.wantPreview) {
            // The filters are made anew, as a device choice makes them: a preview that runs (the start a
            // device choice posted, say) stops and its graph goes first. Otherwise its flags outlived the
            // freed graph and the new source stayed unconnected in a graph said to run.
            if (gcap.previewState != 0)
                StopPreview();
            if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
                TearDownGraph();
            FreeCapFilters();
            InitCapFilters();
            BuildPreviewGraph();
            StartPreview(true, false);
        }
        break;
    case 2: {
        CloseDevices();
        const int found = FindVideoDeviceByName(name);
        if (found >= 0) {
            gcap.wantPreview = 0;
            OnAppCommand(ID_DEVICE_VIDEO + found, 0);
        }
        break;
    }
    case 3:
        gcap.wantPreview = 1;
        break;
    default:
        break;
    }
    return 0;
}

void CAMCapWndBase::ToggleCommand(int id) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.previewState != 0)
        StopPreview();
    if (id == ID_CAPTURE_CC)
        gcap.captureCC = gcap.captureCC || !gcap.ccAvailable ? 0 : 1;
    else
        gcap.captureAudio = CountAudioDevices() > 0 && !gcap.captureAudio ? 1 : 0;
    if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
        TearDownGraph();
    if (gcap.wantPreview) {
        BuildPreviewGraph();
        StartPreview(true, false);
    }
}

void CAMCapWndBase::PreviewCommand() {
    tagAMCAP_GCAP& gcap = Gcap();
    SetGrabbersDisabled(true);
    if (gcap.previewState != 0)
        StopPreview();
    if (gcap.capturing)
        StopCapture();
    PumpMessages();
    gcap.wantPreview = 1;
    PumpMessages();
    if (gcap.playbackRequested) {
        std::wstring captureFile;
        {
            std::lock_guard hold(lock_);
            captureFile = gcap.captureFile;
        }
        BuildAVIGraph(captureFile);
    } else {
        BuildPreviewGraph();
    }
    PumpMessages();
    // The graph is built: what it plays reaches the client from the first frame on, however long the rest
    // of the start takes.
    SetGrabbersDisabled(false);
    StartPreview(true, false);
}

void CAMCapWndBase::PreviewStopCommand() {
    SetGrabbersDisabled(true);
    PumpMessages();
    Gcap().wantPreview = 0;
    StopPreview();
    PumpMessages();
    SetGrabbersDisabled(false);
}

void CAMCapWndBase::SetMasterStream(int stream) {
    // The capture file's multiplexer interleaves by time and has no master stream to set; the choice is kept.
    Gcap().masterStream = stream;
}

void CAMCapWndBase::ControlCaptureStream(bool pause) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (pause)
        gcap.streamTime = kPausedStreamTime;
    for (const std::shared_ptr<CaptureSource>& source : {gcap.videoCapture, gcap.audioCapture})
        if (source) {
            if (pause)
                source->ControlStream(0, gcap.streamTime);
            else
                source->ControlStream(gcap.streamTime, CaptureSource::kNever);
        }
}

// ---- Graph events ----

bool CAMCapWndBase::IsLostDevice(const GraphEvent& event) const {
    const tagAMCAP_GCAP& gcap = Gcap();
    if (!event.source)
        return false;
    auto within = [&](const std::shared_ptr<CaptureSource>& source) {
        return source &&
               (event.source.get() == source->Filter() ||
                gst_object_has_as_ancestor(GST_OBJECT(event.source.get()), GST_OBJECT(source->Filter())));
    };
    const bool video = within(gcap.videoCapture);
    if (!video && !within(gcap.audioCapture))
        return false;
    // The device monitor tells whether the device is still there.
    const std::shared_ptr<DeviceMoniker>& selected = video ? gcap.selectedVideo : gcap.selectedAudio;
    if (!selected)
        return false;
    for (const std::shared_ptr<DeviceMoniker>& present :
         EnumerateDevices(video ? DeviceCategory::VideoInput : DeviceCategory::AudioInput))
        if (present->IsEqual(*selected))
            return false;
    return true;
}

void CAMCapWndBase::OnFGNOTIFY() {
    tagAMCAP_GCAP& gcap = Gcap();
    GraphEvent event;
    while (gcap.graph && gcap.graph->GetEvent(event)) {
        if (event.code == EC_ERRORABORT && IsLostDevice(event)) {
            event.code = EC_DEVICE_LOST;
            event.param2 = 0;
        }
        switch (event.code) {
        case EC_COMPLETE:
            if (gcap.playback) {
                const std::wstring file = gcap.playFile;
                StopAVI();
                if (gcap.restart)
                    PlayAVI(file, L"", -1);
            }
            break;
        case EC_ERRORABORT:
            OnStreamAborted(event);
            return;
        case EC_PAUSED:
            if (gcap.playback && gcap.previewState == 1) {
                const double position = Position(), stop = Duration();
                if (position > 0 && position >= stop && gcap.restart)
                    SeekFile(0, false);
            }
            break;
        case EC_DEVICE_LOST:
            // A lost camera ends the capture; a lost microphone ends the stream as an abort does.
            if (gcap.videoCapture && event.source.get() != nullptr &&
                gst_object_has_as_ancestor(GST_OBJECT(event.source.get()),
                                           GST_OBJECT(gcap.videoCapture->Filter())))
                OnDeviceLost();
            else
                OnStreamAborted(event);
            return;
        default:
            break;
        }
    }
}

void CAMCapWndBase::OnStreamAborted(const GraphEvent& event) {
    tagAMCAP_GCAP& gcap = Gcap();
    ReportVideoError(L"Stream aborted", __FILE__, "OnFGNOTIFY", __LINE__);
    const bool playing = gcap.playback != 0;
    StopAll();
    if (!playing)
        RebuildPreview();
    ReportVideoError(
        mx::FormatCW(L"ERROR during capture, error code=%08x", static_cast<unsigned>(event.param1)), __FILE__,
        "OnFGNOTIFY", __LINE__);
    gcap.captureAborted = true;
}

void CAMCapWndBase::OnDeviceLost() {
    StopCapture();
    const wchar_t* text = L"Stopping Capture (Device Lost). Select New Capture Device";
    FormatErrorText(L"%ls", text);
    ReportVideoError(text, __FILE__, "OnFGNOTIFY", __LINE__);
}

// ---- The capture file ----

bool CAMCapWndBase::SetCaptureFile(const std::wstring& name) {
    tagAMCAP_GCAP& gcap = Gcap();
    // A longer name would be cut and name another file.
    if (name.size() > kLongestFileName) {
        FormatErrorText(L"The capture file name is longer than %u characters",
                        static_cast<unsigned>(kLongestFileName));
        return false;
    }
    {
        std::lock_guard hold(lock_);
        gcap.captureFile = name;
    }
    if (name.empty())
        return false;
    windowText_ = title_ + L" - " + name;
    if (gcap.fileSink) {
        StopCapture();
        TearDownGraph();
        FreeCapFilters();
        InitCapFilters();
        if (BuildCaptureGraph())
            StartCapture(false, false);
    }
    return true;
}

bool CAMCapWndBase::SaveCaptureFile(const std::wstring& name) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.graph)
        return false;
    if (name.empty())
        return true;
    std::wstring source;
    {
        std::lock_guard hold(lock_);
        source = gcap.captureFile;
    }
    statusText_ = L"Saving capture file - please wait...";
    CProgress progress(*this);
    const HRESULT result = CopyCaptureFile(source, name, true, progress);
    statusText_ = result == S_OK      ? L"Capture file saved"
                  : result == S_FALSE ? L"Capture file save aborted"
                                      : L"Capture file save ERROR";
    return result == S_OK;
}

bool CAMCapWndBase::AllocCaptureFile(int megabytes) {
    tagAMCAP_GCAP& gcap = Gcap();
    std::wstring file;
    {
        std::lock_guard hold(lock_);
        file = gcap.captureFile;
    }
    if (file.empty() || megabytes < 0 || megabytes > 0xFFFF)
        return false;
    gcap.captureFileAllocMb = static_cast<unsigned short>(megabytes);
    if (megabytes == 0)
        return true;
    const std::uint64_t bytes = static_cast<std::uint64_t>(megabytes) * 1048576;
    const std::filesystem::path path = mx::ToFsPath(file);
    {
        // Made when missing, never truncated.
        std::ofstream touch(path, std::ios::binary | std::ios::app);
        if (!touch)
            return false;
    }
    std::error_code error;
    const std::uintmax_t length = std::filesystem::file_size(path, error);
    if (!error && length >= bytes)
        return true;
    if (megabytes >= kLargestAllocationMb)
        return false;
    Update();
    return mx::PreallocateFile(file, bytes);
}

// ---- Frame rate, sound and captions ----

void CAMCapWndBase::SetFrameRate(bool use, double fps) {
    tagAMCAP_GCAP& gcap = Gcap();
    gcap.useFrameRate = use ? 1 : 0;
    if (!use || fps == gcap.frameRate)
        return;
    // A rate of 0 or less has no frame duration.
    if (!(fps > 0)) {
        FormatErrorText(L"Cannot set frame rate for capture");
        return;
    }
    if (gcap.previewState != 0)
        StopPreview();
    gcap.frameRate = fps;
    AM_MEDIA_TYPE format;
    if (gcap.videoCapture && gcap.videoCapture->GetFormat(format) == S_OK && format.VideoInfo() != nullptr) {
        format.VideoInfo()->AvgTimePerFrame = static_cast<std::int64_t>(10000000.0 / fps);
        const HRESULT result = gcap.videoCapture->SetFormat(format);
        if (result != S_OK) {
            FormatErrorText(L"%x: Cannot set new frame rate", static_cast<unsigned>(result));
            FormatErrorText(L"Cannot set frame rate for capture");
        }
    } else {
        FormatErrorText(L"Cannot set frame rate for capture");
    }
    if (gcap.wantPreview && !AlternativePlayerExists())
        PostMessage(WM_STARTPREVIEW, 0, 0);
}

void CAMCapWndBase::SetCaptureAudio(bool on, bool apply) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (CountAudioDevices() == 0)
        on = false;
    if ((gcap.captureAudio != 0) == on)
        return;
    if (!apply) {
        gcap.captureAudio = on ? 1 : 0;
        return;
    }
    RebuildWith([&] { gcap.captureAudio = on ? 1 : 0; });
}

void CAMCapWndBase::SetCaptureCC(bool on) {
    tagAMCAP_GCAP& gcap = Gcap();
    // A device without a caption stream never captures captions.
    RebuildWith([&] { gcap.captureCC = on && gcap.ccAvailable ? 1 : 0; });
}

void CAMCapWndBase::SetRenderAudio(bool on) {
    if (Handle() != nullptr)
        RebuildWith([&] { Gcap().renderAudio = on ? 1 : 0; });
}

void CAMCapWndBase::RebuildWith(const std::function<void()>& change) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.previewState != 0)
        StopPreview();
    change();
    if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
        TearDownGraph();
    RebuildPreview();
}

// ---- Seeking and stopping ----

bool CAMCapWndBase::SeekFile(double seconds, bool reopen) {
    tagAMCAP_GCAP& gcap = Gcap();
    if ((seconds >= 0 || seconds <= -100) && gcap.playback && gcap.previewState != 0 && gcap.graph) {
        const double target = std::max(seconds, 0.0);
        gcap.startPosition = target;
        double now = 0;
        if (gcap.graph->Position(now) && now == target)
            return true;
        if (gcap.graph->SetPosition(target, kSeekTimeoutMs))
            return true;
    }
    if (!reopen)
        return true;
    if (gcap.playFile.empty())
        return false;
    const std::wstring file = gcap.playFile;
    return PlayAVI(file, L"", seconds);
}

void CAMCapWndBase::StopAll() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (NothingOpen())
        return;
    ++busy_;
    ReleasePlayers();
    StopImageSequence();
    if (!NothingOpen()) {
        if (gcap.capturing || gcap.previewState != 0 || gcap.playback)
            SaveDeviceNames();
        if (gcap.playback)
            StopAVI();
        if (gcap.capturing)
            StopCaptureCommand(0);
        if (!gcap.capturing && gcap.previewState != 0) {
            gcap.wantPreview = 1;
            PreviewStopCommand();
        }
    }
    TearDownGraph();
    FreeCapFilters();
    gcap.capturing = 0;
    gcap.previewState = 0;
    gcap.playback = 0;
    gcap.thermal = 0;
    gcap.playFile.clear();
    ReleaseMonikers();
    SetCaptureFile(L"");
    LayoutVideoWindow();
    --busy_;
}
