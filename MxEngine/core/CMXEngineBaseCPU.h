// The engine object of the processor builds.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "MxEngine/core/CMXTimer.h"
#include "MxEngine/core/FRAME_IMG.h"
#include "MxEngine/core/mmx_array.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Sync.h"

class CMXEngineConfigCPU;

class CMXEngineBaseCPU final : public CMXEngineBase {
public:
    CMXEngineBaseCPU(CMxEngine21* host, int threadHint);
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
    mx::CriticalSection* GetResultObject() override;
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
    CMxEngine21* GetHost() override;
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

    CMxEngine21* host_;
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
    int stopFlag_ = 0;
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
    std::vector<StatLineSetGroup> auraStatSets_;
    std::array<c_tbuf<c_tbuf_var<float>>, MX_BANK_CNT> statWindows_;
    std::array<mx::RGBQUAD, 256> palette_{};
    // Result-buffer registry, under the result-buffer lock.
    std::map<int, ResultBuffer> resultBuffers_;

    MxImg8Callback img8Callback_ = nullptr;
    void* img8Context_ = nullptr;

    int instanceNumber_ = 0;
    bool primary_ = false;
};
