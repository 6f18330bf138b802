// The capture window object behind the exported capture window: it owns the device table, the one graph of
// its source (a GStreamer pipeline in place of a capture graph), the two sample grabbers, the frame-info
// records of a capture and the capture settings. Graph building, running and stopping run on the window's
// thread; the grabbers run on GStreamer's streaming threads.
//
// The window itself (painting, layout of an embedded video window, timers and message handlers) and the
// commands that drive it come with the capture window interface, on the platform's window layer; until then
// its messages queue up here for its pump, and its timers, layout and prompts are marked placeholders.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mxamcap/CMXSampleGrabber.h"
#include "mxamcap/CThermalCoxGrabber.h"
#include "mxamcap/FrameInfo.h"
#include "mxamcap/MediaType.h"
#include "mxamcap/tagAMCAP_DEVICE.h"
#include "mxamcap/tagAMCAP_GCAP.h"
#include "platform/window/WindowTypes.h"

class CAMCapWnd;
class DeviceWatch;

using mx::LPARAM;
using mx::LRESULT;
using mx::WM_CLOSE;
using mx::WM_COMMAND;
using mx::WM_USER;
using mx::WPARAM;

constexpr unsigned WM_DEVICECHANGE = 0x0219;
constexpr unsigned WM_FGNOTIFY = WM_USER + 1;     // a graph event is waiting
constexpr unsigned WM_STARTPREVIEW = WM_USER + 2; // start the preview now
constexpr unsigned WM_PROBE = WM_USER + 11;       // answers lParam - 1
constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Process-wide error text of the capture library: a printf-style format (with "%ls" for wide texts) and its
// arguments, at most 1024 characters. It is only written, never shown; LastErrorText reads it back.
void FormatErrorText(const wchar_t* format, ...);
std::wstring LastErrorText();

class CAMCapWndBase {
public:
    static constexpr int kSlots = tagAMCAP_GCAP::kSlots;

    explicit CAMCapWndBase(CAMCapWnd* owner);
    ~CAMCapWndBase();
    CAMCapWndBase(const CAMCapWndBase&) = delete;
    CAMCapWndBase& operator=(const CAMCapWndBase&) = delete;

    tagAMCAP_GCAP& Gcap() const { return globals_->gcap; }
    int Instance() const { return instance_; }
    CMXSampleGrabber& VideoGrabber() { return videoGrabber_; }
    CMXSampleGrabber& AudioGrabber() { return audioGrabber_; }

    // ---- The device table ----
    void UpdateDevices(bool force);
    void AddFfmpegDevices(int& filled);
    void AddRtcDevice(int& filled);
    void AddTestDevice(int& filled);
    static tagAMCAP_DEVICE LoadIpCamSourceEntry(int entry);
    static tagAMCAP_DEVICE MakeRtcRecord();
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
    const tagAMCAP_DEVICE& DeviceRecord(int videoSlot) const;
    const std::wstring& StatusText() const { return statusText_; }

    // ---- The graph's device filters ----
    bool InitCapFilters();
    void FreeCapFilters();
    void TearDownGraph();
    bool MakeGraph();
    // Asks the camera for a frame size (at least 64 x 48) in the output bit depth's format.
    void SetCaptureSize(int width, int height);
    // The audio capture format: 44,100 Hz, mono, 16 bits.
    HRESULT SetAudioFormat();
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
    bool StartCapture(bool paused);
    bool StopCapture();
    // Waits (5 ms polls, at most 500 ms) while grabber callbacks run anywhere in the process.
    static void WaitForCallbacks();
    // Whether video slot n holds a capture device of the system.
    bool IsCameraDevice(int n) const;
    void StoreFrameRate();

    // ---- Frame information ----
    void WriteFrameInfo();
    std::shared_ptr<FrameInfoMap> ReadFrameInfo();
    std::shared_ptr<FrameInfoMap> FrameInfo() const;
    void SetFrameInfo(std::shared_ptr<FrameInfoMap> records);

    // ---- Settings ----
    bool LoadSettings();
    int ReadInt(const std::wstring& section, const std::wstring& key, int defaultValue) const;
    void WriteInt(const std::wstring& section, const std::wstring& key, int value);
    std::wstring ReadText(const std::wstring& section, const std::wstring& key,
                          const std::wstring& defaultValue) const;
    void WriteText(const std::wstring& section, const std::wstring& key, const std::wstring& text);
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
    void SetLoadDevices(bool on) { loadDevices_ = on; }
    void SetAutoLoad(bool on) { autoLoad_ = on; }
    void SetAlertNoDev(bool on) { alertNoDevice_ = on; }
    void SetCamDefaults(int mode) { camDefaultsMode_ = mode; }
    void SetDefFrameRate(double fps) { defFrameRate_ = fps; }
    void SetFormatRequest(int width, int height);
    void SetCaptureMessage(bool on) { captureMessage_ = on; }
    long ReceivedSamples() const { return receivedSamples_; }

    // ---- The window ----
    // Placeholder until the capture window exists: its messages wait in a queue of their own, posted from any
    // thread and dispatched by PumpMessages on the window's thread; the window will use the platform's
    // window queue instead.
    void PostMessage(unsigned message, WPARAM wParam, LPARAM lParam);
    // Dispatches the window's pending messages (at most 502); false at WM_CLOSE or at the command 1 or 2.
    bool PumpMessages();
    // The messages waiting for the pump, oldest first.
    std::vector<std::array<std::intptr_t, 3>> PendingMessages() const;
    LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam);
    void SetTimer(unsigned id, unsigned periodMs);
    void KillTimer(unsigned id);
    // The periods of the window's running timers.
    std::map<unsigned, unsigned> Timers() const;
    // The graph's events; their reactions come with the capture window's commands.
    void OnFGNOTIFY();
    // Reports a failure to the host through the interface's error callback ("[video] <text> file=... fn=...
    // ln=..."), with the code -1 and the level 1.
    void ReportVideoError(const std::wstring& text, const char* file, const char* function, int line);

private:
    friend class CMXSampleGrabber;
    friend class CAMCapWnd;

    void ClearDeviceTable();
    bool AlternativePlayerExists() const;
    bool StartTestPlayer(int device);
    bool StartFfmpegPlayer(int device);
    void LoadCamDefaults(bool reset);
    void SaveCamDefaults(bool write);
    void LayoutVideoWindow(bool requery);
    void InvalidateWindow();
    bool ConfirmCapture();
    amcap::ElementRef MakeVideoRenderer();
    void WaitForGrabbers(std::uint32_t timeoutMs, bool pump);
    void SetGrabbersStopped(bool stopped);
    void EnsureThermalGrabber();
    // The start both graph builders share; false (reported) when there is no video capture filter.
    bool BeginBuild(const char* function, int line);
    HRESULT RenderStream(GstPad* source, GstElement* intermediate, GstElement* sink, MediaMajor major,
                         bool decouple = false);
    std::string FilterName(const char* base) const;
    bool AddNamedFilter(const amcap::ElementRef& filter, const char* base);
    HRESULT SetOutputFileName();
    void HoldCaptureStreams(bool hold);

    CAMCapWnd* const owner_;
    const int instance_;
    std::shared_ptr<tagAMCAP_GLOBALS> globals_;

    // The device table.
    std::array<std::wstring, 2 * kSlots> deviceNames_;
    std::array<int, kSlots> deviceTypes_;
    std::array<tagAMCAP_DEVICE, kSlots> deviceRecords_;
    std::wstring statusText_;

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

    // Options and settings.
    std::wstring section_ = L"VideoUnknown";
    bool loadDevices_ = true;
    bool autoLoad_ = false;
    bool alertNoDevice_ = false;
    bool captureMessage_ = false;
    int camDefaultsMode_ = 0;
    double defFrameRate_ = 0.0;
    int requestedWidth_ = 0;
    int requestedHeight_ = 0;
    std::unique_ptr<DeviceWatch> deviceWatch_;

    // The window's messages and timers.
    mutable std::mutex messagesLock_;
    std::deque<std::array<std::intptr_t, 3>> messages_;
    std::map<unsigned, unsigned> timers_;
};

// Reports a failure of the calling graph operation to the host, with this source file, function and line.
#define AMCAP_REPORT(window, text) (window)->ReportVideoError((text), __FILE__, __func__, __LINE__)
