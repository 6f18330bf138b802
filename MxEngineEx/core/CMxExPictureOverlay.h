// The picture the framework main window can show over its result windows: question pictures and videos of
// the question test and the relax pictures. A request is kept and loaded by a loader thread that the main
// window's timer starts; while a picture is shown the relayout hides the result windows. A video plays in a
// video window over the whole main window; its end moves the question test on. For colour-test question files
// the answered colours are whitened and clicks go to the question window; a tooltip carries the question's
// hint.
//
// Windows are made and destroyed on the GUI thread only: the loader opens a video, and the main window's
// timer then gives it its window and starts it (or, when that fails, drops it), and deletes the video window
// of a picture the loader replaced.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MxEngineEx/question/CMxExLD.h"
#include "platform/base/TextHelpers.h"
#include "platform/draw/DrawContext.h"
#include "platform/image/Image.h"
#include "platform/window/WindowTypes.h"

class CMxExApp;
class CMxExFrame;
class CMxWndVideo;
class CMxWndVideoRef;

// Whitens, from the colour test's first row to the picture's last, the pixels near (squared distance below
// 100) a colour already answered. 24-bit pictures only.
void WhitenAnsweredColours(mx::Image& picture, const CMxExColourTest& test);

// Whether a question's video has ended at position of length seconds.
bool IsQuestionVideoEnd(double position, double length, double endMargin);

class CMxExPictureOverlay {
public:
    CMxExPictureOverlay(CMxExApp* hub, CMxExFrame& frame);
    // Waits for a loader thread that still runs.
    ~CMxExPictureOverlay();
    CMxExPictureOverlay(const CMxExPictureOverlay&) = delete;
    CMxExPictureOverlay& operator=(const CMxExPictureOverlay&) = delete;

    // Asks for a picture over the result windows; "" removes it, "~" changes nothing. A duration (ms) asks
    // for one relayout once it has passed. Waits while a load runs. Any thread.
    void ShowPicture(const std::wstring& path, std::uint64_t durationMs);
    // A picture is shown.
    bool IsOverlayShown() const;
    // A load is asked for and waits for its loader.
    bool IsPending() const;
    bool IsLoading() const;
    // Timer 102: starts the loader for the pending request.
    void StartLoader();
    // Timer 102, on the GUI thread once no loader runs: starts the video the loader opened in a video window
    // over the main window, and deletes the video windows of pictures that were replaced.
    void ShowOpenedVideo();
    // The relayout: a video window covers the whole client area.
    void FitVideo(const mx::RECT& client);
    // Timer 115: true once when the display time of the shown picture has passed.
    bool DisplayTimeOver();
    // The path of the shown picture (empty for none).
    std::wstring ShownPath() const;

    // The main window's paint: the picture scaled into the largest centred rectangle of its proportions on
    // the host's window colour 6, or that colour alone.
    void Paint(mx::DrawContext& dc, const mx::RECT& client);
    // A left click on the shown picture: true when the colour test took it.
    bool OnClick(mx::POINT point);
    // The question window's colour test, given with none of its locks held: a colour-test picture shown or
    // loaded afterwards is whitened from the picture as loaded. Without one the shown picture stays as it is.
    void SetColourTest(std::optional<CMxExColourTest> test);
    // The tooltip: the question's hint over the picture.
    mx::ToolHit OnToolHitTest(mx::POINT point);
    // The position of the question's video (seconds); at its end the question window goes on.
    void OnVideoPosition(double position, double length);
    // The video window shown over the results, or null.
    const CMxWndVideo* Video() const;

    // Bit 1 (value 2): the picture tooltip; setting "ToolTipsMode" of group "Frame".
    std::atomic<int> toolTipsMode{2};

    CMxExApp* const app;

private:
    struct PictureRecord {
        DateTime loadTime{}; // set by each load
        std::wstring path;
        mx::Image image;
        mx::Image unwhitened; // a colour test's picture as loaded, before its answered colours went white
        std::unique_ptr<CMxWndVideoRef>
            video; // the video window when the path is a video; made on the GUI thread
        mx::RECT drawRect{0, 0, 0, 0};
        bool flag = false; // shown: a display time runs; pending: a request waits
        std::uint64_t startTick = 0;
        std::uint64_t duration = 0;
    };

    // A video the loader opened, with what the rest of the load needs once it plays.
    struct OpenedVideo {
        std::unique_ptr<CMxWndVideoRef> video;
        std::wstring path;
        std::uint64_t durationMs = 0;
        std::wstring oldPath;
    };

    void LoadPicture(const std::wstring& path, std::uint64_t durationMs);
    // The last step of a load that changed the picture (under lock_).
    void SetShown(const std::wstring& path, std::uint64_t durationMs, const std::wstring& oldPath);
    // Stops the shown video and hands its window to the GUI thread to delete (under lock_).
    void RetireVideo();

    CMxExFrame& frame_;
    // Guards both records and the painting.
    mutable std::recursive_mutex lock_;
    PictureRecord picture_;
    PictureRecord pending_;
    // The last colour test the question window gave. The overlay never reads the question window under its
    // lock: the window's lock holders reach the main window, which shows pictures under its own lock.
    std::optional<CMxExColourTest> colourTest_;
    std::optional<OpenedVideo> openedVideo_;
    std::vector<std::unique_ptr<CMxWndVideoRef>> retiredVideos_;
    std::atomic<int> busyCount_{0};
    // The loader thread: one at a time.
    mutable std::mutex threadMutex_;
    std::condition_variable loaderEnded_;
    std::thread loader_;
    bool loading_ = false;
    // The shown picture scaled for the last paint, drawn again while nothing changed.
    mx::Image scaled_;
    mx::COLORREF scaledBackground_ = 0;
    bool scaledStale_ = true;
    std::wstring tipText_;
    mx::POINT lastHitPoint_{0, 0};
};
