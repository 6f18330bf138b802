// The push image window: push source ! videoconvert ! the video window's renderer, rebuilt when the pictures
// change their format.
#include "mxamcap/CPushImageWnd.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "mxamcap/CPushImageSource.h"
#include "mxamcap/CaptureUtilities.h"
#include "mxamcap/FilterGraph.h"
#include "mxamcap/VideoWindow.h"
#include "platform/draw/DrawContext.h"
#include "platform/image/Image.h"
#include "platform/image/ImageBuffer.h"

namespace {

// Shows pictures one at a time by feeding them to a push source whose pipeline draws into a child
// video window. The PutImage overloads lead to PutFrame, raw pixels only after a direct try at the
// running source. PutFrame hands a picture of the known format to the source and otherwise has
// Build set up the whole pipeline anew. The data object is made on the first picture, and its lock
// covers both intake and the teardown in OnDestroy.
constexpr std::uint32_t kStateTimeoutMs = 10000;

} // namespace

struct CPushImageWndData {
    std::mutex lock; // frame intake
    std::unique_ptr<FilterGraph> graph;
    amcap::ElementRef source;
    std::unique_ptr<VideoWindow> video;
    int width = 0, height = 0, bits = 0;
    mx::Image image; // the frame being composed from pixels
    bool running = false;

    // Also called on a half-built state, so each pointer may still be null here. The zeroed size
    // and depth match no picture that Build recorded.
    void Teardown() {
        graph.reset(); // stops and joins the renderer before its window goes
        source.reset();
        if (video)
            video->Destroy();
        video.reset();
        running = false;
        width = height = bits = 0;
    }
    bool Build(CPushImageWnd& owner, const mx::Image& picture);
    // Under lock.
    bool PutFrame(CPushImageWnd& owner, const mx::Image& picture);
};

bool CPushImageWndData::Build(CPushImageWnd& owner, const mx::Image& picture) {
    Teardown();
    source = CPushImageSource::Create();
    if (!source) {
        CAMCapWnd::RegisterDLL(false, true);
        source = CPushImageSource::Create();
    }
    // The first picture goes in before anything is linked or run, which gives the source its frame
    // format; a picture it refuses ends the build before a window is made.
    if (!source || !CPushImageSource::PutImage(source.get(), picture, 0.0)) {
        Teardown();
        return false;
    }
    video = std::make_unique<VideoWindow>();
    if (!video->Create(&owner, owner.ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE)) {
        Teardown();
        return false;
    }
    graph = std::make_unique<FilterGraph>();
    amcap::ElementRef convert = amcap::ElementRef::Share(gst_element_factory_make("videoconvert", nullptr));
    amcap::ElementRef renderer = video->MakeRenderer();
    // The video pad is linked by name because the source also has a sound pad. The chain stops at
    // the first failure, and Teardown then drops whatever was added.
    const bool built =
        convert && renderer && graph->AddFilter(source.get(), "Source") &&
        graph->AddFilter(convert.get(), "") && graph->AddFilter(renderer.get(), "") &&
        gst_element_link_pads(source.get(), CPushImageSource::kVideoPad, convert.get(), "sink") &&
        gst_element_link(convert.get(), renderer.get());
    running = built && graph->Run(kStateTimeoutMs) == S_OK;
    if (!running) {
        Teardown();
        return false;
    }
    // Recorded only once the graph runs; after a failed build source is null, so the next picture
    // starts a new build.
    width = picture.Width();
    height = picture.Height();
    bits = picture.BitsPerPixel();
    owner.Invalidate();
    return true;
}

bool CPushImageWndData::PutFrame(CPushImageWnd& owner, const mx::Image& picture) {
    if (picture.IsNull())
        return false;
    if (!source || picture.Width() != width || picture.Height() != height || picture.BitsPerPixel() != bits)
        return Build(owner, picture);
    return CPushImageSource::PutImage(source.get(), picture, 0.0);
}

CPushImageWnd::CPushImageWnd() = default;

CPushImageWnd::~CPushImageWnd() {
    if (data_ != nullptr) {
        data_->Teardown();
        delete data_;
    }
}

bool CPushImageWnd::PutImage(const wchar_t* imageFile) {
    mx::Image picture;
    std::string error;
    return imageFile != nullptr && picture.Load(imageFile, error) && PutImage(picture);
}

bool CPushImageWnd::PutImage(void* pixels, int width, int height, int bitsPerPixel) {
    if (Handle() == nullptr || pixels == nullptr)
        return false;
    if (data_ == nullptr)
        data_ = new CPushImageWndData;
    std::lock_guard hold(data_->lock);
    // Pixels of the running format go to the source without passing through image. A refusal, as
    // for a new size or depth, falls through to the copy below.
    if (data_->running &&
        CPushImageSource::PutPixels(data_->source.get(), pixels, width, height, bitsPerPixel, -1.0))
        return true;
    std::uint8_t* rows = mx::PrepareImageBuffer(data_->image, width, height, bitsPerPixel);
    if (rows == nullptr)
        return false;
    // Reads stride times height bytes, so the caller's rows need the same padding: 5 pixels at 24
    // bits are 15 bytes but take 16, or 48 for 3 rows.
    std::memcpy(rows, pixels,
                static_cast<std::size_t>(data_->image.Stride()) * static_cast<std::size_t>(height));
    return data_->PutFrame(*this, data_->image);
}

bool CPushImageWnd::PutImage(void* bytes, int length) {
    mx::Image picture;
    return bytes != nullptr && length > 0 &&
           ImageFromBytes(picture, bytes, static_cast<std::size_t>(length)) && PutImage(picture);
}

bool CPushImageWnd::PutImage(const mx::Image& picture) {
    if (Handle() == nullptr)
        return false;
    if (data_ == nullptr)
        data_ = new CPushImageWndData;
    std::lock_guard hold(data_->lock);
    return data_->PutFrame(*this, picture);
}

void CPushImageWnd::OnPaint(mx::DrawContext& dc) {
    if (data_ == nullptr || !data_->video)
        dc.FillSolidRect(ClientRect(), background);
}

void CPushImageWnd::OnSize(int width, int height) {
    mx::Window::OnSize(width, height);
    if (data_ != nullptr && data_->video)
        data_->video->Move({0, 0, width, height});
}

void CPushImageWnd::OnDestroy() {
    if (data_ != nullptr) {
        {
            // The inner scope releases the lock before the delete, since the mutex lives in the
            // deleted object.
            std::lock_guard hold(data_->lock);
            data_->Teardown();
        }
        delete data_;
        data_ = nullptr;
    }
    mx::Window::OnDestroy();
}
