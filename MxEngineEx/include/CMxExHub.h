// What the parts of one framework instance (its sessions, views and question test) reach of the instance's
// hub: the owning facade, the current interface objects, whether the hub starts, runs or stops, its engine,
// variables, options, measurement, video recordings and result images, and its parent core. The hub is the
// one implementation; the parts hold it by this class, so that they build below it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CNewVarEvent.h"
#include "platform/variant/Variant.h"

class CMXAILive5s;
class CMxEngine21;
class CMxExApp;
class CMxExLD;
class CMxExMeasure;
class CMxExStat;
namespace mx {
class Image;
}

// One result image of the hub: slot i stands for the result flag 2^i.
struct CMxExResultSlot {
    std::mutex mutex; // held by readers that copy the pixels
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
};

class CMxExHub : public CNewVarEvent {
public:
    explicit CMxExHub(CMxEngineExNS::CMxEngineEx21* owner) : facade(owner) {}

    // ---- what the question test reaches ----
    // (With the clock, the main window's state, the statistics and the capture window below.)
    // Calls visit for each child core of split cores, in the order they were joined; a child does not go
    // while it is visited.
    virtual void ForEachChildHub(const std::function<void(CMxExHub&)>& visit) = 0;
    virtual bool PutVar(int number, int index, const mx::Variant& value, int which) = 0;
    // "*null" while "/camera" names a device, else the stored document.
    virtual std::wstring GetDocument() = 0;
    // The capture window previews or records.
    virtual bool IsCaptureActive() = 0;
    // A picture or video over the main window's result windows ("" removes it), with the current colour
    // test. Called with the question window's lock let go.
    virtual void ShowPicture(const std::wstring& path, std::uint64_t parameter) = 0;
    // After a colour choice the main window's picture whitens the chosen colours anew. Called with the
    // question window's lock let go.
    virtual void RefreshColourTest() = 0;
    // The time one page of the main window's graph spans.
    virtual void SetGraphPeriod(double seconds) = 0;
    // A sound file for the host to play, queued behind the sounds before it.
    virtual void PlaySoundFile(const std::wstring& path) = 0;
    // The question file becomes the current entry of the hub's list of question files.
    virtual void SetCurrentQuestionFile(const std::wstring& path) = 0;

    // The "mtemplate" and "template" names of the loaded question file, which stand in for the file names of
    // the measurement and MI workbook templates; empty without one.
    std::wstring QuestionTemplate(bool measurement) const {
        std::lock_guard lock(questionTemplatesMutex_);
        return measurement ? questionTemplates_[0] : questionTemplates_[1];
    }
    void SetQuestionTemplates(std::wstring measurement, std::wstring report) {
        std::lock_guard lock(questionTemplatesMutex_);
        questionTemplates_[0] = std::move(measurement);
        questionTemplates_[1] = std::move(report);
    }
    // The video quality test's frame counts by quality code (0 no problem, 1 face, 2 light, 3 frame rate),
    // for the current question and the whole question test, under the warning mutex.
    std::mutex warningMutex;
    std::map<int, int> questionWarnings;
    std::map<int, int> testWarnings;

private:
    mutable std::mutex questionTemplatesMutex_;
    std::wstring questionTemplates_[2];

public:
    // The engine front of this core.
    virtual CMxEngine21& Engine() = 0;
    // The result image of bit index i (0-31) of the result flags.
    virtual CMxExResultSlot& ResultSlot(int index) = 0;
    // A variable of the engine or the framework, as the hub's variable object reads and writes it.
    virtual mx::Variant GetVar(int number, int index, mx::VARTYPE type, int which) = 0;
    virtual bool PutVarInt(int number, int index, int value) = 0;
    // The value of an option from the host, empty when it has none (a null name: the argument at position
    // mode).
    virtual std::wstring GetOptionText(const wchar_t* name, int mode) = 0;
    virtual CMxExMeasure& Measure() = 0;
    // Old recordings go while the disk runs short of space.
    virtual void PurgeVideoForFreeSpace() = 0;
    // The video recording into a session of its own: whether one runs, its start (false when none started)
    // and its end.
    virtual bool IsRecordingVideo() = 0;
    virtual bool StartRecordingVideo() = 0;
    virtual void StopRecordingVideo() = 0;
    // The question test's recording into the file at path (false when none started), and its end, which
    // may be asked from any thread.
    virtual bool StartTestRecording(const std::wstring& path) = 0;
    virtual void StopTestRecording() = 0;
    // The core this one is a child of, or null.
    virtual CMxExHub* ParentHub() = 0;

    // ---- what the measurement, its menu command and the test picture reach ----
    // Microseconds of the hub's clock.
    virtual std::int64_t ClockMks() = 0;
    // The framework main window's timers, from any thread; nothing while there is no window.
    virtual void SetMainWindowTimer(std::uintptr_t id, unsigned periodMs) = 0;
    virtual void KillMainWindowTimer(std::uintptr_t id) = 0;
    // The framework main window has its window and is not being destroyed.
    virtual bool MainWindowReady() = 0;
    // Puts MX_INFO_CLOSE_RQST = 1 on the GUI thread, where the host's listeners expect it.
    virtual void AskHostToClose() = 0;
    virtual CMxExStat& Stat() = 0;
    virtual CMxExLD& QuestionTest() = 0;
    virtual CMXAILive5s& LiveAI() = 0;
    virtual void ResetQualityTest() = 0;
    // The stored current document (settings group "Settings0", value "Document").
    virtual std::wstring CurrentDocument() = 0;
    // The video source: whether it has a capture window and plays a file, the latest source frame (false
    // while there is none), and the camera's property settings as text and their flags.
    virtual bool HasCaptureWindow() = 0;
    virtual bool IsPlayingFile() = 0;
    virtual bool CopyCurrentPicture(mx::Image& copy) = 0;
    virtual std::wstring GetCamDefaults() = 0;
    virtual void EnableCameraFlags(int flags, const std::wstring& name) = 0;
    virtual void RestoreCameraFlags(const std::wstring& saved, const std::wstring& name) = 0;
    // The relax pictures of a measurement in relax mode: the player is made at the first tick.
    virtual void TickRelaxPictures() = 0;
    virtual void ClearRelaxPictures() = 0;

    // 2. The owning facade.
    CMxEngineExNS::CMxEngineEx21* const facade;
    // 3. The current interface objects (not owned): the host's once connected, else the hub's own.
    std::atomic<CMxEngineExNS::CMxEngineExBaseInterface*> base{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExRegInterface*> reg{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExDatabaseInterface*> db{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExLangInterface*> lang{nullptr};
    std::atomic<CMxEngineExNS::CMxEngineExAutoCaptureInterface*> autoCapture{nullptr};
    // The starts in progress; set from the beginning of a Stop to the next Start; set once a Start has
    // made the main window (a Stop leaves it set).
    std::atomic<int> startInProgress{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> started{false};
    // Frames and audio reach the engine only while the halt counter is 0.
    std::atomic<int> halt{0};
    // Raised when the framework main window is destroyed: from then on every measurement stop is an abort.
    std::atomic<int> mainWindowDestroyed{0};
};

// The hub an interface object is connected to (its hub pointer names the hub's own class, which the parts
// cannot see); null for null.
CMxExHub* HubOf(CMxExApp* app);
