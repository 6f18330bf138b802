// The adapter behind CMxEngineExAPI: the framework instance's host objects (Base and Database) that hand the
// framework's callbacks to the owner's hooks, the instance itself, its main window on the engine thread, and
// the texts GetVarStr answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineExAPI/EngineThread.h"

class CMxEngineExAPI;

// The framework instance of a host of the flat interface: core 0 without a GPU choice, and no configuration
// folder of its own.
class CEngineExAPI final : public CMxEngineExNS::CMxEngineEx21 {
public:
    CEngineExAPI() : CMxEngineEx21(0, 0) {}
    const wchar_t* GetConfigBase() override { return nullptr; }
};

class CMxEngineExAPIRef final : public CMxEngineExNS::CMxEngineExBaseInterface,
                                public CMxEngineExNS::CMxEngineExDatabaseInterface,
                                private mxapi::PumpClient {
public:
    // The instance counts as started once its main window has been pumped this many times.
    static constexpr std::uint32_t kStartRounds = 100;

    explicit CMxEngineExAPIRef(CMxEngineExAPI& owner) : owner_(owner) {}
    ~CMxEngineExAPIRef() override;
    CMxEngineExAPIRef(const CMxEngineExAPIRef&) = delete;
    CMxEngineExAPIRef& operator=(const CMxEngineExAPIRef&) = delete;

    bool StartEngine();
    void StopEngine();
    // The instance, empty before Start and after Stop; a caller's copy keeps it alive through a call that
    // meets a Stop.
    std::shared_ptr<CEngineExAPI> Framework();
    // Pump rounds since the last Start.
    std::uint32_t PumpRounds() const { return pumpRounds_.load(); }

    // The variable's text, kept per id and index until the next call for the same pair.
    const wchar_t* GetVarStr(int id, int index, int flag);

    // Whether the calling thread is in one of the owner's hooks now.
    static bool InHook();

    // CMxEngineExBaseInterface
    void OnNewVar(int id, int index) override;
    int OnVideoFrame(double time, unsigned char* data, long size, void* format) override;
    // Only "/noaudio" is set, so that the instance never opens a microphone.
    bool IsOptionSet(const wchar_t* name, int count) override;

    // CMxEngineExDatabaseInterface: each gated by the owner's canWrite, then the owner's hook, then the
    // framework's database.
    bool GetBasePath(wchar_t* buffer, int size) override;
    bool GetItemBasePath(int item, wchar_t* buffer, int size) override;
    bool SelectItem(int item, int lock) override;
    int NewItem(const wchar_t* name) override;
    bool StartSession(const wchar_t* prefix, const wchar_t* suffix) override;
    bool AbortSession(bool wait) override;
    bool StopSession(bool lock) override;
    bool OnSessionStopped(const wchar_t* session) override;
    bool GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size) override;
    bool WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) override;
    bool OnSessionClosed(const wchar_t* kind) override;

private:
    void PumpRound() override;
    // On the engine thread: connects, starts the instance and hides its window; false when it gives none.
    bool StartOnEngineThread(CEngineExAPI& framework);
    // On the engine thread: ends the pump, closes and destroys the main window.
    void CloseOnEngineThread();
    // Lets the instance go and detaches this object from it.
    void Release();

    CMxEngineExAPI& owner_;
    std::recursive_mutex lifecycleLock_; // one Start or Stop at a time
    std::mutex frameworkLock_;           // framework_
    std::shared_ptr<CEngineExAPI> framework_;
    std::atomic<mx::HWND> window_{nullptr}; // set while the engine thread pumps the instance
    std::atomic<std::uint32_t> pumpRounds_{0};
    std::recursive_mutex textLock_; // texts_
    std::map<int, std::map<int, std::wstring>> texts_;
};
