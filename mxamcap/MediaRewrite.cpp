// The rewrite graph: uridecodebin, then per stream a converter, a caps filter whose output the hook sees, and
// a queue (the multiplexer interleaves, so each stream waits in its own), into avimux and the file.
#include "mxamcap/MediaRewrite.h"

#include <cstring>
#include <filesystem>

#include "mxamcap/FilterRegistration.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Decodes an input file, lets callbacks read and change each decoded video and sound buffer, and
// writes the result as AVI. Open builds the graph and then pauses it; the decoder announces its
// streams only once it runs, so the per-stream branches are made in OnPadAdded and not in Build.
// Buffers then pass the OnVideo and OnSound probes on streaming threads, which record the current
// format under lock_ before calling the hook. VideoHeader and SoundFormat read those records from
// other threads. The MediaRewrite pointer is handed to the signal and the probes, so the graph has
// to stop before the object's members go.
constexpr std::uint32_t kStateTimeoutMs = 10000;

// True only means that the pad has caps. A field the caps lack stays 0, so one function serves
// both kinds of stream and the caller tests the values it needs.
bool SizeOf(GstPad* pad, int& width, int& height, int& rate, int& channels) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (caps == nullptr)
        return false;
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    width = height = rate = channels = 0;
    gst_structure_get_int(s, "width", &width);
    gst_structure_get_int(s, "height", &height);
    gst_structure_get_int(s, "rate", &rate);
    gst_structure_get_int(s, "channels", &channels);
    gst_caps_unref(caps);
    return true;
}

} // namespace

std::string FileUri(const std::wstring& path) {
    if (path.empty())
        return {};
    std::error_code error;
    // The URI conversion accepts only absolute paths, so a relative one is resolved against the
    // current directory first.
    const std::filesystem::path file = std::filesystem::absolute(mx::ToFsPath(path), error);
    if (error || !std::filesystem::is_regular_file(file, error))
        return {};
    // The conversion returns null on failure, which becomes an empty string; g_free accepts that
    // null.
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
}

// The element list must not be empty and the pad's element must already sit in a bin. Callers may
// pass the results of factory calls unchecked, since null entries are handled here.
bool LinkThrough(GstPad* pad, std::initializer_list<GstElement*> elements, GstElement* next) {
    bool made = true;
    for (GstElement* element : elements)
        made = made && element != nullptr;
    if (!made) {
        // Nothing has a parent yet, so the elements still carry floating references. Sinking the
        // reference and then dropping it frees each one that was made.
        for (GstElement* element : elements)
            if (element != nullptr)
                gst_object_unref(gst_object_ref_sink(element));
        return false;
    }
    // Returns a new reference, dropped once the bin has been read from it.
    GstElement* owner = gst_pad_get_parent_element(pad);
    GstBin* bin = GST_BIN(GST_OBJECT_PARENT(owner));
    gst_object_unref(owner);
    GstElement* previous = nullptr;
    bool linked = true;
    for (GstElement* element : elements) {
        // From here the bin owns the element, so a later link failure returns false without
        // freeing anything. After a failed link the loop still adds the remaining elements but
        // links no more of them.
        gst_bin_add(bin, element);
        linked = linked && (previous == nullptr || gst_element_link(previous, element));
        previous = element;
    }
    if (next != nullptr)
        linked = linked && gst_element_link(previous, next);
    // New elements start in the NULL state while the graph is already on its way to paused. They
    // are brought up before the pad is linked, so that they can take the first buffer as soon as
    // it arrives.
    for (GstElement* element : elements)
        gst_element_sync_state_with_parent(element);
    GstPad* input = gst_element_get_static_pad(*elements.begin(), "sink");
    linked = linked && gst_pad_link(pad, input) == GST_PAD_LINK_OK;
    gst_object_unref(input);
    return linked;
}

GstElement* CapsFilter(const char* caps) {
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (filter != nullptr) {
        GstCaps* parsed = gst_caps_from_string(caps);
        // The filter takes its own reference to the caps, so the parsed ones are released here.
        g_object_set(filter, "caps", parsed, nullptr);
        gst_caps_unref(parsed);
    }
    return filter;
}

// Takes the part of the caps name before the slash: "video/x-raw" gives "video".
std::string PadMedia(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // A pad that has not negotiated yet has no current caps, so the caps it could produce are
    // asked for instead. Either call returns a reference that is released below.
    if (caps == nullptr)
        caps = gst_pad_query_caps(pad, nullptr);
    std::string media;
    if (caps != nullptr && gst_caps_get_size(caps) > 0) {
        const std::string name = gst_structure_get_name(gst_caps_get_structure(caps, 0));
        media = name.substr(0, name.find('/'));
    }
    if (caps != nullptr)
        gst_caps_unref(caps);
    return media;
}

std::unique_ptr<MediaRewrite> MediaRewrite::Open(const std::wstring& inputPath,
                                                 const std::wstring& outputPath, Hook video, Hook sound) {
    const std::string uri = FileUri(inputPath);
    if (uri.empty() || outputPath.empty() || !EnsureGStreamer())
        return nullptr;
    // The object lives on the heap from the start because Build registers its address with the
    // decoder's signal.
    std::unique_ptr<MediaRewrite> rewrite(new MediaRewrite(video, sound));
    // Pausing waits for the first buffers, which have then passed the probes, so the formats are
    // recorded before the caller gets the object. On failure the unique_ptr destroys the object,
    // and its destructor stops the graph.
    if (!rewrite->Build(uri, outputPath) || rewrite->graph_.Pause(kStateTimeoutMs) != S_OK)
        return nullptr;
    return rewrite;
}

MediaRewrite::~MediaRewrite() {
    graph_.Stop(); // joins the streaming threads before the hooks' state goes
}

bool MediaRewrite::Build(const std::string& uri, const std::wstring& outputPath) {
    GstElement* source = gst_element_factory_make("uridecodebin", nullptr);
    mux_ = gst_element_factory_make("avimux", nullptr);
    GstElement* sink = gst_element_factory_make("filesink", nullptr);
    for (GstElement* element : {source, mux_, sink})
        if (element == nullptr || !graph_.AddFilter(element, element == source ? "Source Filter" : "")) {
            // Elements that already have a parent belong to the graph; only those without one are
            // released here.
            for (GstElement* made : {source, mux_, sink})
                if (made != nullptr && GST_OBJECT_PARENT(made) == nullptr)
                    gst_object_unref(gst_object_ref_sink(made));
            return false;
        }
    if (!gst_element_link(mux_, sink))
        return false;
    g_object_set(sink, "location", mx::WideToUtf8(outputPath).c_str(), nullptr);
    g_object_set(source, "uri", uri.c_str(), nullptr);
    // Connected before Open pauses the graph, so that no pad appears unnoticed.
    g_signal_connect(source, "pad-added", G_CALLBACK(OnPadAdded), this);
    return true;
}

void MediaRewrite::OnPadAdded(GstElement*, GstPad* pad, MediaRewrite* self) {
    const std::string media = PadMedia(pad);
    if (media != "video" && media != "audio") {
        // Other streams, such as subtitles, end in a sink of their own instead of staying
        // unlinked; no hook sees them.
        LinkThrough(pad, {gst_element_factory_make("fakesink", nullptr)}, nullptr);
        return;
    }
    const bool video = media == "video";
    GstElement* hooked =
        CapsFilter(video ? "video/x-raw,format=BGR" : "audio/x-raw,format=S16LE,layout=interleaved");
    GstElement* convert = gst_element_factory_make(video ? "videoconvert" : "audioconvert", nullptr);
    // The probe is attached only after this succeeds; on failure hooked may be null or already
    // freed.
    if (!LinkThrough(pad, {convert, hooked, gst_element_factory_make("queue", nullptr)}, self->mux_))
        return;
    GstPad* out = gst_element_get_static_pad(hooked, "src");
    gst_pad_add_probe(out, GST_PAD_PROBE_TYPE_BUFFER, video ? OnVideo : OnSound, self, nullptr);
    gst_object_unref(out);
}

// Each frame goes to the hook bottom-up with its header, and what the hook made of it on to the file.
GstPadProbeReturn MediaRewrite::OnVideo(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& self = *static_cast<MediaRewrite*>(data);
    int width = 0, height = 0, rate = 0, channels = 0;
    if (!SizeOf(pad, width, height, rate, channels) || width <= 0 || height <= 0)
        return GST_PAD_PROBE_OK;
    // Rows are padded to 4 bytes: a width of 5 gives (120 + 31) / 32 * 4 = 16 bytes for 15 bytes
    // of pixels.
    const std::size_t stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
    const mx::BITMAPINFOHEADER header{
        40, width, height, 1, 24, 0, static_cast<mx::DWORD>(stride * static_cast<std::size_t>(height)),
        0,  0,     0,      0};
    {
        // The lock covers only the copy. The hook runs later without it and gets the local header,
        // so it can call VideoHeader without a deadlock.
        std::lock_guard hold(self.lock_);
        self.header_ = header;
    }
    if (self.video_.callback == nullptr)
        return GST_PAD_PROBE_OK;
    // The buffer may be shared, and making it writable may replace it with a copy and give up the
    // old reference. The result must therefore go back into the probe info, or the stream would
    // carry on with a stale pointer.
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    // A buffer smaller than the computed image would be overrun by the row copies, so it goes on
    // unchanged and without a call to the hook.
    if (map.size >= header.biSizeImage) {
        self.rows_.resize(header.biSizeImage);
        for (int y = 0; y < height; ++y)
            std::memcpy(self.rows_.data() + static_cast<std::size_t>(height - 1 - y) * stride,
                        map.data + y * stride, stride);
        // Seconds from the nanosecond timestamp, so 40,000,000 becomes 0.04; a buffer without a
        // timestamp reports 0.
        const double time =
            GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0.0;
        self.video_.callback(self.video_.user, time, self.rows_.data(), static_cast<long>(self.rows_.size()),
                             &header);
        // The same row reversal puts the hook's changes back into top-down order for the
        // multiplexer.
        for (int y = 0; y < height; ++y)
            std::memcpy(map.data + y * stride,
                        self.rows_.data() + static_cast<std::size_t>(height - 1 - y) * stride, stride);
    }
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn MediaRewrite::OnSound(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
    auto& self = *static_cast<MediaRewrite*>(data);
    int width = 0, height = 0, rate = 0, channels = 0;
    if (!SizeOf(pad, width, height, rate, channels) || rate <= 0 || channels <= 0)
        return GST_PAD_PROBE_OK;
    // Bytes per sample frame at 16 bits: stereo gives 4, and at 48,000 Hz that makes 192,000 bytes
    // per second.
    const auto block = static_cast<mx::WORD>(channels * 2);
    const mx::WAVEFORMATEX format{1,
                                  static_cast<mx::WORD>(channels),
                                  static_cast<mx::DWORD>(rate),
                                  static_cast<mx::DWORD>(rate) * block,
                                  block,
                                  16,
                                  0};
    {
        std::lock_guard hold(self.lock_);
        self.format_ = format;
    }
    if (self.sound_.callback == nullptr)
        return GST_PAD_PROBE_OK;
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READWRITE))
        return GST_PAD_PROBE_OK;
    const double time =
        GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<double>(GST_BUFFER_PTS(buffer)) / GST_SECOND : 0.0;
    // Samples need no reordering, so the hook works directly in the mapped buffer. It can change
    // the bytes but not their number.
    self.sound_.callback(self.sound_.user, time, map.data, static_cast<long>(map.size), &format);
    gst_buffer_unmap(buffer, &map);
    return GST_PAD_PROBE_OK;
}

mx::BITMAPINFOHEADER MediaRewrite::VideoHeader() {
    std::lock_guard hold(lock_);
    return header_;
}

mx::WAVEFORMATEX MediaRewrite::SoundFormat() {
    std::lock_guard hold(lock_);
    return format_;
}
