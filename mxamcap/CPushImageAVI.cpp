// The AVI writer: push source ! avimux ! filesink, built on the first frame.
#include "mxamcap/CPushImageAVI.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "mxamcap/CPushImageSource.h"
#include "mxamcap/CaptureUtilities.h"
#include "mxamcap/FilterGraph.h"
#include "mxamcap/FilterRegistration.h"
#include "platform/base/Text.h"
#include "platform/image/Image.h"
#include "platform/image/ImageBuffer.h"

namespace {

// Writes pictures and sound blocks into an AVI file through a GStreamer graph that exists from the
// first accepted frame until Teardown. SetFile, PutSound and the callback setters store settings
// in the shared CPushImageAVIData, and Build reads them when PutFrame gets its first picture, so
// they must be set before that frame. Later frames go straight to the push source. The graph and
// its source are used under the data's lock, except while Sync waits. The constant limits both the
// start and the completion of the graph.
constexpr std::uint32_t kStateTimeoutMs = 10000;

} // namespace

// Settings such as the path, rate and sound format outlive Teardown, while the graph, source and
// frame size do not. A frame put after Stop therefore builds a new graph for the same path.
struct CPushImageAVIData {
    mutable std::mutex lock;
    std::unique_ptr<FilterGraph> graph;
    amcap::ElementRef source;
    CPushImageAVI::PullCallback videoCallback = nullptr;
    void* videoUser = nullptr;
    CPushImageAVI::PullCallback audioCallback = nullptr;
    void* audioUser = nullptr;
    int compression = 0;
    std::int64_t preAllocation = 0;
    int width = 0, height = 0, bits = 0;
    float framesPerSecond = 25.0f;
    std::wstring file;
    // Between calls this is true exactly when graph is set, because Build drops the graph when it
    // cannot be run.
    bool started = false;
    bool flag = false;
    std::wstring type = L"BMP";
    mx::WAVEFORMATEX soundFormat{};
    int soundLength = 0;
    mx::Image image; // the frame being composed from pixels

    // Under lock.
    bool PutFrame(const mx::Image& picture, double time);
    bool Build(const mx::Image& picture);
    // Source ! queue ! avimux (the sound through a queue of its own) ! filesink, in the graph.
    bool Link(bool sound);
    bool Teardown();
};

// Returns true when there was no graph, so Stop has to combine the result with the earlier started
// state. The graph is dropped even when completion fails.
bool CPushImageAVIData::Teardown() {
    bool completed = true;
    if (graph) {
        if (started) {
            // The multiplexer writes its index and final sizes when its inputs end, so the end of
            // stream has to go in before the graph is stopped.
            CPushImageSource::EndOfStream(source.get());
            completed = graph->StopWhenReady(kStateTimeoutMs) == S_OK;
        }
        graph.reset();
    }
    started = false;
    source.reset();
    width = height = bits = 0;
    return completed;
}

bool CPushImageAVIData::Build(const mx::Image& picture) {
    Teardown();
    if (file.empty())
        return false;
    source = CPushImageSource::Create();
    if (!source) {
        // Creation fails while the element's factory is unknown, so registration is tried once
        // before giving up.
        CAMCapWnd::RegisterDLL(false, true);
        source = CPushImageSource::Create();
    }
    if (!source)
        return false;
    // The format starts zeroed, so a byte rate other than zero shows that PutSound has supplied
    // one. Without it no audio pad is linked.
    const bool sound = soundFormat.nAvgBytesPerSec != 0;
    CPushImageSource::SetVideoCallback(source.get(), videoCallback, videoUser);
    CPushImageSource::SetAudioCallback(source.get(), audioCallback, audioUser);
    CPushImageSource::SetType(source.get(), type);
    // The rate must be set before the first picture, which takes its caps and its duration from
    // it.
    CPushImageSource::SetFrameRate(source.get(), framesPerSecond);
    // Null samples send no buffer: the call only sets the audio caps and the block size that the
    // pull callback will be asked for.
    if (sound && !CPushImageSource::PutSound(source.get(), soundFormat, nullptr, soundLength, 0.0))
        return false;
    // The first picture fixes the source's size and format and is already queued when the graph
    // starts.
    if (!CPushImageSource::PutImage(source.get(), picture, 0.0)) {
        source.reset();
        return false;
    }
    graph = std::make_unique<FilterGraph>();
    // The order matters: elements can be linked only once they share a parent, and the graph runs
    // only when the whole chain is linked.
    started = graph->AddFilter(source.get(), "Source") && Link(sound) && graph->Run(kStateTimeoutMs) == S_OK;
    if (!started) {
        graph.reset();
        source.reset();
        return false;
    }
    width = picture.Width();
    height = picture.Height();
    bits = picture.BitsPerPixel();
    return true;
}

bool CPushImageAVIData::Link(bool sound) {
    amcap::ElementRef mux = amcap::ElementRef::Share(gst_element_factory_make("avimux", nullptr));
    amcap::ElementRef sink = amcap::ElementRef::Share(gst_element_factory_make("filesink", nullptr));
    if (!mux || !sink || !graph->AddFilter(mux.get(), "") || !graph->AddFilter(sink.get(), ""))
        return false;
    // The writing starts at once: with sound the multiplexer writes nothing before the first sound block,
    // which a client may put after its first frame.
    g_object_set(sink.get(), "location", mx::WideToUtf8(file).c_str(), "async", FALSE, nullptr);
    // Each stream waits in a queue of its own while the multiplexer interleaves, as a multiplexer's inputs
    // take what is delivered to them.
    const auto linkStream = [this, &mux](const char* pad, const char* muxPad) {
        amcap::ElementRef queue = amcap::ElementRef::Share(gst_element_factory_make("queue", nullptr));
        if (!queue || !graph->AddFilter(queue.get(), ""))
            return false;
        // Zero switches off all three limits. A full queue could otherwise block one stream while
        // the multiplexer waits for the other; the price is that waiting data stays in memory.
        g_object_set(queue.get(), "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64{0},
                     nullptr);
        // The names with %u are pad templates, for which the multiplexer makes a new pad on
        // request.
        return gst_element_link_pads(source.get(), pad, queue.get(), "sink") &&
               gst_element_link_pads(queue.get(), "src", mux.get(), muxPad);
    };
    return linkStream(CPushImageSource::kVideoPad, "video_%u") &&
           (!sound || linkStream(CPushImageSource::kAudioPad, "audio_%u")) &&
           gst_element_link(mux.get(), sink.get());
}

// Call with the lock held. The first picture starts the file and is written by Build itself, so it
// is not put a second time here.
bool CPushImageAVIData::PutFrame(const mx::Image& picture, double time) {
    if (picture.IsNull())
        return false;
    if (!graph)
        return Build(picture);
    // A frame of another format would need a new file under the same name, losing the one written so far.
    if (picture.Width() != width || picture.Height() != height || picture.BitsPerPixel() != bits)
        return false;
    return started && CPushImageSource::PutImage(source.get(), picture, time);
}

CPushImageAVI::CPushImageAVI() = default;

CPushImageAVI::~CPushImageAVI() {
    if (data_ != nullptr) {
        {
            // The inner scope releases the lock before the object that contains the mutex is
            // deleted.
            std::lock_guard hold(data_->lock);
            data_->Teardown();
        }
        delete data_;
    }
}

bool CPushImageAVI::SetFile(const unsigned short* path, float framesPerSecond, bool flag) {
    if (data_ == nullptr)
        data_ = new CPushImageAVIData;
    const std::wstring file = Utf16ToWide(path);
    std::lock_guard hold(data_->lock);
    if (data_->graph) {
        // The same path and rate return before flag is stored, so a repeated call leaves a running
        // file untouched. A changed rate alone is enough to complete it.
        if (file == data_->file && framesPerSecond == data_->framesPerSecond)
            return true;
        data_->Teardown();
    }
    data_->file = file;
    data_->framesPerSecond = framesPerSecond;
    data_->flag = flag;
    return !file.empty();
}

bool CPushImageAVI::PutImage(const wchar_t* imageFile, double time) {
    if (data_ == nullptr)
        data_ = new CPushImageAVIData;
    mx::Image picture;
    std::string error;
    // The picture is loaded before the lock is taken, so slow decoding does not hold up other
    // callers.
    if (imageFile == nullptr || !picture.Load(imageFile, error))
        return false;
    std::lock_guard hold(data_->lock);
    return data_->PutFrame(picture, time);
}

bool CPushImageAVI::PutImage(void* bytes, int length, double time) {
    if (data_ == nullptr)
        data_ = new CPushImageAVIData;
    mx::Image picture;
    if (bytes == nullptr || length <= 0 || !ImageFromBytes(picture, bytes, static_cast<std::size_t>(length)))
        return false;
    std::lock_guard hold(data_->lock);
    return data_->PutFrame(picture, time);
}

bool CPushImageAVI::PutImage(void* pixels, int width, int height, int bitsPerPixel, double time) {
    if (data_ == nullptr)
        data_ = new CPushImageAVIData;
    if (pixels == nullptr)
        return false;
    std::lock_guard hold(data_->lock);
    // The short way copies the rows straight into the source. It fails before the first frame or
    // for another format, and then the picture is composed below, where PutFrame builds the graph
    // or refuses it.
    if (data_->started &&
        CPushImageSource::PutPixels(data_->source.get(), pixels, width, height, bitsPerPixel, time))
        return true;
    mx::Image& image = data_->image;
    std::uint8_t* rows = mx::PrepareImageBuffer(image, width, height, bitsPerPixel);
    if (rows == nullptr)
        return false;
    // The caller's buffer must include the row padding: with rows padded to 4 bytes, 5 pixels of
    // 24 bits take 16 bytes, not 15.
    std::memcpy(rows, pixels, static_cast<std::size_t>(image.Stride()) * static_cast<std::size_t>(height));
    return data_->PutFrame(image, time);
}

bool CPushImageAVI::PutImage(const mx::Image& picture, double time) {
    if (data_ == nullptr)
        data_ = new CPushImageAVIData;
    std::lock_guard hold(data_->lock);
    return data_->PutFrame(picture, time);
}

bool CPushImageAVI::PutSound(const mx::WAVEFORMATEX* format, void* samples, int length, double time) {
    if (data_ == nullptr || format == nullptr)
        return false;
    std::lock_guard hold(data_->lock);
    // Format and block length are kept even when nothing is running, because Build uses them to
    // give the next file its sound.
    data_->soundFormat = *format;
    data_->soundFormat.cbSize = 0;
    data_->soundLength = length;
    return data_->started && CPushImageSource::PutSound(data_->source.get(), *format, samples, length, time);
}

void CPushImageAVI::Sync() {
    amcap::ElementRef source;
    if (data_ != nullptr) {
        // The lock covers only taking a reference. The wait then runs without it, so other threads
        // can go on putting, and the reference keeps the source alive if Stop runs meanwhile.
        std::lock_guard hold(data_->lock);
        if (data_->started)
            source = data_->source;
    }
    if (source)
        CPushImageSource::WaitDelivered(source.get());
}

bool CPushImageAVI::Stop() {
    if (data_ == nullptr)
        return false;
    std::lock_guard hold(data_->lock);
    // Must be read first, since Teardown clears it.
    const bool started = data_->started;
    return data_->Teardown() && started;
}

bool CPushImageAVI::IsStarted() const {
    if (data_ == nullptr)
        return false;
    std::lock_guard hold(data_->lock);
    return data_->started;
}

const wchar_t* CPushImageAVI::GetType() const {
    return data_ != nullptr ? data_->type.c_str() : nullptr;
}

bool CPushImageAVI::SetCompression(int compression) {
    if (data_ == nullptr)
        return false;
    std::lock_guard hold(data_->lock);
    if (data_->graph)
        return false;
    data_->compression = compression;
    return true;
}

int CPushImageAVI::GetCompression() const {
    return data_ != nullptr ? data_->compression : 0;
}

void CPushImageAVI::SetPreAlloc(std::int64_t bytes) {
    if (data_ != nullptr)
        data_->preAllocation = bytes;
}

std::int64_t CPushImageAVI::GetPreAlloc() const {
    return data_ != nullptr ? data_->preAllocation : 0;
}

void CPushImageAVI::SetCallbackOnGetVideo(void* callback, void* user) {
    if (data_ == nullptr)
        return;
    std::lock_guard hold(data_->lock);
    // The cast is unchecked: the pointer must be a function with PullCallback's signature. It is
    // only stored here and reaches the source in the next Build.
    data_->videoCallback = reinterpret_cast<PullCallback>(callback);
    data_->videoUser = user;
}

void CPushImageAVI::SetCallbackOnGetAudio(void* callback, void* user) {
    if (data_ == nullptr)
        return;
    std::lock_guard hold(data_->lock);
    data_->audioCallback = reinterpret_cast<PullCallback>(callback);
    data_->audioUser = user;
}
