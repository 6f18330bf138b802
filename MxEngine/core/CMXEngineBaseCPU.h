// The engine object of the processor builds.
#pragma once

#include <array>
#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "MxEngine/base/CMXTimer.h"
#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/base/RowChunks.h"
#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/modules/AuraChangeCounts.h"
#include "MxEngine/modules/AuraStatLines.h"
#include "MxEngine/modules/CMXEngineAura6.h"
#include "MxEngine/modules/CMXEngineCamPos.h"
#include "MxEngine/modules/CMXEngineCompatProc.h"
#include "MxEngine/modules/CMXEngineCrop.h"
#include "MxEngine/modules/CMXEngineProc2x.h"
#include "MxEngine/modules/CMXEngineProcDT.h"
#include "MxEngine/modules/CMXEngineThermalZone.h"
#include "MxEngine/modules/CMXEngineVPos.h"
#include "MxEngine/modules/CStatFPS.h"
#include "MxEngine/modules/CStatHR.h"
#include "MxEngine/modules/MxGaussKernel.h"
#include "MxEngine/modules/MxPlaneRoutines.h"
#include "MxEngine/modules/MxResultDraw.h"
#include "MxEngine/modules/Process2x.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMXEngineConfigCPU;
class CMXEngineThread;
class CMXEngineFace;

class CMXEngineBaseCPU final : public CMXEngineBase, private Process2xRowRunner {
public:
    CMXEngineBaseCPU(CMxEngineHost* host, int threadHint);
    ~CMXEngineBaseCPU() override;
    CMXEngineBaseCPU(const CMXEngineBaseCPU&) = delete;
    CMXEngineBaseCPU& operator=(const CMXEngineBaseCPU&) = delete;

    // ---- interface slots, in slot order ----
    bool GetStat(int id, float* minA, float* maxA, float* minB, float* maxB, float* rate,
                 int* result) override;
    bool GetStatCalc(int id) override;
    float GetStatRate1(int id) override;
    float GetStatRate2(int id) override;
    float GetStatRate1v(int id) override;
    float GetStatRate2v(int id) override;
    float GetStatLevel(int id) override;
    float GetStatRate1def(int id) override;
    float GetStatRate2def(int id) override;
    float GetStatLevelDef(int id) override;
    void PutStatCalc(int id, bool on) override;
    void PutStatRate1(int id, float value) override;
    void PutStatRate2(int id, float value) override;
    void PutStatRate1v(int id, float value) override;
    void PutStatRate2v(int id, float value) override;
    void PutStatLevel(int id, float value) override;
    int GetStatHistFFT(int id, float* spectrum, float* maxFreq, int bank) override;
    int GetStatHist(int type, int* hist, float* scale, int arg) override;
    void RegSave() override;
    void RegLoad() override;
    float GetAVG(int id, int* window, int bank) override;
    void PutAVG(int id, int window, float value) override;
    void PutAVG(int id, int window) override;
    float GetCorrelation(int a, int b, float* pairs, int* count, int capacity) override;
    void UpdateDerivedVars(int id, int index, int bank) override;
    void OnVarChanged(int id, int index, int bank) override;
    void FireNewVarCallbacks(int id, int index) override;
    bool IsBusy() override;
    void SetCallbackOnNewVar(MxNewVarCallback callback, void* context) override;
    void RemoveCallbackOnNewVar(MxNewVarCallback callback, void* context) override;
    void StartWorkers(bool lock) override;
    void ShutdownWorkers(bool lock) override;
    void StopWorkers(bool lock) override;
    bool AddImage(const unsigned char* pixels, int width, int height, int bitsPerPixel, double time,
                  int reentry) override;
    bool ProcessFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel, double time,
                      int reentry) override;
    bool ProcessStep() override;
    bool SetupFrameSize(int width, int height, int ringLength) override;
    void CheckFrameCount(int ringLength, bool lock) override;
    bool ApplyFpsDivRequest() override;
    int GetFpsDiv() override;
    void SelectBestGroup() override;
    void WaitWorkers() override;
    void Sync(bool wait, int count) override;
    void SyncAll(bool wait, int count) override;
    void ApplyContour(int count, const int* ids, bool reset) override;
    int GetSourceVar(int index) override;
    int GetSourceVars(int* values) override;
    void Init(int ignored) override;
    bool SetResultPtr(int resultId, std::uint32_t* pixels, int width, int height, bool lock) override;
    bool GetResultPtr(int resultId, void** pixels, int* width, int* height) override;
    void NotifyStage(int stage, bool wake, bool wait) override;
    int GetThreadCount() override;
    void AccumulateStatSets() override;
    void ClearStatSet(StatLineSet* set) override;
    void ClearStatSetGroup(StatLineSet* firstOfEleven) override;
    void ClearAllStatSets() override;
    void BuildDefaultPalette(mx::RGBQUAD* out) override;
    void EmptyVirtual() override;
    bool GetSrcLine(int x, int y, float* row, float* column) override;
    bool GetSrcLineGrey(int x, int y, float* row, float* column) override;
    bool GetSumHist(int id, float* columns, float* rows, int group) override;
    void UpdateGroupResults() override;
    void Stop(bool quick) override;
    void Pause(bool pause) override;
    void Reset(bool immediate) override;
    void Reserved65() override;
    void UpdateFps() override;
    void Start() override;
    bool ApplySettings(int width, int height) override;
    void RenderSourceResults() override;
    int GetHist1(int type, int* out, float* fps, int group) override;
    int GetHist2(int type, int* out, float* fps, int group) override;
    int GetHist3(int type, int* out, float* fps, int group) override;
    int GetHistSpecial(int id, int* out, float* step, int group) override;
    void CalcSpreadValue(bool half) override;
    void CalcSpreadValues() override;
    void CalcAsymmetryValue(bool half) override;
    void CalcAsymmetryValues() override;
    void TestSignal() override;
    void DrawGroupAuras(int id) override;
    void DrawAllAuras() override;
    void CheckFilterDisable(int id) override;
    int UpdateMotion(bool step) override;
    void MotionAutoReset() override;
    bool ShouldSkipFrame() override;
    bool IsSignalFlat() override;
    float CombineLevels(float p7, float p6, float f5x) override;
    float UpdateState(int group) override;
    float UpdateMacroLevels(int group) override;
    void DrawAiFrame(int* buffer) override;
    void DrawFaceResults() override;
    void DrawGuideLines(int* buffer) override;
    void DrawGuideLinesAll() override;
    float HistMeanLow(const int* hist, int n) override;
    float HistSpreadRatio(const int* hist, int n) override;
    float HistEntropyDiff(const int* hist, int n) override;
    float HistGeoScale(const int* hist, int n) override;
    float HistModeSpread(const int* hist, int n) override;
    float HistGaussFit(const int* hist, int n) override;
    float LineSymmetry(const AuraStatBlock* half) override;
    bool SrcMaskLoad(const wchar_t* path) override;
    bool SrcMaskSave(const wchar_t* path) override;
    bool SrcMaskLoad() override;
    bool SrcMaskErase(int x, int y) override;
    void RebuildMask() override;
    bool GetAura(int* out1, int* out2, int* out3, int* out4, int slot, bool half, int group,
                 int capacity) override;
    bool IsHistAvailable() override;
    bool IsFaceEnabled() override;
    void NewSource() override;
    int SortedCopyMedian(const int* src, int* dst, unsigned n) override;
    void ResetStatWindows() override;
    void UpdateStatResults(int group) override;
    bool HasAvx() override;
    void FeedBlankFrames() override;
    bool IsStarting() override;
    bool IsStarted() override;
    void TriggerFace() override;
    void OnFrameFace(const unsigned char* pixels, int width, int height) override;
    bool CheckFaceInRect(const unsigned char* bits, int width, int height, int bpp,
                         const mx::RECT& rect) override;
    CMXEngineBaseRef* GetInstance() override;
    int* GetResultVer() override;
    MXResultObject* GetResultObject() override;
    CMXEngineConfig* GetConfig() override;
    int* GetStateCell1() override;
    int* GetStateCell2() override;
    int* GetLockCell2() override;
    std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcGrey() override;
    std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> GetSrcColour() override;
    std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcMask() override;
    std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcMaskStore() override;
    std::vector<MXSourceSlot>* GetImagesMX() override;
    std::vector<StatLineSetGroup>* GetMainStatSets() override;
    std::vector<StatLineSetGroup>* GetAuraStatSets() override;
    mx::RGBQUAD* GetPal() override;
    int* GetLockCell() override;
    CMxEngineHost* GetHost() override;
    std::shared_ptr<CMXEngineAudio2> GetAudio() override;
    int* GetAudioCounter() override;
    void** GetImg8ContextCell() override;
    MxImg8Callback* GetImg8CallbackCell() override;
    const tagMX_FACE_INFO_DATA* GetFaceInfoRecord(int id) override;
    void Reserved142() override {}
    void Reserved143() override {}
    void Reserved144() override {}
    void Reserved145() override {}
    void Reserved146() override {}
    void Reserved147() override {}
    void Reserved148() override {}
    void Reserved149() override {}
    void Reserved150() override {}
    void Reserved151() override {}
    void Reserved152() override {}
    void Reserved153() override {}
    bool AddThermal(std::uint32_t* pixels, int width, int height, int format, double time1,
                    double time2) override;
    void GetStatPulseHR(float* out, bool amplitude) override;
    int GetFpsTurbo() override;
    void Reserved157() override {}
    CMXEngineProcCore* GetCore() override;
    void SetFaceParams(int centreX, int centreY, int side, unsigned durationMs, int id) override;
    void* CreateFaceEngine(const wchar_t* cascadePath) override;
    int FaceDetect(void* faceEngine, int* x, int* y, int* w, int* h, int* key, unsigned char* pixels,
                   int width, int height, int bpp, int capacity) override;
    CMXEngineProcCore* GetInstanceCore() override;

    // ---- engine-internal ----
    // Bytes the frame road's buffers hold now, by kind: the frame and delta rings, the source slots' planes,
    // the slots' change counts with their "changed" marks, and the statistic sets (main and aura).
    struct BufferBytes {
        std::uint64_t rings = 0;
        std::uint64_t planes = 0;
        std::uint64_t changeCounts = 0;
        std::uint64_t statSets = 0;
    };
    BufferBytes BufferUse();
    // How many of the workers take the frame road's stages, beside a module's pass that the frame waits for
    // (the face detection's) or not; the others sleep, their shares of the frame run by those that take it.
    int StageWorkers(bool besidePass) const;
    // The same of a road of so many workers.
    static int StageWorkersOf(int workers, bool besidePass);
    // The newest emitted frame's result images into the host's buffers registered at its size, as the
    // emission draws them (the workers' drawing stage, the faces, the AI frames), with the result version
    // raised; false when nothing is drawn (no such buffer, MX_MODE_RESULT 0, the road stopped or held).
    bool DrawResultImages();
    CMXEngineConfigCPU& Store() const { return *store_; }
    bool IsPrimary() const { return primary_; }
    int InstanceNumber() const { return instanceNumber_; }
    // Process-wide number of live engine objects.
    static int InstanceCount();

    enum LockIndex : int {
        kRingLock = 1, // frame and delta rings
        // Host result buffers and the drawing into them; hosts read the images under it (handed out by slot
        // 122 as the results' lock).
        kResultBufferLock = 2,
        kQueueLock = 3,        // output frame queue
        kSourceLock = 4,       // grey source and mask
        kColourLock = 5,       // colour source
        kGroupLock = 6,        // per-group frame-pair records and aura vectors
        kDistributionLock = 7, // distribution computation of slot 74
        kLockCount = 8,
    };
    enum EventIndex : int { kQuitEvent = 0, kGoEvent = 2, kDoneEvent = 3, kEventCount = 16 };

private:
    struct ResultBuffer {
        std::uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
    };
    struct NewVarCallbackEntry {
        MxNewVarCallback callback;
        void* context;
        bool operator==(const NewVarCallbackEntry&) const = default;
    };

    // Frame size from MX_VAR_SIZE.
    std::pair<int, int> FrameSize() const;

    CMxEngineHost* host_;
    // Copy-on-write, so that the host may register while engine threads deliver changes.
    std::mutex callbackLock_;
    std::shared_ptr<const std::vector<NewVarCallbackEntry>> callbacks_;
    std::unique_ptr<CMXEngineProcCore> core_;
    CMXEngineConfigCPU* store_ = nullptr; // owned by the core
    std::shared_ptr<CMXEngineAudio2> audio_;
    int threadHint_;
    int threadCount_ = 0;
    int deviceSelector_ = 0;

    std::array<mx::CriticalSection, kLockCount> locks_;
    MXResultObject resultObject_{&locks_[kResultBufferLock], &locks_[kSourceLock], &locks_[kColourLock]};
    mx::CriticalSection eventLock_;
    std::array<mx::Event, kEventCount> events_;
    CMXTimer frameClock_;
    CMXTimer sourceClock_;

    // Counters and cells. The int cells are handed to the host by address and touched through
    // std::atomic_ref.
    std::atomic<int> inCall_{0};
    std::atomic<int> stepCounter_{0};
    std::atomic<int> emissionCounter_{0};
    // Raised while a frame goes through the step's row job and the emission's stages (not while the step
    // waits out a rate limit): the workers then look for the next stage a while longer before they sleep.
    std::atomic<int> framesInFlight_{0};
    // Raised while the frame road waits for a module's pass on threads of its own (the face detection's,
    // the correlation's), and while such a pass runs beside the stages for the frame to wait for: the
    // workers then sleep as soon as they have no stage.
    std::atomic<int> moduleWaits_{0};
    std::atomic<int> startCounter_{0};
    int emissionInProgress_ = 0;
    int soundCounter_ = 0;
    // The stop flag counts its holders: the stop (held by Stop and a stop request until Start) and every
    // ShutdownWorkers while it runs. A plain store by one would undo the raise of the other.
    int stopFlag_ = 0;
    std::atomic<bool> stopHoldsFlag_{false};
    void HoldStopFlag() {
        if (!stopHoldsFlag_.exchange(true))
            std::atomic_ref<int>(stopFlag_).fetch_add(1);
    }
    void ReleaseStopFlag() {
        if (stopHoldsFlag_.exchange(false))
            std::atomic_ref<int>(stopFlag_).fetch_sub(1);
    }
    int stopRequest_ = 0;
    int lockFlag_ = 0;
    int resultVersion_ = 1;
    // Whether Stop holds the in-call counter raised, so Start gives back exactly that one.
    std::atomic<bool> stopHoldsInCall_{false};

    std::shared_ptr<FRAME_IMG<unsigned char>> srcGrey_;
    std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> srcColour_;
    std::shared_ptr<FRAME_IMG<unsigned char>> srcMask_;
    std::shared_ptr<FRAME_IMG<unsigned char>> srcMaskStore_;

    std::vector<MXSourceSlot> outputs_;
    std::vector<StatLineSetGroup> mainStatSets_;
    // The copy of the main sets that the host's histogram reads see whole, under snapshotLock_.
    std::vector<StatLineSetGroup> auraStatSets_;
    mx::CriticalSection snapshotLock_;
    // Under the ring lock: the groups whose main sets each frame clears and then publishes. Nothing writes
    // the sets of the groups at and beyond the group count, so once cleared and published they stay so; a new
    // group count or new rows have every group done once more (AllStatSetsChanged).
    int setGroupsToClear_ = MX_BANK_CNT;
    int setGroupsToPublish_ = MX_BANK_CNT;
    void AllStatSetsChanged();
    void ClearFrameStatSets();
    void PublishStatSets();
    // Slots 70-72: one histogram of the aura set of the type's source slot and half.
    int CopyAuraHistogram(int type, int* out, float* fps, int group,
                          mmx_array<int> AuraStatBlock::*histogram);
    // The A half (half false) or B half of main set (0, group); null while there are no main sets.
    const AuraStatBlock* MainStatBlock(int group, bool half) const;
    std::array<c_tbuf<c_tbuf_var<float>>, MX_BANK_CNT> statWindows_;
    // The newest values of each, for their spread; kept between frames so no frame allocates. One per
    // group: the groups' result passes run side by side.
    std::array<std::vector<float>, MX_BANK_CNT> spreadValues_;
    std::array<mx::RGBQUAD, 256> palette_{};
    // Result-buffer registry, under the result-buffer lock.
    std::map<int, ResultBuffer> resultBuffers_;

    MxImg8Callback img8Callback_ = nullptr;
    void* img8Context_ = nullptr;

    int instanceNumber_ = 0;
    bool primary_ = false;

    // ---- frame road: intake, threads, processing step and emission ----
    friend class CMXEngineThread;
    // Frames larger than this on a side, or with more pixels than kMaxFramePixels, are refused: every size
    // the road derives from a frame (bytes, stacked planes, result buffers) must fit its 32-bit arithmetic.
    static constexpr int kMaxFrameSide = 32768;
    static constexpr long long kMaxFramePixels = 1LL << 28;
    static constexpr int kWorkerSlots = 32;

    using SourceQueue = std::list<std::shared_ptr<SRC_IMG<unsigned char>>>;
    // Newest entry first.
    using FrameRing = std::vector<std::shared_ptr<FRAME_IMG<float>>>;
    enum MeterIndex : int {
        kInputMeter,
        kProcessedMeter,
        kEmittedMeter,
        kDroppedProcessedMeter,
        kDroppedEmittedMeter,
        kMeterCount
    };

    static int CellValue(const int& cell) {
        return std::atomic_ref<int>(const_cast<int&>(cell)).load(std::memory_order_relaxed);
    }
    static void SetCell(int& cell, int value) {
        std::atomic_ref<int>(cell).store(value, std::memory_order_relaxed);
    }
    // The stop flag or the stop-request flag is set: the threads end their loops and the steps do nothing.
    bool Halted() const { return CellValue(stopFlag_) != 0 || CellValue(stopRequest_) != 0; }

    // Intake (CMXEngineIntake.cpp).
    // One frame at a time goes through AddImage and ProcessFrame (the same thread may come back from a
    // listener): the engine feeds blank frames of its own on the caller's thread (Start, slot 113) while the
    // host's frames arrive, and the intake's buffers and the stabilisation serve one frame. A frame that
    // finds another in the intake is refused, as one is during a guarded call.
    mx::CriticalSection intakeLock_;
    static bool IsAcceptableFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel);
    bool TakeFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel, double time,
                   int reentry);
    void TrackFrameInterval(double time);
    // False when the frame could not be converted (in the GPU build, when the device failed). With pending
    // set, a source already of the frame's size is left to the processing step's conversion rows; one sized
    // anew is filled at once.
    bool FillGreySource(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                        bool pending = false);
    bool FillColourSource(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                          bool pending = false);
    // Rows of a 24- or 8-bit frame into the grey picture (through the mask when there is one) and the colour
    // picture; a null target is left alone.
    struct SourceRows {
        const unsigned char* pixels = nullptr;
        int bitsPerPixel = 0;
        int width = 0;
        const unsigned char* mask = nullptr;
        unsigned char* grey = nullptr;
        unsigned char* bgr = nullptr;
        void Fill(int first, int end) const;
    };
    // The mask the grey picture of a frame of this size goes through, or null; under the source lock.
    const unsigned char* GreyMask(int width, int height) const;
    // A synchronous frame's pixels stay valid through the processing step that the same call runs, so its
    // grey and colour sources can be filled by the step's conversion rows on the workers instead of on the
    // frame thread. Set by the frame thread and taken by whoever fills them, always under the source lock;
    // what the step leaves is filled before the frame's call returns (FillPendingSources).
    struct PendingSources {
        const unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        bool grey = false;
        bool colour = false;
    };
    PendingSources pendingSources_;
    // The processing step's share of the pending sources for a grey picture of this size: the grey rows,
    // and the colour rows when colourHold could take the colour lock (it is only tried: the face listeners
    // take the colour lock before the source lock). Under the source lock.
    SourceRows TakePendingSources(int width, int height, std::unique_lock<mx::CriticalSection>& colourHold);
    void FillPendingSources();
    class PendingSourcesFill;
    // Whether this frame's sources wait for the processing step (synchronous 24-bit frames of the road's
    // size taken whole from the host's buffer).
    bool DefersSources(const unsigned char* pixels, int bitsPerPixel, int reentry, bool locked,
                       bool starting);
    void StartProcessing();
    // The mask slots' work; the slots let no allocation failure out (a frame size written by the host can ask
    // for any size).
    bool SrcMaskLoadUnguarded(const wchar_t* path);
    bool SrcMaskSaveUnguarded(const wchar_t* path);
    bool SrcMaskEraseUnguarded(int x, int y);

    // Face modules (CMXEngineFaceSlots.cpp). The main one, made by the first frame handed over; null before.
    std::shared_ptr<CMXEngineFace> MainFace() const;
    // Whether aura group g follows a face of the main face module.
    bool GroupHasFace(int group) const;
    // The largest face's rectangle; false when there is none.
    bool LargestFace(mx::RECT& rect) const;
    // Until the main face module is idle; the workers sleep meanwhile.
    void WaitFaceEngineIdle();
    // The main face module works on a pass, or has a frame handed over for one.
    bool FaceModuleBusy() const;
    bool PutFaceFrame(const unsigned char* pixels, int width, int height);
    // Slot 118's hand-over of the frame to the face module; in the synchronous face mode, when
    // slotsBeforeStages, also the wait for the frame's own pass and the slot update (TriggerFace). True when
    // the slots were updated.
    bool HandOverFaceFrame(const unsigned char* pixels, int width, int height, bool slotsBeforeStages);
    // Whether the emission's stages read the face slots (the face groups, the outline around the largest
    // face): the synchronous face mode then updates them before the stages, else beside them.
    bool StagesReadFaceSlots() const;
    void CollectFaceStates();
    void ResetMainFace();
    // Ends both face modules' detection (at most 1 s each) and lets them go; the next frame or slot 119 makes
    // new ones.
    void ReleaseFaceModules(bool shutdown);
    // Slot 40's choice of the best face group, with the copy into bank 0 of the results the group passes
    // write into the group banks; withSets also clears the sets of groups without a face and copies the
    // best group's aura sets into group 0, which only the emission does.
    void ChooseBestGroup(bool withSets);
    // The virtual position step of one aura group (its record made beforehand).
    void RunVirtualPosition(int group);
    // Held while slot 119 runs the second face module.
    std::mutex secondFaceUse_;

    // Threads (CMXEngineThreads.cpp).
    // The road's sleeps: they end early when the quit event is set, so a shutdown never waits them out.
    // True when it was set.
    bool QuitWait(std::uint32_t ms);
    void ProcessingLoop();
    void PacingLoop();
    // Workers in the table.
    int PresentWorkers();
    // A frame size is set but a thread of the road is missing or has ended (after a quick Stop, or when a
    // thread could not be created), or the source planes lost their size (Start frees them): the next
    // settings apply sets the road up again.
    bool RoadNeedsSetup();
    void JoinRoadThreads();
    void DeleteWorkers();
    float AddToMeter(MeterIndex meter);
    float MeterRate(MeterIndex meter);
    void ResetMeters(std::initializer_list<MeterIndex> meters);

    // NotifyStage for several stages at once (one bit each), which each worker runs one after the other.
    // The stages go to the first StageWorkers() workers; each of them also runs the stages that share the
    // frame out by worker (its band of rows, its slot halves, its groups) for the workers left asleep
    // (CMXEngineThread::Run). The quit stage goes to every worker.
    void NotifyStages(std::uint32_t stages, bool wake, bool wait);

    // Processing step and emission (CMXEngineEmission.cpp).
    int EmitNext();
    // floatImage is the emitted record's float frame; on the frame-pair road it changes places with the frame
    // ring's oldest entry (TakeNewestFrame), so the record leaves with that entry's buffer.
    bool EmitFrame(std::shared_ptr<FRAME_IMG<float>>& floatImage,
                   const std::shared_ptr<FRAME_IMG<unsigned char>>& greyCopy, int width, int height);
    // A queued record whose frame is still to be converted from the grey source: in synchronous mode with
    // one aura group the frame-pair step's row job converts it, each chunk's rows just before the frame-pair
    // rows that read them, so that the two take one hand-over to the workers instead of two.
    struct FrameConversion {
        SRC_IMG<unsigned char>* record = nullptr;
        int width = 0;
        int height = 0;
        bool done = false;
    };
    // The grey source into the record's float frame (and the face module's grey copy, and the pending
    // sources), with pairRows (when not null) run in the same row job. Takes the source lock; a grey picture
    // no longer of the record's size is not converted.
    void ConvertFrame(FrameConversion& conversion, const std::function<void(int first, int end)>* pairRows);
    class ConvertingRows;
    // conversion (when not null) is done by the frame-pair rows, or before the step when they do not run.
    void RunFramePairStep(FRAME_IMG<float>& frame, int width, int height, FrameConversion* conversion);
    // The group's regions and zone for its frame pair (Process2xRegions): the aura edges of the group's
    // published set of source slot 0, the last emitted frame's, and the contour template. Under the
    // per-group lock.
    void FillFramePairRegions(int group, int width, int height, Process2xRegions& regions);
    // A job of rows whose result rows depend only on their own row: the workers (stage kRowJob) and the
    // caller take its rows a chunk at a time until none is left, so with no worker running the caller does
    // them all. The frame-pair step's pixel rows and the zone statistics go this way.
    void RunRows(int height, const std::function<void(int first, int end)>& rows) override;
    // The same hand-out for any job of items [0, items), chunkItems a chunk, returning once every item is
    // done and leaving the workers' end to SettleWorkers (RunRows waits for it at once): a worker that takes
    // no item is not waited for. The job must stay valid until then, and nothing else is sent first.
    void RunJobItems(int items, int chunkItems, const std::function<void(int first, int end)>& job);
    // Waits for the workers of a RunJobItems job to end, if one was left; every sender calls it first.
    void SettleWorkers();
    bool workersOwed_ = false;
    std::atomic<int> rowJobItemsDone_{0};
    // A row job of make's rows, each chunk followed by the rows of rows that read it and the rows beside it.
    void RunRowsAfter(int height, const std::function<void(int first, int end)>& make,
                      const std::function<void(int first, int end)>& rows);
    // The calling thread's part of the row job: chunks of it until every chunk is taken.
    void TakeRowJobChunks();
    std::function<void(int first, int end)> rowJob_;
    RowChunks rowJobChunks_;
    RowChunkSeams rowJobSeams_;
    // Delta and window sums in one go: each worker compares its own band, sums it a few rows at a time, then
    // helps with the bands of workers whose delta rows are made. sumPass_ counts these stages. The calling
    // thread does the alongside work meanwhile, which must share nothing with them.
    void RunFrameSums(const std::function<void()>& alongside);
    // Sends stages (one bit each; none is allowed), does the alongside work on the calling thread while the
    // workers run them, and returns once both have ended. The work must share nothing with the stages.
    void RunStagesAlongside(std::uint32_t stages, const std::function<void()>& alongside);
    std::uint64_t sumPass_ = 0;
    void RotateRings();
    // Makes the frame the ring's newest entry by a change of buffers instead of a copy of its pixels: frame
    // takes the entry the rotation brought to the front (the oldest frame, read no more). Under the ring
    // lock, after RotateRings; nothing happens when the sizes differ from the road's.
    void TakeNewestFrame(std::shared_ptr<FRAME_IMG<float>>& frame);
    // The bytes past the pixels of a queue record's float frame and of a frame ring entry (the two trade
    // buffers).
    static int FloatFramePadding(int width) { return 4 * width; }
    bool ResultBuffersMatch(int width, int height);
    void RebuildRings(int ringLength, int width, int height);
    // What a set-up for width x height with a ring length of frames allocates: the frame and delta rings, the
    // source slots' planes and the processing step's frame record.
    std::uint64_t SetupBytes(int width, int height, int frames) const;
    // Whether such a set-up stays within the memory the settings allow it ("filterRingMemory").
    bool SetupFits(int width, int height, int frames) const;
    // What the operator's ring memory setting leaves beside the frame road's rings and planes: the bound of
    // the correlation module's histories.
    std::uint64_t CorrelationMemoryBytes() const;
    bool MaskableFrame(int width, int height) const;
    // Gives back what a set-up that failed half-way holds, and leaves the road without a frame size, so that
    // the next frame of any size is set up anew.
    void AbandonSetup();
    // SetupFrameSize's work: every step that may fail to get its memory.
    void SetupRoad(int width, int height, int ringLength);

    // The CUDA path's seams (CMXEngineCudaPath.cpp). The processor path is the default: in the processor
    // builds the device is always ready, runs no stage, and the frame pair runs on the frame's host pixels.
    // The device can take frames. Its failure, the first time it is seen outside a start, goes to the host
    // as MX_VAR_LOG.
    bool DeviceReady();
    // Runs those of the stages (bit s for stage s) that the device takes, 1 and 4 to 8, in stage order and
    // gives the rest, which are the workers'.
    std::uint32_t RunDeviceStages(std::uint32_t stages);
    // The GPU build's update of the change counts once the device has made the window sums.
    void ApplyChangeCounts();
    const float* FramePairPixels(FRAME_IMG<float>& frame);
    CMXEngineProc2x::DeviceStep FramePairDeviceStep(int group);

    // Statistic sets and group results (CMXEngineStatSets.cpp).
    // The per-row arrays of every main set of the aura groups in use get one entry per frame row; the sets of
    // the other groups hold none.
    void SizeStatSetRows(int height);
    // The result pass of one aura group into its bank. Only the single group (0) writes its main-bank values
    // itself; with parallel groups slot 61 writes them once, after all passes.
    void UpdateGroupResultVars(int group);
    // A1, A4 and, while the pass writes the frame-pair variants itself, A1X and A4X of one group into bank 0.
    void UpdateMainBankResults(int group);
    void UpdateZoneStats();
    // The zone statistics of one row: the row's delta sums outside its inside zone, and those inside it.
    struct ZoneRow {
        PlaneSum out;
        PlaneSum in;
        int inside = 0;
    };
    bool ZoneStatsMeasurable() const;
    // Rows [first, end) into zoneRows_; any thread, once slot 0's B lines of those rows are measured.
    void MeasureZoneRows(int first, int end);
    std::vector<ZoneRow> zoneRows_;
    // The aura rows stage measures the zone rows as well (set by the emission before it), and did
    // (zoneRowsMeasured_, until the zone statistics take them).
    bool zoneRowsWithAura_ = false;
    bool zoneRowsMeasured_ = false;
    // The aura statistic lines of every source slot, half and aura group of a frame: stage 9 begins each (on
    // the worker of that slot's half), stage kAuraRows measures their rows (RunAuraRows), and the emission
    // finishes them. Index (slot * 2 + half) * MX_BANK_CNT + group; measured marks the ones
    // begun with rows to measure.
    std::vector<AuraStatLines> auraLines_;
    // The change counts of every source slot's A half (by slot), planned by the emission after the rings
    // turn and brought up to date by the workers with the window sums. deltaGeneration_ counts the times the
    // delta ring was cleared or rebuilt.
    std::vector<AuraChangeCounts> changeCounts_;
    std::uint64_t deltaGeneration_ = 0;
    void PlanChangeCounts();
    // Source slot s takes part in this frame's stages: its switch is off and, while the engine starts, only
    // slot 0 does.
    bool SlotTakesPart(int slot);
    std::vector<char> auraMeasured_;
    // Event 7's row projections of every result plane (index slot * 2 + half), each row written by the
    // worker of its unit.
    std::vector<mmx_array<float>> projectionRows_;
    // Event 7 goes out in units of rows of every result plane (index (slot * 2 + half) * kIntResultUnits +
    // unit). Each worker makes the units of its own band first, whose sums it has just made, then takes
    // those left of other bands, so that a worker woken late or on a busy processor holds up the end of
    // the stage by less. The units are a fixed grid of the frame's height, and their column projections,
    // plane sums and zone sums are added unit by unit in row order: the results do not depend on who took
    // which unit, nor on the worker count. A unit is written by the worker that took it and read once
    // stage 7 has ended; the pass tells this frame's units from older ones (a unit nobody made, of a plane
    // switched off or a stopped frame, counts as missing).
    struct IntResultUnit {
        std::uint64_t pass = 0;
        mmx_array<float> columns;
        AuraZoneBand zones;
        PlaneSum sum;
    };
    // Three of the aura outline's zone rows a unit, so that each unit's zone sums take whole zone rows.
    static constexpr int kIntResultUnits = 16;
    static_assert(AuraZoneBand::kZoneRows % kIntResultUnits == 0, "a unit takes whole zone rows");
    // Rows [first, end) of a unit of a plane of the given height.
    static std::pair<int, int> IntResultUnitRows(int unit, int height);
    // The units [first, end) whose first row lies in the band [firstRow, endRow).
    static std::pair<int, int> IntResultUnitsOf(int firstRow, int endRow, int height);
    // Unit u of plane k when it is this frame's; null otherwise.
    const IntResultUnit* MadeIntResultUnit(std::size_t plane, int unit) const;
    std::vector<IntResultUnit> intResultUnits_;
    std::uint64_t projectionPass_ = 0;
    void PrepareIntResults();
    // The projections go into the main sets; the centroids they give wait in centroidPuts_ until
    // PutIntCentroids puts them into the store.
    void FinishIntResults();
    void PutIntCentroids();
    std::vector<std::pair<int, tagMX_VAR>> centroidPuts_;
    // The face module's murvex image while the emission holds it for the aura stages; null otherwise.
    std::int16_t* murvexRows_ = nullptr;
    void PrepareAuraLines();
    void BeginAuraLines(int slot, bool b, int group, const AuraStatInput& input, AuraStatBlock& block);
    // Every thread's shares of the computations, made before the aura rows. Each thread that takes the rows
    // clears its own shares of the measured computations first and marks them as this pass's
    // (auraSharePasses_: one per worker, by index, then the emission's; auraPass_ counts the aura rows
    // stages), and the finish sums only the marked ones, so a thread that took no part adds nothing.
    void PrepareAuraShares();
    std::vector<std::atomic<std::uint64_t>> auraSharePasses_;
    std::uint64_t auraPass_ = 0;
    // The aura rows stage: the workers and the emission take its bands of rows, one computation's band at a
    // time and whoever comes next, each into its own shares. Rows are measured independently of each other
    // and the totals are added in row order, so the results do not depend on who took which band. A whole
    // band of every computation would be six times as large a piece, and the last ones would hold up the
    // end of the stage.
    void RunAuraRows(int height);
    // The calling thread's part of the aura rows stage (thread: the worker's index, or the worker count for
    // the emission): its shares cleared and marked, then computations' bands until none is left, each into
    // shares[computation], and the zone rows after slot 0's B lines of the band.
    void TakeAuraRowChunks(std::vector<AuraBandShare>& shares, std::size_t thread);
    // The stage's pieces: the bands of auraRowsHeight_ rows of each of measuredAura_ (the measured
    // computations, listed by PrepareAuraShares), piece k being band k / count of measuredAura_[k % count].
    RowChunks auraRowChunks_;
    std::vector<std::size_t> measuredAura_;
    int auraRowsHeight_ = 0;
    std::vector<AuraBandShare> emissionAuraShares_;
    // The measured computations finished as a job, one computation a chunk, each with the shares of the
    // threads that took this pass's rows (kept between frames).
    void FinishAuraLines();
    std::vector<std::size_t> auraFinishes_;
    std::vector<std::vector<const AuraBandShare*>> auraFinishShares_;
    // The MX_MACRO_ENABLE value of the last group results; written by slot 61 after its passes have ended.
    int lastMacro_ = -10;

    // Result drawing (CMXEngineResults.cpp). What the workers draw one frame's results from, taken before
    // they start under the result-buffer lock (and the source and colour pictures under their own locks,
    // since the intake writes the next frame into them meanwhile); read-only while they draw.
    struct ResultDrawFrame {
        int width = 0;
        int height = 0;
        int ids = 0; // the MX_MODE_RESULT bits to draw
        int auraIds = 0;
        int whiteIds = 0;
        bool macroAura = false;
        bool locked = false;
        bool colour = false; // the colour picture is there to draw from
        bool masked = false; // the mask is there, of the frame's size and not empty
        mxdraw::Palette palette{};
        mxdraw::Palette whitePalette{};
        // Host buffers registered at the frame's size, by result id.
        std::map<int, std::uint32_t*> targets;
        mmx_array2<unsigned char> grey;
        mmx_array2<mx::tagRGBTRIPLE> colourPicture;
        mmx_array2<unsigned char> mask;
        const mxdraw::Palette& PaletteOf(int id) const {
            return (whiteIds & id) != 0 ? whitePalette : palette;
        }
    };
    // Fills the drawing frame for the result ids given (the source pictures only when a source id is among
    // them) and sizes the distortion's buffers. The caller holds the result-buffer lock.
    void PrepareResultDrawing(int ids);
    // Maps every distorted id's buffer into its host buffer, once the workers have drawn all its rows.
    void FinishResultDrawing();
    // Slot 89 for every registered buffer, in id order. The caller holds the result-buffer lock.
    void DrawAiFrames();
    // The host buffer of id when it is registered at the frame's size, else null. Under the result-buffer
    // lock.
    std::uint32_t* FrameSizedBuffer(int id);
    // The registered buffer at the frame's size that begins at pixels, else null: a slot that gets only a
    // pointer draws nowhere else.
    std::uint32_t* RegisteredBuffer(const int* pixels);
    // Mode 2's close-up and circle of group g, when the emission has made the group's record. Under the ring
    // lock.
    void DrawVirtualPositionMark(int group, std::uint32_t* buffer, int width, int height);
    ResultDrawFrame drawFrame_;

    // State levels (CMXEngineLevels.cpp).
    // The face module exists and none of its slots holds a face.
    bool FaceSlotsEmpty() const;
    // The macro value of the selected face, whose P13-P15 the face module publishes in bank 0; 0 without a
    // face module.
    float FaceMacroLevel();

    // Held for the whole of StartWorkers, ShutdownWorkers and StopWorkers, which a frame thread and a control
    // thread may call at the same time.
    std::mutex roadThreadsLock_;
    // One caller at a time hands stages to the workers and waits for them: the processing thread's row jobs
    // and the emission's stages both use the one pool, whose done counts serve a single dispatcher.
    mx::CriticalSection dispatchLock_;
    std::array<std::unique_ptr<CMXEngineThread>, kWorkerSlots> workers_;
    // The workers that take the stages sent last (the first ones of the table); set before the stages are
    // sent, while no worker runs one.
    std::atomic<int> stageWorkers_{0};
    // StageWorkers(false) and StageWorkers(true), set when the workers are made.
    std::array<std::atomic<int>, 2> stageWorkerCounts_{};
    mx::Thread processingThread_;
    mx::Thread pacingThread_;
    // Set while the thread body runs; the body clears it as it ends.
    std::atomic<bool> processingActive_{false};
    std::atomic<bool> pacingActive_{false};
    // Number of aura groups: 10 in face mode, else 1.
    std::atomic<int> groupCount_{1};
    // The number of source slots as the frame thread reads it: Start may be making the slots meanwhile.
    std::atomic<int> sourceSlots_{0};
    std::atomic<int> ringLength_{0};
    FrameRing frameRing_;
    FrameRing deltaRing_;
    // The float plane of the frame being emitted; on the frame-pair road, the frame ring's newest entry.
    std::shared_ptr<FRAME_IMG<float>> currentResult_;
    // At most one record, under the queue lock.
    std::shared_ptr<SourceQueue> outputQueue_;
    // Records go round instead of being made afresh for every frame. The last emitted one stays out of the
    // round while its float frame may be the current result frame (the frequency road leaves it there); the
    // one before it is the spare. Under the queue lock.
    std::shared_ptr<SRC_IMG<unsigned char>> lastEmitted_;
    std::shared_ptr<SRC_IMG<unsigned char>> spareRecord_;
    // Under the per-group lock.
    std::map<int, CMXEngineProc2x> proc2x_;
    std::array<Process2xRegions, MX_BANK_CNT> framePairRegions_;
    mmx_array<tagAURA_ZONE_POINT> framePairTemplate_;
    int framePairTemplateWidth_ = 0;
    // The eight spectral rate statistics of A1X and F1X at 128 to 1024 points, in the order the emission runs
    // them; under the queue lock, like the processing step that feeds them.
    static std::vector<CStatHR> MakeRateStatistics(CMXEngineBaseRef* engine);
    std::vector<CStatHR> rateStats_ = MakeRateStatistics(this);
    std::mutex meterLock_;
    std::array<CStatFPS, kMeterCount> meters_{CStatFPS(this), CStatFPS(this), CStatFPS(this), CStatFPS(this),
                                              CStatFPS(this)};
    std::mutex intervalLock_;
    std::list<double> intervals_;
    // The newest input-to-output rate ratios of the synchronous emission, under the queue lock.
    std::list<int> rateRatios_;
    // Time bookkeeping of the frame thread, in seconds.
    double lastFrameTime_ = 0.0;
    // Unset until the first frame of a source: a clock reading of 0 is a valid start.
    std::optional<double> sourceStartClock_;
    double sourceTime_ = 0.0;
    std::atomic<double> currentFrameTime_{0.0};
    // The pacing thread's correction of the emission delay, kept across rounds.
    double paceCorrection_ = 0.0;
    // The engine's time base for the period statistic: source start clock + the frame's sample time.
    double CurrentFrameTime() const { return currentFrameTime_.load(std::memory_order_relaxed); }
    // Zero point of the test signal.
    CMXTimer engineTimer_;
    // The period statistic of every aura group's frame-pair value, on the source clock's scale; made with
    // the engine's core, which it reads.
    std::unique_ptr<CMXEngineProcDT> periods_;
    mmx_array2<float> gaussKernel_ = MakeGaussKernel6(10.0f);
    // The virtual position record of every aura group, made by the emission before the step that uses it.
    std::map<int, CMXEngineVPos> virtualPositions_;
    CMXEngineCrop crop_;
    CMXEngineCompatProc compat_{this};
    CMXEngineThermalZone thermal_{this};
    // Made on the first frame that asks for it, deleted by a full Stop; under the source lock.
    std::unique_ptr<CMXEngineCamPos> camPos_;
};
