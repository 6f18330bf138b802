// The application hub of one framework instance (one engine core): it owns every part of the instance as a
// member, builds them in the order below, wires the default interface objects and destroys them in reverse.
// It is a new-variable listener itself: its handler forwards events to the host and drives the parts that
// react to particular variables.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMXTimer.h"
#include "MxEngineEx/core/CMxExAppVideo.h"
#include "MxEngineEx/core/CMxExAutoStart.h"
#include "MxEngineEx/core/CMxExDefaults.h"
#include "MxEngineEx/core/CMxExEngine.h"
#include "MxEngineEx/core/CMxExFrame.h"
#include "MxEngineEx/core/CMxExImgResult.h"
#include "MxEngineEx/core/CMxExKeyHook.h"
#include "MxEngineEx/core/CMxExLang.h"
#include "MxEngineEx/core/CMxExPasswords.h"
#include "MxEngineEx/core/CMxExRelax.h"
#include "MxEngineEx/core/CMxExVar.h"
#include "MxEngineEx/core/HistStatisticsUpdate.h"
#include "MxEngineEx/core/PlaySoundQueue.h"
#include "MxEngineEx/core/QualityTest.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/sessions/CMXAILive5s.h"
#include "MxEngineEx/sessions/CMxExCapture.h"
#include "MxEngineEx/sessions/CMxExDB.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/views/CMXNetStatus.h"
#include "MxEngineEx/views/CMxExMenu.h"
#include "MxEngineEx/views/CMxExStat.h"

// The mode, mean and spread of an engine histogram, in the histogram's units (scale × bin / 255).
struct HistogramFigures {
    float mode = 0;
    float mean = 0;
    float spread = 0;
};
// bins holds 256 counts.
HistogramFigures MeasureHistogram(const int* bins, float scale);

// The best time span of the statistics histograms: a quarter of the filter depth when there is one, else half
// the time of the N0 frames at the frame rate, at most 60 s. Nothing when the frame rate is not positive.
bool HistogramTimeScale(float filterDepth, int frames, float frameRate, double* seconds);

// What a document text names.
enum class DocumentKind {
    QuestionFile, // an existing ".ldq" file of at most 1 000 000 bytes whose XML root is "ld"
    Video,  // "rtsp://" or "http://" (before any " *options "), or an existing ".avi", ".asf", ".mp4", ".zip"
    Device, // "*VIDEO:..."
    Other,
};
DocumentKind ClassifyDocument(const std::wstring& text);

// The name of a settings group of the core the settings object belongs to.
std::wstring CoreGroup(CMxEngineExNS::CMxEngineExRegInterface& settings, const wchar_t* group);

class CMxExApp : public CMxExHub {
public:
    CMxExApp(CMxEngineExNS::CMxEngineEx21* facade, int gpu, int coreIndex);
    // Waits for the session data writes of the process, then destroys the parts in reverse order.
    ~CMxExApp() override;

    // ---- events ----
    // The engine's new-variable callback; context is the hub.
    static void OnNewVarCallback(void* context, int id, int index);
    void OnNewVar(int id, int index) override;
    // Framework variable 10002 as an integer (the host writes the core index there).
    int GetCoreId() override;
    CMxEngine21& Engine() override { return engine; }
    CMxExResultSlot& ResultSlot(int index) override { return imgResult.SlotAt(index); }
    mx::Variant GetVar(int number, int index, mx::VARTYPE type, int which) override {
        return Var().GetVar(number, index, type, which);
    }
    bool PutVarInt(int number, int index, int value) override {
        return Var().PutVarInt(number, index, value);
    }
    CMxExMeasure& Measure() override { return measure; }
    void PurgeVideoForFreeSpace() override { video.AVI_Purge(); }
    bool IsRecordingVideo() override { return video.IsRecording(); }
    bool StartRecordingVideo() override { return video.AVI_Start(); }
    void StopRecordingVideo() override { video.AVI_Stop(); }
    bool StartTestRecording(const std::wstring& path) override { return video.StartTestRecording(path); }
    void StopTestRecording() override { video.StopTestRecording(); }
    CMxExHub* ParentHub() override { return Parent(); }
    std::int64_t ClockMks() override { return timer.GetTimeMKS(); }
    void SetMainWindowTimer(std::uintptr_t id, unsigned periodMs) override;
    void KillMainWindowTimer(std::uintptr_t id) override;
    bool MainWindowReady() override;
    void AskHostToClose() override;
    CMxExStat& Stat() override { return stat; }
    CMxExLD& QuestionTest() override { return ld; }
    CMXAILive5s& LiveAI() override { return *liveAI; }
    void ResetQualityTest() override { qualityTest.Reset(); }
    bool HasCaptureWindow() override { return video.HasCaptureWindow(); }
    bool IsPlayingFile() override { return video.IsAVI(); }
    bool CopyCurrentPicture(mx::Image& copy) override { return video.CopyCurrentPicture(copy); }
    std::wstring GetCamDefaults() override { return video.GetCamDefaults(); }
    void EnableCameraFlags(int flags, const std::wstring& name) override { video.EnableFlags(flags, name); }
    void RestoreCameraFlags(const std::wstring& saved, const std::wstring& name) override {
        video.RestoreFlags(saved, name);
    }
    void TickRelaxPictures() override;
    void ClearRelaxPictures() override;
    // What the question test reaches (CMxExAppQuestion.cpp).
    void ForEachChildHub(const std::function<void(CMxExHub&)>& visit) override;
    bool PutVar(int number, int index, const mx::Variant& value, int which) override {
        return Var().PutVar(number, index, value, which);
    }
    bool IsCaptureActive() override;
    void ShowPicture(const std::wstring& path, std::uint64_t parameter) override;
    void RefreshColourTest() override;
    void SetGraphPeriod(double seconds) override;
    // The main window's graph starts its time axis again at the hub's clock.
    void ResetGraphTime();
    void PlaySoundFile(const std::wstring& path) override;
    void SetCurrentQuestionFile(const std::wstring& path) override { questionFiles.SetCurrentFile(path); }

    // ---- running ----
    // Makes the framework main window inside parent (the desktop when null) on the GUI thread, starts the
    // engine, loads the settings and applies the options; the window, or null (after Stop) when it could not
    // be made. Starts of the process's cores never overlap.
    mx::HWND Start(mx::HWND parent);
    // Winds everything down; the last core of the process stops the engine for good. Waits that could hang
    // (delayed file openings, the host's sound code) end after kStopWaitMs, and what could not be stopped is
    // reported through the event log and the host's Log.
    void Stop();
    static constexpr std::uint32_t kStopWaitMs = 5000;
    // Cores started and not yet stopped in the process.
    static int StartedInstanceCount();
    // Opens the document the text names, or the core's stored one for null or "*"; always 0.
    int OpenDocument(const wchar_t* document);
    // The options "/setI" and "/setF" (tag=value), applied at the end of Start.
    void ApplySetOptions();
    // The option "/crop_file" for the opened video document.
    void ApplyCropFile(const std::wstring& document);
    // The value of an option from the host, empty when it has none (a null name: the argument at position
    // mode).
    std::wstring GetOptionText(const wchar_t* name, int mode) override;
    // "\copy_" and the copy number of "/copy", or empty without the option.
    std::wstring GetInstanceSuffix();
    // "*null" while "/camera" names a device, else the stored document.
    std::wstring GetDocument() override;
    // The core's stored document (settings group "Settings0", value "Document").
    void StoreDocument(const std::wstring& document);
    // The settings of the whole instance, through the current Registry object; nothing is saved before the
    // hub was started.
    void LoadAppSettings();
    void SaveAppSettings();
    // The statistics results of the time histogram's peaks; true when results were written.
    bool UpdateHistStatistics() { return histStatistics.Update(); }

    // The stored current document of this core (settings group "Settings0", value "Document").
    std::wstring CurrentDocument() override;
    // Makes this hub a child of parentHub, once: a second parent, this hub itself or one of its own
    // descendants is refused.
    void SetParent(CMxExApp* parentHub);
    // The parent hub of a split core; null for a core of its own, and once the parent has gone.
    CMxExApp* Parent() const { return parent_.load(); }

    // A walk over the child hubs, in the order they joined, for as long as it lives. The children are taken
    // under the family lock and visited outside it (a child opens documents, processes frames on threads of
    // its own and takes its own and its parent's locks); a child that goes meanwhile waits in its destructor
    // until every walk that could reach it has ended.
    class ChildWalk {
    public:
        explicit ChildWalk(CMxExApp& hub);
        ~ChildWalk();
        ChildWalk(const ChildWalk&) = delete;
        ChildWalk& operator=(const ChildWalk&) = delete;
        const std::vector<CMxExApp*>& Children() const { return children_; }

    private:
        friend class CMxExApp;
        CMxExApp& hub_;
        std::uint64_t ticket_;
        std::vector<CMxExApp*> children_;
    };
    void ForEachChild(const std::function<void(CMxExApp&)>& visit);

    // The variable object (its routers decide between engine and framework variables).
    CMxExVar& Var() { return *var_; }
    // The test seam that stands another variable object in for the hub's.
    void ReplaceVarForTesting(std::unique_ptr<CMxExVar> var) { var_ = std::move(var); }

    // 2, 3. The owning facade and the current interface objects: see CMxExHub.
    // 4. The framework main window; made by Start, deleted by Stop, both on the GUI thread. Other threads
    // reach it through WithFrame, which keeps it from going meanwhile.
    std::unique_ptr<CMxExFrame> frame;
    // Sets frame; the one it replaces is deleted outside the lock, so that what its end does may use
    // WithFrame.
    void ReplaceFrame(std::unique_ptr<CMxExFrame> made);
    // Calls use(*frame) while the window cannot go; false when there is none.
    template <class Use> bool WithFrame(Use&& use) {
        std::lock_guard lock(frameMutex_);
        if (!frame)
            return false;
        use(*frame);
        return true;
    }
    // 5.
    CMxExKeyHook keyHook;
    // 6.
    CMxExAppVideo video;
    // 7. Loads the engine build and makes the engine.
    CMxExEngine engine;
    // 8.
    CMxEngineExNS::CMxEngineCore engineCore;
    // 9. The video time at the last start of the histograms afresh; -1.0 before the first frame event.
    std::atomic<double> lastVideoTime{-1.0};
    // 10. Counted by the Base object's default OnCloseRequest.
    std::atomic<int> closeRequests{0};
    // 11. Made last.
    std::shared_ptr<CMXAILive5s> liveAI;
    // 12. State words (with CMxExHub's startInProgress, stopping, started, halt and mainWindowDestroyed).
    // While a start is in progress the hub's handler ignores events.
    // Whether the framework main window has a window: -1 until its housekeeping timer first looks.
    std::atomic<int> frameWindow{-1};
    // Raised with every change of the result images' buffers.
    std::atomic<int> resultChanges{0};
    std::atomic<int> bLog{-1};
    std::atomic<int> bLogFaces{1};
    // 13. GetTimeMKS counts from its last reset.
    CMXTimer timer;
    // 14. The sound requests for the host and the sonification.
    PlaySoundQueue sound;
    // The alert settings of the sound queue, group "SndAlert".
    void LoadSoundAlerts();
    void SaveSoundAlerts();
    // 15.
    QualityTest qualityTest;

private:
    // 16. By pointer, so that a test can stand another one in.
    std::unique_ptr<CMxExVar> var_;

public:
    // 17.
    CMxExMenu menu;
    // 18.
    CMxExLD ld;
    // 19.
    CMxExImgResult imgResult;
    HistStatisticsUpdate histStatistics{this};
    // The relax pictures of a measurement in relax mode: made and cleared by the measurement, under
    // relaxMutex_.
    std::shared_ptr<CMxExRelax> relax;
    // 20. Its adapters 0-4 are what GetStat hands out for 0, 1, 2, -1, -2.
    CMxExStat stat;
    // 21.
    CMxExMeasure measure;
    // 22.
    CMxExAutoStart autoStart;
    // 23.
    CMXNetStatus netStatus;
    // 24. The default setting sets, and the question files ("*.ldq" beside the framework library).
    CMxExDefaults defaults;
    CMxExDefaults questionFiles;
    // 25. The hub's own Base and Registry objects, connected at the end of construction.
    CMxEngineExNS::CMxEngineExBaseInterface defaultBase;
    CMxEngineExNS::CMxEngineExRegInterface defaultReg;
    // 26.
    CMxEngineExNS::CMxEngineExMeasureInterface measureInterface;
    CMxEngineExNS::CMxEngineExLDWInterface ldwInterface;
    // 27.
    CMxExDB database;
    // 28.
    CMxExLang language;
    // 29.
    CMxExCapture capture;
    // 30. The start and lock passwords and the lock's time-out.
    CMxExPasswords passwords;
    // 31.
    std::atomic<unsigned long> uiThreadId{0};
    std::atomic<bool> messagePump{false};

    // The hub pointers of the interface objects connected to this hub: the hub clears them when it goes,
    // since host objects may outlive it.
    void RememberLink(CMxExApp** link);
    void ForgetLink(CMxExApp** link);

private:
    void HistogramAutoStart();
    // The copy number of "/copy", 0 without it.
    int CopyNumber();
    // To the event log and the host's log.
    void Report(const std::wstring& text);
    void HistogramFiguresOfFrame();
    void OnFrameEvent(int index);
    void OnResetEvent(int index);
    void ToggleNetworkAtTenthFrame();

    // The base object, when one is current.
    CMxEngineExNS::CMxEngineExBaseInterface* Base() const { return base.load(); }

    // Leaves the parent's list and lets the children go on as cores of their own, once the walks that could
    // reach this hub have ended.
    void LeaveFamily();
    // 31. The parent and the children, under the process's family lock (CMxExApp.cpp).
    std::atomic<CMxExApp*> parent_{nullptr};
    std::list<CMxExApp*> children_;

    std::recursive_mutex frameMutex_;
    // One hand-over of the question window's colour test to the main window's picture at a time, so that
    // the last state read is the one shown; taken before the question window's lock and the frame's.
    std::mutex colourTestMutex_;
    std::mutex relaxMutex_;
    // This hub is counted among the process's started cores.
    std::atomic<bool> countedStart_{false};
    std::mutex linksMutex_;
    std::set<CMxExApp**> links_;
};
