// Playing recorded files and stream addresses through the same grabbers as a camera, and transcoding a played
// file into a new AVI file at the pace of the recording.
#include <filesystem>

#include "mxamcap/CAMCapWndBase.h"
#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// How long the look into a file or a stream address may take before it counts as one that cannot be played.
constexpr std::uint32_t kOpenTimeoutMs = 5000;
// How long a stop waits for a frame callback that is running.
constexpr std::uint32_t kCallbackTimeoutMs = 1000;
// How long the ends of a transcode's streams may take to reach its file.
constexpr std::uint32_t kEndTimeoutMs = 2000;
constexpr std::size_t kLongestFileName = 259;

// Played files are shown at their own pace: their renderers wait for each frame's time.
void PaceByClock(const amcap::ElementRef& sink) {
    if (sink)
        g_object_set(sink.get(), "sync", TRUE, nullptr);
}

} // namespace

bool CAMCapWndBase::PlayAVI(const std::wstring& file, const std::wstring& captureFile, double start) {
    const std::shared_ptr<tagAMCAP_GLOBALS> holder = globals_;
    tagAMCAP_GCAP& gcap = holder->gcap;
    KillTimer(110);
    StopCapture();
    StopPreview();
    if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
        TearDownGraph();
    CloseDevices();
    if (mx::EndsWithNoCase(file, L".zip"))
        return PlayZip(file, start);
    if (start > -100) {
        gcap.playbackRequested = 1;
        SetCaptureFile(captureFile);
        if (file.size() > kLongestFileName) {
            FormatErrorText(L"The file name is longer than %u characters",
                            static_cast<unsigned>(kLongestFileName));
            return false;
        }
        // Stream addresses name no file; only files must exist.
        std::error_code error;
        if (!IsStreamAddress(file) && !std::filesystem::exists(mx::ToFsPath(file), error))
            return false;
        gcap.startPosition = start;
        gcap.playFile = file;
        OnAppCommand(ID_PREVIEW, 0);
        // A file that cannot be played is not reported as playing, and nothing of it stays open.
        if (!gcap.previewGraphBuilt || gcap.previewState == 0) {
            StopAVI();
            FreeCapFilters();
            gcap.playFile.clear();
            return false;
        }
    }
    SetTimer(110, 10);
    return true;
}

bool CAMCapWndBase::PlayZip(const std::wstring&, double) {
    // Placeholder: the frame-archive player comes with the capture sources.
    FormatErrorText(L"The frame archive player is not available");
    return false;
}

bool CAMCapWndBase::BuildAVIGraph(const std::wstring& outFile) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.previewGraphBuilt)
        return true;
    if (gcap.capturing || gcap.previewState != 0 || gcap.videoCapture ||
        (gcap.audioCapture && gcap.captureAudio))
        return false;
    if (gcap.captureGraphBuilt)
        TearDownGraph();
    MakeGraph();
    FilterGraph& graph = *gcap.graph;
    const bool transcode = !outFile.empty();
    const bool stream = IsStreamAddress(gcap.playFile);
    const std::string uri = PlaybackUri(gcap.playFile);
    if (transcode && SetOutputFileName() != S_OK) {
        FormatErrorText(L"Cannot set output file");
        AMCAP_REPORT(this, L"Failed to set output file");
        TearDownGraph();
        return false;
    }
    const int mode = videoGrabber_.InplaceMode();
    if (InitGrabber(false, !transcode && mode != 1) != S_OK) {
        AMCAP_REPORT(this, L"Failed to create Grabber");
        FreeGrabber();
        return false;
    }
    if (stream && !StreamSourceExists(uri)) {
        AMCAP_REPORT(this, L"Failed to get RTSP source");
        FreeGrabber();
        return false;
    }
    std::string reason;
    gcap.sourceFilter = PlaybackSource::Open(uri, kOpenTimeoutMs, reason);
    if (!gcap.sourceFilter || !AddNamedFilter(amcap::ElementRef::Share(gcap.sourceFilter->Filter()),
                                              stream ? "RTSP_source" : "Source")) {
        gcap.sourceFilter.reset();
        if (stream) {
            AMCAP_REPORT(this, L"Failed to load [" + gcap.playFile + L"]");
            FreeGrabber();
            FreeCapFilters();
        } else {
            AMCAP_REPORT(this, transcode ? L"Failed to add source filter [" + gcap.playFile + L"]"
                                         : std::wstring(L"Failed to add source filter"));
            FreeGrabber();
        }
        return false;
    }
    GstElement* videoSink = transcode ? gcap.mux.get() : mode == 1 ? nullptr : nullRenderer_.get();
    if (RenderStream(gcap.sourceFilter->VideoPad(), videoGrabberFilter_.get(), videoSink, MediaMajor::Video,
                     transcode) != S_OK) {
        AMCAP_REPORT(this, L"Failed to render stream");
        FreeGrabber();
        return false;
    }
    if (GstPad* audio = gcap.sourceFilter->AudioPad()) {
        // Without a microphone in the graph its grabber's slot joins for the media's sound.
        if (!graph.Contains(audioGrabberSlot_.get()))
            AddNamedFilter(audioGrabberSlot_, "SampleGrabberAudio");
        if (gcap.captureAudio)
            RenderStream(audio, audioGrabberSlot_.get(), transcode ? gcap.mux.get() : nullptr,
                         MediaMajor::Audio, transcode);
        else
            // Without audio capture the sound ends in the audio grabber's slot, which is a null renderer
            // then.
            RenderStream(audio, nullptr, audioGrabberSlot_.get(), MediaMajor::Audio);
    }
    if (transcode) {
        videoGrabber_.pacing = true;
        videoGrabber_.ResetPacing();
        gcap.capturing = 1;
        gcap.captureGraphBuilt = 1;
    } else {
        PaceByClock(nullRenderer_);
        if (!gcap.captureAudio)
            PaceByClock(audioGrabberSlot_);
    }
    videoWindow_.Clear();
    LayoutVideoWindow();
    graph.SetNotify([this] { PostMessage(WM_FGNOTIFY, 0, 0); });
    if (gcap.startPosition >= 0) {
        // The graph moves to the position once it stands still with its first frames, which the grabbers
        // keep from the client.
        graph.SetPosition(gcap.startPosition, kOpenTimeoutMs);
        videoGrabber_.startTime = gcap.startPosition;
        audioGrabber_.startTime = gcap.startPosition;
    }
    gcap.previewGraphBuilt = 1;
    gcap.playback = 1;
    if (!FrameInfo())
        SetFrameInfo(ReadFrameInfo());
    LayoutVideoWindow();
    for (int round = 0; round < 10; ++round) {
        PumpMessages();
        mx::Sleep(5);
    }
    return true;
}

bool CAMCapWndBase::StopAVI() {
    tagAMCAP_GCAP& gcap = Gcap();
    ++busy_;
    KillTimer(110);
    SetGrabbersStopped(true);
    WaitForGrabbers(kCallbackTimeoutMs, false);
    if (videoGrabber_.inCallback || audioGrabber_.inCallback) {
        // A frame callback that does not return would keep the graph from stopping; the stop is reported
        // instead of waiting for ever.
        FormatErrorText(L"Error %x: Cannot stop preview graph", static_cast<unsigned>(E_FAIL));
        AMCAP_REPORT(this, L"Cannot stop the playback: a frame callback does not return");
        SetGrabbersStopped(false);
        --busy_;
        return false;
    }
    if (gcap.playback && gcap.graph) {
        // A transcode's file is complete only once the ends of its streams have reached it.
        const HRESULT result = gcap.capturing ? gcap.graph->StopWhenReady(kEndTimeoutMs) : gcap.graph->Stop();
        if (FAILED(result)) {
            FormatErrorText(L"Error %x: Cannot stop preview graph", static_cast<unsigned>(result));
            if (gcap.capturing)
                AMCAP_REPORT(this, L"Cannot stop the transcode hr=[" +
                                       mx::Utf8ToWide(gcap.graph->LastError()) + L"]");
        }
        gcap.previewState = 0;
    }
    if (gcap.captureGraphBuilt || gcap.previewGraphBuilt)
        TearDownGraph();
    FreeCapFilters();
    gcap.playbackRequested = 0;
    gcap.playback = 0;
    gcap.thermal = 0;
    // The transcode, if one ran, went with its graph.
    gcap.capturing = 0;
    receivedSamples_ = 0;
    SetGrabbersStopped(false);
    LayoutVideoWindow();
    --busy_;
    return true;
}

double CAMCapWndBase::Duration() const {
    double seconds = 0;
    return Gcap().graph && Gcap().graph->Duration(seconds) && seconds > 0 ? seconds : 0.0;
}

double CAMCapWndBase::Position() const {
    double seconds = 0;
    return Gcap().graph && Gcap().graph->Position(seconds) && seconds > 0 ? seconds : 0.0;
}

void CAMCapWndBase::OnPlaybackTimer() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.playback || !gcap.graph || gcap.capturing)
        return;
    const double stop = Duration();
    if (stop <= 0 || Position() < stop - 0.1)
        return;
    if (gcap.restart)
        gcap.graph->SetPosition(0, kOpenTimeoutMs);
    else
        StopAVI();
}
