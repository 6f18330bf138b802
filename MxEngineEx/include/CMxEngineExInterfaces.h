// The framework's interface classes. Hosts derive from the connected ones (Base, Database, Registry,
// Language, Automatic capture), override what they need and Connect an object to a facade: from then on the
// framework calls the host's object. The class bodies are the framework's defaults.
//
// Hosts override these functions by position: the declaration order of the virtual functions is a binary
// contract and must not change. Each class ends its table with its destructor, after the numbered slots.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "MxEngineEx/include/MxEngineExApi.h"
#include "platform/base/WinTypes.h"

class CMxExApp;
class CMxEngine21;
class CMxStatHist;
class CMxGraphBase;
class CMxStaticHist;
struct tagMX_FACE_INFO_DATA;
namespace mx {
class DrawContext;
class Image;
} // namespace mx
// What a host draws on in OnCustomDraw: the drawing context of the window's paint.
using CDC = mx::DrawContext;

namespace CMxEngineExNS {

class CMxEngineEx21;

class MX_ENGINEEX_API CMxEngineExBaseInterface {
public:
    CMxEngineExBaseInterface() = default;
    // Connects at once; the facade must not be null.
    explicit CMxEngineExBaseInterface(CMxEngineEx21* facade);
    CMxEngineExBaseInterface(const CMxEngineExBaseInterface&) = delete;
    CMxEngineExBaseInterface& operator=(const CMxEngineExBaseInterface&) = delete;

    // Becomes the facade's Base object; null detaches this object from its hub.
    void Connect(CMxEngineEx21* facade);

    /* 0 */ virtual void OnNewVar(int id, int index);
    /* 1 */ virtual void OnVideoInput(double time, unsigned char* pixels, int width, int height, int bpp);
    /* 2 */ virtual void OnFaceDetected(tagMX_FACE_INFO_DATA* face);
    /* 3 */ virtual bool OnResultAlign(int kind, mx::HWND window, mx::DWORD* rect, int a, int b);
    /* 4 */ virtual void OnPlaySound(int id, float a, float b, const wchar_t* text, unsigned long long time);
    /* 5 */ virtual void OnMarker(int code);
    /* 6 */ virtual bool IsMarker(int code);
    /* 7 */ virtual bool IsOptionSet(const wchar_t* name, int count);
    /* 8 */ virtual bool GetOption(const wchar_t* name, int index, wchar_t* buffer, int size);
    /* 9 */ virtual bool IsExcelRequired();
    /* 10 */ virtual bool CanStartFile(const wchar_t* path);
    /* 11 */ virtual void OnLoginWindow(bool show);
    /* 12 */ virtual void Sync();
    /* 13 */ virtual void PutImg0();
    /* 14 */ virtual void OnError(int code, unsigned short level, const wchar_t* text);
    /* 15 */ virtual void OnCloseRequest();
    /* 16 */ virtual void ProcessMessages();
    /* 17 */ virtual void Log(const wchar_t* text);
    /* 18 */ virtual bool GetVideoChannel(wchar_t* buffer, long size);
    /* 19 */ virtual int OnVideoFrame(double time, unsigned char* data, long size, void* format);
    /* 20 */ virtual int OnAudioFrame(double time, unsigned char* data, long size, void* format);
    /* 21 */ virtual mx::DWORD GetWndColor(int index);
    /* 22 */ virtual mx::HWND GetMainWnd();
    /* 23 */ virtual bool OnCustomDraw(CDC* dc, int what);
    /* 24 */ virtual const char* molMakePreFileData(const char* data, const char* b, const char* c);
    /* 25 */ virtual const wchar_t* molMakeUrl(const wchar_t* url);
    /* 26 */ virtual void molResponse(const char* response);
    virtual ~CMxEngineExBaseInterface();

protected:
    CMxExApp* app = nullptr;
};

// Every operation but Connect, NewID, GetSessionFilePath and GetBackupCount goes on to the same operation of
// the object that was the facade's Database object when this one connected (normally the hub's own session
// database), and answers false, 0 or null when there is none.
class MX_ENGINEEX_API CMxEngineExDatabaseInterface {
public:
    CMxEngineExDatabaseInterface() = default;
    explicit CMxEngineExDatabaseInterface(CMxEngineEx21* facade);
    CMxEngineExDatabaseInterface(const CMxEngineExDatabaseInterface&) = delete;
    CMxEngineExDatabaseInterface& operator=(const CMxEngineExDatabaseInterface&) = delete;

    CMxEngineExDatabaseInterface* Next() const { return next; }

    // Becomes the facade's Database object, with the previous one as the object it forwards to; null detaches
    // it. Returns the facade's hub.
    /* 0 */ virtual CMxExApp* Connect(CMxEngineEx21* facade);
    /* 1 */ virtual bool GetBasePath(wchar_t* buffer, int size);
    /* 2 */ virtual bool SetBasePath(wchar_t* path);
    /* 3 */ virtual int Reload();
    /* 4 */ virtual int GetItemCount();
    /* 5 */ virtual bool GetItemBasePath(int item, wchar_t* buffer, int size);
    /* 6 */ virtual int GetCurrentItem();
    /* 7 */ virtual bool SelectItem(int item, int lock);
    /* 8 */ virtual int NewItem(const wchar_t* name);
    // The local date and time "YYYY-MM-DD hh_mm_ss" (19 characters), cut to size - 1 characters; true.
    /* 9 */ virtual bool NewID(wchar_t* buffer, int size);
    /* 10 */ virtual bool SetItemData(const wchar_t* key, const wchar_t* value);
    /* 11 */ virtual bool GetItemData(const wchar_t* key, wchar_t* buffer, int size);
    /* 12 */ virtual bool CheckItemID(const wchar_t* id, bool flag);
    /* 13 */ virtual bool IsStarted();
    /* 14 */ virtual bool StartSession(const wchar_t* prefix, const wchar_t* suffix);
    /* 15 */ virtual bool IsAborted();
    /* 16 */ virtual bool AbortSession(bool wait);
    /* 17 */ virtual bool StopSession(bool lock);
    /* 18 */ virtual bool GetSessionName(wchar_t* buffer, int size);
    /* 19 */ virtual bool OnSessionStopped(const wchar_t* session);
    /* 20 */ virtual bool GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size);
    /* 21 */ virtual bool AddReference(const wchar_t* path);
    /* 22 */ virtual const wchar_t* GetLastFile(const wchar_t* kind);
    /* 23 */ virtual bool WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock);
    /* 24 */ virtual unsigned ReadFile(const wchar_t* kind, void* data, unsigned size, bool lock);
    /* 25 */ virtual bool CloseFile(const wchar_t* kind, bool lock, bool wait);
    /* 26 */ virtual bool OnSessionClosed(const wchar_t* kind);
    /* 27 */ virtual mx::HBITMAP GetCapturedImage(int a, int b);
    /* 28 */ virtual unsigned GetLastSessionFiles(int index, wchar_t* buffer, int size);
    /* 29 */ virtual int GetDBMode();
    /* 30 */ virtual void SetDBMode(int mode);
    /* 31 */ virtual void SetStatus(const wchar_t* session, const char* status);
    // 10000, never forwarded.
    /* 32 */ virtual int GetBackupCount();
    /* 33 */ virtual void MakeBackup(const wchar_t* session);
    // True when there is no object to forward to.
    /* 34 */ virtual bool ValidateSessionFace();
    /* 35 */ virtual bool ProcessMeasureJSON(const wchar_t* xml, const wchar_t* templatePath,
                                             const wchar_t* output);
    /* 36 */ virtual bool onResultJSON(const char* text, const wchar_t* path);
    /* 37 */ virtual bool IsBusy();
    /* 38 */ virtual bool GetSavePhoto();
    /* 39 */ virtual bool SetSavePhoto(bool save);
    virtual ~CMxEngineExDatabaseInterface();

protected:
    CMxExApp* app = nullptr;
    CMxEngineExDatabaseInterface* next = nullptr;
};

// Storage itself (the six profile functions) is the host's: without a host Registry object every value reads
// as its default and nothing is written.
class MX_ENGINEEX_API CMxEngineExRegInterface {
public:
    CMxEngineExRegInterface() = default;
    explicit CMxEngineExRegInterface(CMxEngineEx21* facade);
    CMxEngineExRegInterface(const CMxEngineExRegInterface&) = delete;
    CMxEngineExRegInterface& operator=(const CMxEngineExRegInterface&) = delete;

    void Connect(CMxEngineEx21* facade);

    // The per-core section of group, cut to size - 1 characters; out is cleared first.
    /* 0 */ virtual void RegCoreGroup(const wchar_t* group, wchar_t* out, unsigned long long size);
    // The registry base key below the user's SOFTWARE key, made once per object.
    /* 1 */ virtual const wchar_t* GetRegBase0();
    /* 2 */ virtual const wchar_t* GetRegBase(bool withHostText);
    /* 3 */ virtual int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue);
    /* 4 */ virtual void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value);
    /* 5 */ virtual int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                           int size, const wchar_t* defaultValue);
    /* 6 */ virtual void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry,
                                              const wchar_t* value);
    /* 7 */ virtual int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size);
    /* 8 */ virtual void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data,
                                           int size);
    /* 9 */ virtual int LoadSettings(const char* text, const wchar_t* group, const wchar_t* exclude);
    /* 10 */ virtual int LoadSettings(const wchar_t* file, const wchar_t* exclude);
    /* 11 */ virtual int SaveSettings(char* out, const wchar_t* group, bool reset);
    /* 12 */ virtual void OnSettingsLoad(const char* text);
    /* 13 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, bool& value);
    /* 14 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, mx::POINT& value);
    /* 15 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, mx::RECT& value);
    /* 16 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, float& value);
    /* 17 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, double& value);
    /* 18 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size);
    /* 19 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, int& value);
    /* 20 */ virtual void RegLoad(const wchar_t* section, const wchar_t* entry, long long& value);
    /* 21 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, bool value);
    /* 22 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, mx::POINT value);
    /* 23 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, mx::RECT value);
    /* 24 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, float value);
    /* 25 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, double value);
    /* 26 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, const wchar_t* text,
                                  int size);
    /* 27 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, int value);
    /* 28 */ virtual void RegSave(const wchar_t* section, const wchar_t* entry, long long value);
    /* 29 */ virtual bool IsLocked();
    /* 30 */ virtual void MakeSave();
    /* 31 */ virtual void MakeLoad();
    /* 32 */ virtual void Flush();
    // A connected object that goes away is no longer the hub's Registry object.
    virtual ~CMxEngineExRegInterface();

protected:
    CMxExApp* app = nullptr;

private:
    std::once_flag base0Once_;
    std::wstring base0_; // made by the first GetRegBase0
};

class MX_ENGINEEX_API CMxEngineExLangInterface {
public:
    CMxEngineExLangInterface() = default;
    explicit CMxEngineExLangInterface(CMxEngineEx21* facade);
    CMxEngineExLangInterface(const CMxEngineExLangInterface&) = delete;
    CMxEngineExLangInterface& operator=(const CMxEngineExLangInterface&) = delete;

    void Connect(CMxEngineEx21* facade);

    /* 0 */ virtual const wchar_t* Get(int index, const wchar_t* defaultText);
    /* 1 */ virtual const wchar_t* Get(const wchar_t* id, const wchar_t* defaultText);
    /* 2 */ virtual int Find(const wchar_t* id);
    /* 3 */ virtual const wchar_t* Name(int language);
    /* 4 */ virtual const wchar_t* Rename(const wchar_t* text);
    /* 5 */ virtual bool IsSelected(int language);
    /* 6 */ virtual bool Select(int language);
    /* 7 */ virtual void Init(const wchar_t* name);
    virtual ~CMxEngineExLangInterface();

protected:
    CMxExApp* app = nullptr;
};

class MX_ENGINEEX_API CMxEngineExAutoCaptureInterface {
public:
    CMxEngineExAutoCaptureInterface() = default;
    explicit CMxEngineExAutoCaptureInterface(CMxEngineEx21* facade);
    CMxEngineExAutoCaptureInterface(const CMxEngineExAutoCaptureInterface&) = delete;
    CMxEngineExAutoCaptureInterface& operator=(const CMxEngineExAutoCaptureInterface&) = delete;

    void Connect(CMxEngineEx21* facade);

    /* 0 */ virtual bool OnImageSave(bool save, float value);
    /* 1 */ virtual bool OnCriticalState(int kind, float value);
    /* 2 */ virtual float GetDT();
    /* 3 */ virtual void SetDT(float seconds);
    /* 4 */ virtual int GetHideT();
    /* 5 */ virtual void SetHideT(float seconds);
    /* 6 */ virtual int GetImageCount();
    /* 7 */ virtual int GetImageCountMax();
    /* 8 */ virtual void SetImageCountMax(int count);
    /* 9 */ virtual mx::HBITMAP GetImage(int a, int b);
    /* 10 */ virtual bool IsAutoCapture();
    /* 11 */ virtual mx::HWND GetWindow();
    /* 12 */ virtual bool GetFileCapture();
    /* 13 */ virtual void SetFileCapture(bool on);
    /* 14 */ virtual bool GetFileCaptureXML();
    /* 15 */ virtual void SetFileCaptureXML(bool on);
    /* 16 */ virtual bool GetFileCaptureFace();
    /* 17 */ virtual void SetFileCaptureFace(bool on);
    /* 18 */ virtual bool GetFileCaptureOriginal();
    /* 19 */ virtual void SetFileCaptureOriginal(bool on);
    /* 20 */ virtual bool GetFilePrintSuspect();
    /* 21 */ virtual void SetFilePrintSuspect(bool on);
    /* 22 */ virtual int GetFileCaptureGroupBy();
    /* 23 */ virtual void SetFileCaptureGroupBy(int groupBy);
    /* 24 */ virtual void CheckAndPurge();
    /* 25 */ virtual void OnFaceDetected(tagMX_FACE_INFO_DATA* face);
    /* 26 */ virtual void RegLoad();
    /* 27 */ virtual void RegSave();
    /* 28 */ virtual const wchar_t* GetImageExt();
    /* 29 */ virtual int GetCaptured(mx::HBITMAP* images, unsigned long long* times, mx::DWORD* flags,
                                     int count);
    /* 30 */ virtual void SetStatus(const wchar_t* session, const char* status);
    /* 31 */ virtual bool CheckCritical(mx::Image& image, float value);
    virtual ~CMxEngineExAutoCaptureInterface();

protected:
    CMxExApp* app = nullptr;
};

// The question test window of the hub.
class MX_ENGINEEX_API CMxEngineExLDWInterface {
public:
    explicit CMxEngineExLDWInterface(CMxExApp* hub) : app(hub) {}
    CMxEngineExLDWInterface(const CMxEngineExLDWInterface&) = delete;
    CMxEngineExLDWInterface& operator=(const CMxEngineExLDWInterface&) = delete;

    // Null before the question window exists.
    /* 0 */ virtual mx::HWND GetWindow();
    virtual ~CMxEngineExLDWInterface();

private:
    CMxExApp* app;
};

// The hub's measurement, for hosts.
class MX_ENGINEEX_API CMxEngineExMeasureInterface {
public:
    explicit CMxEngineExMeasureInterface(CMxExApp* hub) : app(hub) {}
    CMxEngineExMeasureInterface(const CMxEngineExMeasureInterface&) = delete;
    CMxEngineExMeasureInterface& operator=(const CMxEngineExMeasureInterface&) = delete;

    // A positive duration becomes the measurement period; then the measurement command toggles: it finishes a
    // running measurement, else it starts one for the database's current item.
    void Start(double duration);
    void Stop(bool flag);
    void Clear();
    bool IsReady();
    bool IsStarted();
    // 0 when there is no result (the buffers untouched). Otherwise each non-null buffer is emptied, then gets
    // its text when the text is shorter than its size; a text that does not fit makes the result its length
    // + 1 (the result text is tried first). A null buffer is never written, whatever its size. Without a
    // buffer for the log the result is the length of the result text.
    int GetResultXML(char* xml, int xmlSize, char* log, int logSize, bool flag);

private:
    CMxExApp* app;
};

// One statistics histogram object of the hub; answers 0 or null when it holds none.
class MX_ENGINEEX_API CMxEngineExStatInterface {
public:
    explicit CMxEngineExStatInterface(CMxStatHist* histogram) : hist(histogram) {}
    CMxEngineExStatInterface(const CMxEngineExStatInterface&) = delete;
    CMxEngineExStatInterface& operator=(const CMxEngineExStatInterface&) = delete;

    int MsgID();
    int GetPulsmarkXML(char* buffer, int size);
    mx::HWND GetWindow(const wchar_t* name);

private:
    CMxStatHist* hist;
};

// The graph strip of the framework main window.
class MX_ENGINEEX_API CMxEngineExGraphInterface {
public:
    explicit CMxEngineExGraphInterface(CMxGraphBase* graphWindow) : graph(graphWindow) {}
    CMxEngineExGraphInterface(const CMxEngineExGraphInterface&) = delete;
    CMxEngineExGraphInterface& operator=(const CMxEngineExGraphInterface&) = delete;

    // Settings of one graph (id > 0) or of all graphs (id <= 0).
    void RegSave(int id);
    void RegLoad(int id);
    int OnMouseWheel(unsigned flags, short delta, mx::POINT point);
    bool SetMarker(int code, mx::DWORD colour, const wchar_t* text);
    bool Enable(int id, bool on);
    bool IsSet(int id);
    bool IsEnabled(int id);
    bool PushVar(int id, unsigned long long timeMks, float value, int flags);
    bool PushVar(int id, double timeSeconds, float value, int flags);
    bool GetMinMax(int id, float* min, float* max);
    bool SetMinMax(int id, float min, float max, bool automatic);
    bool SetDiffPeriod(int id, double period);
    bool SetDiffMode(int id, bool on);
    double GetDiffPeriod(int id);
    bool GetDiffMode(int id);
    const wchar_t* GetTag(int id);
    bool SetTag(int id, const wchar_t* tag);
    const wchar_t* GetName(int id);
    bool SetName(int id, const wchar_t* name);
    double GetPeriod();
    void SetPeriod(double seconds);
    void RemoveAll();
    int GetCount(bool all);
    int GetID(int n, bool all);
    // Both make the graph's window first when it has none.
    bool AddGraph(int id, int flags);
    mx::HWND GetWindow();

private:
    CMxGraphBase* graph;
};

// The histogram strip of the framework main window.
class MX_ENGINEEX_API CMxEngineExHistInterface {
public:
    CMxEngineExHistInterface(CMxStaticHist* histogram, CMxExApp* hub) : hist(histogram), app(hub) {}
    CMxEngineExHistInterface(const CMxEngineExHistInterface&) = delete;
    CMxEngineExHistInterface& operator=(const CMxEngineExHistInterface&) = delete;

    bool AddHist(int a, int b, int c, int d);
    // Null without a histogram object; makes its window first when it has none.
    mx::HWND GetWindow();

private:
    CMxStaticHist* hist;
    CMxExApp* app;
};

// The hub's face detector access and engine result access, for hosts.
class MX_ENGINEEX_API CMxEngineCore {
public:
    explicit CMxEngineCore(CMxExApp* hub) : app(hub) {}
    CMxEngineCore(const CMxEngineCore&) = delete;
    CMxEngineCore& operator=(const CMxEngineCore&) = delete;

    // A face detector loaded with the cascade file at path; null when the file cannot be used.
    /* 0 */ virtual void* CreateFaceEngine(const wchar_t* path);
    // The number of faces found, n; x, y, width, height and extra receive one entry per face.
    /* 1 */ virtual int FaceDetect(void* detector, int* x, int* y, int* width, int* height, int* extra,
                                   unsigned char* pixels, long imageWidth, long imageHeight,
                                   long bitsPerPixel);
    virtual ~CMxEngineCore();

    void* LockResult(bool lock, void* token);
    int GetStatHist(int id, int* hist, float* scale, int arg);
    bool GetResultPtr(int id, void** buffer, int* width, int* height);

private:
    CMxExApp* app;
};

} // namespace CMxEngineExNS
