// The hub's video source: it makes and drives the hub's capture window, opens devices, files and stream
// addresses and remembers the last one, takes every video frame and audio buffer into the framework and the
// engine (fanning each frame out to the child cores), and records the live video into database sessions,
// split, scheduled and purged. A child core opens nothing itself: it uses its parent's window and follows
// every open so that its engine restarts with the parent's source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExCapWnd.h"
#include "MxEngineEx/core/RecordingSchedule.h"
#include "MxEngineEx/sessions/CMxExTestImage.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"
#include "platform/window/WindowTypes.h"

class CAMCapWnd;
class CMxExAMCapWnd;
class CMxExApp;

class CMxExAppVideo {
public:
    static constexpr const wchar_t* kLockName = L"Global\\Murvex_CMxExAppVideo_Lock";
    // The result id that draws nothing into recordings: the source picture itself.
    static constexpr int kNoResult = 0x100000;
    // The document of the built-in test source, which is never remembered as the previous document.
    static constexpr const wchar_t* kTestDocument = L"*VIDEO:Standard*Test";

    explicit CMxExAppVideo(CMxExApp* hub);
    // Deletes the capture window unless the hub is a child.
    ~CMxExAppVideo();
    CMxExAppVideo(const CMxExAppVideo&) = delete;
    CMxExAppVideo& operator=(const CMxExAppVideo&) = delete;

    // ---- the source (GUI thread) ----
    // A child takes its parent's window and locks the camera; otherwise the window is made once, hidden.
    void CreateCaptureWindow();
    // The frame and audio callbacks of the window on or off (only a hub with a window of its own).
    void SetCallbacks(bool on);
    // A device ("*VIDEO:" and a slot's name, "*VIDEO:*menu*NN", "*VIDEO:RTC: ..."), or a file or stream
    // address, which PlayFile plays.
    void OpenDocument(const std::wstring& text);
    // A file, frame archive or stream address; " *options " may follow with " nosound;" and " output:" and
    // the file the playback is transcoded into.
    void PlayFile(const std::wstring& text);
    // Tells the host (or, without one, the event log) that the file cannot be played.
    void ReportUnplayableFile(const std::wstring& file);
    void StopVideo();
    // StopVideo, and no frame or audio time from then on.
    void CloseVideo();
    // Opens the hub's document again; true.
    bool ReopenDocument();
    // The engine knows a frame size.
    bool HasFrameSize();

    // The hub's capture window: its own, or its parent's for a child; null while none exists.
    CAMCapWnd* GetCapWnd() const;
    // The capture window as the framework's commands and views ask it: a stand-in a test set, else the
    // window's own answers; null without a window.
    CMxExCapWnd* CapWnd() const;
    // With a stand-in set, the video source's own questions below (and IsRecording) ask it too, and a
    // capture window counts as existing; null lets the real window answer again.
    void SetCapWndForTesting(CMxExCapWnd* window) { standIn_.store(window); }
    bool HasCaptureWindow() const;
    // What the window reports; false without one.
    bool IsThermal() const;
    bool IsAVI() const;
    bool IsPreviewing() const;
    bool IsCapturing() const;
    // Dispatches the window's pending messages (a bounded number).
    void ProcessMessages();

    // ---- frame intake (streaming and player threads) ----
    // The capture window's callbacks; user is the video source.
    static int VideoCallback(void* user, double t, mx::BYTE* data, long size, const void* format);
    static int AudioCallback(void* user, double t, mx::BYTE* data, long size, const void* format);
    // Every child core gets the frame on a thread of its own while the host's OnVideoFrame runs here; all
    // are done before this returns. 1 when the frame was changed.
    int OnVideoFrame(double t, mx::BYTE* data, long size, const mx::BITMAPINFOHEADER* header);
    int OnAudioFrame(double t, mx::BYTE* data, long size, const mx::WAVEFORMATEX* format);
    // The Base interface's default handling of a frame: the engine gets it (with the thermal image, the
    // test picture and the result drawn into recordings). True when the frame was changed.
    bool ProcessVideoFrame(double t, mx::BYTE* data, long size, const mx::BITMAPINFOHEADER* header);
    int ProcessAudioFrame(double t, mx::BYTE* data, long size, const mx::WAVEFORMATEX* format);
    // The engine's result image of the result id, centred into a frame being recorded; false when nothing
    // was drawn.
    bool DrawResultIntoFrame(mx::BYTE* data, int width, int height, int bitsPerPixel);
    // The time of the last frame as "mm:ss", "hh:mm:ss" or "d:hh:mm:ss".
    std::wstring TimeText();
    // The last frame as it came in (a copy); false while there is none.
    bool CopyCurrentPicture(mx::Image& copy);
    // Puts a picture in the last frame's place, for tests of the parts that take it.
    void StoreCurrentPicture(const mx::Image& picture);

    // The open device's property settings as the capture window writes them ("name", a tab and the device,
    // then a line per property: name, value and flags between tabs; empty without a window), the flags of
    // one camera property, and their restoration from such a text.
    std::wstring GetCamDefaults() const;
    void EnableFlags(int flags, const std::wstring& name);
    void RestoreFlags(const std::wstring& saved, const std::wstring& name);

    // ---- recording into sessions (GUI thread) ----
    // A new session of the database and its "AVI" file; false when the engine has no frame size, the
    // database starts no session or the capture does not start.
    bool AVI_Start();
    bool AVI_Start(const std::wstring& path);
    void AVI_Stop();
    // A played file restarts at t; the graph's time base restarts. True.
    bool AVI_Restart(double t);
    // Old recordings of the current item go while the disk has less free space than the limit.
    void AVI_Purge();
    // The window captures into a file other than "nul".
    bool IsRecording() const;
    // The commands' names for the steps above: a recording into a new session and its end, the source
    // stopped under the system-wide lock, a played file restarted at t.
    bool StartRecording() { return AVI_Start(); }
    void StopRecording() { AVI_Stop(); }
    void LockVideoDevice() { CloseVideo(); }
    bool RestartAvi(double t) { return AVI_Restart(t); }
    // The question test's recording into path, only while the engine has a frame size; its end, asked from
    // any thread, is carried out on the GUI thread (by timer 117) and only while the recording still goes
    // into the test's file.
    bool StartTestRecording(const std::wstring& path);
    void StopTestRecording();
    // The recording timers 105-107 and 117 of the framework main window; false for other ids.
    bool OnTimer(mx::UINT_PTR id);
    // Bit 0 start-at passed, bit 1 stop-at passed, bit 2 stop-in passed (bits 1 and 2 only while recording).
    int GetScheduleState();
    // A clock time of the schedule that has already passed today means tomorrow.
    void ComputeScheduleShifts();
    // The recording settings, and the test picture's while the hub is started; saved only while the hub is
    // started.
    void LoadSettings();
    void SaveSettings();
    // After a write of a schedule time or switch: the shifts follow the new times, and they are saved.
    void RearmSchedule();

    // ---- the process-wide "/stopavi" state, read once ----
    static void ResetProcessStateForTesting();

    CMxExTestImage testImage;
    // Calls of the frame and audio intake now running.
    std::atomic<int> videoBusy{0};
    std::atomic<int> audioBusy{0};

    // Settings and state that the framework variables read and write.
    std::atomic<int> captureMode{0};   // "amcapCaptureMode": the live source captures into "nul"
    std::atomic<int> audioDisabled{1}; // "amcapDisableAudio"
    std::atomic<int> aviTMax{0};       // "AVI_tMax", seconds; 0 none
    std::atomic<double> aviPurgeMb{0.0};
    std::atomic<int> captureIS{0};     // "AVI_CaptureIS": PNG frames in zip archives
    std::atomic<int> captureSource{0}; // "AVI_CaptureSrc", kept only
    std::atomic<int> captureRGB8{1};   // "AVI_CaptureRGB8": the 8-bit compressor
    std::atomic<int> resultId{kNoResult};
    std::atomic<int> deviceFlag{0};
    std::atomic<int> captureTimer{0}; // "AVI_timer_enable"
    // Schedule durations and clock times in seconds; kUnsetTime while unset.
    std::atomic<std::int64_t> stopInSeconds{kUnsetTime};
    std::atomic<std::int64_t> stopAtSeconds{kUnsetTime};
    std::atomic<std::int64_t> startAtSeconds{kUnsetTime};
    std::atomic<std::int64_t> stopAtShift{0};
    std::atomic<std::int64_t> startAtShift{0};
    // Sample times of the last video and audio frames; -1 before the first.
    std::atomic<double> lastVideoTime{-1.0};
    std::atomic<double> lastAudioTime{-1.0};
    std::atomic<std::uint64_t> lastFrameTick{0};
    // Bytes of video since the recording began.
    std::atomic<std::uint64_t> recordedBytes{0};
    // Sessions AVI_Start began and AVI_Stop has not ended.
    std::atomic<int> sessionCount{0};
    std::atomic<bool> recording{false};

private:
    struct ChildFrames;
    CMxExApp* Parent() const;
    // Forgets the last frame's times: a new source starts.
    void ForgetFrameTimes();
    void StoreDocumentOf(const std::wstring& document);
    // text is the whole document, device its part after "*VIDEO:".
    void OpenDevice(const std::wstring& text, const std::wstring& device);
    void OpenMenuSlot(const std::wstring& device);
    void FireVideoTimes();
    // The engine's frame, with the test picture over it while test mode is on: over the frame itself once
    // the children are done with it, or over a child's own copy. True when the frame itself was changed.
    bool FeedEngine(double t, mx::BYTE* data, int width, int height, int bitsPerPixel);
    void CopyPicture(const mx::BYTE* data, int width, int height, int bitsPerPixel);
    void AddThermalImage();
    bool StopAviOnRestart();
    // The split and abort check of timer 106; the schedule check of timer 107.
    void CheckSplit();
    void CheckSchedule();
    bool DeleteOldestRecording(const std::wstring& folder);
    void ReportBadFrame(const char* why);
    // The kind of the frames (5 RGB24) as the window tells it, and as a child takes it: from the frame its
    // top parent hands out.
    int WindowVideoType() const;
    int FrameVideoType() const;

    // The window's answers through the commands' interface.
    class WindowAnswers : public CMxExCapWnd {
    public:
        explicit WindowAnswers(const CMxExAppVideo& video) : video_(video) {}
        bool IsPreviewing() override;
        bool IsCapturing() override;
        bool IsAVI() override;
        bool IsAudioStream() override;
        bool IsThermal() override;
        bool CanCmdCapture() override;
        bool CanCmdCaptureStop() override;
        std::wstring GetCaptureFile() override;
        double VideoDuration() override;
        bool CanCmdDialog(int n) override;
        void CmdDialog(int n) override;
        std::wstring GetDialogNameVideoW(int n) override;
        std::wstring GetDialogNameAudioW(int n) override;
        std::wstring GetDevNameVideoW(int n) override;
        std::wstring GetDevNameAudioW(int n) override;
        int GetDeviceVideo() override;
        int GetDeviceAudio() override;
        int GetDeviceVideoCount() override;
        bool CanDeviceVideo() override;
        void CmdDeviceAudio(int n) override;
        int IsDeviceMX(int n) override;
        int GetRotate() override;
        void SetRotate(int code) override;
        void SaveCamDefaults() override;
        std::wstring GetCamDefaults() override;
        void EnableFlags(int flags, const std::wstring& name) override;
        void RestoreFlags(const std::wstring& text, const std::wstring& name) override;

    private:
        const CMxExAppVideo& video_;
    };

    CMxExApp* const app;
    mutable WindowAnswers answers_{*this};
    std::atomic<CMxExCapWnd*> standIn_{nullptr};
    // The window, made and deleted on the GUI thread; other threads reach it through the published pointer.
    std::unique_ptr<CMxExAMCapWnd> window_;
    std::atomic<CAMCapWnd*> windowView_{nullptr};
    std::mutex timeTextLock_;
    std::wstring timeText_;
    // The copy of the last frame.
    std::mutex pictureLock_;
    mx::Image picture_;
    // A child's frame with its own test picture, so that the parent's frame stays as it came.
    std::mutex childFrameLock_;
    std::vector<mx::BYTE> childFrame_;
    std::atomic<int> scheduleState_{0};
    // The local time (milliseconds) of the recording's start, which the schedule counts from.
    std::atomic<std::int64_t> referenceTime_{kUnsetTime};
    std::atomic<bool> badFrameReported_{false};
    // A recording aborted by the capture waits for the reopened source's frame size to start again; another
    // open, a start or a stop ends the wait.
    std::atomic<bool> restartAfterAbort_{false};
    std::atomic<int> frameVideoType_{-1};
    // The file the question test records into; empty while it records nothing.
    std::mutex testRecordingMutex_;
    std::wstring testRecording_;
};
