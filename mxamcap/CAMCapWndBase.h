// The capture window object behind the exported capture window: a window of the window layer that owns the
// device table, the one graph of its source (a GStreamer pipeline in place of a capture graph), the two
// sample grabbers, the frame-info records of a capture and the capture settings. It paints the last frame (or
// lays out its video window), runs its timers and handles its commands and graph events. Graph building,
// running and stopping run on the window's thread (the layer's GUI thread); the grabbers run on GStreamer's
// streaming threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mxamcap/AMCapCallbacks.h"
#include "mxamcap/CMXSampleGrabber.h"
#include "mxamcap/CThermalCoxGrabber.h"
#include "mxamcap/CameraProperties.h"
#include "mxamcap/FrameInfo.h"
#include "mxamcap/MediaType.h"
#include "mxamcap/VideoWindow.h"
#include "mxamcap/tagAMCAP_DEVICE.h"
#include "mxamcap/tagAMCAP_GCAP.h"
#include "platform/window/PropertyFrame.h"
#include "platform/window/Window.h"

class CAMCapWnd;
class CFFMPEGPlayer;
class CRTCPlayer;
class CTestPlayer;
class CZipPlayer;
class DeviceWatch;
class FrameArchiveWriterState;

using mx::LPARAM;
using mx::LRESULT;
using mx::WM_CLOSE;
using mx::WM_COMMAND;
using mx::WM_USER;
using mx::WPARAM;

constexpr unsigned WM_DEVICECHANGE = 0x0219;
constexpr unsigned WM_FGNOTIFY = WM_USER + 1;     // a graph event is waiting
constexpr unsigned WM_STARTPREVIEW = WM_USER + 2; // start the preview now
constexpr unsigned WM_APPCOMMAND = WM_USER + 3;   // a command: wParam the id, lParam its parameter
constexpr unsigned WM_PROBE = WM_USER + 11;       // answers lParam - 1
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// The window's command ids.
constexpr int ID_CAPTURE = 7;
constexpr int ID_CAPTURE_STOP = 8;
constexpr int ID_CAPTURE_CC = 9;
constexpr int ID_CAPTURE_AUDIO = 12;
constexpr int ID_AUDIO_FORMAT = 13;
constexpr int ID_PREVIEW = 15;
constexpr int ID_MASTER_NONE = 38;
constexpr int ID_MASTER_AUDIO = 39;
constexpr int ID_MASTER_VIDEO = 40;
constexpr int ID_DIALOG_FIRST = 42; // 42 + position, positions 0-15
constexpr int ID_PREVIEW_LATER = 62;
constexpr int ID_PREVIEW_STOP = 63;
constexpr int ID_DEVICE_VIDEO = 500; // 500 + slot
constexpr int ID_DEVICE_AUDIO = 600; // 600 + device

// Process-wide error text of the capture library: a printf-style format (with "%ls" for wide texts) and its
// arguments, at most 1024 characters. It is only written, never shown; LastErrorText reads it back.
void FormatErrorText(const wchar_t* format, ...);
std::wstring LastErrorText();

class CAMCapWndBase final : public mx::Window {
public:
    static constexpr int kSlots = tagAMCAP_GCAP::kSlots;
    static constexpr int kDialogPositions = 16;

    explicit CAMCapWndBase(CAMCapWnd* owner);
    ~CAMCapWndBase() override;

    tagAMCAP_GCAP& Gcap() const { return globals_->gcap; }
    std::shared_ptr<tagAMCAP_GLOBALS> Globals() const { return globals_; }
    int Instance() const { return instance_; }
    CMXSampleGrabber& VideoGrabber() { return videoGrabber_; }
    const CMXSampleGrabber& VideoGrabber() const { return videoGrabber_; }
    CMXSampleGrabber& AudioGrabber() { return audioGrabber_; }
    const CMXSampleGrabber& AudioGrabber() const { return audioGrabber_; }
    VideoWindow& Video() { return videoWindow_; }

    // ---- The device table ----
    void UpdateDevices(bool force);
    void AddFfmpegDevices(int& filled);
    void AddRtcDevice(int& filled);
    void AddTestDevice(int& filled);
    static tagAMCAP_DEVICE LoadIpCamSourceEntry(int entry);
    // The web channel's record from the settings "rtc_url" (the page address) and "rtc_script" (its script
    // file), named by the window's channel id; no url without a page in the settings.
    tagAMCAP_DEVICE MakeRtcRecord();
    // Opens video slot n (command 500 + n) or audio device n (command 600 + n).
    void SelectVideoDevice(int n);
    void SelectAudioDevice(int n);
    void ChooseDevices(std::shared_ptr<DeviceMoniker> video, std::shared_ptr<DeviceMoniker> audio);
    void CloseDevices();
    int CountVideoDevices() const;
    int CountAudioDevices() const;
    int GetCurrentVideoDevice() const;
    int GetCurrentAudioDevice() const;
    int FindVideoDeviceByName(const std::wstring& name) const;
    void SaveDeviceNames();
    void AutoLoadDevices();
    int LoadSavedAudioDevice();
    std::wstring GetRtcChannel();
    // Slot 0-99: video sources, 100-199: audio devices; the empty text outside.
    const std::wstring& DeviceName(int slot) const;
    int DeviceType(int videoSlot) const;
    // Records are read by the players' threads and rewritten on the window's thread, so they are copied.
    tagAMCAP_DEVICE DeviceRecord(int videoSlot) const;
    void SetDeviceRecord(int videoSlot, const tagAMCAP_DEVICE& record);
    // The web channel player keeps its channel identifier in its record's name.
    void SetDeviceName(int videoSlot, const std::wstring& name);
    const std::wstring& StatusText() const { return statusText_; }
    // "<driver's card> - <its version>" for a camera that compresses its stream; empty for others.
    std::wstring DeviceDescription() const;
    void SetStatusText(const std::wstring& text) { statusText_ = text; }

    // ---- The graph's device filters ----
    bool InitCapFilters();
    void FreeCapFilters();
    void TearDownGraph();
    bool MakeGraph();
    // Asks the camera for a frame size (at least 64 x 48) in the output bit depth's format.
    void SetCaptureSize(int width, int height);
    // The audio capture format: 44,100 Hz, mono, 16 bits.
    HRESULT SetAudioFormat();
    // The frame's format of the camera's capture stream in a property frame; true, with the new size
    // remembered, when the stream then has a video format.
    bool ShowCaptureFormatDialog();
    bool NothingOpen() const;
    void ReleaseMonikers();

    // ---- Preview and capture graphs ----
    bool BuildPreviewGraph();
    bool BuildCaptureGraph();
    HRESULT InitGrabber(bool useSplitter, bool useNullRenderers);
    void FreeGrabber();
    HRESULT InitCompressor(bool needDecoder);
    void FreeCompressor();
    GstElement* GrabberFilter(bool video) const {
        return (video ? videoGrabberFilter_ : audioGrabberSlot_).get();
    }

    // ---- Running and stopping ----
    bool StartPreview(bool now, bool paused);
    bool StopPreview();
    // confirm: ask the operator first when the capture prompt is on.
    bool StartCapture(bool paused, bool confirm = true);
    bool StopCapture();
    // Waits (5 ms polls, at most 500 ms) while grabber callbacks run anywhere in the process.
    static void WaitForCallbacks();
    // Whether video slot n holds a capture device of the system.
    bool IsCameraDevice(int n) const;
    void StoreFrameRate();
    // Everything open stops and its graph goes (the interface's Stop).
    void StopAll();

    // ---- Players of the pseudo-devices and of frame archives (the window's thread) ----
    // A Test, FFMPEG or web channel player runs in place of a graph.
    bool AlternativePlayerExists() const;
    bool ArchiveOrFfmpegPlayerExists() const;
    // The video slot of the running player; -1 without one.
    int PlayerDevice() const;
    // Every player goes, its threads stopped.
    void ReleasePlayers();
    void StopArchivePlayer();
    // The web channel player's frame window; null without one.
    mx::HWND RtcWindow() const;
    // A player's frame to the client's video callback, when one is set, after the video stream's subtype
    // became the frame's: the bytes of the bitmap the header describes (rows padded to 4 bytes; an 8-bit
    // header is followed by its colour table). Any thread.
    void DeliverSourceFrame(double sampleTime, mx::BYTE* pixels, const mx::BITMAPINFOHEADER& header,
                            MediaSubtype subtype);
    // The same for a bottom-up 24-bit frame of width x height.
    void DeliverRgb24Frame(double sampleTime, mx::BYTE* pixels, int width, int height);
    // The window stops or reconfigures: the FFMPEG and web channel players hand over no frame meanwhile.
    bool Busy() const { return busy_ != 0; }
    AMCapRtcCallback RtcCallback() const { return rtcCallback_; }

    // ---- Image-sequence recording (frames as PNG entries of archive parts) ----
    void StartImageSequence();
    void StopImageSequence();
    // One encoded frame into the recording's archive (the grabber's streaming thread); -1 while none runs.
    int AddArchiveFrame(const mx::BYTE* bytes, unsigned length, double sampleTime, const wchar_t* extension);

    // ---- Playback ----
    // A file, or a stream address, played from start seconds (below 0: from its beginning; -100 and below:
    // only the playback timer restarts); a capture file makes it a transcode into that file.
    bool PlayAVI(const std::wstring& file, const std::wstring& captureFile, double start);
    // The playback graph; with an output file, the transcode into it.
    bool BuildAVIGraph(const std::wstring& outFile);
    bool StopAVI();
    // The played media's duration and position in seconds; 0 when unknown or not positive.
    double Duration() const;
    double Position() const;

    // ---- Commands and graph events ----
    LRESULT OnAppCommand(int id, std::int64_t parameter);
    // The graph's events, each taken and handled.
    void OnFGNOTIFY();
    bool SetCaptureFile(const std::wstring& name);
    bool SaveCaptureFile(const std::wstring& name);
    bool AllocCaptureFile(int megabytes);
    void ChooseAudioFormat();
    void SetFrameRate(bool use, double fps);
    void SetCaptureAudio(bool on, bool apply);
    void SetCaptureCC(bool on);
    void SetRenderAudio(bool on);
    // pause: the written stream stops at stream time 5 s (at once when that has passed); else it runs on.
    void ControlCaptureStream(bool pause);
    bool SeekFile(double seconds, bool reopen);
    // Master stream of the capture file: -1 none, 0 video, 1 audio.
    void SetMasterStream(int stream);

    // ---- Camera property values ----
    void LoadCamDefaults(bool reset);
    void SaveCamDefaults(bool write);
    std::wstring GetCamDefaults() const;
    void EnableFlags(int flags, const std::wstring& name);
    void RestoreFlags(const std::wstring& text, const std::wstring& name);
    // The open camera's properties; null without a camera node.
    std::unique_ptr<CameraProperties> Properties() const;

    // ---- Property dialogs ----
    void RebuildDialogLists();
    // The caption at position n (0-15) of the video or the audio list; empty otherwise.
    const std::wstring& DialogName(bool video, int n) const;
    // The property frame at position n (command 42 + n).
    void ShowDialog(int n);
    // The video compressor the captures use ("encoder"); with defaultOnly the uncompressed default.
    std::wstring GetCompressorName(bool defaultOnly) const;
    // The system's video compressors by their friendly names, sorted.
    static std::vector<std::wstring> CompressorNames();

    // ---- Frame information ----
    void WriteFrameInfo();
    std::shared_ptr<FrameInfoMap> ReadFrameInfo();
    std::shared_ptr<FrameInfoMap> FrameInfo() const;
    void SetFrameInfo(std::shared_ptr<FrameInfoMap> records);

    // ---- Settings ----
    bool LoadSettings();
    // The window's settings written back (when the window closes or goes).
    void SaveSettings();
    int ReadInt(const std::wstring& section, const std::wstring& key, int defaultValue) const;
    void WriteInt(const std::wstring& section, const std::wstring& key, int value);
    std::wstring ReadText(const std::wstring& section, const std::wstring& key,
                          const std::wstring& defaultValue) const;
    void WriteText(const std::wstring& section, const std::wstring& key, const std::wstring& text);
    // The open camera's name with every blank and "#" made "_"; its section is the name's Base64 text.
    std::wstring CameraName() const;
    std::wstring DeviceSectionName() const;
    // Remembers a camera's frame size in its section and as the requested size.
    void StoreLastSize(int width, int height);
    void SetRotate(int flags);
    int GetRotate() const { return videoGrabber_.TransformFlags(); }
    // "FrameRate2" (a frame duration in 100 ns units) as frames per second, cut to two decimals, 15 when the
    // result is not above 0.
    static double FrameRateFromDuration(int duration);

    // ---- Options the capture window interface sets ----
    void SetSection(const std::wstring& section) { section_ = section; }
    const std::wstring& Section() const { return section_; }
    const std::wstring& RegistryKey() const { return registryKey_; }
    void SetRegistryKey(const std::wstring& key) { registryKey_ = key; }
    void SetLoadDevices(bool on) { loadDevices_ = on; }
    void SetAutoLoad(bool on) { autoLoad_ = on; }
    void SetAlertNoDev(bool on) { alertNoDevice_ = on; }
    void SetCamDefaults(int mode) { camDefaultsMode_ = mode; }
    void SetDefFrameRate(double fps) { defFrameRate_ = fps; }
    double DefFrameRate() const { return defFrameRate_; }
    void SetFormatRequest(int width, int height);
    void SetCaptureMessage(bool on, const std::wstring* caption, const std::wstring* text);
    void SetTitle(const std::wstring& title) { title_ = title; }
    // The window's title: its own, and " - " and the capture file once one is set.
    const std::wstring& Title() const { return windowText_; }
    void SetPaintCallback(AMCapPaintCallback callback) { paintCallback_ = callback; }
    void SetRtcCallback(AMCapRtcCallback callback) { rtcCallback_ = callback; }
    long ReceivedSamples() const { return receivedSamples_; }

    // ---- The window ----
    // Queues a message for the window (any thread); dropped while the window does not exist.
    void PostMessage(unsigned message, WPARAM wParam, LPARAM lParam);
    // Dispatches the window's pending messages (at most 502); false at WM_CLOSE or at the command 1 or 2.
    bool PumpMessages();
    // Where a frame of width x height is drawn in a client area: the whole width from the top, or the whole
    // height centred.
    static mx::RECT FitFrame(int width, int height, const mx::RECT& client);
    // The frame size of the video stream: the capture format, else the grabber's, else 640 x 480.
    mx::SIZE FrameSize() const;
    // 0 stops the preview, 1 runs it, 2 pauses it; false without a graph.
    bool SetState(int state);
    // The thermal image of the current frame; pixels are copied only while width and height are what the
    // caller passes in (a picture that changed its size in between is not copied).
    bool GetThermalImage(mx::DWORD* pixels, int* width, int* height, double* t1, double* t2);
    // Reports a failure to the host through the interface's error callback ("[video] <text> file=... fn=...
    // ln=..."), with the code -1 and the level 1.
    void ReportVideoError(const std::wstring& text, const char* file, const char* function, int line);
    // Frames the camera dropped since the capture began, as far as the camera tells.
    long DroppedFramesSinceStart() const;

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnClose() override;
    void OnSize(int width, int height) override;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    void OnTimer(mx::UINT_PTR id) override;
    bool OnCommand(int id) override;
    LRESULT OnMessage(mx::UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnMouse(const mx::MouseEvent& event) override;

private:
    friend class CMXSampleGrabber;
    friend class CAMCapWnd;

    void ClearDeviceTable();
    bool StartTestPlayer(int device);
    bool StartFfmpegPlayer(int device);
    bool StartRtcPlayer(int device);
    bool PlayZip(const std::wstring& archive, double start);
    void OnPlayerTimer(mx::UINT_PTR id);
    // Places the video window of in-place mode 1 over the frame's fitted area, shown while a source runs.
    void LayoutVideoWindow();
    void InvalidateWindow();
    bool ConfirmCapture();
    amcap::ElementRef MakeVideoRenderer();
    amcap::ElementRef MakeAudioRenderer() const;
    void WaitForGrabbers(std::uint32_t timeoutMs, bool pump);
    void SetGrabbersStopped(bool stopped);
    void SetGrabbersDisabled(bool disabled);
    void EnsureThermalGrabber();
    // The start both graph builders share; false (reported) when there is no video capture filter.
    bool BeginBuild(const char* function, int line);
    HRESULT RenderStream(GstPad* source, GstElement* intermediate, GstElement* sink, MediaMajor major,
                         bool decouple = false);
    std::string FilterName(const char* base) const;
    bool AddNamedFilter(const amcap::ElementRef& filter, const char* base);
    HRESULT SetOutputFileName();
    void HoldCaptureStreams(bool hold);
    // Rebuilds the preview graph when the preview is wanted and lets it start (unless a player runs).
    void RebuildPreview();
    // Stops the preview, makes the change, lets the graph go and rebuilds the wanted preview.
    void RebuildWith(const std::function<void()>& change);
    void CaptureCommand(bool paused);
    LRESULT StopCaptureCommand(int mode);
    void ToggleCommand(int id);
    void PreviewCommand();
    void PreviewStopCommand();
    void OnTimeLimit();
    void OnPlaybackTimer();
    void OnDeviceLost();
    void OnStreamAborted(const GraphEvent& event);
    bool IsLostDevice(const GraphEvent& event) const;
    void PaintLastFrame(mx::DrawContext& dc);
    // The pages of the property frame at position n, and applying what the user chose.
    bool OffersDialog(int kind) const;
    std::vector<mx::PropertyPage> DialogPages(int kind) const;
    void ApplyDialogPages(int kind, const std::vector<mx::PropertyPage>& pages);

    CAMCapWnd* const owner_;
    const int instance_;
    std::shared_ptr<tagAMCAP_GLOBALS> globals_;

    // The device table.
    std::array<std::wstring, 2 * kSlots> deviceNames_;
    std::array<int, kSlots> deviceTypes_;
    mutable std::mutex deviceLock_; // the records
    std::array<tagAMCAP_DEVICE, kSlots> deviceRecords_;
    std::wstring statusText_;

    // The property dialog lists.
    std::array<std::wstring, kDialogPositions> videoDialogs_;
    std::array<std::wstring, kDialogPositions> audioDialogs_;

    // Grabber-side filters.
    amcap::ElementRef videoGrabberFilter_;
    amcap::ElementRef audioGrabberSlot_;
    amcap::ElementRef videoSplitter_;
    amcap::ElementRef nullRenderer_;
    amcap::ElementRef nullRendererAudio_;
    amcap::ElementRef decoder_;
    amcap::ElementRef compressor_;
    CMXSampleGrabber videoGrabber_;
    CMXSampleGrabber audioGrabber_;

    // The window's lock: the frame-info records, the capture file name and the grabbers' thermal frames.
    mutable std::mutex lock_;
    std::shared_ptr<FrameInfoMap> frameInfo_;
    std::recursive_mutex thermalLock_;
    std::shared_ptr<CThermalCoxGrabber> thermalGrabber_;
    std::atomic<long> receivedSamples_{0};
    std::atomic<int> busy_{0};

    // The players, made and released on the window's thread.
    std::shared_ptr<CTestPlayer> testPlayer_;
    std::shared_ptr<CFFMPEGPlayer> ffmpegPlayer_;
    std::shared_ptr<CRTCPlayer> rtcPlayer_;
    std::unique_ptr<CZipPlayer> zipPlayer_;
    // The image-sequence recording's open archive part; its lock is taken before the window's lock.
    std::mutex archiveLock_;
    std::unique_ptr<FrameArchiveWriterState> archive_;

    // Painting: the last frame of in-place mode 0 as the grabber copied it and as it is drawn, and the
    // grabber's ticks.
    mutable std::mutex frameLock_;
    std::vector<std::uint8_t> frameBits_;
    mx::Image frame_;
    std::uint32_t latestTick_ = 0;
    std::uint32_t paintedTick_ = 1;
    bool erase_ = true;
    VideoWindow videoWindow_;
    AMCapPaintCallback paintCallback_ = nullptr;
    AMCapRtcCallback rtcCallback_ = nullptr;

    // Camera values: the cache by device section, and when each section's values were last applied.
    std::map<std::wstring, std::map<std::wstring, int>> camCache_;
    std::map<std::wstring, std::uint64_t> camApplied_;

    // Options and settings.
    std::wstring section_ = L"VideoUnknown";
    std::wstring registryKey_;
    std::wstring title_;
    std::wstring windowText_;
    bool loadDevices_ = true;
    bool autoLoad_ = false;
    bool alertNoDevice_ = false;
    bool captureMessage_ = false;
    std::wstring captureCaption_ = L"Capture";
    std::wstring captureText_ = L"Start capture";
    int camDefaultsMode_ = 0;
    double defFrameRate_ = 0.0;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    std::unique_ptr<DeviceWatch> deviceWatch_;
};

// Reports a failure of the calling graph operation to the host, with this source file, function and line.
#define AMCAP_REPORT(window, text) (window)->ReportVideoError((text), __FILE__, __func__, __LINE__)
