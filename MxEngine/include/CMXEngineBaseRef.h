// The engine interface. The engine front calls these virtual functions by position in the table of virtual
// functions of an engine built as a separate library, so the declaration order below is a binary contract:
// slot N is the N-th declaration. Never reorder, insert or remove a declaration.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/include/MxFaceInfo.h"
#include "platform/base/WinTypes.h"

class CMxEngineHost;
class CMXEngineConfig;
class CMXEngineProcCore;
class CMXEngineAudio2;
struct StatLineSet;
struct AuraStatBlock;
struct MXSourceSlot;
template <class T> class FRAME_IMG;
namespace mx {
class CriticalSection;
}

// The engine's result object: the locks under which a host reads what the engine's threads write. Each source
// picture is read under the lock its writer holds, so that a frame-size change cannot free it mid-copy.
struct MXResultObject {
    mx::CriticalSection* result; // result images (held between the front's LockResult calls)
    mx::CriticalSection* grey;   // grey source picture and mask
    mx::CriticalSection* colour; // colour source picture
};

// Eleven statistic sets of one source slot, indexed by aura group.
using StatLineSetGroup = std::array<StatLineSet, MX_BANK_CNT>;

// New-variable callback registered by the host: called with (context, id, index) for every notified change of
// a bank-0 variable, on the thread that wrote it.
using MxNewVarCallback = void (*)(void* context, int id, int index);
// 8-bit image callback: every grey source picture the frame road takes over.
using MxImg8Callback = void (*)(void* context, const unsigned char* grey, int width, int height, double time);

class CMXEngineBaseRef {
public:
    // Statistics accessors
    /* 0 */ virtual bool GetStat(int id, float* minA, float* maxA, float* minB, float* maxB, float* rate,
                                 int* result) = 0;
    /* 1 */ virtual bool GetStatCalc(int id) = 0;
    /* 2 */ virtual float GetStatRate1(int id) = 0;
    /* 3 */ virtual float GetStatRate2(int id) = 0;
    /* 4 */ virtual float GetStatRate1v(int id) = 0;
    /* 5 */ virtual float GetStatRate2v(int id) = 0;
    /* 6 */ virtual float GetStatLevel(int id) = 0;
    /* 7 */ virtual float GetStatRate1def(int id) = 0;
    /* 8 */ virtual float GetStatRate2def(int id) = 0;
    /* 9 */ virtual float GetStatLevelDef(int id) = 0;
    /* 10 */ virtual void PutStatCalc(int id, bool on) = 0;
    /* 11 */ virtual void PutStatRate1(int id, float value) = 0;
    /* 12 */ virtual void PutStatRate2(int id, float value) = 0;
    /* 13 */ virtual void PutStatRate1v(int id, float value) = 0;
    /* 14 */ virtual void PutStatRate2v(int id, float value) = 0;
    /* 15 */ virtual void PutStatLevel(int id, float value) = 0;
    /* 16 */ virtual int GetStatHistFFT(int id, float* spectrum, float* maxFreq, int bank) = 0;
    /* 17 */ virtual int GetStatHist(int type, int* hist, float* scale, int arg) = 0;
    /* 18 */ virtual void RegSave() = 0;
    /* 19 */ virtual void RegLoad() = 0;
    /* 20 */ virtual float GetAVG(int id, int* window, int bank) = 0;
    /* 21 */ virtual void PutAVG(int id, int window, float value) = 0;
    /* 22 */ virtual void PutAVG(int id, int window) = 0;
    /* 23 */ virtual float GetCorrelation(int a, int b, float* pairs, int* count, int capacity) = 0;

    // Change notification
    /* 24 */ virtual void UpdateDerivedVars(int id, int index, int bank) = 0;
    /* 25 */ virtual void OnVarChanged(int id, int index, int bank) = 0;
    /* 26 */ virtual void FireNewVarCallbacks(int id, int index) = 0;
    /* 27 */ virtual bool IsBusy() = 0;
    /* 28 */ virtual void SetCallbackOnNewVar(MxNewVarCallback callback, void* context) = 0;
    /* 29 */ virtual void RemoveCallbackOnNewVar(MxNewVarCallback callback, void* context) = 0;

    // Threads and frame road
    /* 30 */ virtual void StartWorkers(bool lock) = 0;
    /* 31 */ virtual void ShutdownWorkers(bool lock) = 0;
    /* 32 */ virtual void StopWorkers(bool lock) = 0;
    /* 33 */ virtual bool AddImage(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                   double time, int reentry) = 0;
    /* 34 */ virtual bool ProcessFrame(const unsigned char* pixels, int width, int height, int bitsPerPixel,
                                       double time, int reentry) = 0;
    /* 35 */ virtual bool ProcessStep() = 0;
    /* 36 */ virtual bool SetupFrameSize(int width, int height, int ringLength) = 0;
    /* 37 */ virtual void CheckFrameCount(int ringLength, bool lock) = 0;
    /* 38 */ virtual bool ApplyFpsDivRequest() = 0;
    /* 39 */ virtual int GetFpsDiv() = 0;
    /* 40 */ virtual void SelectBestGroup() = 0;
    /* 41 */ virtual void WaitWorkers() = 0;
    /* 42 */ virtual void Sync(bool wait, int count) = 0;
    /* 43 */ virtual void SyncAll(bool wait, int count) = 0;
    /* 44 */ virtual void ApplyContour(int count, const int* ids, bool reset) = 0;
    /* 45 */ virtual int GetSourceVar(int index) = 0;
    /* 46 */ virtual int GetSourceVars(int* values) = 0;
    /* 47 */ virtual void Init(int ignored) = 0;
    /* 48 */ virtual bool SetResultPtr(int resultId, std::uint32_t* pixels, int width, int height,
                                       bool lock) = 0;
    /* 49 */ virtual bool GetResultPtr(int resultId, void** pixels, int* width, int* height) = 0;
    /* 50 */ virtual void NotifyStage(int stage, bool wake, bool wait) = 0;
    /* 51 */ virtual int GetThreadCount() = 0;

    // Statistic sets
    /* 52 */ virtual void AccumulateStatSets() = 0;
    /* 53 */ virtual void ClearStatSet(StatLineSet* set) = 0;
    /* 54 */ virtual void ClearStatSetGroup(StatLineSet* firstOfEleven) = 0;
    /* 55 */ virtual void ClearAllStatSets() = 0;
    /* 56 */ virtual void BuildDefaultPalette(mx::RGBQUAD* out) = 0;
    /* 57 */ virtual void EmptyVirtual() = 0;
    /* 58 */ virtual bool GetSrcLine(int x, int y, float* row, float* column) = 0;
    /* 59 */ virtual bool GetSrcLineGrey(int x, int y, float* row, float* column) = 0;
    /* 60 */ virtual bool GetSumHist(int id, float* columns, float* rows, int group) = 0;
    /* 61 */ virtual void UpdateGroupResults() = 0;

    // Start and stop
    /* 62 */ virtual void Stop(bool quick) = 0;
    /* 63 */ virtual void Pause(bool pause) = 0;
    /* 64 */ virtual void Reset(bool immediate) = 0;
    /* 65 */ virtual void Reserved65() = 0;
    /* 66 */ virtual void UpdateFps() = 0;
    /* 67 */ virtual void Start() = 0;
    /* 68 */ virtual bool ApplySettings(int width, int height) = 0;
    /* 69 */ virtual void RenderSourceResults() = 0;

    // Histograms and distributions
    /* 70 */ virtual int GetHist1(int type, int* out, float* fps, int group) = 0;
    /* 71 */ virtual int GetHist2(int type, int* out, float* fps, int group) = 0;
    /* 72 */ virtual int GetHist3(int type, int* out, float* fps, int group) = 0;
    /* 73 */ virtual int GetHistSpecial(int id, int* out, float* step, int group) = 0;
    /* 74 */ virtual void CalcSpreadValue(bool half) = 0;
    /* 75 */ virtual void CalcSpreadValues() = 0;
    /* 76 */ virtual void CalcAsymmetryValue(bool half) = 0;
    /* 77 */ virtual void CalcAsymmetryValues() = 0;

    // Levels, motion and drawing
    /* 78 */ virtual void TestSignal() = 0;
    /* 79 */ virtual void DrawGroupAuras(int id) = 0;
    /* 80 */ virtual void DrawAllAuras() = 0;
    /* 81 */ virtual void CheckFilterDisable(int id) = 0;
    /* 82 */ virtual int UpdateMotion(bool step) = 0;
    /* 83 */ virtual void MotionAutoReset() = 0;
    /* 84 */ virtual bool ShouldSkipFrame() = 0;
    /* 85 */ virtual bool IsSignalFlat() = 0;
    /* 86 */ virtual float CombineLevels(float p7, float p6, float f5x) = 0;
    /* 87 */ virtual float UpdateState(int group) = 0;
    /* 88 */ virtual float UpdateMacroLevels(int group) = 0;
    /* 89 */ virtual void DrawAiFrame(int* /*buffer*/) {}
    /* 90 */ virtual void DrawFaceResults() = 0;
    /* 91 */ virtual void DrawGuideLines(int* buffer) = 0;
    /* 92 */ virtual void DrawGuideLinesAll() = 0;

    // Histogram measures
    /* 93 */ virtual float HistMeanLow(const int* hist, int n) = 0;
    /* 94 */ virtual float HistSpreadRatio(const int* hist, int n) = 0;
    /* 95 */ virtual float HistEntropyDiff(const int* hist, int n) = 0;
    /* 96 */ virtual float HistGeoScale(const int* hist, int n) = 0;
    /* 97 */ virtual float HistModeSpread(const int* hist, int n) = 0;
    /* 98 */ virtual float HistGaussFit(const int* hist, int n) = 0;
    /* 99 */ virtual float LineSymmetry(const AuraStatBlock* half) = 0;

    // Source mask
    /* 100 */ virtual bool SrcMaskLoad(const wchar_t* path) = 0;
    /* 101 */ virtual bool SrcMaskSave(const wchar_t* path) = 0;
    /* 102 */ virtual bool SrcMaskLoad() = 0;
    /* 103 */ virtual bool SrcMaskErase(int x, int y) = 0;
    /* 104 */ virtual void RebuildMask() = 0;

    // Writes at most capacity records into each array given.
    /* 105 */ virtual bool GetAura(int* out1, int* out2, int* out3, int* out4, int slot, bool half, int group,
                                   int capacity) = 0;
    /* 106 */ virtual bool IsHistAvailable() = 0;
    /* 107 */ virtual bool IsFaceEnabled() = 0;
    /* 108 */ virtual void NewSource() = 0;
    /* 109 */ virtual int SortedCopyMedian(const int* src, int* dst, unsigned n) = 0;
    /* 110 */ virtual void ResetStatWindows() = 0;
    /* 111 */ virtual void UpdateStatResults(int group) = 0;
    /* 112 */ virtual bool HasAvx() = 0;
    /* 113 */ virtual void FeedBlankFrames() = 0;
    /* 114 */ virtual bool Reserved114() { return false; }
    /* 115 */ virtual bool IsStarting() = 0;
    /* 116 */ virtual bool IsStarted() = 0;
    /* 117 */ virtual void TriggerFace() = 0;
    /* 118 */ virtual void OnFrameFace(const unsigned char* pixels, int width, int height) = 0;
    /* 119 */ virtual bool CheckFaceInRect(const unsigned char* bits, int width, int height, int bpp,
                                           const mx::RECT& rect) = 0;

    // Accessors
    /* 120 */ virtual CMXEngineBaseRef* GetInstance() = 0;
    /* 121 */ virtual int* GetResultVer() = 0;
    /* 122 */ virtual MXResultObject* GetResultObject() = 0;
    /* 123 */ virtual CMXEngineConfig* GetConfig() = 0;
    /* 124 */ virtual int* GetStateCell1() = 0;
    /* 125 */ virtual int* GetStateCell2() = 0;
    /* 126 */ virtual int* GetLockCell2() = 0;
    /* 127 */ virtual std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcGrey() = 0;
    /* 128 */ virtual std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> GetSrcColour() = 0;
    /* 129 */ virtual std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcMask() = 0;
    /* 130 */ virtual std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcMaskStore() = 0;
    /* 131 */ virtual std::vector<MXSourceSlot>* GetImagesMX() = 0;
    /* 132 */ virtual std::vector<StatLineSetGroup>* GetMainStatSets() = 0;
    /* 133 */ virtual std::vector<StatLineSetGroup>* GetAuraStatSets() = 0;
    /* 134 */ virtual mx::RGBQUAD* GetPal() = 0;
    /* 135 */ virtual int* GetLockCell() = 0;
    /* 136 */ virtual CMxEngineHost* GetHost() = 0;
    /* 137 */ virtual std::shared_ptr<CMXEngineAudio2> GetAudio() = 0;
    /* 138 */ virtual int* GetAudioCounter() = 0;
    /* 139 */ virtual void** GetImg8ContextCell() = 0;
    /* 140 */ virtual MxImg8Callback* GetImg8CallbackCell() = 0;

    // The face record (MxFaceInfo.h) this thread is being notified of through id (MX_FACE_INFO or
    // MX_FACE_INFO_DETECT), or null: an address that anyone else wrote into the variable is no record.
    /* 141 */ virtual const tagMX_FACE_INFO_DATA* GetFaceInfoRecord(int id) = 0;
    // Positions kept free so that the later slots keep their numbers.
    /* 142 */ virtual void Reserved142() = 0;
    /* 143 */ virtual void Reserved143() = 0;
    /* 144 */ virtual void Reserved144() = 0;
    /* 145 */ virtual void Reserved145() = 0;
    /* 146 */ virtual void Reserved146() = 0;
    /* 147 */ virtual void Reserved147() = 0;
    /* 148 */ virtual void Reserved148() = 0;
    /* 149 */ virtual void Reserved149() = 0;
    /* 150 */ virtual void Reserved150() = 0;
    /* 151 */ virtual void Reserved151() = 0;
    /* 152 */ virtual void Reserved152() = 0;
    /* 153 */ virtual void Reserved153() = 0;

    // The thermal zone is marked in the caller's frame.
    /* 154 */ virtual bool AddThermal(std::uint32_t* pixels, int width, int height, int format, double time1,
                                      double time2) = 0;
    /* 155 */ virtual void GetStatPulseHR(float* out, bool amplitude) = 0;
    /* 156 */ virtual int GetFpsTurbo() = 0;
    /* 157 */ virtual void Reserved157() = 0;
    /* 158 */ virtual CMXEngineProcCore* GetCore() = 0;
    /* 159 */ virtual void SetFaceParams(int centreX, int centreY, int side, unsigned durationMs, int id) = 0;
    /* 160 */ virtual void* CreateFaceEngine(const wchar_t* cascadePath) = 0;
    // The five arrays hold capacity entries each; at most that many faces are written and counted.
    /* 161 */ virtual int FaceDetect(void* faceEngine, int* x, int* y, int* w, int* h, int* key,
                                     unsigned char* pixels, int width, int height, int bpp, int capacity) = 0;

protected:
    // The interface owns nothing and is never deleted through; engines are deleted as CMXEngineBase.
    ~CMXEngineBaseRef() = default;
};

// What every engine class adds to the interface: slot 162 and the virtual destructor (slot 163), through
// which the front deletes the engine it owns.
class CMXEngineBase : public CMXEngineBaseRef {
public:
    /* 162 */ virtual CMXEngineProcCore* GetInstanceCore() = 0;
    /* 163 */ virtual ~CMXEngineBase() = default;
};

// The one export of every engine build. host is the CMxEngineHost that receives the engine's callbacks;
// threadHint is the default worker-thread count (-1 for the machine's rule).
extern "C" {
using EngineCreateBaseFn = CMXEngineBaseRef* (*)(void* host, int threadHint);
}
