// The capture library's exported capture window, through which its users reach the capture window object: the
// window itself, its devices, previews, captures and playback, the property dialogs, the camera values, the
// state and enable queries of its menus, and the callbacks through which frames and sound reach the client.
// Subclasses override OnError to hear of the window's failures. Members are meant for the thread that created
// the window (the window layer's GUI thread); the callbacks run on streaming and player threads, and the
// paint callback on the window's thread.
#pragma once

#include <memory>
#include <string>

#include "mxamcap/AMCapCallbacks.h"
#include "platform/base/WinTypes.h"

#define MX_AMCAP_API __attribute__((visibility("default")))

class CAMCapWndBase;

namespace mx {
class Window;
}

class MX_AMCAP_API CAMCapWnd {
public:
    CAMCapWnd();
    /* 0 */ virtual ~CAMCapWnd();
    // code -1 and kind 1 for the graph builders' reports; the text begins "[video]".
    /* 1 */ virtual void OnError(int code, unsigned short kind, const wchar_t* text);
    CAMCapWnd(const CAMCapWnd&) = delete;
    CAMCapWnd& operator=(const CAMCapWnd&) = delete;

    // ---- Callbacks (a null pointer removes one; change them only while the source is stopped) ----
    void SetCallbackVideo(AMCapFrameCallback callback);
    void SetCallbackAudio(AMCapFrameCallback callback);
    void SetCallbackPaint(AMCapPaintCallback callback);
    void SetCallbackRTC(AMCapRtcCallback callback);
    void SetCallbackData(void* user);

    // ---- The window ----
    // A child window of parent (the desktop when null) at rect, titled windowName; the class name and the
    // context are accepted for the callers' sake and mean nothing here. Non-zero on success.
    int Create(const wchar_t* className, const wchar_t* windowName, mx::DWORD style, const mx::RECT& rect,
               mx::Window* parent, mx::UINT id, void* context = nullptr);
    // Whether the window was visible before.
    int ShowWindow(int showCommand);
    void MoveWindow(const mx::RECT& rect, bool repaint = true);
    void MoveWindow(int x, int y, int width, int height, bool repaint = true);
    mx::HWND GetWindow() const;
    // Dispatch the window's pending messages (at most 502); DoModalLoop answers 0 when a close or an OK or
    // Cancel command ended it, else 1.
    void ProcessMessages();
    int DoModalLoop();
    void SetRegistryKey(const wchar_t* key);
    void SetRegistryKeyGroup(const wchar_t* section);
    // The window that receives the mouse input of the capture window and its video window.
    void SetNotifyWindow(mx::HWND window);
    void SetAutoLoad(bool on);
    void SetLoadDevices(int on);
    void SetAlertNoDev(bool on);
    // The box that asks before every capture starts (null texts keep the present ones).
    void SetCaptureMessage(bool on, const wchar_t* caption, const wchar_t* text);
    // 0: the window paints the last frame; 1: a video window shows the stream; 2: nothing is shown.
    void SetInplaceVideo(int mode);
    int GetInplaceVideo() const;
    // Quarter turns, mirror and flip of the frames (also stored as "nRotate").
    void SetRotate(int flags);
    int GetRotate() const;

    // ---- Devices (video slots 0-99, audio devices 0-99) ----
    void UpdateDevices();
    const wchar_t* GetDevNameVideoW(int n) const;
    const wchar_t* GetDevNameAudioW(int n) const;
    // 0 a capture device, 2 FFMPEG, 3 web channel, 4 Test; -1 empty or outside 0-99.
    int GetDevTypeVideo(int n) const;
    int GetDeviceVideoCount() const;
    int GetDeviceAudioCount() const;
    int GetDeviceVideo() const;
    int GetDeviceAudio() const;
    bool IsDeviceVideo(int n) const;
    bool IsDeviceAudio(int n) const;
    void CmdDeviceVideo(int n);
    void CmdDeviceAudio(int n);
    bool CanDeviceVideo() const;
    bool CanDeviceAudio() const;
    bool CanCaptureAudio(int n) const;
    bool IsDeviceMX(int n) const;
    bool IsVideoStream() const;
    bool IsAudioStream() const;

    // ---- Running ----
    void CmdPreview();
    void CmdPreviewStop();
    // Starts a capture (paused: the written stream held back), or holds (true) or resumes (false) the written
    // stream of a running one.
    void CmdCapture(bool paused);
    // 0: back to the preview when it is wanted; 2: the same device again without preview; 3: preview wanted.
    void CmdCaptureStop(int mode);
    void CmdAviStop();
    // A file or a stream address ("rtsp://", "http://", any letter case) played from t seconds (below 0: the
    // start); options may name a capture file that the playback is transcoded into.
    bool PlayAVI(const wchar_t* file, const wchar_t* options, double t);
    bool RestartAVI(double t);
    bool GoTo(double t, bool reopen);
    bool SetState(int state);
    int GetState() const;
    // Stops whatever source is open and frees its graph.
    void Stop();
    void CmdMasterNo();
    void CmdMasterAudio();
    void CmdMasterVideo();
    bool IsCmdMasterNo() const;
    bool IsCmdMasterAudio() const;
    bool IsCmdMasterVideo() const;
    void CmdDialog(int n);
    const wchar_t* GetDialogNameVideoW(int n) const;
    const wchar_t* GetDialogNameAudioW(int n) const;
    // The compressor chooser; null captions keep "Filters", "Configure...", "&Ok" and "&Cancel".
    void CmdFilter(const wchar_t* title, const wchar_t* configure, const wchar_t* ok, const wchar_t* cancel);
    void ChooseAudioFormat();
    int SaveCaptureFile(const wchar_t* name);
    int SetCaptureFile(const wchar_t* name);
    const wchar_t* GetCaptureFile() const;
    // Preallocates the capture file to mb MiB (0: nothing to allocate; 32000 and more: refused).
    bool SetCaptureFileAllocSize(int mb);
    int GetCaptureFileAllocSize() const;
    void SetFrameRate(bool use, double fps);
    void GetFrameRate(bool* use, double* fps) const;
    void SetDefFrameRate(double fps);
    double GetDefFrameRate() const;
    void SetTimeLimit(bool use, unsigned seconds);
    void GetTimeLimit(bool* use, unsigned* seconds) const;
    void SetCaptureAudio(bool on, bool apply);
    bool GetCaptureAudio();
    void SetCaptureCC(bool on);
    bool GetCaptureCC() const;
    void SetRenderAudio(bool on);
    bool GetRenderAudio() const;
    // Negative: MJPEG of quality 100 + selector (-1: 100); 1: 8-bit grey; other: the compressor "encoder".
    void SetCompressor(int selector);
    bool GetCompressor() const;
    void SetCompressorName(const wchar_t* name);
    bool SetBPP(int bitDepth);
    int GetBPP() const;
    void SetFormatRqst(int width, int height);
    void SetPreferredVideoStandard(int standards);
    int GetPreferredVideoStandard() const;
    void SetRestart(bool on);
    void SetCamDefaults(int mode);
    void LoadCamDefaults(bool reset);
    void SaveCamDefaults();
    // "name\t<device>" and a line "\n<property>\t<value>\t<flags>" for each property the camera answers.
    std::wstring GetCamDefaults() const;
    void EnableFlags(int flags, const wchar_t* name);
    void RestoreFlags(const wchar_t* text, const wchar_t* name);

    // ---- State ----
    bool IsPreviewing() const;
    bool IsCapturing() const;
    bool IsAVI() const;
    bool IsActive() const;
    bool IsThermal() const;
    bool GetCaptureAborted(bool clear);
    const wchar_t* GetCurrentFile() const;
    // The played file, null while none plays.
    const wchar_t* GetAVIFile() const;
    long long GetFrameCount() const;
    bool GetLastTimes(double* video, double* audio) const;
    double VideoDuration() const;
    double VideoPosition() const;
    long long GetCurrentTimeMS() const;
    // The video grabber's subtype: 2 RGB8, 3 RGB555, 4 RGB565, 5 RGB24, 6 RGB32, 8 UYVY, 12 YUY2, 13 YVYU, -1
    // other.
    int GetVideoType() const;
    // Ask first without pixels for the size; the pixels are copied only while width and height still hold.
    bool GetThermalImage(mx::DWORD* pixels, int* width, int* height, double* t1, double* t2);
    mx::HWND GetRTC() const;
    bool GetIPCamError(bool clear);
    float GetFpsIPBase() const;

    // ---- Enable states of the menus ----
    bool CanCmdPreview() const;
    bool CanCmdPreviewStop() const;
    bool CanCmdCapture() const;
    bool CanCmdCaptureStop() const;
    bool CanCmdAviStop() const;
    bool CanCmdCaptureIS() const;
    bool CanSetCaptureFile() const;
    bool CanSetCaptureFileAllocSize() const;
    bool CanSetTimeLimit() const;
    bool CanSaveCaptureFile() const;
    bool CanSetFrameRate() const;
    bool CanSetCaptureCC() const;
    bool CanSetCaptureAudio() const;
    bool CanChooseAudioFormat() const;
    bool CanCmdMasterNo() const;
    bool CanCmdMasterVideo();
    bool CanCmdMasterAudio();
    bool CanSetCompressor() const;
    bool CanPlayAVI() const;
    bool CanRenderAudio() const;
    bool CanCmdDialog(int n) const;

    // ---- Image-sequence capture ----
    void CmdCaptureIS();
    void CmdCaptureISStop();
    bool IsCaptureIS() const;

    // ---- Sources this system does not offer: they answer that nothing was done ----
    bool PlayIP(const wchar_t* address);
    bool IsIP() const;
    bool CanRTSP() const;
    bool CallRTSJS(const wchar_t* script);
    float GetFpsIP() const;
    void SetGEOPath(const wchar_t* path);
    // The name of video slot n (0-15), the empty text outside.
    const wchar_t* ConfigureRTC(int n) const;
    // A frame for a device whose name begins "MXDevice ": such a feed would need a kernel module of its own,
    // so no device takes it and the answer is false.
    bool PutImageMX(const mx::BYTE* pixels, int width, int height, int bitsPerPixel);

    // Whether the library's own filters can be made in this process; registering them (reg true) makes them
    // available; unregistering leaves them in place. Both succeed without any rights: nothing outside the
    // process is written.
    static bool CheckRegisterDLL();
    static bool RegisterDLL(bool force, bool reg);

    CAMCapWndBase& Base() const { return *base_; }

private:
    std::unique_ptr<CAMCapWndBase> base_;
};
