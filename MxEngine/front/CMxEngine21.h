// The engine front: the class through which the rest of the system reaches the processing engine, and the
// host whose virtual functions the engine calls for its settings. The engine build calls the virtual
// functions below by position: their declaration order is a binary contract and must not change.
#pragma once

#include "MxEngine/include/MxEngineVars.h"

#define MX_ENGINE_FRONT_API __attribute__((visibility("default")))

class CMXEngineBaseRef;

class MX_ENGINE_FRONT_API CMxEngine21 {
public:
    /* 0 */ virtual ~CMxEngine21();

    // Host profile. The front's own bodies keep nothing: reads answer their default, writes are dropped.
    /* 1 */ virtual int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue);
    /* 2 */ virtual void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value);
    /* 3 */ virtual int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                           int size, const wchar_t* defaultValue);
    /* 4 */ virtual void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry,
                                              const wchar_t* value);
    /* 5 */ virtual int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int size);
    /* 6 */ virtual void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data,
                                           int size);
    /* 7 */ virtual int ReadURL(const wchar_t* url, wchar_t* errorText, void* buffer, int size);
    /* 8 */ virtual int md5(const char* text, unsigned char* digest);
    // The engine's face detector, for the host.
    /* 9 */ virtual void* CreateFaceEngine(const wchar_t* cascadePath);
    /* 10 */ virtual int FaceDetect(void* faceEngine, int* x, int* y, int* width, int* height, int* extra,
                                    unsigned char* bits, long imageWidth, long imageHeight,
                                    long bitsPerPixel);

    CMxEngine21(const CMxEngine21&) = delete;
    CMxEngine21& operator=(const CMxEngine21&) = delete;

protected:
    // A host object without an engine of its own, for hosts that create an engine object themselves (the
    // engine's own tests). It loads no engine build and counts as no front.
    struct HostOnly {};
    explicit CMxEngine21(HostOnly);

    CMXEngineBaseRef* engine = nullptr;
};
