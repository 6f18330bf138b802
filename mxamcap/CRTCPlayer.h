// The web channel device's player: a web page produces the video. The page runs in a browser control in a
// frame window of its own, and every 40 ms the player asks the page's frame function for what it has: frames
// as base64 data addresses with their times, and messages. Two threads decode the frames, newest first, and
// a third hands them to the capture window's video callback at a pace that keeps the queue short; messages go
// to the capture window's web channel callback. The frame window's place and the page's cookies are kept in
// the user's settings folder; scripts named by the device's script file are added to each page loaded.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mxamcap/CaptureUtilities.h"
#include "platform/base/Sync.h"
#include "platform/image/Image.h"
#include "platform/web/CMxWebBase.h"
#include "platform/window/Button.h"
#include "platform/window/Dialog.h"
#include "platform/window/Window.h"

class CAMCapWndBase;
class CRTCPlayer;

// The page's frame window. Closing it ends the web channel the way the capture window's Stop does, from the
// capture window's own queue: the window cannot end the player that owns it from inside its own handler.
class CRTCPlayerWnd final : public mx::Window {
public:
    // The capture window's private message that stops it when it may.
    static constexpr mx::UINT kStopMessage = mx::WM_USER + 40;

    explicit CRTCPlayerWnd(CRTCPlayer* player) : player_(player) {}

protected:
    void OnClose() override;

private:
    CRTCPlayer* const player_;
};

class CRTCPlayer : public CMxWebBase {
public:
    static constexpr std::size_t kQueueLimit = 50; // frames kept beyond it are dropped from the front
    static constexpr std::size_t kBacklog = 20;    // from here every other arriving frame is dropped
    static constexpr int kCookieEvery = 200;       // every 200th poll reads the cookies instead

    struct tagLOCKED_FRAME {
        std::int64_t time = -1;           // ms; -1: the frame cannot be shown
        std::atomic<bool> decoded{false}; // set under lock; the decoders look for undecoded frames without it
        std::string text;
        std::vector<std::uint8_t> bytes;
        std::shared_ptr<mx::Image> image;
        std::recursive_mutex lock;
    };

    CRTCPlayer(CAMCapWndBase* window, int device);
    ~CRTCPlayer() override;

    // Makes and shows the frame window with the browser control (once); whether the control exists.
    bool OpenWindow();
    // The capture window's timer 122: the window back on the screen, its size followed, the page polled.
    void OnTick();
    // Adds the script file's scripts to the page (once per page loaded); the number added.
    int LoadScripts();
    // The result of the page's frame function.
    void OnFrameData(const std::wstring& text);

    mx::HWND FrameWindow() const;
    int Device() const { return device_; }
    CAMCapWndBase* Window() const { return window_; }
    const std::wstring& SettingsPath() const { return settingsPath_; }
    std::size_t QueueLength() const;
    std::uint64_t Received() const;

    // The frame's time in ms from its text ("frame:t=<ms>/" then a base64 data address), with its image's
    // bytes; -1 (and no bytes) for a text without a time, and no bytes for one without a valid image.
    static std::int64_t ParseFrameText(const std::string& text, std::vector<std::uint8_t>& bytes);
    // text as a JavaScript string literal, quotes included, that no character of it can end early.
    static std::wstring JsString(const std::wstring& text);

    // The browser control's notices.
    std::uint64_t GetTickTime() override;
    int RestoreCookies() override;
    void OnReady(int ready) override;
    int GetPageUrl(wchar_t* buffer, int capacity) override;
    int GetScriptConfigPath(wchar_t* buffer, int capacity) override;
    void OnScriptResult(void* unused, const std::wstring& script, const std::wstring& result) override;

private:
    using FramePtr = std::shared_ptr<tagLOCKED_FRAME>;

    void Worker(int index);
    void DecodeFrame(tagLOCKED_FRAME& frame);
    void PresentFrame(tagLOCKED_FRAME& frame);
    void DeliverImage(double sampleTime, mx::Image& image);
    void WakeAll();
    void SaveSettings();

    CAMCapWndBase* const window_;
    const int device_;
    std::shared_ptr<CRTCPlayerWnd> frame_;
    mx::RECT savedRect_{0, 0, 0, 0};
    std::wstring settingsPath_;

    // The exchange with the page (the window's thread).
    std::recursive_mutex scriptLock_;
    std::wstring lastScript_;
    int pending_ = 0;
    int ready_ = 0;
    std::wstring cookies_;
    int tickCount_ = 0;
    bool scriptsAdded_ = false; // for the page loaded now
    std::map<std::wstring, std::wstring> scriptVariables_;
    std::wstring pollName_ = L"getFrameData";

    // Presenting.
    mx::Image conversion_; // the presenter's 24-bit copy of a frame of another depth
    std::atomic<std::int64_t> baseTime_{-1};
    std::uint32_t lastPresent_ = 0;
    std::recursive_mutex stateLock_;
    std::atomic<std::int64_t> presented_{0}; // -1 while the player goes
    FrameRateMeter receivedMeter_;
    FrameRateMeter presentedMeter_; // the presenter's
    int interval_ = 10;             // ms, the presenter's

    mutable std::recursive_mutex queueLock_;
    std::list<FramePtr> queue_;
    std::uint64_t received_ = 0;

    std::array<mx::Event, 3> wake_;
    std::array<std::thread, 3> workers_;
};

// The dialog of a web channel's identifier (resource 9002): the identifier typed, the address it gives.
class CDlgRTC final : public mx::Dialog {
public:
    static constexpr int kIdentifierId = 9006;
    static constexpr int kAddressId = 9008;

    explicit CDlgRTC(std::wstring addressTemplate);

    std::wstring identifier;
    std::wstring address;
    std::wstring addressTemplate;

protected:
    bool OnInitDialog() override;

private:
    void Update();

    mx::Static label_;
    mx::Edit identifierEdit_;
    mx::Edit addressEdit_;
    mx::Button ok_;
};
