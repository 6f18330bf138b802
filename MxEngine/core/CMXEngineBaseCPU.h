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
#include "MxEngine/base/mmx_array.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/modules/CMXEngineCrop.h"
#include "MxEngine/modules/CMXEngineProc2x.h"
#include "MxEngine/modules/CMXEngineProcDT.h"
#include "MxEngine/modules/CStatFPS.h"
#include "MxEngine/modules/CStatHR.h"
#include "MxEngine/modules/MxGaussKernel.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMXEngineConfigCPU;
class CMXEngineThread;

class CMXEngineBaseCPU final : public CMXEngineBase {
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
    bool GetAura(int* out1, int* out2, int* out3, int* out4, int slot, bool half, int group) override;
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
    void Reserved141() override {}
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
    bool AddThermal(const std::uint32_t* pixels, int width, int height, int format, double time1,
                    double time2) override;
    void GetStatPulseHR(float* out, bool amplitude) override;
    int GetFpsTurbo() override;
    void Reserved157() override {}
    CMXEngineProcCore* GetCore() override;
    void SetFaceParams(int centreX, int centreY, int side, unsigned durationMs, int id) override;
    void* CreateFaceEngine(const wchar_t* cascadePath) override;
    int FaceDetect(void* faceEngine, int* x, int* y, int* w, int* h, int* key, unsigned char* pixels,
                   int width, int height, int bpp) override;
    CMXEngineProcCore* GetInstanceCore() override;

    // ---- engine-internal ----
    CMXEngineConfigCPU& Store() const { return *store_; }
    bool IsPrimary() const { return primary_; }
    int InstanceNumber() const { return instanceNumber_; }
    // Process-wide number of live engine objects.
    static int InstanceCount();

    enum LockIndex : int {
        kResultLock = 0,       // result images while the host reads them (handed out by slot 122)
        kRingLock = 1,         // frame and delta rings
        kResultBufferLock = 2, // host result buffers and the drawing into them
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
    MXResultObject resultObject_{&locks_[kResultLock], &locks_[kSourceLock], &locks_[kColourLock]};
    mx::CriticalSection eventLock_;
    std::array<mx::Event, kEventCount> events_;
    CMXTimer frameClock_;
    CMXTimer sourceClock_;

    // Counters and cells. The int cells are handed to the host by address and touched through
    // std::atomic_ref.
    std::atomic<int> inCall_{0};
    std::atomic<int> stepCounter_{0};
    std::atomic<int> emissionCounter_{0};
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
    // Slots 70-72: one histogram of the aura set of the type's source slot and half.
    int CopyAuraHistogram(int type, int* out, float* fps, int group,
                          mmx_array<int> AuraStatBlock::*histogram);
    // The A half (half false) or B half of main set (0, group); null while there are no main sets.
    const AuraStatBlock* MainStatBlock(int group, bool half) const;
    std::array<c_tbuf<c_tbuf_var<float>>, MX_BANK_CNT> statWindows_;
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
    static bool IsAcceptableFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel);
    bool TakeFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel, double time,
                   int reentry);
    void TrackFrameInterval(double time);
    // False when the frame could not be converted (in the GPU build, when the device failed).
    bool FillGreySource(const unsigned char* pixels, int width, int height, int bitsPerPixel);
    bool FillColourSource(const unsigned char* pixels, int width, int height, int bitsPerPixel);
    void StartProcessing();
    // Placeholder: the face module answers whether aura group g holds a face; until it exists none does.
    bool GroupHasFace(int /*group*/) const { return false; }
    // Placeholder: the face module gives the largest face's rectangle; until it exists there is none.
    bool LargestFace(mx::RECT& /*rect*/) const { return false; }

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

    // Processing step and emission (CMXEngineEmission.cpp).
    int EmitNext();
    bool EmitFrame(const std::shared_ptr<FRAME_IMG<float>>& floatImage,
                   const std::shared_ptr<FRAME_IMG<unsigned char>>& greyCopy, int width, int height);
    void RunFramePairStep(FRAME_IMG<float>& frame, int width, int height);
    void RotateRings();
    bool ResultBuffersMatch(int width, int height);
    void RebuildRings(int ringLength, int width, int height);
    // What a set-up for width x height with a ring length of frames allocates: the frame and delta rings, the
    // source slots' planes and the processing step's frame record.
    std::uint64_t SetupBytes(int width, int height, int frames) const;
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
    // Runs the emission's stages 1 and 4 to 8 on the device (true); any other stage is the workers'.
    bool RunDeviceStage(int stage);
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
    // The MX_MACRO_ENABLE value of the last group results; written by slot 61 after its passes have ended.
    int lastMacro_ = -10;

    // Held for the whole of StartWorkers, ShutdownWorkers and StopWorkers, which a frame thread and a control
    // thread may call at the same time.
    std::mutex roadThreadsLock_;
    std::array<std::unique_ptr<CMXEngineThread>, kWorkerSlots> workers_;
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
    // The float plane of the frame being emitted.
    std::shared_ptr<FRAME_IMG<float>> currentResult_;
    // At most one record, under the queue lock.
    std::shared_ptr<SourceQueue> outputQueue_;
    // Records go round instead of being made afresh for every frame. The last emitted one stays out of the
    // round while its float frame is the current result frame; the one before it is the spare. Under the
    // queue lock.
    std::shared_ptr<SRC_IMG<unsigned char>> lastEmitted_;
    std::shared_ptr<SRC_IMG<unsigned char>> spareRecord_;
    // Under the per-group lock.
    std::map<int, CMXEngineProc2x> proc2x_;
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
    CMXEngineCrop crop_;
};
