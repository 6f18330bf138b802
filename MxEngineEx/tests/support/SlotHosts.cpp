// Every override records "<slot> <name>" of itself; nothing else. Compiled apart from the tests that call
// these objects through the framework's interface types.
#include "MxEngineEx/tests/support/SlotHosts.h"

namespace {

// Stands in for a host program's objects so that a test can see which virtual function a call
// through an interface really reaches. Each class derives from one connected interface and holds a
// reference to a SlotLog; a call arrives by virtual dispatch, the override puts its literal into
// that log, and the test compares the text. The classes are hidden in an unnamed namespace, so the
// Make functions at the end are the way to get one, and they hand it out as its interface type.
// The log belongs to the caller, must outlive the object, and is written without a lock.
class RecordingBase : public CMxEngineExNS::CMxEngineExBaseInterface {
public:
    explicit RecordingBase(SlotLog& slotLog) : log(slotLog) {}
    // The number is a literal kept by hand, counted from 0 in the order of the overrides. The
    // override keyword makes the compiler check the signature, but nothing checks the number: a
    // function inserted here would mean renumbering all that follow, up to 26.
    void OnNewVar(int, int) override { log.last = "0 OnNewVar"; }
    void OnVideoInput(double, unsigned char*, int, int, int) override { log.last = "1 OnVideoInput"; }
    void OnFaceDetected(tagMX_FACE_INFO_DATA*) override { log.last = "2 OnFaceDetected"; }
    // Empty braces build the zero value of the return type: false here, 0 for an int, null for a
    // pointer. The result therefore says nothing about which override ran; only the log does.
    bool OnResultAlign(int, mx::HWND, mx::DWORD*, int, int) override {
        log.last = "3 OnResultAlign";
        return {};
    }
    // Assignment replaces the whole text, so after two calls only the second can be read. A test
    // that cares about both has to look at the log in between.
    void OnPlaySound(int, float, float, const wchar_t*, unsigned long long) override {
        log.last = "4 OnPlaySound";
    }
    void OnMarker(int) override { log.last = "5 OnMarker"; }
    bool IsMarker(int) override {
        log.last = "6 IsMarker";
        return {};
    }
    bool IsOptionSet(const wchar_t*, int) override {
        log.last = "7 IsOptionSet";
        return {};
    }
    // The text buffer is left as the caller had it, without even a terminator written, so a caller
    // that reads it after the false result must have filled it first.
    bool GetOption(const wchar_t*, int, wchar_t*, int) override {
        log.last = "8 GetOption";
        return {};
    }
    bool IsExcelRequired() override {
        log.last = "9 IsExcelRequired";
        return {};
    }
    bool CanStartFile(const wchar_t*) override {
        log.last = "10 CanStartFile";
        return {};
    }
    void OnLoginWindow(bool) override { log.last = "11 OnLoginWindow"; }
    void Sync() override { log.last = "12 Sync"; }
    void PutImg0() override { log.last = "13 PutImg0"; }
    void OnError(int, unsigned short, const wchar_t*) override { log.last = "14 OnError"; }
    void OnCloseRequest() override { log.last = "15 OnCloseRequest"; }
    void ProcessMessages() override { log.last = "16 ProcessMessages"; }
    void Log(const wchar_t*) override { log.last = "17 Log"; }
    bool GetVideoChannel(wchar_t*, long) override {
        log.last = "18 GetVideoChannel";
        return {};
    }
    // The frame is not read, so a null buffer with any length will do for the call.
    int OnVideoFrame(double, unsigned char*, long, void*) override {
        log.last = "19 OnVideoFrame";
        return {};
    }
    int OnAudioFrame(double, unsigned char*, long, void*) override {
        log.last = "20 OnAudioFrame";
        return {};
    }
    mx::DWORD GetWndColor(int) override {
        log.last = "21 GetWndColor";
        return {};
    }
    mx::HWND GetMainWnd() override {
        log.last = "22 GetMainWnd";
        return {};
    }
    bool OnCustomDraw(CDC*, int) override {
        log.last = "23 OnCustomDraw";
        return {};
    }
    // Gives a null text, as molMakeUrl below does; a caller must check the pointer before reading
    // from it.
    const char* molMakePreFileData(const char*, const char*, const char*) override {
        log.last = "24 molMakePreFileData";
        return {};
    }
    const wchar_t* molMakeUrl(const wchar_t*) override {
        log.last = "25 molMakeUrl";
        return {};
    }
    void molResponse(const char*) override { log.last = "26 molResponse"; }
    // A reference and not a copy, so that the test sees each change in its own SlotLog. It also
    // means the object cannot be pointed at another log later.
    SlotLog& log;
};

// Connect is the one override that passes its call on to the base. Those numbered 1 to 39 record
// and go no further, so a call that travels along a chain of database objects ends at this one.
class RecordingDatabase : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    explicit RecordingDatabase(SlotLog& slotLog) : log(slotLog) {}
    // Connects for real, so that the object can stand at the end of a database chain.
    CMxExApp* Connect(CMxEngineExNS::CMxEngineEx21* facade) override {
        // Written before the base runs: if the base's Connect called one of the overrides of this
        // object, that later name would be the one left in the log.
        log.last = "0 Connect";
        // The result is the base's own and not a zero value, so it can be used as from any
        // connected database object.
        return CMxEngineExDatabaseInterface::Connect(facade);
    }
    bool GetBasePath(wchar_t*, int) override {
        log.last = "1 GetBasePath";
        return {};
    }
    bool SetBasePath(wchar_t*) override {
        log.last = "2 SetBasePath";
        return {};
    }
    int Reload() override {
        log.last = "3 Reload";
        return {};
    }
    int GetItemCount() override {
        log.last = "4 GetItemCount";
        return {};
    }
    bool GetItemBasePath(int, wchar_t*, int) override {
        log.last = "5 GetItemBasePath";
        return {};
    }
    int GetCurrentItem() override {
        log.last = "6 GetCurrentItem";
        return {};
    }
    // Nothing is stored. After SelectItem(3, 0) the current item and the item count are both still
    // 0, and a test cannot build up a state through these calls.
    bool SelectItem(int, int) override {
        log.last = "7 SelectItem";
        return {};
    }
    int NewItem(const wchar_t*) override {
        log.last = "8 NewItem";
        return {};
    }
    bool NewID(wchar_t*, int) override {
        log.last = "9 NewID";
        return {};
    }
    bool SetItemData(const wchar_t*, const wchar_t*) override {
        log.last = "10 SetItemData";
        return {};
    }
    bool GetItemData(const wchar_t*, wchar_t*, int) override {
        log.last = "11 GetItemData";
        return {};
    }
    bool CheckItemID(const wchar_t*, bool) override {
        log.last = "12 CheckItemID";
        return {};
    }
    bool IsStarted() override {
        log.last = "13 IsStarted";
        return {};
    }
    bool StartSession(const wchar_t*, const wchar_t*) override {
        log.last = "14 StartSession";
        return {};
    }
    bool IsAborted() override {
        log.last = "15 IsAborted";
        return {};
    }
    bool AbortSession(bool) override {
        log.last = "16 AbortSession";
        return {};
    }
    bool StopSession(bool) override {
        log.last = "17 StopSession";
        return {};
    }
    // Returns false with the buffer untouched, the same as the other functions here that take a
    // wide buffer and its size.
    bool GetSessionName(wchar_t*, int) override {
        log.last = "18 GetSessionName";
        return {};
    }
    // Does not call the base, in contrast to SessionHost, which records the session end and then
    // hands it on. Whatever the base does at a session end does not happen here.
    bool OnSessionStopped(const wchar_t*) override {
        log.last = "19 OnSessionStopped";
        return {};
    }
    bool GetSessionFilePath(const wchar_t*, wchar_t*, int) override {
        log.last = "20 GetSessionFilePath";
        return {};
    }
    bool AddReference(const wchar_t*) override {
        log.last = "21 AddReference";
        return {};
    }
    const wchar_t* GetLastFile(const wchar_t*) override {
        log.last = "22 GetLastFile";
        return {};
    }
    bool WriteFile(const wchar_t*, const void*, unsigned, bool) override {
        log.last = "23 WriteFile";
        return {};
    }
    // Reports 0 and leaves the data buffer alone, whatever size is asked for; WriteFile above
    // keeps no bytes that could be read back.
    unsigned ReadFile(const wchar_t*, void*, unsigned, bool) override {
        log.last = "24 ReadFile";
        return {};
    }
    bool CloseFile(const wchar_t*, bool, bool) override {
        log.last = "25 CloseFile";
        return {};
    }
    bool OnSessionClosed(const wchar_t*) override {
        log.last = "26 OnSessionClosed";
        return {};
    }
    mx::HBITMAP GetCapturedImage(int, int) override {
        log.last = "27 GetCapturedImage";
        return {};
    }
    unsigned GetLastSessionFiles(int, wchar_t*, int) override {
        log.last = "28 GetLastSessionFiles";
        return {};
    }
    int GetDBMode() override {
        log.last = "29 GetDBMode";
        return {};
    }
    void SetDBMode(int) override { log.last = "30 SetDBMode"; }
    void SetStatus(const wchar_t*, const char*) override { log.last = "31 SetStatus"; }
    int GetBackupCount() override {
        log.last = "32 GetBackupCount";
        return {};
    }
    void MakeBackup(const wchar_t*) override { log.last = "33 MakeBackup"; }
    bool ValidateSessionFace() override {
        log.last = "34 ValidateSessionFace";
        return {};
    }
    bool ProcessMeasureJSON(const wchar_t*, const wchar_t*, const wchar_t*) override {
        log.last = "35 ProcessMeasureJSON";
        return {};
    }
    bool onResultJSON(const char*, const wchar_t*) override {
        log.last = "36 onResultJSON";
        return {};
    }
    // The answer is false on every call, so a loop that waits for this object to fall idle ends at
    // its first check.
    bool IsBusy() override {
        log.last = "37 IsBusy";
        return {};
    }
    bool GetSavePhoto() override {
        log.last = "38 GetSavePhoto";
        return {};
    }
    bool SetSavePhoto(bool) override {
        log.last = "39 SetSavePhoto";
        return {};
    }
    SlotLog& log;
};

// Several functions share a name here, so the number is what tells the overloads apart: 9 and 10
// for LoadSettings, 13 to 20 for RegLoad, 21 to 28 for RegSave.
class RecordingRegistry : public CMxEngineExNS::CMxEngineExRegInterface {
public:
    explicit RecordingRegistry(SlotLog& slotLog) : log(slotLog) {}
    void RegCoreGroup(const wchar_t*, wchar_t*, unsigned long long) override { log.last = "0 RegCoreGroup"; }
    const wchar_t* GetRegBase0() override {
        log.last = "1 GetRegBase0";
        return {};
    }
    const wchar_t* GetRegBase(bool) override {
        log.last = "2 GetRegBase";
        return {};
    }
    // The last argument is ignored too: a call that passes 7 there gets 0 back and not 7.
    int GetProfileIntEx(const wchar_t*, const wchar_t*, int) override {
        log.last = "3 GetProfileIntEx";
        return {};
    }
    void WriteProfileIntEx(const wchar_t*, const wchar_t*, int) override { log.last = "4 WriteProfileIntEx"; }
    int GetProfileStringEx(const wchar_t*, const wchar_t*, wchar_t*, int, const wchar_t*) override {
        log.last = "5 GetProfileStringEx";
        return {};
    }
    void WriteProfileStringEx(const wchar_t*, const wchar_t*, const wchar_t*) override {
        log.last = "6 WriteProfileStringEx";
    }
    int GetProfileBinEx(const wchar_t*, const wchar_t*, void*, int) override {
        log.last = "7 GetProfileBinEx";
        return {};
    }
    void WriteProfileBinEx(const wchar_t*, const wchar_t*, void*, int) override {
        log.last = "8 WriteProfileBinEx";
    }
    int LoadSettings(const char*, const wchar_t*, const wchar_t*) override {
        log.last = "9 LoadSettings";
        return {};
    }
    // Chosen by the number of arguments: two wide texts come here, while a narrow text followed by
    // two wide ones reaches number 9.
    int LoadSettings(const wchar_t*, const wchar_t*) override {
        log.last = "10 LoadSettings";
        return {};
    }
    int SaveSettings(char*, const wchar_t*, bool) override {
        log.last = "11 SaveSettings";
        return {};
    }
    void OnSettingsLoad(const char*) override { log.last = "12 OnSettingsLoad"; }
    // The RegLoad overloads do not write through their references. An int holding 5 still holds 5
    // after the call, and the log reads "19 RegLoad".
    void RegLoad(const wchar_t*, const wchar_t*, bool&) override { log.last = "13 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, mx::POINT&) override { log.last = "14 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, mx::RECT&) override { log.last = "15 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, float&) override { log.last = "16 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, double&) override { log.last = "17 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, wchar_t*, int) override { log.last = "18 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, int&) override { log.last = "19 RegLoad"; }
    void RegLoad(const wchar_t*, const wchar_t*, long long&) override { log.last = "20 RegLoad"; }
    void RegSave(const wchar_t*, const wchar_t*, bool) override { log.last = "21 RegSave"; }
    void RegSave(const wchar_t*, const wchar_t*, mx::POINT) override { log.last = "22 RegSave"; }
    void RegSave(const wchar_t*, const wchar_t*, mx::RECT) override { log.last = "23 RegSave"; }
    void RegSave(const wchar_t*, const wchar_t*, float) override { log.last = "24 RegSave"; }
    void RegSave(const wchar_t*, const wchar_t*, double) override { log.last = "25 RegSave"; }
    void RegSave(const wchar_t*, const wchar_t*, const wchar_t*, int) override { log.last = "26 RegSave"; }
    // The exact type of the value picks the overload: 5 gives "27 RegSave" and 5LL gives "28
    // RegSave". A long matches none of them exactly, and such a call is ambiguous and does not
    // compile.
    void RegSave(const wchar_t*, const wchar_t*, int) override { log.last = "27 RegSave"; }
    void RegSave(const wchar_t*, const wchar_t*, long long) override { log.last = "28 RegSave"; }
    bool IsLocked() override {
        log.last = "29 IsLocked";
        return {};
    }
    void MakeSave() override { log.last = "30 MakeSave"; }
    void MakeLoad() override { log.last = "31 MakeLoad"; }
    void Flush() override { log.last = "32 Flush"; }
    SlotLog& log;
};

class RecordingLanguage : public CMxEngineExNS::CMxEngineExLangInterface {
public:
    explicit RecordingLanguage(SlotLog& slotLog) : log(slotLog) {}
    // A literal 0 as the first argument is an int and comes here. To reach the text overload with
    // a null pointer, pass nullptr, which gives "1 Get".
    const wchar_t* Get(int, const wchar_t*) override {
        log.last = "0 Get";
        return {};
    }
    const wchar_t* Get(const wchar_t*, const wchar_t*) override {
        log.last = "1 Get";
        return {};
    }
    int Find(const wchar_t*) override {
        log.last = "2 Find";
        return {};
    }
    const wchar_t* Name(int) override {
        log.last = "3 Name";
        return {};
    }
    const wchar_t* Rename(const wchar_t*) override {
        log.last = "4 Rename";
        return {};
    }
    bool IsSelected(int) override {
        log.last = "5 IsSelected";
        return {};
    }
    // Keeps no selection: IsSelected(2) is still false after Select(2).
    bool Select(int) override {
        log.last = "6 Select";
        return {};
    }
    void Init(const wchar_t*) override { log.last = "7 Init"; }
    SlotLog& log;
};

class RecordingCapture : public CMxEngineExNS::CMxEngineExAutoCaptureInterface {
public:
    explicit RecordingCapture(SlotLog& slotLog) : log(slotLog) {}
    bool OnImageSave(bool, float) override {
        log.last = "0 OnImageSave";
        return {};
    }
    bool OnCriticalState(int, float) override {
        log.last = "1 OnCriticalState";
        return {};
    }
    // Getters and setters are not tied together. After SetDT(0.5f) this still returns 0, and the
    // log then reads "2 GetDT".
    float GetDT() override {
        log.last = "2 GetDT";
        return {};
    }
    void SetDT(float) override { log.last = "3 SetDT"; }
    // Returns an int although SetHideT takes a float; an override has to repeat the return type
    // that its interface declares.
    int GetHideT() override {
        log.last = "4 GetHideT";
        return {};
    }
    void SetHideT(float) override { log.last = "5 SetHideT"; }
    int GetImageCount() override {
        log.last = "6 GetImageCount";
        return {};
    }
    int GetImageCountMax() override {
        log.last = "7 GetImageCountMax";
        return {};
    }
    void SetImageCountMax(int) override { log.last = "8 SetImageCountMax"; }
    mx::HBITMAP GetImage(int, int) override {
        log.last = "9 GetImage";
        return {};
    }
    bool IsAutoCapture() override {
        log.last = "10 IsAutoCapture";
        return {};
    }
    mx::HWND GetWindow() override {
        log.last = "11 GetWindow";
        return {};
    }
    bool GetFileCapture() override {
        log.last = "12 GetFileCapture";
        return {};
    }
    void SetFileCapture(bool) override { log.last = "13 SetFileCapture"; }
    bool GetFileCaptureXML() override {
        log.last = "14 GetFileCaptureXML";
        return {};
    }
    void SetFileCaptureXML(bool) override { log.last = "15 SetFileCaptureXML"; }
    bool GetFileCaptureFace() override {
        log.last = "16 GetFileCaptureFace";
        return {};
    }
    void SetFileCaptureFace(bool) override { log.last = "17 SetFileCaptureFace"; }
    bool GetFileCaptureOriginal() override {
        log.last = "18 GetFileCaptureOriginal";
        return {};
    }
    void SetFileCaptureOriginal(bool) override { log.last = "19 SetFileCaptureOriginal"; }
    bool GetFilePrintSuspect() override {
        log.last = "20 GetFilePrintSuspect";
        return {};
    }
    void SetFilePrintSuspect(bool) override { log.last = "21 SetFilePrintSuspect"; }
    int GetFileCaptureGroupBy() override {
        log.last = "22 GetFileCaptureGroupBy";
        return {};
    }
    void SetFileCaptureGroupBy(int) override { log.last = "23 SetFileCaptureGroupBy"; }
    void CheckAndPurge() override { log.last = "24 CheckAndPurge"; }
    // RecordingBase has a function of the same name, which records "2 OnFaceDetected"; the number
    // shows which of the two interfaces was called.
    void OnFaceDetected(tagMX_FACE_INFO_DATA*) override { log.last = "25 OnFaceDetected"; }
    void RegLoad() override { log.last = "26 RegLoad"; }
    // The int overload in RecordingRegistry records the very same text, "27 RegSave". A registry
    // and a capture object that share one log cannot be told apart by it, so give each its own.
    void RegSave() override { log.last = "27 RegSave"; }
    const wchar_t* GetImageExt() override {
        log.last = "28 GetImageExt";
        return {};
    }
    // Returns 0 and fills none of the three arrays, so null pointers are fine for them.
    int GetCaptured(mx::HBITMAP*, unsigned long long*, mx::DWORD*, int) override {
        log.last = "29 GetCaptured";
        return {};
    }
    void SetStatus(const wchar_t*, const char*) override { log.last = "30 SetStatus"; }
    bool CheckCritical(mx::Image&, float) override {
        log.last = "31 CheckCritical";
        return {};
    }
    SlotLog& log;
};

class RecordingEngineCore : public CMxEngineExNS::CMxEngineCore {
public:
    // The base is built first, from a null pointer. Both overrides stay within this class, so a
    // recorded call makes no use of what the base was given.
    explicit RecordingEngineCore(SlotLog& slotLog) : CMxEngineCore(nullptr), log(slotLog) {}
    void* CreateFaceEngine(const wchar_t*) override {
        log.last = "0 CreateFaceEngine";
        return {};
    }
    // The five int pointers are not written to, and the first pointer is not looked at, so the
    // null that CreateFaceEngine returns can be passed straight in.
    int FaceDetect(void*, int*, int*, int*, int*, int*, unsigned char*, long, long, long) override {
        log.last = "1 FaceDetect";
        return {};
    }
    SlotLog& log;
};

} // namespace

// The conversion to the interface pointer happens on return; from then on the caller can reach the
// overrides through the interface's virtual functions alone.
std::unique_ptr<CMxEngineExNS::CMxEngineExBaseInterface> MakeRecordingBase(SlotLog& log) {
    return std::make_unique<RecordingBase>(log);
}

// The object is deleted through its interface type. That works because the interface's destructor
// is virtual, as the override on SessionHost's destructor requires.
std::unique_ptr<CMxEngineExNS::CMxEngineExDatabaseInterface> MakeRecordingDatabase(SlotLog& log) {
    return std::make_unique<RecordingDatabase>(log);
}

std::unique_ptr<CMxEngineExNS::CMxEngineExRegInterface> MakeRecordingRegistry(SlotLog& log) {
    return std::make_unique<RecordingRegistry>(log);
}

std::unique_ptr<CMxEngineExNS::CMxEngineExLangInterface> MakeRecordingLanguage(SlotLog& log) {
    return std::make_unique<RecordingLanguage>(log);
}

std::unique_ptr<CMxEngineExNS::CMxEngineExAutoCaptureInterface> MakeRecordingCapture(SlotLog& log) {
    return std::make_unique<RecordingCapture>(log);
}

// Returned as CMxEngineCore, so the caller sees the class that the two overrides replace functions
// of.
std::unique_ptr<CMxEngineExNS::CMxEngineCore> MakeRecordingEngineCore(SlotLog& log) {
    return std::make_unique<RecordingEngineCore>(log);
}
