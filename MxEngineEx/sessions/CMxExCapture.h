// The hub's automatic face capture: it keeps the face records the engine delivers, takes a capture (the
// frame, the face, the engine's fourteen result pictures and their description) when the hub reports a
// critical state or the user asks for one, writes it into the session database and keeps the pictures of the
// last captures for the strip window and the host.
//
// Pictures are shared images: a handle given out (GetImage, GetCaptured) is the address of an image that its
// entry owns; SharedImage turns it into a reference of its own, so that a purge on another thread never frees
// a picture while it is painted.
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

#include <pugixml.hpp>

#include "MxEngine/include/MxFaceInfo.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/sessions/CMxExCaptureWnd.h"
#include "platform/image/Image.h"

class CMxExHub;

// A face record as the capture keeps it: the engine's record by value (its pixel pointers cleared, since they
// are only valid during the engine's notification) and the tick at which it arrived.
struct CaptureFace {
    tagMX_FACE_INFO_DATA record{};
    std::uint64_t arrival = 0;

    int Index() const { return record.slot; } // negative: the record that carries the frame picture
    float Level() const;                      // -1 when the record has no state level
    float Score() const { return record.macro; }
    float A() const { return record.states[0]; }
    float S() const { return record.states[1]; }
    float T() const { return record.states[2]; }
};

// One of the fourteen pictures of an image set: the engine's result image id and the session file kind.
struct CaptureImageKind {
    int mask = 0;
    std::wstring kind;
};

// Everything one capture needs, frozen when it is taken.
struct CMxExCaptureJob {
    static constexpr int kImageSetSize = 14;

    bool critical = false;
    float level = -1.0f;
    int groupBy = 0;
    pugi::xml_document description;
    pugi::xml_node info; // the root "img_info"
    bool imageSetSwitch = false;
    bool wholeFrameSwitch = false;
    std::wstring extension; // upper case, "PNG"
    mx::Image frame;
    mx::Image face;
    int wantedFace = -1;
    CaptureFace chosen;
    std::array<std::shared_ptr<mx::Image>, kImageSetSize> pictures;
    std::array<CaptureImageKind, kImageSetSize> kinds;
    float criticalLevel = 0.0f;
    float customerLevel = 0.0f;
    std::recursive_mutex lock;
};

// The fourteen image-set kinds for an upper-case extension, in the order they are saved.
std::array<CaptureImageKind, CMxExCaptureJob::kImageSetSize> CaptureImageKinds(const std::wstring& extension);

// The group folder of a level: "%0.2d\" of g × round(level × 100 / g); empty (no folder) for a negative level
// or a step outside 1-100.
std::wstring CaptureGroupPrefix(float level, int groupBy);

class CMxExCapture : public CMxEngineExNS::CMxEngineExAutoCaptureInterface {
public:
    static constexpr int kMaxPending = 100;

    CMxExCapture();
    ~CMxExCapture() override;

    bool OnImageSave(bool critical, float level) override;
    bool OnCriticalState(int state, float level) override;
    float GetDT() override;
    void SetDT(float seconds) override;
    int GetHideT() override;
    void SetHideT(float seconds) override;
    int GetImageCount() override;
    int GetImageCountMax() override;
    void SetImageCountMax(int count) override;
    mx::HBITMAP GetImage(int index, int mask) override;
    bool IsAutoCapture() override;
    mx::HWND GetWindow() override;
    bool GetFileCapture() override;
    void SetFileCapture(bool on) override;
    bool GetFileCaptureXML() override;
    void SetFileCaptureXML(bool on) override;
    bool GetFileCaptureFace() override;
    void SetFileCaptureFace(bool on) override;
    bool GetFileCaptureOriginal() override;
    void SetFileCaptureOriginal(bool on) override;
    bool GetFilePrintSuspect() override;
    void SetFilePrintSuspect(bool on) override;
    int GetFileCaptureGroupBy() override;
    void SetFileCaptureGroupBy(int groupBy) override;
    void CheckAndPurge() override;
    void OnFaceDetected(tagMX_FACE_INFO_DATA* face) override;
    void RegLoad() override;
    void RegSave() override;
    const wchar_t* GetImageExt() override;
    int GetCaptured(mx::HBITMAP* images, unsigned long long* times, mx::DWORD* flags, int count) override;
    void SetStatus(const wchar_t* session, const char* status) override;
    bool CheckCritical(mx::Image& image, float value) override;

    // Writes a capture into the session database; askHook lets OnImageSave take it over first.
    virtual void SaveCapture(CMxExCaptureJob& job, bool askHook);
    std::unique_ptr<CMxExCaptureJob> MakeJob(bool critical, float level);

    // The picture behind a handle this capture gave out, while an entry still holds it; null otherwise.
    std::shared_ptr<const mx::Image> SharedImage(mx::HBITMAP handle);
    // The captured pictures, oldest entry first and each entry's in mask order, as shared images.
    std::vector<std::shared_ptr<const mx::Image>> CapturedImages();
    int PendingCount();
    CMxExCaptureWnd& StripWindow() { return strip_; }
    CMxExHub* Hub();

    // Lets the workers still saving finish and joins them; later automatic captures are refused. The hub
    // calls it first when it goes, while every part a save uses is still there.
    void StopWorkers();

private:
    struct Entry {
        std::map<int, std::shared_ptr<mx::Image>> images;
        std::uint64_t tick = 0;
        std::wstring session;
        std::string status = "*";
    };
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    // The hub's current capture interface (a host's may stand in front of this one), else this one.
    CMxEngineExNS::CMxEngineExAutoCaptureInterface& Current();
    bool Purge();
    void FireCapturedChanged();
    void RunWorker(std::unique_ptr<CMxExCaptureJob> job, Worker* worker);
    void SaveImageSet(CMxExCaptureJob& job);
    static bool Encode(const mx::Image& image, const std::wstring& extension,
                       std::vector<std::uint8_t>& bytes);

    std::atomic<std::int64_t> intervalMs_{0};
    std::atomic<int> maxEntries_{3};
    std::atomic<std::uint64_t> lastCapture_;
    std::atomic<int> lifeTimeMs_{30000};
    std::atomic<bool> fileCapture_{false};
    std::atomic<bool> fileXml_{false};
    std::atomic<bool> fileFace_{false};
    std::atomic<bool> fileOriginal_{false};
    std::atomic<bool> printSuspect_{false};
    std::atomic<int> groupBy_{0};

    std::recursive_mutex listLock_;
    std::list<Entry> captured_;
    std::list<Entry> pending_;

    std::recursive_mutex faceLock_;
    std::vector<CaptureFace> faces_;
    int resetRequests_ = 0;
    CaptureFace lastFrame_;
    mx::Image facePicture_;

    std::mutex workersLock_;
    std::list<Worker> workers_;
    bool workersStopped_ = false;

    // Last, so that it goes first: no paint or event reaches the lists once they are gone.
    CMxExCaptureWnd strip_{*this};
};
