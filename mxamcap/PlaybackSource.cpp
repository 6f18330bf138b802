// The played media's bin over a decoding bin, and the look into the media beforehand.
#include "mxamcap/PlaybackSource.h"

#include <gst/pbutils/pbutils.h>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

// How long a stream may wait before it starts to play, so that a live stream plays without a lag.
constexpr guint kStreamLatencyMs = 200;

// Yields an empty reference when the factory is not installed, so callers test the result before
// they use it. With no name given, GStreamer picks a unique one, which lets several converters
// live in one bin.
amcap::ElementRef Make(const char* factory) {
    return amcap::ElementRef::Share(gst_element_factory_make(factory, nullptr));
}

// A chain of elements in the bin whose last output becomes the bin's output name.
amcap::PadRef AddOutput(GstElement* bin, std::initializer_list<const char*> factories, const char* name,
                        amcap::ElementRef& first) {
    // The list must not be empty, since the last element supplies the output pad. For
    // {"audioconvert", "audioresample"}, first becomes the audioconvert, whose input later takes
    // the decoder's pad, and the ghost pad "audio" stands for the output of the audioresample.
    GstElement* previous = nullptr;
    for (const char* factory : factories) {
        amcap::ElementRef element = Make(factory);
        if (!element)
            return {};
        // Both elements must be in the same bin before they are linked. The bin also keeps the
        // element alive, so the plain pointer in previous stays valid in the next round.
        gst_bin_add(GST_BIN(bin), element.get());
        if (previous != nullptr)
            gst_element_link(previous, element.get());
        else
            first = element;
        previous = element.get();
    }
    GstPad* inner = gst_element_get_static_pad(previous, "src");
    amcap::PadRef ghost = amcap::PadRef::Share(gst_ghost_pad_new(name, inner));
    // The ghost pad keeps its own hold on its target, so the reference from
    // gst_element_get_static_pad is given back here.
    gst_object_unref(inner);
    gst_element_add_pad(bin, ghost.get());
    return ghost;
}

} // namespace

bool IsStreamAddress(const std::wstring& name) {
    const std::wstring scheme = mx::LowerCase(name.substr(0, 7));
    return scheme == L"rtsp://" || scheme == L"http://";
}

std::string PlaybackUri(const std::wstring& name) {
    if (IsStreamAddress(name)) {
        const std::size_t colon = name.find(L':');
        return mx::WideToUtf8(mx::LowerCase(name.substr(0, colon)) + name.substr(colon));
    }
    std::error_code error;
    // A URI needs a full path, so a relative name is taken from the current folder. The overload
    // with an error code reports a failure through error and does not throw.
    const std::filesystem::path absolute = std::filesystem::absolute(mx::ToFsPath(name), error);
    if (error || name.empty())
        return {};
    gchar* uri = gst_filename_to_uri(absolute.c_str(), nullptr);
    std::string result = uri != nullptr ? uri : "";
    g_free(uri);
    return result;
}

bool StreamSourceExists(const std::string& uri) {
    // Null for a text without a scheme, which then counts as not found; g_free accepts null.
    gchar* scheme = gst_uri_get_protocol(uri.c_str());
    const bool found = scheme != nullptr && gst_uri_protocol_is_supported(GST_URI_SRC, scheme);
    g_free(scheme);
    return found;
}

// Works in two stages: the discoverer first tells which streams exist, then the bin gets one
// converter chain for each kind found. The ghost pads exist on return, so the graph can be linked
// before the decoder has produced any pad; OnPadAdded closes the gap on the inner side later.
std::unique_ptr<PlaybackSource> PlaybackSource::Open(const std::string& uri, std::uint32_t timeoutMs,
                                                     std::string& error) {
    GError* failure = nullptr;
    // The discoverer counts in nanoseconds: 5000 ms become 5,000,000,000.
    GstDiscoverer* discoverer =
        gst_discoverer_new(static_cast<GstClockTime>(timeoutMs) * GST_MSECOND, &failure);
    if (discoverer == nullptr) {
        error = failure != nullptr ? failure->message : "no media discoverer";
        g_clear_error(&failure);
        return nullptr;
    }
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, uri.c_str(), &failure);
    gst_object_unref(discoverer);
    // A failed look can still return an info object with a result other than OK, so both the info
    // and the error have to be released on this path.
    if (info == nullptr || gst_discoverer_info_get_result(info) != GST_DISCOVERER_OK) {
        error = failure != nullptr ? failure->message : "the media cannot be read";
        g_clear_error(&failure);
        if (info != nullptr)
            g_object_unref(info);
        return nullptr;
    }
    g_clear_error(&failure);
    GList* videoStreams = gst_discoverer_info_get_video_streams(info);
    GList* audioStreams = gst_discoverer_info_get_audio_streams(info);
    // Only the presence of each kind matters, and it is noted before the lists are freed.
    const bool hasVideo = videoStreams != nullptr, hasAudio = audioStreams != nullptr;
    gst_discoverer_stream_info_list_free(videoStreams);
    gst_discoverer_stream_info_list_free(audioStreams);
    const GstClockTime duration = gst_discoverer_info_get_duration(info);
    g_object_unref(info);
    if (!hasVideo && !hasAudio) {
        error = "the media holds neither video nor sound";
        return nullptr;
    }

    // The constructor is private, so std::make_unique cannot reach it. The object lives on the
    // heap because its address is handed to the signal handlers below and must not move.
    std::unique_ptr<PlaybackSource> source(new PlaybackSource);
    // An unknown duration is the largest 64-bit value and would read as centuries, so it becomes
    // 0. A known one is scaled to seconds: 2,500,000,000 ns give 2.5.
    source->duration_ = GST_CLOCK_TIME_IS_VALID(duration) ? static_cast<double>(duration) / GST_SECOND : 0.0;
    source->bin_ = amcap::ElementRef::Share(gst_bin_new(nullptr));
    amcap::ElementRef decoder = Make("uridecodebin");
    if (!decoder) {
        error = "no decoding bin";
        return nullptr;
    }
    g_object_set(decoder.get(), "uri", uri.c_str(), nullptr);
    gst_bin_add(GST_BIN(source->bin_.get()), decoder.get());
    if (hasVideo)
        source->video_ = AddOutput(source->bin_.get(), {"videoconvert"}, "video", source->videoIn_);
    if (hasAudio)
        source->audio_ =
            AddOutput(source->bin_.get(), {"audioconvert", "audioresample"}, "audio", source->audioIn_);
    if ((hasVideo && !source->video_) || (hasAudio && !source->audio_)) {
        error = "no converters";
        return nullptr;
    }
    // The decoder's outputs appear once it runs; they are linked by what they carry. The bin holds the source
    // for as long as the decoder can call.
    g_signal_connect(decoder.get(), "pad-added", G_CALLBACK(OnPadAdded), source.get());
    // Emitted once the decoder has created its source element, early enough to set the latency
    // before data flows.
    g_signal_connect(decoder.get(), "source-setup", G_CALLBACK(OnSourceSetup), source.get());
    return source;
}

// Called on a streaming thread for each pad the decoder exposes. A pad without negotiated caps yet
// is asked what it could carry, and one that still tells nothing is left alone.
void PlaybackSource::OnPadAdded(GstElement*, GstPad* pad, gpointer self) {
    auto* source = static_cast<PlaybackSource*>(self);
    amcap::CapsRef caps(gst_pad_get_current_caps(pad));
    if (!caps)
        caps = amcap::CapsRef(gst_pad_query_caps(pad, nullptr));
    if (!caps || gst_caps_get_size(caps.get()) == 0)
        return;
    const gchar* kind = gst_structure_get_name(gst_caps_get_structure(caps.get(), 0));
    // "video/x-raw" goes to the videoconvert and "audio/x-raw" to the audioconvert. Other kinds,
    // such as subtitles, find no target, and neither does a kind for which Open built no chain.
    GstElement* target = g_str_has_prefix(kind, "video/")   ? source->videoIn_.get()
                         : g_str_has_prefix(kind, "audio/") ? source->audioIn_.get()
                                                            : nullptr;
    if (target == nullptr)
        return;
    GstPad* input = gst_element_get_static_pad(target, "sink");
    // A second stream of the same kind stays unlinked.
    if (!gst_pad_is_linked(input))
        gst_pad_link(pad, input);
    gst_object_unref(input);
}

// The source's type depends on the address: an RTSP source has a latency in milliseconds, a file
// source has none. Asking for the property first avoids a GLib warning for sources that lack it.
void PlaybackSource::OnSourceSetup(GstElement*, GstElement* element, gpointer) {
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "latency") != nullptr)
        g_object_set(element, "latency", kStreamLatencyMs, nullptr);
}
