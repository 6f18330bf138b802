// The engine front: the class through which the rest of the system reaches the processing engine, and the
// host whose virtual functions the engine calls for its settings. The engine build calls the virtual
// functions below by position: their declaration order is a binary contract and must not change.
//
// Each front owns one engine object, created by the engine build the front loads from its own folder
// ("MxEngineAVX.dll" where the processor and the system support AVX, else "MxEngineSSE.dll"). All fronts of a
// process share that one loaded build; the last front to go unloads it. A front whose build could not be
// loaded or made no engine answers false, zero, null or an empty text and does nothing; the tag look-ups and
// the members with fixed answers work as ever.
#pragma once

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMxEngineHost.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/WinTypes.h"

#define MX_ENGINE_FRONT_API __attribute__((visibility("default")))

class MX_ENGINE_FRONT_API CMxEngine21 : public CMxEngineHost {
public:
    /* 0 */ ~CMxEngine21() override;

    // Host profile. The front's own bodies keep nothing: reads answer their default, writes are dropped.
    /* 1 */ int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    /* 2 */ void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override;
    /* 3 */ int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                                   const wchar_t* defaultValue) override;
    /* 4 */ void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry,
                                      const wchar_t* value) override;
    /* 5 */ int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer,
                                int size) override;
    /* 6 */ void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data,
                                   int size) override;
    /* 7 */ int ReadURL(const wchar_t* url, wchar_t* errorText, void* buffer, int size) override;
    /* 8 */ int md5(const char* text, unsigned char* digest) override;
    // The engine's face detector, for the host.
    /* 9 */ void* CreateFaceEngine(const wchar_t* cascadePath) override;
    /* 10 */ int FaceDetect(void* faceEngine, int* x, int* y, int* width, int* height, int* extra,
                            unsigned char* bits, long imageWidth, long imageHeight,
                            long bitsPerPixel) override;

    // threads: the engine's default worker-thread count (-1: the machine's rule); init goes to the engine's
    // Init once. The owner stops the engine (Stop(false)) before it destroys the front.
    explicit CMxEngine21(int threads = -1, int init = 0);
    CMxEngine21(const CMxEngine21&) = delete;
    CMxEngine21& operator=(const CMxEngine21&) = delete;

    // ---- Variables (bank 0 unless a bank is given; every write notifies) ----
    // Ids outside 0-487 and banks outside 0-10 read as zero (GetStr as an empty text) and are not written.
    tagMX_VAR GetVar(int id);
    float GetF1(int id);
    float GetF1(int id, int bank);
    float GetF2(int id);
    int GetI1(int id);
    int GetI1(int id, int bank);
    int GetI2(int id);
    // i1 and i2 read together as one pointer, i1 the low half.
    void* GetPtr(int id);
    void GetF(int id, float& f1, float& f2);
    void GetI(int id, int& i1, int& i2);
    void GetI(int id, long& i1, long& i2);
    // Incremented by every write of the variable in any bank.
    unsigned int GetVersion(int id);
    // Points into the engine's store; valid until the next PutStr of that id.
    const wchar_t* GetStr(int id);
    void PutVar(int id, const tagMX_VAR& value);
    void PutF1(int id, float value);
    void PutF2(int id, float value);
    void PutF(int id, float f1, float f2);
    void PutI1(int id, int value);
    void PutI2(int id, int value);
    void PutI(int id, int i1, int i2);
    // index travels with the change notification.
    void PutStr(int id, const wchar_t* text, int index);
    // The face record that the engine is notifying this thread of through id (MX_FACE_INFO or
    // MX_FACE_INFO_DETECT); null otherwise, and for an address that someone else wrote into the variable. A
    // listener reads the record through this, never through the variable's raw value.
    const tagMX_FACE_INFO_DATA* GetFaceInfoRecord(int id);
    bool CanEdit(int id);

    // ---- Tag names (need no engine) ----
    // Null for id 0, for unnamed ids and outside 1-487.
    static const wchar_t* Tag(int id);
    // Exact, case-sensitive match over the whole name; -1 for no match and for null.
    int Tag2Id(const wchar_t* tag);
    int GetID(const wchar_t* tag);

    // ---- Statistics ----
    bool GetStat(int id, float* minA, float* maxA, float* minB, float* maxB, float* rate, int* result);
    bool GetStatCalc(int id);
    float GetStatRate1(int id);
    float GetStatRate2(int id);
    float GetStatRate1v(int id);
    float GetStatRate2v(int id);
    float GetStatLevel(int id);
    float GetStatRate1def(int id);
    float GetStatRate2def(int id);
    float GetStatLevelDef(int id);
    void PutStatCalc(int id, bool on);
    void PutStatRate1(int id, float value);
    void PutStatRate2(int id, float value);
    void PutStatRate1v(int id, float value);
    void PutStatRate2v(int id, float value);
    void PutStatLevel(int id, float value);
    int GetStatHistFFT(int id, float* spectrum, float* maxFreq, int bank);
    int GetStatHist(int id, int* hist, float* scale, int arg);
    void GetStatPulseHR(float* values, bool amplitude);
    float GetCorrelation(int a, int b, float* pairs, int* count, int capacity);
    float GetAVG(int id, int* window, int bank);
    void PutAVG(int id, int window, float value);
    void PutAVG(int id, int window);
    bool GetSumHist(int id, float* columns, float* rows, int group);
    bool GetSrcLine(int x, int y, float* row, float* column);
    // Aura lines of a source slot in aura group 0: at most capacity records into each array given.
    bool GetAura(int* out1, int* out2, int* out3, int* out4, int record, bool half, int capacity);

    // ---- Settings ----
    // Through the host profile callbacks above; nothing while the engine is locked.
    void RegLoad();
    void RegSave();
    bool IsLocked();
    void Lock(int value);

    // ---- Images, masks and palette ----
    bool GetResultPtr(int id, void** buffer, int* width, int* height);
    bool SetResultPtr(int id, void* buffer, int width, int height, bool lock);
    // Enters the engine's result lock and returns a token for it (lock true); hands the token back and
    // leaves the lock (lock false). Every token is handed back once, on the thread that took it.
    void* LockResult(bool lock, void* token = nullptr);
    unsigned int GetResultVer();
    // The source picture as 24-bit pixels (a grey source gives each byte three times) into buffer, which
    // holds 3 bytes per pixel; null buffer: sizes only. Returns the pixel count, 0 before the first frame.
    int GetImgSrc(int* width, int* height, void* buffer);
    // Pixel data of output float image index; null outside the images.
    float* GetImgMX(int index);
    // Null path: drop the mask.
    bool SrcMaskLoad(const wchar_t* path);
    bool SrcMaskSave(const wchar_t* path);
    bool SrcMaskErase(int x, int y);
    // A mask exists and covers the source picture.
    bool SrcMaskIsSet();
    // The engine's 256 entries, read and written in place.
    mx::RGBQUAD* GetPal();
    // Copies 256 entries over the engine's palette; null restores the default palette.
    void PutPal(const mx::RGBQUAD* palette);

    // ---- Processing ----
    bool IsStarted();
    void Start();
    void Stop(bool quick);
    void Pause(bool pause);
    void Reset();
    void NewSource();
    void Sync(int count);
    void SyncGlobal(int count);
    // Frame intake refuses (false) while the engine is busy; the caller drops or retries the frame.
    bool AddImage(void* bits, int width, int height, int bitsPerPixel, double time);
    bool AddThermal(mx::DWORD* data, int width, int height, int format, double time1, double time2);
    // Busy: false. Otherwise true; the engine's sound module reports silence, so the samples reach nothing.
    bool AddSound(const mx::WAVEFORMATEX* format, double time, void* samples, int size);

    // ---- Callbacks ----
    // A (callback, context) pair is registered once; removing removes the pair.
    void SetCallbackOnNewVar(MxNewVarCallback callback, void* context);
    void RemoveCallbackOnNewVar(MxNewVarCallback callback, void* context);
    // Null callback: off.
    void SetCallbackOnImg8(MxImg8Callback callback, void* context);

    // ---- Face members kept for the callers; they answer without the engine ----
    bool ValidateFace(void* image, int width, int height, int bitsPerPixel, const mx::RECT& face);
    void setFace(int x, int y, int size, unsigned long duration, int id);
    void GetFilter(int id, int stage, float* rate, float* cutoff, int* highPass, int* active);
    void SetFilter(int id, int stage, float rate, float cutoff, int highPass, int active);

    // ---- Variable recorder ----
    // A recorder keeps (time in seconds, bank-0 record) of every change of every variable of every engine
    // of the process while it records. Handles are opaque; null handles are ignored.
    void* StoreCapture();
    // Empties the recorder and records from now on.
    void StoreStart(void* store);
    void StoreStop(void* store);
    // Window in seconds kept behind the newest entry of each variable; 0 or less keeps everything.
    double StoreGetLen(void* store);
    void StoreSetLen(double length, void* store);
    // Entries of id not older than since, newest first, at most capacity of them; returns the count written.
    int StoreGetData(int id, double since, double* times, tagMX_VAR* values, void* store, int capacity);
    // The entry of id nearest to at (of two equally near, the older); zeros when there is none.
    tagMX_VAR StoreGetVar(int id, double at, void* store);
    void StoreFree(void* store);

protected:
    // A host object without an engine of its own, for hosts that create an engine object themselves (the
    // engine's own tests). It loads no engine build and counts as no front.
    struct HostOnly {};
    explicit CMxEngine21(HostOnly);

    CMXEngineBaseRef* engine = nullptr;

private:
    // Undoes what the loading constructor took: the engine, its recorder callback and the share of the loaded
    // build. Set by that constructor only, so that the host half links without the loading code.
    void (*release_)(CMxEngine21* front, CMXEngineBaseRef* engine) = nullptr;
};
