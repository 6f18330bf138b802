// The object of the flat functions: a host class whose hooks call the host's plain callbacks, with the
// folder, measurement name and file name of the default file writer.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "MxEngineExAPI/CMxEngineExAPI.h"
#include "MxEngineExAPI/MxEngineExAPI.h"

class CMxEngineExAPIc final : public CMxEngineExAPI {
public:
    CMxEngineExAPIc();
    // The callbacks must not be called once the object is going.
    ~CMxEngineExAPIc() override;

    void OnNewVar(int id, int index) override;
    int OnVideoFrame(double time, unsigned char* data, long length, void* info) override;
    bool WriteFile(const wchar_t* kind, const void* data, int length, bool flag) override;
    bool OnSessionStart() override;
    void OnSessionAbort() override;
    void OnSessionStopped(const wchar_t* path) override;
    void OnSessionClosed(const wchar_t* path) override;
    // The writer asked with null data.
    bool canWrite(const wchar_t* kind) override;
    // The parent folder of the base path: the path without its last element and the separators before it ("/"
    // for an element right under the root); a base path that ends in a separator loses only that. False for
    // a null buffer, without a base path or a folder above it, or when the folder does not fit (the buffer
    // emptied then).
    bool GetBasePath(wchar_t* buffer, int size) override;
    // New items of the database get an empty name.
    bool NewItemName(const wchar_t* name, wchar_t* buffer, int size) override;

    // The measurement command names its files: by the file name when one is set and byTime is false, else by
    // the time in seconds since 1970.
    void NameMeasurement(bool byTime);

    void SetBasePath(const wchar_t* path);
    void SetFileName(const wchar_t* name);
    std::wstring BasePath();
    std::wstring MeasurementName();

    std::atomic<MxAPI_OnNewVar> onNewVar{nullptr};
    std::atomic<MxAPI_OnVideoFrame> onVideoFrame{nullptr};
    std::atomic<MxAPI_OnWriteFile> onWriteFile;
    std::atomic<MxAPI_OnSessionStart> onSessionStart{nullptr};
    std::atomic<MxAPI_OnSessionAbort> onSessionAbort{nullptr};
    std::atomic<MxAPI_OnSessionStopped> onSessionStopped{nullptr};
    std::atomic<MxAPI_OnSessionClosed> onSessionClosed{nullptr};

private:
    std::mutex namesLock_; // the three names
    std::wstring basePath_;
    std::wstring measurementName_;
    std::wstring fileName_;
};

namespace mxapi {

// Seconds since 1970 (UTC) of the clock's local time.
unsigned long long SecondsSince1970();

} // namespace mxapi
