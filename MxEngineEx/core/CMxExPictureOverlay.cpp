// The overlay picture: requests handed over to one loader thread at a time, decoding off the GUI thread and
// outside the lock the painting takes, videos opened there and started on the GUI thread, the scaled paint,
// the colour test's whitening and clicks, the tooltip, and the end of a question's video.
#include "MxEngineEx/core/CMxExPictureOverlay.h"

#include <cwchar>
#include <utility>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExFrame.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/ImageHelpers.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/video/CMxWndVideo.h"

namespace {

constexpr int kNextStepCommand = 47001;
constexpr int kNearColour = 100; // squared distance

// Relative names lie beside the framework library.
std::wstring Resolve(const std::wstring& path) {
    const bool absolute = !path.empty() && (path.front() == L'/' || path.front() == L'\\');
    if (absolute || path.find(L':') != std::wstring::npos)
        return path;
    return GetModuleFolder() + path;
}

bool IsVideoName(const std::wstring& name) {
    return mx::EndsWithNoCase(name, L".avi") || mx::EndsWithNoCase(name, L".mp4");
}

bool Inside(const mx::RECT& rect, mx::POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

} // namespace

// The main window's video player: its position notices go to the overlay, which moves the question test on at
// the end of a question's video.
class CMxWndVideoRef : public CMxWndVideo {
public:
    explicit CMxWndVideoRef(CMxExPictureOverlay& owner) : owner_(owner) {}
    void OnPosition(double position, double length) override { owner_.OnVideoPosition(position, length); }

private:
    CMxExPictureOverlay& owner_;
};

void WhitenAnsweredColours(mx::Image& picture, const CMxExColourTest& test) {
    if (picture.IsNull() || picture.BitsPerPixel() != 24)
        return;
    for (std::size_t c = 0; c < test.colours.size(); ++c) {
        if (test.marks[c] < 0)
            continue;
        const std::array<std::uint8_t, 3>& colour = test.colours[c];
        for (int y = std::max(test.startRow - 1, 0); y < picture.Height(); ++y) {
            std::uint8_t* pixel = picture.Row(y);
            for (int x = 0; x < picture.Width(); ++x, pixel += 3) {
                int distance = 0;
                for (int i = 0; i < 3; ++i)
                    distance += (pixel[i] - colour[i]) * (pixel[i] - colour[i]);
                if (distance < kNearColour)
                    pixel[0] = pixel[1] = pixel[2] = 255;
            }
        }
    }
}

bool IsQuestionVideoEnd(double position, double length, double endMargin) {
    return position == -2 || position == length || (position > length + endMargin && length > 0);
}

CMxExPictureOverlay::CMxExPictureOverlay(CMxExApp* hub, CMxExFrame& frame) : app(hub), frame_(frame) {}

CMxExPictureOverlay::~CMxExPictureOverlay() {
    std::unique_lock guard(threadMutex_);
    loaderEnded_.wait(guard, [this] { return !loading_; });
    if (loader_.joinable())
        loader_.join();
}

void CMxExPictureOverlay::ShowPicture(const std::wstring& path, std::uint64_t durationMs) {
    if (path == L"~")
        return;
    {
        // The loader never waits for the GUI thread, so waiting here cannot stall it.
        std::unique_lock guard(threadMutex_);
        loaderEnded_.wait(guard, [this] { return !loading_; });
    }
    std::lock_guard guard(lock_);
    pending_.path = path;
    pending_.duration = durationMs;
    pending_.flag = true;
}

bool CMxExPictureOverlay::IsOverlayShown() const {
    std::lock_guard guard(lock_);
    return !picture_.path.empty() && (!picture_.image.IsNull() || picture_.video != nullptr);
}

const CMxWndVideo* CMxExPictureOverlay::Video() const {
    std::lock_guard guard(lock_);
    return picture_.video.get();
}

bool CMxExPictureOverlay::IsPending() const {
    std::lock_guard guard(lock_);
    return pending_.flag;
}

bool CMxExPictureOverlay::IsLoading() const {
    std::lock_guard guard(threadMutex_);
    return loading_;
}

std::wstring CMxExPictureOverlay::ShownPath() const {
    std::lock_guard guard(lock_);
    return picture_.path;
}

void CMxExPictureOverlay::StartLoader() {
    std::wstring path;
    std::uint64_t duration = 0;
    {
        std::lock_guard guard(lock_);
        if (!pending_.flag)
            return;
        path = pending_.path;
        duration = pending_.duration;
    }
    std::lock_guard guard(threadMutex_);
    if (loading_)
        return;
    if (loader_.joinable())
        loader_.join(); // it has ended
    loading_ = true;
    loader_ = std::thread([this, path, duration] {
        LoadPicture(path, duration);
        std::lock_guard ended(threadMutex_);
        loading_ = false;
        loaderEnded_.notify_all();
    });
}

bool CMxExPictureOverlay::DisplayTimeOver() {
    std::lock_guard guard(lock_);
    if (!picture_.flag || mx::GetTickCount64() - picture_.startTick <= picture_.duration)
        return false;
    picture_.flag = false;
    return true;
}

void CMxExPictureOverlay::LoadPicture(const std::wstring& path, std::uint64_t durationMs) {
    std::unique_lock guard(lock_);
    struct Busy {
        std::atomic<int>& count;
        ~Busy() { count.fetch_sub(1); }
    } busy{busyCount_};
    if (busyCount_.fetch_add(1) != 0)
        return;
    pending_.flag = false;
    const std::wstring oldPath = picture_.path;
    if (path == picture_.path)
        return;
    picture_.flag = false;
    picture_.startTick = picture_.duration = mx::GetTickCount64();
    if (!picture_.image.IsNull()) {
        picture_.image.Destroy();
        picture_.unwhitened.Destroy();
        frame_.relayoutCount.fetch_add(1);
        frame_.repaintCount.fetch_add(1);
    }
    if (picture_.video) {
        RetireVideo();
        frame_.relayoutCount.fetch_add(1);
        frame_.repaintCount.fetch_add(1);
    }
    // A video opened for an earlier request and not yet started goes too.
    openedVideo_.reset();
    picture_.path.clear();
    if (path.empty())
        return;
    const std::wstring resolved = Resolve(path);

    // A picture the process-wide cache holds or is loading comes from there; any other is decoded here.
    // Decoding takes long for large photos: the paint keeps the lock meanwhile.
    guard.unlock();
    mx::Image image;
    std::string error;
    const bool cached = ImageCacheHolds(resolved);
    bool decoded = false;
    if (cached) {
        if (const SharedImage shared = ImageCacheGet(resolved))
            ImageClone(*shared, image);
        decoded = !image.IsNull();
        if (!decoded)
            error = "cannot load " + mx::WideToUtf8(resolved);
    } else {
        decoded = image.Load(resolved, error);
    }
    guard.lock();
    // A file that does not decode may be a video: it is opened here and started on the GUI thread.
    if (!decoded && !cached && IsVideoName(resolved)) {
        guard.unlock();
        auto video = std::make_unique<CMxWndVideoRef>(*this);
        const bool opened = video->Open(resolved);
        guard.lock();
        if (!opened) {
            mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                            "the video cannot be shown: " + video->LastError());
            return;
        }
        openedVideo_ = OpenedVideo{std::move(video), path, durationMs, oldPath};
        return;
    }
    if (!decoded)
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning, "overlay picture not shown: " + error);
    picture_.image = std::move(image);
    SetShown(path, durationMs, oldPath);
    if (colourTest_) {
        ImageClone(picture_.image, picture_.unwhitened);
        WhitenAnsweredColours(picture_.image, *colourTest_);
    }
    scaledStale_ = true;
}

void CMxExPictureOverlay::SetColourTest(std::optional<CMxExColourTest> test) {
    std::lock_guard guard(lock_);
    colourTest_ = std::move(test);
    // After the last colour question the picture stays as it is until the next one replaces it.
    if (!colourTest_ || picture_.path.empty() || picture_.unwhitened.IsNull())
        return;
    // A new row of choices shows every colour again: the whitening starts from the loaded picture.
    ImageClone(picture_.unwhitened, picture_.image);
    WhitenAnsweredColours(picture_.image, *colourTest_);
    scaledStale_ = true;
    frame_.repaintCount.fetch_add(1);
}

void CMxExPictureOverlay::SetShown(const std::wstring& path, std::uint64_t durationMs,
                                   const std::wstring& oldPath) {
    picture_.loadTime = LocalNow();
    picture_.path = path;
    if (durationMs != 0) {
        picture_.duration = durationMs;
        picture_.flag = true;
    } else if (oldPath.empty() == path.empty()) {
        frame_.repaintCount.fetch_add(1);
    } else {
        frame_.relayoutCount.fetch_add(1);
    }
}

void CMxExPictureOverlay::RetireVideo() {
    picture_.video->Stop();
    retiredVideos_.push_back(std::move(picture_.video));
}

void CMxExPictureOverlay::ShowOpenedVideo() {
    std::lock_guard guard(lock_);
    retiredVideos_.clear();
    if (!openedVideo_)
        return;
    OpenedVideo opened = std::move(*openedVideo_);
    openedVideo_.reset();
    CMxWndVideoRef& video = *opened.video;
    if (!video.Create(&frame_, frame_.ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE, 0) || !video.Play()) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "the video " + mx::WideToUtf8(opened.path) + " cannot be shown: " +
                            (video.Handle() == nullptr ? "no window for it" : video.LastError()));
        return;
    }
    video.Show(mx::SW_SHOWMAXIMIZED);
    picture_.video = std::move(opened.video);
    SetShown(opened.path, opened.durationMs, opened.oldPath);
}

void CMxExPictureOverlay::FitVideo(const mx::RECT& client) {
    std::lock_guard guard(lock_);
    if (!picture_.path.empty() && picture_.video && picture_.video->Handle() != nullptr)
        picture_.video->Move(client);
}

void CMxExPictureOverlay::Paint(mx::DrawContext& dc, const mx::RECT& client) {
    std::lock_guard guard(lock_);
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    const mx::COLORREF background = host != nullptr ? host->GetWndColor(6) : 0;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (picture_.path.empty() || picture_.image.IsNull() || width <= 0 || height <= 0) {
        picture_.drawRect = {0, 0, 0, 0};
        scaled_.Destroy();
        dc.FillSolidRect(client, background);
        return;
    }
    const mx::Image& image = picture_.image;
    const mx::RECT rect = mx::FitInside(client, image.Width(), image.Height());
    // The averaging stretch of a large photo takes long: it is done once per size and picture.
    if (scaled_.Width() != width || scaled_.Height() != height || scaledBackground_ != background ||
        std::exchange(scaledStale_, false)) {
        scaled_.Create(width, height, 32);
        mx::DrawContext scaling(scaled_);
        scaling.FillSolidRect({0, 0, width, height}, background);
        scaling.SetStretchBltMode(mx::HALFTONE);
        scaling.DrawImage({rect.left - client.left, rect.top - client.top, rect.right - client.left,
                           rect.bottom - client.top},
                          image);
        scaledBackground_ = background;
    }
    dc.BitBlt(client.left, client.top, width, height, scaled_, 0, 0);
    picture_.drawRect = rect;
}

bool CMxExPictureOverlay::OnClick(mx::POINT point) {
    // The question window takes the click with this lock let go: a copy of the picture as shown.
    mx::Image picture;
    mx::RECT drawRect{};
    {
        std::lock_guard guard(lock_);
        if (picture_.path.empty() || picture_.image.IsNull())
            return false;
        ImageClone(picture_.image, picture);
        drawRect = picture_.drawRect;
    }
    if (!app->ld.OnColourTestClick(static_cast<std::uint16_t>(point.x), static_cast<std::uint16_t>(point.y),
                                   drawRect, picture))
        return false;
    app->RefreshColourTest();
    return true;
}

mx::ToolHit CMxExPictureOverlay::OnToolHitTest(mx::POINT point) {
    std::lock_guard guard(lock_);
    if (point.x != lastHitPoint_.x || point.y != lastHitPoint_.y) {
        lastHitPoint_ = point;
        frame_.CancelToolTips();
    }
    if ((toolTipsMode.load() & 2) == 0)
        return {};
    tipText_ = Inside(picture_.drawRect, point) ? app->ld.HintText() : std::wstring();
    if (tipText_.empty())
        return {};
    return {(point.x << 16) | point.y, tipText_};
}

void CMxExPictureOverlay::OnVideoPosition(double position, double length) {
    const std::optional<double> margin = app->ld.VideoEndMargin();
    if (margin && IsQuestionVideoEnd(position, length, *margin))
        app->ld.OnWindowCommand(kNextStepCommand);
}
