// A stand-in for an engine build, for the front's loading tests. It writes every event into "calls.log"
// beside its own file, one line each: its file name, then the event ("load", "unload", "engineCreateBase
// threads=<n> host=<address>", "delete", or the name of an engine slot, with the argument for "Init"). Built
// twice: with the export engineCreateBase, and with FAKE_BUILD_WITHOUT_FACTORY as a build that lacks it.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <type_traits>

#include "MxEngine/include/CMXEngineBaseRef.h"

namespace {

// Provides a loadable library whose engine does no work and leaves a trace of how it was used.
// Loading, creation, calls to the engine's slots, deletion and unloading each append a line
// through Log, so the order of lines in the log is the order of events. The exported factory hands
// out a FakeEngine, whose slots mostly go through Called, which logs a name and returns an empty
// value. The slots do not call one another, so a slot's line stands for one call from outside. Log
// finds its folder from the library's own path, so the working directory does not matter.
void Log(const std::string& event) {
    Dl_info info{};
    // The address of Log identifies the library that holds it. Log has internal linkage, so with
    // several copies loaded each one finds its own path. If the lookup fails, the event is
    // dropped, as there is no folder to write to.
    if (dladdr(reinterpret_cast<const void*>(&Log), &info) == 0 || info.dli_fname == nullptr)
        return;
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    // For "/tmp/a/fake.so" the slash is at 6, giving the folder "/tmp/a/" and the file "fake.so".
    // Without a slash, rfind gives npos, and npos + 1 wraps to 0: the folder is then empty and the
    // file is the whole path.
    const std::string folder = path.substr(0, slash + 1);
    const std::string file = path.substr(slash + 1);
    // Opened for appending and closed again for each event, so a line is on file as soon as the
    // call returns, and libraries in the same folder can share the log. No handle stays open that
    // an unload would have to clean up. If the file cannot be opened, the event is lost silently.
    if (std::FILE* log = std::fopen((folder + "calls.log").c_str(), "a")) {
        std::fprintf(log, "%s %s\n", file.c_str(), event.c_str());
        std::fclose(log);
    }
}

// The loader runs this before dlopen returns. Opening a library that is already loaded only raises
// its reference count, so it adds no second "load" line.
__attribute__((constructor)) void OnLoad() {
    Log("load");
}

// Runs when the last reference to the library is closed, or at program exit if it is still loaded
// then. An "unload" line alone therefore does not prove that somebody closed the library; its
// place among the other lines does.
__attribute__((destructor)) void OnUnload() {
    Log("unload");
}

// T appears only as the return type, so it cannot be deduced and each slot has to name it. The
// text logged is the literal passed in, not something derived from the calling method, so a new
// slot needs both set by hand. Overloads that pass the same text, such as the two forms of
// SrcMaskLoad or PutAVG, look the same in the log.
template <class T> T Called(const char* slot) {
    Log(slot);
    // T{} is false, zero, a null pointer or an empty shared_ptr, depending on the slot. For void
    // the branch is discarded at compile time and the function simply ends.
    if constexpr (!std::is_void_v<T>)
        return T{};
}

#ifndef FAKE_BUILD_WITHOUT_FACTORY

// The number before each method is its slot in the engine interface. An override takes the place
// of the base declaration it matches, so Init and GetInstance may stand first here without moving
// in the table. The override keyword turns a signature that no longer matches the interface into a
// compile error; without it the method would become a new virtual function that callers through
// the base never reach.
class FakeEngine final : public CMXEngineBase {
public:
    // The base destructor is virtual, so deleting through a base pointer lands here too. This code
    // lives in the library, so an engine has to be deleted before its library is unloaded:
    // "delete" belongs before "unload" in the log.
    ~FakeEngine() override { Log("delete"); }

    /* 47 */ void Init(int value) override { Log("Init " + std::to_string(value)); }
    /* 120 */ CMXEngineBaseRef* GetInstance() override {
        // Logs directly instead of using Called, which would return a null pointer.
        Log("GetInstance");
        // The caller gets the same object back, not a second engine, so this pointer adds nothing
        // that needs deleting.
        return this;
    }

    /* 0 */ bool GetStat(int, float*, float*, float*, float*, float*, int*) override {
        // False, with none of the output pointers written: the caller's variables keep whatever
        // they held before the call. The same goes for the other slots here that take output
        // pointers.
        return Called<bool>("GetStat");
    }
    /* 1 */ bool GetStatCalc(int) override { return Called<bool>("GetStatCalc"); }
    /* 2 */ float GetStatRate1(int) override { return Called<float>("GetStatRate1"); }
    /* 3 */ float GetStatRate2(int) override { return Called<float>("GetStatRate2"); }
    /* 4 */ float GetStatRate1v(int) override { return Called<float>("GetStatRate1v"); }
    /* 5 */ float GetStatRate2v(int) override { return Called<float>("GetStatRate2v"); }
    /* 6 */ float GetStatLevel(int) override { return Called<float>("GetStatLevel"); }
    /* 7 */ float GetStatRate1def(int) override { return Called<float>("GetStatRate1def"); }
    /* 8 */ float GetStatRate2def(int) override { return Called<float>("GetStatRate2def"); }
    /* 9 */ float GetStatLevelDef(int) override { return Called<float>("GetStatLevelDef"); }
    /* 10 */ void PutStatCalc(int, bool) override { return Called<void>("PutStatCalc"); }
    /* 11 */ void PutStatRate1(int, float) override { return Called<void>("PutStatRate1"); }
    /* 12 */ void PutStatRate2(int, float) override { return Called<void>("PutStatRate2"); }
    /* 13 */ void PutStatRate1v(int, float) override { return Called<void>("PutStatRate1v"); }
    /* 14 */ void PutStatRate2v(int, float) override { return Called<void>("PutStatRate2v"); }
    /* 15 */ void PutStatLevel(int, float) override { return Called<void>("PutStatLevel"); }
    /* 16 */ int GetStatHistFFT(int, float*, float*, int) override { return Called<int>("GetStatHistFFT"); }
    /* 17 */ int GetStatHist(int, int*, float*, int) override { return Called<int>("GetStatHist"); }
    /* 18 */ void RegSave() override { return Called<void>("RegSave"); }
    /* 19 */ void RegLoad() override { return Called<void>("RegLoad"); }
    /* 20 */ float GetAVG(int, int*, int) override { return Called<float>("GetAVG"); }
    /* 21 */ void PutAVG(int, int, float) override { return Called<void>("PutAVG"); }
    /* 22 */ void PutAVG(int, int) override { return Called<void>("PutAVG"); }
    /* 23 */ float GetCorrelation(int, int, float*, int*, int) override {
        // Returns 0.0f without looking at the arrays, so null pointers do no harm here.
        return Called<float>("GetCorrelation");
    }
    /* 24 */ void UpdateDerivedVars(int, int, int) override { return Called<void>("UpdateDerivedVars"); }
    /* 25 */ void OnVarChanged(int, int, int) override { return Called<void>("OnVarChanged"); }
    /* 26 */ void FireNewVarCallbacks(int, int) override { return Called<void>("FireNewVarCallbacks"); }
    /* 27 */ bool IsBusy() override { return Called<bool>("IsBusy"); }
    /* 28 */ void SetCallbackOnNewVar(MxNewVarCallback, void*) override {
        // The callback and its context are not kept, so this engine never notifies anyone of a
        // changed variable. The log shows that a registration took place, but not which callback
        // it was for.
        return Called<void>("SetCallbackOnNewVar");
    }
    /* 29 */ void RemoveCallbackOnNewVar(MxNewVarCallback, void*) override {
        // Nothing was stored, so there is nothing to remove; a call without an earlier
        // registration behaves the same.
        return Called<void>("RemoveCallbackOnNewVar");
    }
    /* 30 */ void StartWorkers(bool) override { return Called<void>("StartWorkers"); }
    /* 31 */ void ShutdownWorkers(bool) override { return Called<void>("ShutdownWorkers"); }
    /* 32 */ void StopWorkers(bool) override { return Called<void>("StopWorkers"); }
    /* 33 */ bool AddImage(const unsigned char*, int, int, int, double, int) override {
        // Refuses the frame without reading a pixel. The size, depth and time stamp do not reach
        // the log either, so a test can count the calls but not check their arguments.
        return Called<bool>("AddImage");
    }
    /* 34 */ bool ProcessFrame(const unsigned char*, int, int, int, double, int) override {
        // AddImage does not lead here: this line appears in the log only when the slot itself is
        // called.
        return Called<bool>("ProcessFrame");
    }
    /* 35 */ bool ProcessStep() override { return Called<bool>("ProcessStep"); }
    /* 36 */ bool SetupFrameSize(int, int, int) override { return Called<bool>("SetupFrameSize"); }
    /* 37 */ void CheckFrameCount(int, bool) override { return Called<void>("CheckFrameCount"); }
    /* 38 */ bool ApplyFpsDivRequest() override { return Called<bool>("ApplyFpsDivRequest"); }
    /* 39 */ int GetFpsDiv() override { return Called<int>("GetFpsDiv"); }
    /* 40 */ void SelectBestGroup() override { return Called<void>("SelectBestGroup"); }
    /* 41 */ void WaitWorkers() override { return Called<void>("WaitWorkers"); }
    /* 42 */ void Sync(bool, int) override { return Called<void>("Sync"); }
    /* 43 */ void SyncAll(bool, int) override { return Called<void>("SyncAll"); }
    /* 44 */ void ApplyContour(int, const int*, bool) override { return Called<void>("ApplyContour"); }
    /* 45 */ int GetSourceVar(int) override { return Called<int>("GetSourceVar"); }
    /* 46 */ int GetSourceVars(int*) override { return Called<int>("GetSourceVars"); }
    /* 48 */ bool SetResultPtr(int, std::uint32_t*, int, int, bool) override {
        // The buffer pointer is not kept, so the caller may release the buffer at once.
        // GetResultPtr below accordingly reports false and leaves its outputs alone.
        return Called<bool>("SetResultPtr");
    }
    /* 49 */ bool GetResultPtr(int, void**, int*, int*) override { return Called<bool>("GetResultPtr"); }
    /* 50 */ void NotifyStage(int, bool, bool) override { return Called<void>("NotifyStage"); }
    /* 51 */ int GetThreadCount() override { return Called<int>("GetThreadCount"); }
    /* 52 */ void AccumulateStatSets() override { return Called<void>("AccumulateStatSets"); }
    /* 53 */ void ClearStatSet(StatLineSet*) override { return Called<void>("ClearStatSet"); }
    /* 54 */ void ClearStatSetGroup(StatLineSet*) override { return Called<void>("ClearStatSetGroup"); }
    /* 55 */ void ClearAllStatSets() override { return Called<void>("ClearAllStatSets"); }
    /* 56 */ void BuildDefaultPalette(mx::RGBQUAD*) override { return Called<void>("BuildDefaultPalette"); }
    /* 57 */ void EmptyVirtual() override { return Called<void>("EmptyVirtual"); }
    /* 58 */ bool GetSrcLine(int, int, float*, float*) override { return Called<bool>("GetSrcLine"); }
    /* 59 */ bool GetSrcLineGrey(int, int, float*, float*) override { return Called<bool>("GetSrcLineGrey"); }
    /* 60 */ bool GetSumHist(int, float*, float*, int) override { return Called<bool>("GetSumHist"); }
    /* 61 */ void UpdateGroupResults() override { return Called<void>("UpdateGroupResults"); }
    /* 62 */ void Stop(bool) override { return Called<void>("Stop"); }
    /* 63 */ void Pause(bool) override { return Called<void>("Pause"); }
    /* 64 */ void Reset(bool) override { return Called<void>("Reset"); }
    /* 65 */ void Reserved65() override { return Called<void>("Reserved65"); }
    /* 66 */ void UpdateFps() override { return Called<void>("UpdateFps"); }
    /* 67 */ void Start() override { return Called<void>("Start"); }
    /* 68 */ bool ApplySettings(int, int) override { return Called<bool>("ApplySettings"); }
    /* 69 */ void RenderSourceResults() override { return Called<void>("RenderSourceResults"); }
    /* 70 */ int GetHist1(int, int*, float*, int) override { return Called<int>("GetHist1"); }
    /* 71 */ int GetHist2(int, int*, float*, int) override { return Called<int>("GetHist2"); }
    /* 72 */ int GetHist3(int, int*, float*, int) override { return Called<int>("GetHist3"); }
    /* 73 */ int GetHistSpecial(int, int*, float*, int) override { return Called<int>("GetHistSpecial"); }
    /* 74 */ void CalcSpreadValue(bool) override { return Called<void>("CalcSpreadValue"); }
    /* 75 */ void CalcSpreadValues() override { return Called<void>("CalcSpreadValues"); }
    /* 76 */ void CalcAsymmetryValue(bool) override { return Called<void>("CalcAsymmetryValue"); }
    /* 77 */ void CalcAsymmetryValues() override { return Called<void>("CalcAsymmetryValues"); }
    /* 78 */ void TestSignal() override { return Called<void>("TestSignal"); }
    /* 79 */ void DrawGroupAuras(int) override { return Called<void>("DrawGroupAuras"); }
    /* 80 */ void DrawAllAuras() override { return Called<void>("DrawAllAuras"); }
    /* 81 */ void CheckFilterDisable(int) override { return Called<void>("CheckFilterDisable"); }
    /* 82 */ int UpdateMotion(bool) override { return Called<int>("UpdateMotion"); }
    /* 83 */ void MotionAutoReset() override { return Called<void>("MotionAutoReset"); }
    /* 84 */ bool ShouldSkipFrame() override { return Called<bool>("ShouldSkipFrame"); }
    /* 85 */ bool IsSignalFlat() override { return Called<bool>("IsSignalFlat"); }
    /* 86 */ float CombineLevels(float, float, float) override { return Called<float>("CombineLevels"); }
    /* 87 */ float UpdateState(int) override { return Called<float>("UpdateState"); }
    /* 88 */ float UpdateMacroLevels(int) override { return Called<float>("UpdateMacroLevels"); }
    /* 89 */ void DrawAiFrame(int*) override { return Called<void>("DrawAiFrame"); }
    /* 90 */ void DrawFaceResults() override { return Called<void>("DrawFaceResults"); }
    /* 91 */ void DrawGuideLines(int*) override { return Called<void>("DrawGuideLines"); }
    /* 92 */ void DrawGuideLinesAll() override { return Called<void>("DrawGuideLinesAll"); }
    /* 93 */ float HistMeanLow(const int*, int) override { return Called<float>("HistMeanLow"); }
    /* 94 */ float HistSpreadRatio(const int*, int) override { return Called<float>("HistSpreadRatio"); }
    /* 95 */ float HistEntropyDiff(const int*, int) override { return Called<float>("HistEntropyDiff"); }
    /* 96 */ float HistGeoScale(const int*, int) override { return Called<float>("HistGeoScale"); }
    /* 97 */ float HistModeSpread(const int*, int) override { return Called<float>("HistModeSpread"); }
    /* 98 */ float HistGaussFit(const int*, int) override { return Called<float>("HistGaussFit"); }
    /* 99 */ float LineSymmetry(const AuraStatBlock*) override { return Called<float>("LineSymmetry"); }
    /* 100 */ bool SrcMaskLoad(const wchar_t*) override { return Called<bool>("SrcMaskLoad"); }
    /* 101 */ bool SrcMaskSave(const wchar_t*) override { return Called<bool>("SrcMaskSave"); }
    /* 102 */ bool SrcMaskLoad() override { return Called<bool>("SrcMaskLoad"); }
    /* 103 */ bool SrcMaskErase(int, int) override { return Called<bool>("SrcMaskErase"); }
    /* 104 */ void RebuildMask() override { return Called<void>("RebuildMask"); }
    /* 105 */ bool GetAura(int*, int*, int*, int*, int, bool, int, int) override {
        // False, and the four integers behind the pointers stay as the caller set them. A caller
        // that reads them regardless sees its own old values.
        return Called<bool>("GetAura");
    }
    /* 106 */ bool IsHistAvailable() override { return Called<bool>("IsHistAvailable"); }
    /* 107 */ bool IsFaceEnabled() override { return Called<bool>("IsFaceEnabled"); }
    /* 108 */ void NewSource() override { return Called<void>("NewSource"); }
    /* 109 */ int SortedCopyMedian(const int*, int*, unsigned) override {
        // Returns 0 and leaves the destination array unwritten: nothing is copied or sorted.
        return Called<int>("SortedCopyMedian");
    }
    /* 110 */ void ResetStatWindows() override { return Called<void>("ResetStatWindows"); }
    /* 111 */ void UpdateStatResults(int) override { return Called<void>("UpdateStatResults"); }
    /* 112 */ bool HasAvx() override { return Called<bool>("HasAvx"); }
    /* 113 */ void FeedBlankFrames() override { return Called<void>("FeedBlankFrames"); }
    /* 114 */ bool Reserved114() override { return Called<bool>("Reserved114"); }
    /* 115 */ bool IsStarting() override { return Called<bool>("IsStarting"); }
    /* 116 */ bool IsStarted() override { return Called<bool>("IsStarted"); }
    /* 117 */ void TriggerFace() override { return Called<void>("TriggerFace"); }
    /* 118 */ void OnFrameFace(const unsigned char*, int, int) override {
        // Returning a void expression from a void method is legal C++, which lets these slots
        // share one form whatever their return type.
        return Called<void>("OnFrameFace");
    }
    /* 119 */ bool CheckFaceInRect(const unsigned char*, int, int, int, const mx::RECT&) override {
        // The result is false for any rectangle, as neither the image nor the rectangle is read.
        return Called<bool>("CheckFaceInRect");
    }
    /* 121 */ int* GetResultVer() override { return Called<int*>("GetResultVer"); }
    /* 122 */ MXResultObject* GetResultObject() override {
        // A null pointer, as from the other slots that return plain pointers, apart from
        // GetInstance. Code that runs against this engine has to test the result before using it.
        return Called<MXResultObject*>("GetResultObject");
    }
    /* 123 */ CMXEngineConfig* GetConfig() override { return Called<CMXEngineConfig*>("GetConfig"); }
    /* 124 */ int* GetStateCell1() override { return Called<int*>("GetStateCell1"); }
    /* 125 */ int* GetStateCell2() override { return Called<int*>("GetStateCell2"); }
    /* 126 */ int* GetLockCell2() override { return Called<int*>("GetLockCell2"); }
    /* 127 */ std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcGrey() override {
        // An empty shared_ptr that owns no image: it compares equal to null, and its use count is
        // 0. The full type is repeated because Called cannot deduce it.
        return Called<std::shared_ptr<FRAME_IMG<unsigned char>>>("GetSrcGrey");
    }
    /* 128 */ std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>> GetSrcColour() override {
        return Called<std::shared_ptr<FRAME_IMG<mx::tagRGBTRIPLE>>>("GetSrcColour");
    }
    /* 129 */ std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcMask() override {
        return Called<std::shared_ptr<FRAME_IMG<unsigned char>>>("GetSrcMask");
    }
    /* 130 */ std::shared_ptr<FRAME_IMG<unsigned char>> GetSrcMaskStore() override {
        // The mask and its store have the same type and both come back empty, so only the logged
        // name tells which of the two slots was called.
        return Called<std::shared_ptr<FRAME_IMG<unsigned char>>>("GetSrcMaskStore");
    }
    /* 131 */ std::vector<MXSourceSlot>* GetImagesMX() override {
        // Null rather than a pointer to an empty vector, so even asking for its size needs a check
        // first.
        return Called<std::vector<MXSourceSlot>*>("GetImagesMX");
    }
    /* 132 */ std::vector<StatLineSetGroup>* GetMainStatSets() override {
        return Called<std::vector<StatLineSetGroup>*>("GetMainStatSets");
    }
    /* 133 */ std::vector<StatLineSetGroup>* GetAuraStatSets() override {
        return Called<std::vector<StatLineSetGroup>*>("GetAuraStatSets");
    }
    /* 134 */ mx::RGBQUAD* GetPal() override { return Called<mx::RGBQUAD*>("GetPal"); }
    /* 135 */ int* GetLockCell() override { return Called<int*>("GetLockCell"); }
    /* 136 */ CMxEngineHost* GetHost() override { return Called<CMxEngineHost*>("GetHost"); }
    /* 137 */ std::shared_ptr<CMXEngineAudio2> GetAudio() override {
        // Only an empty pointer is made, so no audio object is constructed, and the caller has
        // nothing to stop or release.
        return Called<std::shared_ptr<CMXEngineAudio2>>("GetAudio");
    }
    /* 138 */ int* GetAudioCounter() override { return Called<int*>("GetAudioCounter"); }
    /* 139 */ void** GetImg8ContextCell() override { return Called<void**>("GetImg8ContextCell"); }
    /* 140 */ MxImg8Callback* GetImg8CallbackCell() override {
        // The result would point to the cell that holds the callback. It is null here, as is the
        // context cell above, so there is no place through which a callback could be stored.
        return Called<MxImg8Callback*>("GetImg8CallbackCell");
    }
    /* 141 */ const tagMX_FACE_INFO_DATA* GetFaceInfoRecord(int) override {
        // Null for any index, so valid and invalid indices cannot be told apart with this engine.
        return Called<const tagMX_FACE_INFO_DATA*>("GetFaceInfoRecord");
    }
    /* 142 */ void Reserved142() override { return Called<void>("Reserved142"); }
    /* 143 */ void Reserved143() override { return Called<void>("Reserved143"); }
    /* 144 */ void Reserved144() override { return Called<void>("Reserved144"); }
    /* 145 */ void Reserved145() override { return Called<void>("Reserved145"); }
    /* 146 */ void Reserved146() override { return Called<void>("Reserved146"); }
    /* 147 */ void Reserved147() override { return Called<void>("Reserved147"); }
    /* 148 */ void Reserved148() override { return Called<void>("Reserved148"); }
    /* 149 */ void Reserved149() override { return Called<void>("Reserved149"); }
    /* 150 */ void Reserved150() override { return Called<void>("Reserved150"); }
    /* 151 */ void Reserved151() override { return Called<void>("Reserved151"); }
    /* 152 */ void Reserved152() override { return Called<void>("Reserved152"); }
    /* 153 */ void Reserved153() override { return Called<void>("Reserved153"); }
    /* 154 */ bool AddThermal(std::uint32_t*, int, int, int, double, double) override {
        // False without touching the buffer or the two doubles.
        return Called<bool>("AddThermal");
    }
    /* 155 */ void GetStatPulseHR(float*, bool) override { return Called<void>("GetStatPulseHR"); }
    /* 156 */ int GetFpsTurbo() override { return Called<int>("GetFpsTurbo"); }
    /* 157 */ void Reserved157() override { return Called<void>("Reserved157"); }
    /* 158 */ CMXEngineProcCore* GetCore() override { return Called<CMXEngineProcCore*>("GetCore"); }
    /* 159 */ void SetFaceParams(int, int, int, unsigned, int) override {
        // The five values are dropped. Init is the one slot whose argument appears in the log, so
        // changes to these parameters cannot be checked from it.
        return Called<void>("SetFaceParams");
    }
    /* 160 */ void* CreateFaceEngine(const wchar_t*) override { return Called<void*>("CreateFaceEngine"); }
    /* 161 */ int FaceDetect(void*, int*, int*, int*, int*, int*, unsigned char*, int, int, int,
                             int) override {
        // Returns 0 and leaves the five integer outputs unwritten. The handle is not examined, so
        // the null that CreateFaceEngine returns can be passed straight in.
        return Called<int>("FaceDetect");
    }
    /* 162 */ CMXEngineProcCore* GetInstanceCore() override {
        // Null, unlike GetInstance, which returns the engine itself. Having an instance therefore
        // does not mean having a core; GetCore gives null as well.
        return Called<CMXEngineProcCore*>("GetInstanceCore");
    }
};

#endif

} // namespace

#ifndef FAKE_BUILD_WITHOUT_FACTORY

// C linkage keeps the name unmangled, so it can be looked up as the plain text "engineCreateBase",
// and default visibility exports it even when the build hides symbols by default. The host is
// printed but neither kept nor used, so any address will do, null included.
extern "C" __attribute__((visibility("default"))) CMXEngineBaseRef* engineCreateBase(void* host,
                                                                                     int threads) {
    // The longest text fits: 25 characters up to "threads=", 11 for the lowest int, 6 for " host="
    // and 18 for a 64-bit address with its 0x make 60, plus the terminator. snprintf would cut a
    // longer text short instead of writing past the end.
    char event[96];
    // How %p prints an address is left to the C library, so an expected line is best formatted
    // with %p as well.
    std::snprintf(event, sizeof event, "engineCreateBase threads=%d host=%p", threads, host);
    // Logged before the engine exists, so this line comes ahead of any line from that engine's
    // slots.
    Log(event);
    // Each call makes a new engine and keeps no record of it. The caller owns the result and has
    // to delete it, which is what writes the "delete" line.
    return new FakeEngine;
}

#endif
