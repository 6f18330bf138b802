// The host class of the flat host interface: one framework instance for a host program without a window of
// its own. Start creates the instance on the process's engine thread, which keeps its main window hidden and
// pumps its messages; variables, commands and documents go straight to the instance, and the instance's host
// callbacks (variable events, video frames, the session database) reach the virtual hooks below, on the
// framework's threads.
//
// The class is called by slot: the declaration order of its virtual functions is a binary contract and must
// not change. Hooks must be thread-safe; a hook that calls Start or Stop is refused (it would wait for
// itself).
#pragma once

#include <memory>

class CMxEngineExAPIRef;

#define MX_ENGINEEX_HOST_API __attribute__((visibility("default")))

class MX_ENGINEEX_HOST_API CMxEngineExAPI {
public:
    CMxEngineExAPI();
    // Copies would share one framework instance, whose hooks reach only the original; a host makes one object
    // per instance.
    CMxEngineExAPI(const CMxEngineExAPI&) = delete;
    CMxEngineExAPI& operator=(const CMxEngineExAPI&) = delete;

    // Null: a host of this interface uses the program's configuration folder as it stands.
    const wchar_t* GetConfigBase() { return nullptr; }

    // Creates and starts the framework instance (a running one is stopped first) and answers once its main
    // window has been pumped 100 times; false when the instance does not start.
    /* 1 */ virtual bool Start();
    // Ends the pump, destroys the main window, stops and releases the instance. Nothing without a Start.
    /* 2 */ virtual void Stop();
    /* 3 */ virtual void Unused3();
    // -1 without an instance.
    /* 4 */ virtual int OpenDocument(const wchar_t* path);
    // Hook: every variable event of the instance. Nothing by default.
    /* 5 */ virtual void OnNewVar(int id, int index);
    // Hook: every video frame before the framework processes it; non-zero takes the frame away from the
    // framework. 0 by default.
    /* 6 */ virtual int OnVideoFrame(double time, unsigned char* data, long length, void* info);
    // Runs the command of a tag or id; a tag without an id does nothing.
    /* 7 */ virtual void menuAction(const wchar_t* tag);
    /* 8 */ virtual void menuAction(int id);
    /* 9 */ virtual void menuStatus(const wchar_t* tag, int& enabled, int& checked);
    /* 10 */ virtual void menuStatus(int id, int& enabled, int& checked);
    /* 11 */ virtual int Tag2Id(const wchar_t* tag);
    /* 12 */ virtual const wchar_t* Id2Tag(int id);
    /* 13 */ virtual float GetVarF1(const wchar_t* tag, int index, int flag);
    /* 14 */ virtual float GetVarF1(int id, int index, int flag);
    /* 15 */ virtual int GetVarI1(const wchar_t* tag, int index, int flag);
    /* 16 */ virtual int GetVarI1(int id, int index, int flag);
    // The text stays valid until the next GetVarStr of the same id and index, or until the object goes.
    /* 17 */ virtual const wchar_t* GetVarStr(const wchar_t* tag, int index, int flag);
    /* 18 */ virtual const wchar_t* GetVarStr(int id, int index, int flag);
    /* 19 */ virtual void PutVar(const wchar_t* value, const wchar_t* tag, int index, int flag);
    /* 20 */ virtual void PutVar(const wchar_t* value, int id, int index, int flag);
    /* 21 */ virtual void PutVar(int value, const wchar_t* tag, int index, int flag);
    /* 22 */ virtual void PutVar(int value, int id, int index, int flag);
    /* 23 */ virtual void PutVar(float value, const wchar_t* tag, int index, int flag);
    /* 24 */ virtual void PutVar(float value, int id, int index, int flag);
    /* 25 */ virtual void Unused25();
    // Hooks of the session database. Without canWrite the framework writes no file and keeps no session: the
    // database's operations refuse. The others answer false (nothing handled: the framework's database does
    // the work) and do nothing by default.
    /* 26 */ virtual bool canWrite(const wchar_t* kind);
    /* 27 */ virtual bool WriteFile(const wchar_t* kind, const void* data, int length, bool flag);
    /* 28 */ virtual bool GetBasePath(wchar_t* buffer, int size);
    /* 29 */ virtual bool GetItemBasePath(int item, wchar_t* buffer, int size);
    /* 30 */ virtual bool GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size);
    /* 31 */ virtual bool NewItemName(const wchar_t* name, wchar_t* buffer, int size);
    /* 32 */ virtual bool OnSessionStart();
    /* 33 */ virtual void OnSessionAbort();
    /* 34 */ virtual void OnSessionStopped(const wchar_t* path);
    /* 35 */ virtual void OnSessionClosed(const wchar_t* path);
    // Whether the framework's session database runs a session.
    /* 36 */ virtual bool IsSessionStarted();
    // The framework engine's face detector; null or 0 without an instance.
    /* 37 */ virtual void* CreateFaceEngine(const wchar_t* path);
    /* 38 */ virtual int FaceDetect(void* engine, int* x, int* y, int* width, int* height, int* extra,
                                    unsigned char* pixels, long imageWidth, long imageHeight,
                                    long bitsPerPixel);
    // Stops a running instance first.
    virtual ~CMxEngineExAPI();

private:
    std::unique_ptr<CMxEngineExAPIRef> ref_;
};
