// The host of an engine object: the callbacks through which the engine keeps its settings in the hosting
// program, and the face members the host hands on. The engine build calls them by position in the table of
// virtual functions of the host, a class of another library: the declaration order is a binary contract.
//
// The engine front CMxEngine21 is the host the system gives every engine; this interface is all the engine
// sees of it.
#pragma once

class CMxEngineHost {
public:
    /* 0 */ virtual ~CMxEngineHost() = default;
    // Settings: the stored value of (section, entry), or the default when none is stored.
    /* 1 */ virtual int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) = 0;
    /* 2 */ virtual void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) = 0;
    // Copies the stored text (or the default) into buffer, at most size characters with the closing zero.
    /* 3 */ virtual int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                           int size, const wchar_t* defaultValue) = 0;
    /* 4 */ virtual void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry,
                                              const wchar_t* value) = 0;
    // A null buffer with size 0 asks for the stored length; otherwise copies up to size bytes.
    /* 5 */ virtual int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer,
                                        int size) = 0;
    /* 6 */ virtual void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data,
                                           int size) = 0;
    /* 7 */ virtual int ReadURL(const wchar_t* url, wchar_t* errorText, void* buffer, int size) = 0;
    /* 8 */ virtual int md5(const char* text, unsigned char* digest) = 0;
    /* 9 */ virtual void* CreateFaceEngine(const wchar_t* cascadePath) = 0;
    // The five arrays hold kMaxDetectedFaces entries each; at most that many faces are written and counted.
    /* 10 */ virtual int FaceDetect(void* faceEngine, int* x, int* y, int* width, int* height, int* extra,
                                    unsigned char* bits, long imageWidth, long imageHeight,
                                    long bitsPerPixel) = 0;

    // Room a caller of FaceDetect gives for faces.
    static constexpr int kMaxDetectedFaces = 128;
};
