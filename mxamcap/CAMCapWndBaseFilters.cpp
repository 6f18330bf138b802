// The graph's device filters: binding the selected devices into a new graph with their format, TV standard,
// crossbar and audio format, and taking graphs apart again.
#include <cstdlib>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CCrossbar.h"

// Creates the graph only when there is none, so a repeated call keeps the filters already added;
// the window layout is refreshed either way.
bool CAMCapWndBase::MakeGraph() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.graph)
        gcap.graph = std::make_unique<FilterGraph>();
    LayoutVideoWindow();
    return gcap.graph != nullptr;
}

// Binds the video source first, then sets the TV standard, creates the graph, and sets size,
// crossbar and audio. A failure to bind video or to add a filter ends in FreeCapFilters and false.
// A sound device that cannot be bound only clears captureAudio, and the method goes on with video
// alone.
bool CAMCapWndBase::InitCapFilters() {
    tagAMCAP_GCAP& gcap = Gcap();
    gcap.ccAvailable = 0;
    gcap.friendlyName.clear();
    // A graph kept from an earlier call still holds the old source, so its filter is taken out
    // before the handle is dropped.
    if (gcap.videoCapture && gcap.graph)
        gcap.graph->RemoveFilter(gcap.videoCapture->Filter());
    gcap.videoCapture.reset();
    if (gcap.selectedVideo) {
        gcap.friendlyName = gcap.selectedVideo->FriendlyName();
        HRESULT result = E_FAIL;
        gcap.videoCapture = CaptureSource::Bind(*gcap.selectedVideo, result);
        if (!gcap.videoCapture) {
            FormatErrorText(L"Error %x: Cannot create video capture filter", static_cast<unsigned>(result));
            FreeCapFilters();
            return false;
        }
    }
    // The control node is found through the path of the bound source. Without a video source it
    // stays null, and the standard, crossbar and caption steps below are skipped.
    std::shared_ptr<V4l2Device> node =
        gcap.videoCapture ? V4l2Device::Open(gcap.videoCapture->DevicePath()) : nullptr;
    gcap.cameraNode = node;
    // The standard goes in ahead of the size, because switching it can change the frame format of
    // an analog device. A preference of 0 leaves the device as it is.
    if (node && gcap.preferredStandard != 0)
        ApplyPreferredStandard(*node, gcap.preferredStandard);

    if (!MakeGraph()) {
        FormatErrorText(L"Cannot instantiate filtergraph");
        FreeCapFilters();
        return false;
    }
    if (gcap.videoCapture && !gcap.graph->AddFilter(gcap.videoCapture->Filter(), "")) {
        FormatErrorText(L"Error %x: Cannot add vidcap to filtergraph", static_cast<unsigned>(E_FAIL));
        FreeCapFilters();
        return false;
    }

    gcap.audioRelevant = CountAudioDevices() > 0 ? 1 : 0;
    if (!gcap.audioRelevant)
        gcap.captureAudio = 0;

    const int device = GetCurrentVideoDevice();
    const std::wstring deviceSection = DeviceSectionName();
    // A size of -1 means no change. If either requested side is 0, both come from the device's
    // section: a request of 0 by 480 is replaced by the whole stored pair, and with nothing stored
    // SetCaptureSize is not called.
    int width = -1, height = -1;
    if (device >= 0 && device < kSlots && camDefaultsMode_ != 0) {
        width = requestedWidth_;
        height = requestedHeight_;
        if ((width == 0 || height == 0) && !deviceSection.empty()) {
            width = ReadInt(deviceSection, L"dwLastW", -1);
            height = ReadInt(deviceSection, L"dwLastH", -1);
        }
    }
    if (width > 0 && height > 0)
        SetCaptureSize(width, height);

    if (gcap.videoCapture) {
        // The size is read back from the source, so what is stored is the format in effect, not
        // the one asked for. A top-down height such as -480 is stored as 480.
        AM_MEDIA_TYPE format;
        if (gcap.videoCapture->GetFormat(format) == S_OK) {
            if (const VIDEOINFOHEADER* vih = format.VideoInfo())
                StoreLastSize(vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight));
            // An interleaved stream (DV) carries its own sound.
            if (format.majortype != MediaMajor::Video) {
                gcap.audioRelevant = 0;
                gcap.captureAudio = 0;
            }
        }
    }

    gcap.crossbar.reset();
    gcap.crossbarInputs = 0;
    if (node && CCrossbar::HasAnalogVideoInput(*node)) {
        gcap.crossbar = std::make_shared<CCrossbar>(node);
        gcap.crossbarInputs = gcap.crossbar->InputCount();
        // A negative preference leaves the current input selected.
        if (gcap.preferredInput >= 0)
            gcap.crossbar->SetInput(gcap.preferredInput);
    }

    if (gcap.audioRelevant) {
        if (gcap.selectedAudio) {
            HRESULT result = E_FAIL;
            gcap.audioCapture = CaptureSource::Bind(*gcap.selectedAudio, result);
            if (!gcap.audioCapture) {
                // This failure is not fatal, unlike the one below, where a bound source cannot
                // join the graph.
                gcap.captureAudio = 0;
                FormatErrorText(L"Cannot create audio capture filter");
            } else {
                if (!gcap.graph->AddFilter(gcap.audioCapture->Filter(), "")) {
                    FormatErrorText(L"Error %x: Cannot add audcap to filtergraph",
                                    static_cast<unsigned>(E_FAIL));
                    FreeCapFilters();
                    return false;
                }
                SetAudioFormat();
            }
        } else {
            gcap.captureAudio = 0;
        }
    }

    // Captions come in the VBI stream of an analog card; a device without one has none to capture.
    mx::V4l2Capabilities capabilities;
    // The capabilities are looked at only after a successful query, so a null node or a failed
    // query gives 0.
    gcap.ccAvailable = node && node->QueryCapabilities(capabilities) && capabilities.vbiCapture ? 1 : 0;
    if (!gcap.ccAvailable)
        gcap.captureCC = 0;

    // In mode 1 the defaults are loaded only while the stored camDefaults is not 0, and a missing
    // entry counts as 1. The 0 written afterwards makes that happen once for each device section;
    // other nonzero modes load them on every call.
    if (device >= 0 && device < kSlots && camDefaultsMode_ != 0 && !deviceSection.empty() &&
        (camDefaultsMode_ != 1 || ReadInt(deviceSection, L"camDefaults", 1) != 0)) {
        LoadCamDefaults(false);
        WriteInt(deviceSection, L"camDefaults", 0);
    }
    return true;
}

// Edits a copy of the source's current format and hands it back, so fields not touched here keep
// their values. Sizes below 64 by 48 are ignored.
void CAMCapWndBase::SetCaptureSize(int width, int height) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.videoCapture || width < 64 || height < 48)
        return;
    // A positive defFrameRate_ wins; otherwise the stored rate is in thousandths, so 30000 means
    // 30 frames per second.
    const double fps = defFrameRate_ > 0 ? defFrameRate_ : ReadInt(section_, L"frameRate", 30000) / 1000.0;
    AM_MEDIA_TYPE type;
    if (gcap.videoCapture->GetFormat(type) != S_OK)
        return;
    VIDEOINFOHEADER* vih = type.VideoInfo();
    if (vih == nullptr)
        return;
    const MediaSubtype previous = type.subtype;
    type.majortype = MediaMajor::Video;
    if (gcap.bitDepth == 32)
        type.subtype = MediaSubtype::RGB32;
    else if (gcap.bitDepth == 24)
        type.subtype = MediaSubtype::RGB24;
    else if (gcap.bitDepth == 16)
        type.subtype = MediaSubtype::YUY2;
    mx::BITMAPINFOHEADER& bih = vih->bmiHeader;
    // When size and depth already match, nothing is sent to the source, the frame rate included.
    if (bih.biWidth == width && bih.biHeight == height && bih.biBitCount == gcap.bitDepth)
        return;
    bih.biWidth = width;
    bih.biHeight = height;
    // A stored rate of 0 asks for no particular rate rather than dividing by it.
    vih->AvgTimePerFrame = fps > 0 ? static_cast<std::int64_t>(10000000.0 / fps) : 0;
    bih.biBitCount = static_cast<mx::WORD>(gcap.bitDepth);
    // For 640 by 480 at 24 bits this is 921600 bytes, and at 30 frames per second the bit rate
    // below becomes 221184000.
    bih.biSizeImage = static_cast<mx::DWORD>(width * height * gcap.bitDepth / 8);
    vih->dwBitRate = static_cast<mx::DWORD>(bih.biSizeImage * 8.0 * fps + 0.5);
    type.lSampleSize = bih.biSizeImage;
    type.bFixedSizeSamples = true;
    if (gcap.videoCapture->SetFormat(type) != S_OK) {
        // When the source refuses the subtype chosen by depth, the same size and rate are tried
        // once more with the subtype it had before.
        type.subtype = previous;
        gcap.videoCapture->SetFormat(type);
    }
}

// Asks the sound source for 16-bit mono at 44100 Hz. Success without a wave format is turned into
// E_FAIL, so S_OK means that the source took the new format.
HRESULT CAMCapWndBase::SetAudioFormat() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (!gcap.audioCapture)
        return E_FAIL;
    AM_MEDIA_TYPE type;
    HRESULT result = gcap.audioCapture->GetFormat(type);
    if (result != S_OK || type.WaveFormat() == nullptr)
        return result == S_OK ? E_FAIL : result;
    auto* wfx = reinterpret_cast<mx::WAVEFORMATEX*>(type.format.data());
    wfx->nChannels = 1;
    wfx->nSamplesPerSec = 44100;
    // The fields depend on each other: one channel of 16 bits makes a block of 2 bytes, and 44100
    // blocks make 88200 bytes per second. Change them together.
    wfx->nAvgBytesPerSec = 88200;
    wfx->nBlockAlign = 2;
    wfx->wBitsPerSample = 16;
    result = gcap.audioCapture->SetFormat(type);
    // The buffer sizes are suggested whether or not the format was taken; the caller gets the
    // result of SetFormat alone.
    gcap.audioCapture->SuggestAllocatorProperties(10, 4410, 88200);
    return result;
}

bool CAMCapWndBase::NothingOpen() const {
    const tagAMCAP_GCAP& gcap = Gcap();
    return !AlternativePlayerExists() && !zipPlayer_ && !gcap.videoCapture && !gcap.audioCapture &&
           !gcap.sourceFilter && !gcap.graph && !gcap.mux;
}

// Forgets the selected devices but leaves sources that are already bound alone; the next
// InitCapFilters then binds nothing.
void CAMCapWndBase::ReleaseMonikers() {
    Gcap().selectedVideo.reset();
    Gcap().selectedAudio.reset();
}

void CAMCapWndBase::FreeCapFilters() {
    tagAMCAP_GCAP& gcap = Gcap();
    // No callback may still be using the grabbers or the frame while they are taken apart.
    WaitForCallbacks();
    if (gcap.graph) {
        gcap.graph->Stop();
        // The requested size is forgotten only when there was a graph, so a bind that fails before
        // the first graph exists keeps it.
        requestedWidth_ = 0;
        requestedHeight_ = 0;
    }
    // This has to come while the graph still exists, because the grabber filters are removed
    // through it.
    FreeGrabber();
    FreeCompressor();
    gcap.audioCapture.reset();
    gcap.crossbar.reset();
    gcap.crossbarInputs = 0;
    gcap.mux.reset();
    gcap.fileSink.reset();
    {
        std::lock_guard hold(frameLock_);
        frameBits_.clear();
        frame_.Destroy();
    }
    // Destroying the graph joins its streaming threads: when it is gone, no callback runs any more.
    gcap.graph.reset();
    gcap.sourceFilter.reset();
    gcap.videoCapture.reset();
    gcap.cameraNode.reset();
    receivedSamples_ = 0;
}

// Takes a preview or capture graph back to the bare device filters. The graph object and the bound
// sources stay, so the next build can start from them without InitCapFilters.
void CAMCapWndBase::TearDownGraph() {
    tagAMCAP_GCAP& gcap = Gcap();
    // Filters leave a graph only while it is stopped.
    if (gcap.graph && gcap.graph->State() > GST_STATE_READY)
        gcap.graph->Stop();
    // Everything behind the device filters goes first, renderers and converters included; what is left of
    // the grabber side (a splitter or compressor left unconnected) goes with the grabbers.
    if (gcap.graph) {
        if (gcap.videoCapture)
            gcap.graph->RemoveDownstream(gcap.videoCapture->Filter());
        if (gcap.audioCapture)
            gcap.graph->RemoveDownstream(gcap.audioCapture->Filter());
        if (gcap.sourceFilter)
            gcap.graph->RemoveDownstream(gcap.sourceFilter->Filter());
    }
    FreeGrabber();
    if (gcap.graph) {
        // A capture graph that failed half-way may hold an unconnected multiplexer and writer.
        gcap.graph->RemoveFilter(gcap.mux.get());
        gcap.graph->RemoveFilter(gcap.fileSink.get());
    }
    // The handles are dropped only after the removal above, which needs their pointers.
    gcap.fileSink.reset();
    gcap.mux.reset();
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    // With both flags at 0 the next build call does its work instead of returning early.
    gcap.captureGraphBuilt = 0;
    gcap.previewGraphBuilt = 0;
}
