// The face module: finds faces in the engine's 8-bit frames with up to two detectors (the face library's
// cascades, or a custom face library), tracks them, fills the eleven face slots with their face and body
// rectangles and macro values, publishes them and draws them.
//
// Frames come from the frame road (Submit asynchronous: the frame is copied and a detection thread of the
// module's own takes it) or from a caller who waits (Submit synchronous). The two detectors of a pass run one
// after the other on the pass's thread: the face library spreads each pass over the processors itself.
//
// Locks: lock A guards the timed rectangles, lock B the face slots, the frame lock the frame copy, the murvex
// lock the murvex image; the tracker has its own lock, taken inside any of them. Lock B may be taken before
// the murvex lock, never the other way round.
//
// Every operation that works on the module does nothing (false) while its stop flag is set or its hold
// counter is raised, and keeps its in-call counter raised while it works.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/MxFaceInfo.h"
#include "MxEngine/modules/CMXFaceTracker.h"
#include "MxEngine/modules/CustomFaceLibrary.h"
#include "platform/CvBridge/COCV_Face.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CMXEngineBaseRef;
class CMXEngineConfig;

struct FaceSlot {
    mx::RECT face{};
    mx::RECT body{}; // all 0: none
    std::array<std::int32_t, 256> histogram{};
    double levelPart = 0.0;
    double sharePart = 0.0;
    double areaPercent = 0.0;
    double macro = 0.0;
    // 100 x MX_VAR_STAT_RES_P7, P6, F5X and MX_VAR_STATE_VAR of the slot's bank.
    std::array<float, 4> states{};
    bool selected = false;
    bool present = false;
    int key = 0;
};

class CMXEngineFace : public std::enable_shared_from_this<CMXEngineFace> {
public:
    static constexpr int kSlots = 11;
    // Rectangles a custom library may report per frame.
    static constexpr int kCustomCapacity = 128;

    explicit CMXEngineFace(CMXEngineBaseRef* engine);
    virtual ~CMXEngineFace();
    CMXEngineFace(const CMXEngineFace&) = delete;
    CMXEngineFace& operator=(const CMXEngineFace&) = delete;

    // ---- detection ----
    // Asynchronous (the frame road): copies the frame for the detection thread and answers true at once;
    // until the detection thread has taken it the module counts as working (WaitIdle waits for the frame's
    // pass). Synchronous: prepares and runs the detectors on this thread. True when a face was found.
    bool Submit(const unsigned char* pixels, int width, int height, bool synchronous);
    // Whether a face of pixels (8 or 24 bits per pixel) touches or overlaps area (stored rows). Runs every
    // detector on the calling thread.
    bool DetectInRect(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                      const mx::RECT& area);
    // A face square of the host's own, centred at (centreX, centreY), fed to the tracker in place of the
    // library detectors until durationMs has passed and a later call removes it.
    void SetTimedRect(int centreX, int centreY, int side, unsigned durationMs, int id);
    // The number of aura groups the engine runs (1, or 10 in face mode): with more than one, detections keep
    // off track 0 and the state bars are drawn.
    void SetGroupCount(int groups) { groups_.store(groups); }

    // ---- lifecycle ----
    // Stop flag and stop event: the detection thread ends and every operation refuses.
    void RequestStop();
    // The same, and the shutdown flag.
    void RequestShutdown();
    // Waits at most timeoutMs (INFINITE: no limit) for the detection thread to end; true when it has.
    bool WaitDetectionEnd(std::uint32_t timeoutMs);
    bool IsBusy() const { return inCall_.load() != 0; }
    // Returns once no operation of another thread works on the module and no frame handed to the detection
    // thread waits for it (the caller's own work, when it is called from inside the module's work, say from a
    // listener of its publication, does not count), or when timeoutMs of the clock have passed; true when it
    // is idle.
    bool WaitIdle(std::uint32_t timeoutMs = mx::INFINITE);
    bool Stopped() const { return stop_.load(); }
    // Sync holds the module still while it waits for the engine.
    void Hold() { hold_.fetch_add(1); }
    void Release() { hold_.fetch_sub(1); }

    // ---- slots ----
    // Copies the tracker's rectangles into the slots, computes every slot's macro value and selects a slot.
    void UpdateSlots();
    float CalcFaceMacro(int slot);
    // Publishes the level part, share part and area percentage of the selected face (P13..P15, bank 0) and
    // returns its macro value; 0 in all when no present face is selected.
    float GetFaceInfo();
    // publish false marks the face information changed; true publishes it when marked.
    void CollectFaceStates(bool publish);
    void DrawFaces(std::uint32_t* pixels, int width, int height);
    // slot >= 0: its face rectangle when it holds a face; slot < 0: the largest face; else all 0.
    mx::RECT GetFaceRect(int slot);
    // slot >= 0: the slot holds no face; slot < 0: no slot does.
    bool IsEmpty(int slot);
    void Reset();

    // The murvex image the engine's aura step writes for slot 0's B half: while a writer holds it, the
    // macro computation waits. BeginMurvexWrite answers null (and holds nothing) unless the image has
    // width x height values.
    std::int16_t* BeginMurvexWrite(int width, int height);
    void EndMurvexWrite();
    // BeginMurvexWrite and EndMurvexWrite around a scope; Rows() is null when there is no module or its image
    // has another size.
    class MurvexWrite {
    public:
        MurvexWrite(std::shared_ptr<CMXEngineFace> face, int width, int height) : face_(std::move(face)) {
            rows_ = face_ ? face_->BeginMurvexWrite(width, height) : nullptr;
        }
        ~MurvexWrite() {
            if (rows_ != nullptr)
                face_->EndMurvexWrite();
        }
        MurvexWrite(const MurvexWrite&) = delete;
        MurvexWrite& operator=(const MurvexWrite&) = delete;
        std::int16_t* Rows() const { return rows_; }

    private:
        std::shared_ptr<CMXEngineFace> face_;
        std::int16_t* rows_ = nullptr;
    };
    // Makes the murvex image width x height (cleared) unless it is that already.
    void SizeMurvexImage(int width, int height);

    // The record this thread is publishing through id (MX_FACE_INFO or MX_FACE_INFO_DETECT) right now; null
    // when it publishes none.
    static const tagMX_FACE_INFO_DATA* PublishedRecord(int id);

    // ---- for tests ----
    CMXFaceTracker& Tracker() { return tracker_; }
    FaceSlot Slot(int slot);
    int StartSlot() const { return groups_.load() > 1 ? 1 : 0; }

private:
    struct Detector {
        std::unique_ptr<COCV_Face> face;
        int faceCount = 0;
        int lastFoundFrame = 0;
        // Whether the current pass ran this detector (its faces are this frame's).
        bool visited = false;
        std::wstring configText;
    };

    // Holds the in-call counter raised for a scope; the last one out tells the idle waiters.
    class WorkScope {
    public:
        explicit WorkScope(CMXEngineFace& face) : face_(face) { face_.EnterWork(); }
        ~WorkScope() { face_.LeaveWork(); }
        WorkScope(const WorkScope&) = delete;
        WorkScope& operator=(const WorkScope&) = delete;

    private:
        CMXEngineFace& face_;
    };

    void EnterWork();
    void LeaveWork();
    // How many of the module's work scopes the calling thread holds.
    int OwnWork() const;
    CMXEngineConfig& Store() const;
    bool EngineHalted() const;
    bool Refusing() const { return stop_.load() || hold_.load() != 0; }

    bool PrepareDetectors(const unsigned char* pixels, int width, int height);
    bool PrepareLibraryDetector(int index, const std::wstring& path, const unsigned char* pixels, int width,
                                int height);
    void DropDetector(int index);
    void CopyForCustomDetector(const unsigned char* pixels, int width, int height);
    bool RunDetectors(int width, int height);
    bool RunCustomDetector();
    void DetectionThreadProc();
    std::wstring ResolvePath(int id) const;
    int MinFaceSize(int height) const;
    void ClipSlot(FaceSlot& slot, int width, int height) const;

    CMXEngineBaseRef* engine_;
    std::atomic<int> hold_{0};
    std::atomic<int> inCall_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> shutdown_{false};

    // Detector set: only the thread that prepares and runs the detectors touches it.
    std::array<Detector, 2> detectors_;
    CCustomFaceLibraries customLibraries_;
    CustomFaceDetectFn customDetect_[2] = {nullptr, nullptr};
    mx::Image customImage_;
    std::atomic<int> preparedWidth_{0};
    std::atomic<int> preparedHeight_{0};

    CMXFaceTracker tracker_;
    std::atomic<int> groups_{1};

    mx::CriticalSection lockA_;
    struct TimedFaceRect {
        mx::RECT rect{};
        int id = 0;
        std::uint64_t expiry = 0;
    };
    std::map<int, TimedFaceRect> timedRects_;

    mx::Event stopEvent_{true, false};
    mx::Event workEvent_{true, false};
    mx::Thread detectionThread_;
    std::atomic<bool> detectionRunning_{false};
    // Frames handed to the detection thread, and how many of them it had when it last took the frame: while
    // they differ, the module counts as working.
    std::atomic<std::uint64_t> handedOver_{0};
    std::atomic<std::uint64_t> taken_{0};
    // Set by the detection thread as it ends; reset when one is made.
    mx::Event detectionEnded_{true, true};
    std::mutex idleLock_;
    std::condition_variable idle_;

    // The frame the road hands over, and the detection thread's own copy of it.
    mx::CriticalSection frameLock_;
    mmx_array2<unsigned char> frameCopy_;
    mmx_array2<unsigned char> detectionFrame_;

    mx::CriticalSection lockB_;
    std::array<FaceSlot, kSlots> slots_{};
    bool infoChanged_ = false;

    mx::CriticalSection murvexLock_;
    mmx_array2<std::int16_t> murvex_;
};
