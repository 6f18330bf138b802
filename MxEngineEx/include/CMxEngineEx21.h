// The framework facade: the one object through which a host drives a framework instance (one engine core).
// It holds the instance's hub and forwards every request to it or to one of its parts; the pointers it hands
// out stay the hub's and live until the facade is destroyed.
#pragma once

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/MxEngineExApi.h"
#include "platform/base/WinTypes.h"
#include "platform/variant/Variant.h"

class CAMCapWnd;

namespace CMxEngineExNS {

using COleVariant = mx::Variant;
using VARTYPE = mx::VARTYPE;

class MX_ENGINEEX_API CMxEngineEx21 {
public:
    // Builds the hub (which loads the engine). The host writes the core index into framework variable 10002
    // right after.
    CMxEngineEx21(int coreIndex, int gpu);
    // One facade owns one hub: copies would destroy it twice.
    CMxEngineEx21(const CMxEngineEx21&) = delete;
    CMxEngineEx21& operator=(const CMxEngineEx21&) = delete;

    // The name of the edition's configuration folder below the program folder; a host may override it.
    /* 0 */ virtual const wchar_t* GetConfigBase();
    // The host has called Stop before.
    virtual ~CMxEngineEx21();

    // ---- running ----
    // The framework main window, or null when it could not be made; a null parent means the desktop.
    mx::HWND Start(mx::HWND parent);
    void Stop();
    // Set once the framework main window has been made; Stop does not clear it.
    bool IsStarted();
    mx::HWND GetWindow();
    // Non-zero when the framework's key-input hook consumed the message.
    int PreTranslateMessage(mx::MSG* message);

    // ---- documents ----
    // Always 0.
    int OpenDocument(const wchar_t* document);
    // The stored current document of this core; true when it is not empty.
    bool GetCurrentDocument(wchar_t* buffer, int size);

    // ---- variables ----
    // Numbers above 488, taken as unsigned, are framework variables (negative numbers among them); the rest
    // reach the engine. which = 1 selects the first field of the engine's record, any other value the second.
    COleVariant GetVar(int number, int index, VARTYPE type, int which);
    bool PutVar(int number, int index, const COleVariant& value, int which);
    unsigned GetVersion(int number);
    bool CanEdit(int number);
    bool CanEdit(const char* tag);
    bool UpdateColor(int a, int index, int b, mx::DWORD* colour);

    // ---- names and ids ----
    int Tag2Id(const wchar_t* tag, bool flag);
    const wchar_t* Id2Tag(int id);
    int AddId(int id, const wchar_t* tag);

    // ---- commands ----
    bool OnMenu(int command);
    bool GetMenuState(int command, int& enabled, int& checked, wchar_t* text);

    // ---- parts of the hub ----
    CMxEngine21* GetEngine();
    CMxEngineCore* GetEngineCore();
    // The capture window; a child core has its parent's. Null before Start.
    CAMCapWnd* GetVideo();
    CMxEngineExDatabaseInterface* GetDB();
    CMxEngineExRegInterface* GetReg();
    CMxEngineExLangInterface* GetLang();
    CMxEngineExAutoCaptureInterface* GetCapture();
    CMxEngineExLDWInterface* GetLDW();
    CMxEngineExMeasureInterface* GetMeasure();
    // index 0, 1, 2 give the adapters 0-2; -1 and 3 adapter 3; -2 and 4 adapter 4; anything else null.
    CMxEngineExStatInterface* GetStat(int index);
    // Null before Start has made the framework main window.
    CMxEngineExHistInterface* GetHist();
    CMxEngineExGraphInterface* GetGraph();

    // ---- time and cores ----
    // Microseconds since the hub's timer was last reset (at construction and at every Start).
    unsigned long long GetTimeMKS();
    // Makes this core a child of parent, once and before Start.
    void SetParent(CMxEngineEx21* parent);

    // The hub; null only when it could not be built.
    CMxExApp* Hub() const { return app; }

private:
    friend class ::CMxExApp; // stores itself here while it is being built
    CMxExApp* app = nullptr;
};

} // namespace CMxEngineExNS
