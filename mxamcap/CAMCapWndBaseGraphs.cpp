// The preview and capture graphs on top of the device filters, with the grabbers right behind the capture
// pins, the splitter, null renderers, decoder and compressor, and the multiplexer and writer of the file.

#include "mxamcap/CAMCapWnd.h"
#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CRGB8Filter.h"
#include "mxamcap/VideoCompressors.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// GStreamer gives null for a factory that is not installed, so callers test the result before
// using it.
amcap::ElementRef Make(const char* factory) {
    return amcap::ElementRef::Share(gst_element_factory_make(factory, nullptr));
}

// A sink that takes every buffer at once, without waiting for a clock or holding the graph's start.
amcap::ElementRef MakeNullRenderer() {
    amcap::ElementRef sink = Make("fakesink");
    if (sink)
        g_object_set(sink.get(), "sync", FALSE, "async", FALSE, nullptr);
    return sink;
}

// One input of the ASF writer: a converter and an encoder in front of a new input of the multiplexer, reached
// through the writer's pad of that name. False when an element is missing.
bool AddEncodedInput(GstElement* writer, GstElement* asf, const char* converter, const char* encoder,
                     const char* request, const char* input) {
    GstElement* convert = gst_element_factory_make(converter, nullptr);
    GstElement* encode = gst_element_factory_make(encoder, nullptr);
    if (convert == nullptr || encode == nullptr) {
        // An element that was made still has only its floating reference. Sinking it and then
        // releasing it frees the element.
        for (GstElement* element : {convert, encode})
            if (element != nullptr)
                gst_object_unref(gst_object_ref_sink(element));
        return false;
    }
    // The bin takes ownership of both elements here, so from now on a failure is cleaned up by
    // dropping the writer. They are linked afterwards, as elements should share a parent first.
    gst_bin_add_many(GST_BIN(writer), convert, encode, nullptr);
    gst_element_link(convert, encode);
    // Each request creates a new numbered input on the multiplexer. The references released below
    // are only the local ones; the pads stay with their elements.
    GstPad* muxIn = gst_element_request_pad_simple(asf, request);
    GstPad* encoded = gst_element_get_static_pad(encode, "src");
    gst_pad_link(encoded, muxIn);
    gst_object_unref(encoded);
    gst_object_unref(muxIn);
    GstPad* convertIn = gst_element_get_static_pad(convert, "sink");
    // The ghost pad makes the converter's input an input of the whole writer, so the outside can
    // connect to it without knowing the elements within.
    gst_element_add_pad(writer, gst_ghost_pad_new(input, convertIn));
    gst_object_unref(convertIn);
    return true;
}

// The ASF writer: the streams are encoded for the container inside it; its inputs are "video" and, with
// sound, "audio". Null when the elements for it are missing.
amcap::ElementRef MakeAsfWriter(bool withSound) {
    // The bin owns what is added to it, so the early returns release a partly built writer along
    // with this reference.
    amcap::ElementRef writer = amcap::ElementRef::Share(gst_bin_new(nullptr));
    GstElement* asf = gst_element_factory_make("asfmux", nullptr);
    if (asf == nullptr)
        return {};
    // The multiplexer must be in the bin before the encoders are linked to it. Without sound the
    // second AddEncodedInput is not called and the multiplexer gets no audio input, which it would
    // otherwise wait on for data.
    gst_bin_add(GST_BIN(writer.get()), asf);
    if (!AddEncodedInput(writer.get(), asf, "videoconvert", "avenc_wmv2", "video_%u", "video") ||
        (withSound &&
         !AddEncodedInput(writer.get(), asf, "audioconvert", "avenc_wmav2", "audio_%u", "audio")))
        return {};
    // With one output of its own the bin can be linked to the file sink in the same way as a plain
    // avimux.
    GstPad* asfOut = gst_element_get_static_pad(asf, "src");
    gst_element_add_pad(writer.get(), gst_ghost_pad_new("src", asfOut));
    gst_object_unref(asfOut);
    return writer;
}

// The MJPEG compressor: the frames become 4:2:0 YCbCr first, the form every MJPEG decoder plays (fed RGB, the
// encoder would write RGB-coded JPEG frames that most players cannot show), over the full range of 0 to 255
// as JPEG decoders read it. Null when an element is missing.
amcap::ElementRef MakeMjpegCompressor() {
    amcap::ElementRef bin = amcap::ElementRef::Share(gst_bin_new(nullptr));
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* format = gst_element_factory_make("capsfilter", nullptr);
    GstElement* encode = gst_element_factory_make("jpegenc", nullptr);
    // The elements join the bin only when all three exist; until then each is still floating and
    // has to be freed here.
    if (convert == nullptr || format == nullptr || encode == nullptr) {
        for (GstElement* element : {convert, format, encode})
            if (element != nullptr)
                gst_object_unref(gst_object_ref_sink(element));
        return {};
    }
    // In the colorimetry the 1 selects full range and the 4 the BT.601 matrix, the one JPEG files
    // use; the two zeros leave transfer and primaries unspecified.
    amcap::CapsRef i420(gst_caps_from_string("video/x-raw, format=I420, colorimetry=(string)1:4:0:0"));
    g_object_set(format, "caps", i420.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin.get()), convert, format, encode, nullptr);
    gst_element_link_many(convert, format, encode, nullptr);
    // The converter's input and the encoder's output become the pads of the bin, so the build can
    // connect it like any single-element compressor.
    for (const auto& [element, name] : {std::pair{convert, "sink"}, std::pair{encode, "src"}}) {
        GstPad* inner = gst_element_get_static_pad(element, name);
        gst_element_add_pad(bin.get(), gst_ghost_pad_new(name, inner));
        gst_object_unref(inner);
    }
    return bin;
}

// The grab filter, registering the library's filters when they cannot be made yet.
amcap::ElementRef MakeGrabFilter() {
    // Registration is tried only after a failed creation, and creation is repeated only if
    // registration succeeds. Null can still come back, and InitGrabber checks for it.
    amcap::ElementRef filter = CMXGrabFilter::Create();
    if (!filter && CAMCapWnd::RegisterDLL(false, true))
        filter = CMXGrabFilter::Create();
    return filter;
}

} // namespace

// Appends the instance number: base "Mux" in instance 2 gives "Mux_2".
std::string CAMCapWndBase::FilterName(const char* base) const {
    return std::string(base) + "_" + std::to_string(instance_);
}

// A null filter or a missing graph gives false, so callers can pass the result of a failed
// creation directly.
bool CAMCapWndBase::AddNamedFilter(const amcap::ElementRef& filter, const char* base) {
    return filter && Gcap().graph && Gcap().graph->AddFilter(filter.get(), FilterName(base));
}

// Connects source to sink, by way of the intermediate filter if there is one. Filters passed in
// must already be in the graph. A null sink asks for a new video or audio renderer, which is added
// here. Only the last connection is decoupled on request.
HRESULT CAMCapWndBase::RenderStream(GstPad* source, GstElement* intermediate, GstElement* sink,
                                    MediaMajor major, bool decouple) {
    FilterGraph* graph = Gcap().graph.get();
    if (graph == nullptr || source == nullptr)
        return E_FAIL;
    amcap::PadRef from = amcap::PadRef::Share(source);
    if (intermediate != nullptr) {
        amcap::PadRef in = FilterGraph::FreePad(intermediate, GST_PAD_SINK, major);
        if (!graph->Connect(from.get(), in.get()))
            return E_FAIL;
        // From here on the intermediate filter's output takes the place of the original source
        // pad.
        from = FilterGraph::FreePad(intermediate, GST_PAD_SRC, major);
    }
    amcap::ElementRef renderer;
    if (sink == nullptr) {
        renderer = major == MediaMajor::Video ? MakeVideoRenderer() : MakeAudioRenderer();
        if (!renderer || !graph->AddFilter(renderer.get(), ""))
            return E_FAIL;
        sink = renderer.get();
    }
    amcap::PadRef in = FilterGraph::FreePad(sink, GST_PAD_SINK, major);
    if (graph->Connect(from.get(), in.get(), decouple))
        return S_OK;
    // Only the renderer made here is removed again. Filters of the caller, and a connection
    // already made to the intermediate one, are left for the caller to take down.
    if (renderer)
        graph->RemoveFilter(renderer.get());
    return E_FAIL;
}

// Replaces the grabbers and their helper filters and adds them to the graph, but connects nothing;
// that is left to the build methods. It needs an existing graph and frees the previous set first.
HRESULT CAMCapWndBase::InitGrabber(bool useSplitter, bool useNullRenderers) {
    tagAMCAP_GCAP& gcap = Gcap();
    const bool wasDisabled = videoGrabber_.disabled;
    // Both grabbers are switched off while their filters are exchanged. At the end of a complete
    // setup, both get the video grabber's former setting.
    videoGrabber_.disabled = true;
    audioGrabber_.disabled = true;
    videoGrabber_.frameCount = 0;
    videoGrabber_.countAtStop = 0;
    videoGrabber_.lastSampleTime = 0.0;
    audioGrabber_.lastSampleTime = 0.0;
    videoGrabber_.startTime = -1.0;
    audioGrabber_.startTime = -1.0;
    // The rotation is read again on each call, so a changed setting takes effect with the next
    // build.
    videoGrabber_.SetTransformFlags(ReadInt(section_, L"nRotate", 0));
    if (!gcap.graph) {
        FormatErrorText(L"Could not find Filter Graph");
        return E_FAIL;
    }
    // The old filters must leave the graph before the members below are overwritten, or the
    // pointers needed to remove them would be lost. This call also drops the compressor and
    // decoder, so InitCompressor has to come later.
    FreeGrabber();
    if (useNullRenderers) {
        nullRenderer_ = MakeNullRenderer();
        nullRendererAudio_ = MakeNullRenderer();
    }
    videoGrabberFilter_ = MakeGrabFilter();
    if (!videoGrabberFilter_)
        return E_FAIL;
    if (CountAudioDevices() == 0)
        gcap.captureAudio = 0;
    std::shared_ptr<CGrabFilterGrabber> audioInterface;
    if (gcap.captureAudio) {
        audioGrabberSlot_ = MakeGrabFilter();
        if (!audioGrabberSlot_)
            return E_FAIL;
        audioInterface = CMXGrabFilter::QueryGrabber(audioGrabberSlot_.get());
        if (!audioInterface) {
            FormatErrorText(L"Could not create SampleGrabber (is qedit.dll registered?)");
            return E_FAIL;
        }
    } else {
        // Without sound capture a null renderer fills the audio slot, so a bound audio source
        // still has somewhere to end. audioInterface then stays null, which the later steps check.
        audioGrabberSlot_ = MakeNullRenderer();
    }
    if (useSplitter) {
        videoSplitter_ = Make("tee");
        if (!videoSplitter_)
            return E_FAIL;
    }
    std::shared_ptr<CGrabFilterGrabber> videoInterface =
        CMXGrabFilter::QueryGrabber(videoGrabberFilter_.get());
    if (!videoInterface) {
        videoGrabberFilter_.reset();
        FormatErrorText(L"Could not create SampleGrabber (is qedit.dll registered?)");
        return E_FAIL;
    }
    videoGrabber_.SetSampleGrabber(videoInterface);
    audioGrabber_.SetSampleGrabber(audioInterface);

    // A sink that nothing feeds would hold back the end of every stream, so the audio side joins the graph
    // only where an audio stream will reach it (the audio null renderer with the preview's sound).
    if (!AddNamedFilter(videoGrabberFilter_, "SampleGrabberVideo") ||
        (gcap.audioCapture && !AddNamedFilter(audioGrabberSlot_, "SampleGrabberAudio"))) {
        FormatErrorText(L"Could not put sample grabber in graph");
        return S_OK;
    }
    if (useSplitter && !AddNamedFilter(videoSplitter_, "VideoSplitter")) {
        FormatErrorText(L"Could not put splitter in graph");
        return S_OK;
    }
    if (useNullRenderers && nullRenderer_ && !AddNamedFilter(nullRenderer_, "NullRender")) {
        FormatErrorText(L"Could not put NullRender in graph");
        return S_OK;
    }

    AM_MEDIA_TYPE video;
    video.majortype = MediaMajor::Video;
    // Depth 0 names no particular subtype. A depth other than 0, 16 or 32 asks for RGB24.
    switch (gcap.bitDepth) {
    case 0:
        video.subtype = MediaSubtype::Null;
        break;
    case 32:
        video.subtype = MediaSubtype::RGB32;
        break;
    case 16:
        video.subtype = MediaSubtype::YUY2;
        break;
    default:
        video.subtype = MediaSubtype::RGB24;
        break;
    }
    AM_MEDIA_TYPE audio;
    audio.majortype = MediaMajor::Audio;
    audio.subtype = MediaSubtype::PCM;
    // The types are set before the build methods connect the filters. The audio side has one only
    // when its slot holds a grab filter.
    if (audioInterface && audioInterface->SetMediaType(&audio) != S_OK) {
        FormatErrorText(L"Could not set media type Audio");
        return E_FAIL;
    }
    if (videoInterface->SetMediaType(&video) != S_OK) {
        FormatErrorText(L"Could not set media type Video");
        return E_FAIL;
    }
    // The callbacks are attached last, after both media types were accepted.
    videoInterface->SetCallback(&videoGrabber_, 0);
    if (audioInterface)
        audioInterface->SetCallback(&audioGrabber_, 0);
    videoGrabber_.disabled = wasDisabled;
    audioGrabber_.disabled = wasDisabled;
    return S_OK;
}

// Undoes InitGrabber and InitCompressor. It works with or without a graph and with members that
// were never filled, so the failure paths can call it at any stage.
void CAMCapWndBase::FreeGrabber() {
    // Callbacks must have finished before the filters and grabber interfaces they use are
    // released.
    WaitForCallbacks();
    FreeCompressor();
    if (FilterGraph* graph = Gcap().graph.get()) {
        // The filters leave the graph while the members still hold them; the handles are reset
        // only afterwards.
        for (const amcap::ElementRef* filter : {&videoSplitter_, &videoGrabberFilter_, &audioGrabberSlot_,
                                                &nullRenderer_, &nullRendererAudio_, &decoder_})
            graph->RemoveFilter(filter->get());
    }
    decoder_.reset();
    videoSplitter_.reset();
    videoGrabber_.SetSampleGrabber(nullptr);
    audioGrabber_.SetSampleGrabber(nullptr);
    // BuildCaptureGraph reads nullRenderer_ to choose between the splitter and the direct path, so
    // none may be left over from an earlier build.
    nullRenderer_.reset();
    nullRendererAudio_.reset();
    videoGrabberFilter_.reset();
    audioGrabberSlot_.reset();
    videoGrabber_.lastSampleTime = 0.0;
    audioGrabber_.lastSampleTime = 0.0;
    videoGrabber_.pacing = false;
}

// Chooses the compressor by number: negative for MJPEG, 1 for CRGB8Filter, otherwise the encoder
// named in the settings. S_FALSE means that no compressor is used, and compressor_ stays null.
// InitGrabber must have run before, since it clears what is made here.
HRESULT CAMCapWndBase::InitCompressor(bool needDecoder) {
    tagAMCAP_GCAP& gcap = Gcap();
    const int selector = gcap.compressor;
    if (needDecoder && gcap.videoCapture) {
        AM_MEDIA_TYPE format;
        gcap.videoCapture->GetFormat(format);
        // The decoder is chosen for the caps the source has now. If none is found decoder_ is
        // null, and RenderStream then connects the source directly to the grabber.
        decoder_ = FilterGraph::MakeDecoder(CapsFromMediaType(format).get());
        AddNamedFilter(decoder_, "VideoDecoder");
    }
    const char* name = nullptr;
    if (selector < 0) {
        compressor_ = MakeMjpegCompressor();
        if (!compressor_)
            return E_FAIL;
        name = "MJPGEncoder";
    } else if (selector == 1) {
        compressor_ = CRGB8Filter::Create();
        if (!compressor_ && CAMCapWnd::RegisterDLL(false, true))
            compressor_ = CRGB8Filter::Create();
        if (!compressor_)
            return E_FAIL;
        name = "MXRGB8";
    } else {
        // A missing entry counts as uncompressed, and so does an encoder name that matches no
        // installed factory.
        const std::wstring encoder = ReadText(section_, L"encoder", L"Uncompressed (RGB)");
        if (encoder == L"Uncompressed (RGB)")
            return S_FALSE;
        const amcap::GstRef<GstElementFactory> factory = FindVideoCompressor(encoder);
        if (!factory)
            return S_FALSE;
        if (!videoGrabberFilter_)
            return E_FAIL;
        compressor_ = amcap::ElementRef::Share(gst_element_factory_create(factory.get(), nullptr));
        if (!compressor_)
            return E_FAIL;
        if (!AddNamedFilter(compressor_, "VideoEncoder")) {
            FormatErrorText(L"Could not put compressor in graph");
            compressor_.reset();
            return E_FAIL;
        }
        return S_OK;
    }
    if (!AddNamedFilter(compressor_, name)) {
        FormatErrorText(L"Could not putcompressor in graph");
        // After a failure compressor_ must be null, because BuildCaptureGraph goes by this member
        // and not by the return value.
        compressor_.reset();
        return E_FAIL;
    }
    return S_OK;
}

void CAMCapWndBase::FreeCompressor() {
    if (Gcap().graph && compressor_)
        Gcap().graph->RemoveFilter(compressor_.get());
    compressor_.reset();
}

// Creates the multiplexer and file sink for the capture file and links them. The members are set
// only when everything succeeded.
HRESULT CAMCapWndBase::SetOutputFileName() {
    tagAMCAP_GCAP& gcap = Gcap();
    std::wstring file;
    {
        // The lock is held just long enough to copy the name, not while elements are created.
        std::lock_guard lock(lock_);
        file = gcap.captureFile;
    }
    const std::string location = mx::ToFsPath(file).string();
    amcap::ElementRef writer = Make("filesink");
    if (!writer)
        return E_FAIL;
    // Without sync, buffers are written as they arrive and not at their clock time. Without async,
    // the sink does not hold back the graph's start until its first buffer comes.
    g_object_set(writer.get(), "location", location.c_str(), "sync", FALSE, "async", FALSE, nullptr);
    amcap::ElementRef mux;
    // The ending decides the container regardless of case: "clip.WMV" gives ASF, and any other
    // name gives AVI.
    if (mx::EndsWithNoCase(file, L".wmv")) {
        mux = MakeAsfWriter(gcap.captureAudio != 0);
        if (!mux)
            return E_FAIL;
    } else {
        mux = Make("avimux");
        if (!mux)
            return E_FAIL;
    }
    // Both elements have to be in the graph before they can be linked. If any step fails, both are
    // taken out again.
    if (!AddNamedFilter(mux, "Mux") || !AddNamedFilter(writer, "FileWriter") ||
        !gst_element_link(mux.get(), writer.get())) {
        Gcap().graph->RemoveFilter(mux.get());
        Gcap().graph->RemoveFilter(writer.get());
        return E_FAIL;
    }
    gcap.mux = mux;
    gcap.fileSink = writer;
    return S_OK;
}

// Shared opening of both builds. The function name and line come from the caller, so the report
// points at the build that failed.
bool CAMCapWndBase::BeginBuild(const char* function, int line) {
    tagAMCAP_GCAP& gcap = Gcap();
    if (CountAudioDevices() == 0)
        gcap.captureAudio = 0;
    receivedSamples_ = 0;
    if (gcap.videoCapture)
        return true;
    ReportVideoError(L"The system don't have the necessary video filters", __FILE__, function, line);
    return false;
}

// Builds source, grabber and renderer for video, then sound if a source is bound. An existing
// preview graph counts as success. While capturing, or with a nonzero preview state, it refuses.
// Video failures end the build, while sound failures leave a preview without sound.
bool CAMCapWndBase::BuildPreviewGraph() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.previewGraphBuilt)
        return true;
    if (gcap.capturing || gcap.previewState != 0)
        return false;
    if (!BeginBuild(__func__, __LINE__))
        return false;
    if (!gcap.audioCapture)
        gcap.captureAudio = 0;
    // Both kinds of graph use the same device filters, so the capture graph has to go first.
    if (gcap.captureGraphBuilt)
        TearDownGraph();
    // In mode 1 the frames go on from the grabber to a video renderer. In other modes they end in
    // the null renderer, and only the grabber sees them.
    const int mode = videoGrabber_.InplaceMode();
    if (InitGrabber(false, mode != 1) != S_OK) {
        AMCAP_REPORT(this, L"Failed to create Grabber");
        FreeGrabber();
        return false;
    }
    if (RenderStream(gcap.videoCapture->CapturePad(), nullptr, videoGrabberFilter_.get(),
                     MediaMajor::Video) != S_OK ||
        RenderStream(FilterGraph::FreePad(videoGrabberFilter_.get(), GST_PAD_SRC, MediaMajor::Video).get(),
                     nullptr, mode == 1 ? nullptr : nullRenderer_.get(), MediaMajor::Video) != S_OK) {
        AMCAP_REPORT(this, L"Failed to RenderStream (MEDIATYPE_Video)");
        TearDownGraph();
        return false;
    }
    // The format actually agreed on is known only once the pads are connected, so it is passed to
    // the grabber here and not in InitGrabber.
    if (auto grabber = videoGrabber_.SampleGrabber()) {
        AM_MEDIA_TYPE connected;
        if (grabber->GetConnectedMediaType(&connected) == S_OK && connected.majortype == MediaMajor::Video)
            videoGrabber_.SetMediaType(connected);
    }
    if (gcap.audioCapture) {
        RenderStream(gcap.audioCapture->CapturePad(), nullptr, audioGrabberSlot_.get(), MediaMajor::Audio);
        // This is null when the audio slot holds a null renderer; the sound then already ends
        // there and needs no further connection.
        if (auto grabber = audioGrabber_.SampleGrabber()) {
            // The sound goes to the speakers, or ends in the audio null renderer.
            GstElement* end = nullptr;
            if (!gcap.renderAudio) {
                // InitGrabber makes this renderer only when null renderers were asked for, so in
                // mode 1 it is created here.
                if (!nullRendererAudio_)
                    nullRendererAudio_ = MakeNullRenderer();
                AddNamedFilter(nullRendererAudio_, "NullRenderAudio");
                end = nullRendererAudio_.get();
            }
            // A null end makes RenderStream create the audio renderer for the speakers.
            RenderStream(FilterGraph::FreePad(audioGrabberSlot_.get(), GST_PAD_SRC, MediaMajor::Audio).get(),
                         nullptr, end, MediaMajor::Audio);
            AM_MEDIA_TYPE connected;
            if (grabber->GetConnectedMediaType(&connected) == S_OK &&
                connected.majortype == MediaMajor::Audio)
                audioGrabber_.SetMediaType(connected);
        }
    }
    if (gcap.captureCC)
        FormatErrorText(L"Cannot render closed captioning");
    LayoutVideoWindow();
    if (gcap.useFrameRate) {
        AM_MEDIA_TYPE format;
        HRESULT result = gcap.videoCapture->GetFormat(format);
        if (result == S_OK && format.VideoInfo() != nullptr) {
            // The frame time is in units of 100 ns, so 25 frames per second gives 400000. A
            // refused rate is reported but does not undo the preview.
            format.VideoInfo()->AvgTimePerFrame = static_cast<std::int64_t>(10000000.0 / gcap.frameRate);
            result = gcap.videoCapture->SetFormat(format);
            if (result != S_OK)
                FormatErrorText(L"%x: Cannot set frame rate for preview", static_cast<unsigned>(result));
        }
    }
    // The notification only posts a message, so the graph's events are handled on the window's
    // thread and not on the one that raised them.
    gcap.graph->SetNotify([this] { PostMessage(WM_FGNOTIFY, 0, 0); });
    // The flag is set before messages are pumped, so a handler that calls this method again
    // returns at once instead of building a second time.
    gcap.previewGraphBuilt = 1;
    LayoutVideoWindow();
    PumpMessages();
    return true;
}

// Applies to whichever sources are bound; a missing one is skipped.
void CAMCapWndBase::HoldCaptureStreams(bool hold) {
    for (const std::shared_ptr<CaptureSource>& source : {Gcap().videoCapture, Gcap().audioCapture})
        if (source)
            source->HoldStream(hold);
}

// Builds the writing end first, then the grabbers, then the compressor, and only then connects
// them from source to file. The refusals match the preview's, but here requested sound without a
// bound source is an error, and sound that cannot be connected ends the build.
bool CAMCapWndBase::BuildCaptureGraph() {
    tagAMCAP_GCAP& gcap = Gcap();
    if (gcap.captureGraphBuilt)
        return true;
    if (gcap.capturing || gcap.previewState != 0)
        return false;
    if (!BeginBuild(__func__, __LINE__))
        return false;
    if (gcap.captureAudio && !gcap.audioCapture) {
        AMCAP_REPORT(this, L"The system don't have the necessary audio filters");
        return false;
    }
    {
        std::lock_guard lock(lock_);
        if (gcap.captureFile.empty())
            return false;
    }
    // This must come before SetOutputFileName, since TearDownGraph would remove the new
    // multiplexer and file sink as well.
    if (gcap.previewGraphBuilt)
        TearDownGraph();
    // The reference stays valid through every failure path, because TearDownGraph empties the
    // graph but does not destroy it.
    FilterGraph& graph = *gcap.graph;
    // Every failure below ends here: no grabber and no half-built graph is left.
    auto fail = [&](const std::wstring& report, const char* function, int line, const wchar_t* errorText) {
        if (!report.empty())
            ReportVideoError(report, __FILE__, function, line);
        if (errorText != nullptr)
            FormatErrorText(L"%ls", errorText);
        TearDownGraph();
        return false;
    };
    // The graph's last error goes into the report text before fail tears anything down.
    if (SetOutputFileName() != S_OK)
        return fail(L"Cannot set output file hr=[" + mx::Utf8ToWide(graph.LastError()) + L"]", __func__,
                    __LINE__, L"Cannot set output file");
    const int mode = videoGrabber_.InplaceMode();
    if (InitGrabber(true, mode != 1) != S_OK)
        return fail(L"Failed to create Grabber", __func__, __LINE__, nullptr);

    AM_MEDIA_TYPE format;
    gcap.videoCapture->GetFormat(format);
    // Interleaved streams, MJPEG and subtypes without a name of their own are decoded first, so
    // that the grabber gets plain frames.
    const bool needDecoder = format.majortype != MediaMajor::Video || format.subtype == MediaSubtype::MJPG ||
                             format.subtype == MediaSubtype::Other;
    // The result is not needed: compressor_ shows below whether there is one, and when it is null
    // the frames go to the multiplexer uncompressed.
    InitCompressor(needDecoder);

    if (RenderStream(gcap.videoCapture->CapturePad(), decoder_.get(), videoGrabberFilter_.get(),
                     MediaMajor::Video) != S_OK)
        return fail(L"Cannot render video capture stream hr=[" + mx::Utf8ToWide(graph.LastError()) + L"]",
                    __func__, __LINE__, L"Cannot render video capture stream");
    amcap::PadRef grabberOut =
        FilterGraph::FreePad(videoGrabberFilter_.get(), GST_PAD_SRC, MediaMajor::Video);
    // The null renderer exists in every mode but 1. The splitter then feeds both the file and the
    // null renderer. In mode 1 the grabber is connected straight to the multiplexer, without
    // splitter or compressor.
    if (nullRenderer_) {
        if (RenderStream(grabberOut.get(), nullptr, videoSplitter_.get(), MediaMajor::Video) != S_OK)
            return fail(L"Cannot render video Splitter stream hr=[" + mx::Utf8ToWide(graph.LastError()) +
                            L"]",
                        __func__, __LINE__, L"Cannot render video Splitter stream");
        // The splitter's outputs are taken one after the other: an output not yet connected is offered again.
        amcap::PadRef captureOut = FilterGraph::FreePad(videoSplitter_.get(), GST_PAD_SRC, MediaMajor::Video);
        amcap::PadRef muxIn = FilterGraph::FreePad(gcap.mux.get(), GST_PAD_SINK, MediaMajor::Video);
        bool connected = true;
        if (compressor_) {
            amcap::PadRef compressorIn =
                FilterGraph::FreePad(compressor_.get(), GST_PAD_SINK, MediaMajor::Video);
            amcap::PadRef compressorOut =
                FilterGraph::FreePad(compressor_.get(), GST_PAD_SRC, MediaMajor::Video);
            if (!compressorIn || !compressorOut) {
                TearDownGraph();
                return false;
            }
            // A connection that does not form would stop the whole graph once it runs, so it ends the build.
            connected = graph.Connect(captureOut.get(), compressorIn.get(), true) &&
                        graph.Connect(compressorOut.get(), muxIn.get(), true);
            if (gcap.compressor < 0) {
                // The selector also carries the quality: -1 means no reduction and gives 1.0,
                // while -25 gives 0.75.
                const double q = gcap.compressor == -1 ? 0.0 : -static_cast<double>(gcap.compressor);
                SetCompressionQuality(compressor_.get(), 1.0 - q / 100.0);
            }
        } else {
            // The outputs of a tee share one thread unless they are decoupled, so a branch that
            // waits would hold up the other. That is why both branches ask for it.
            connected = graph.Connect(captureOut.get(), muxIn.get(), true);
        }
        amcap::PadRef previewOut = FilterGraph::FreePad(videoSplitter_.get(), GST_PAD_SRC, MediaMajor::Video);
        amcap::PadRef nullIn = FilterGraph::FreePad(nullRenderer_.get(), GST_PAD_SINK, MediaMajor::Video);
        connected = connected && graph.Connect(previewOut.get(), nullIn.get(), true);
        if (!connected)
            return fail(L"Cannot connect the capture file's video stream", __func__, __LINE__, nullptr);
    } else if (RenderStream(grabberOut.get(), nullptr, gcap.mux.get(), MediaMajor::Video, true) != S_OK) {
        return fail(L"Cannot connect the capture file's video stream", __func__, __LINE__, nullptr);
    }

    // A bound source alone is not enough; sound goes into the file only if it was also asked for.
    if (gcap.audioCapture && gcap.captureAudio) {
        if (RenderStream(gcap.audioCapture->CapturePad(), nullptr, audioGrabberSlot_.get(),
                         MediaMajor::Audio) != S_OK)
            return fail(L"Cannot render audio capture stream hr=[" + mx::Utf8ToWide(graph.LastError()) + L"]",
                        __func__, __LINE__, L"Cannot render audio capture stream");
        // The grabber sits between source and multiplexer, so its callback sees the same sound
        // that is written to the file.
        if (RenderStream(FilterGraph::FreePad(audioGrabberSlot_.get(), GST_PAD_SRC, MediaMajor::Audio).get(),
                         nullptr, gcap.mux.get(), MediaMajor::Audio, true) != S_OK)
            return fail(L"Cannot render audio Grabber stream hr=[" + mx::Utf8ToWide(graph.LastError()) + L"]",
                        __func__, __LINE__, L"Cannot render audio Grabber stream");
    }
    if (gcap.captureCC)
        FormatErrorText(L"Cannot render closed captioning");
    LayoutVideoWindow();
    if (gcap.useFrameRate) {
        AM_MEDIA_TYPE current;
        // The rate is changed after all connections are made. A missing format or a refusal is
        // only reported, and the capture graph stays usable at the source's own rate.
        bool set = gcap.videoCapture->GetFormat(current) == S_OK && current.VideoInfo() != nullptr;
        if (set) {
            current.VideoInfo()->AvgTimePerFrame = static_cast<std::int64_t>(10000000.0 / gcap.frameRate);
            set = gcap.videoCapture->SetFormat(current) == S_OK;
        }
        if (!set)
            FormatErrorText(L"Cannot set frame rate for capture");
    }
    graph.SetNotify([this] { PostMessage(WM_FGNOTIFY, 0, 0); });
    // As in the preview, the flag is set before messages are pumped, so a nested call finds the
    // graph complete.
    gcap.captureGraphBuilt = 1;
    LayoutVideoWindow();
    PumpMessages();
    return true;
}
