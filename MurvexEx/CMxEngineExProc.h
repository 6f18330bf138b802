// The program's side of the framework's three host interfaces, one set per core: the base interface (events,
// options, errors, the close request, the main window), the session database interface and the settings
// interface, whose storage is the application object's profile.
//
// PARTLY A PLACEHOLDER until the main frame's issue builds the rest of the callbacks: what is not overridden
// here keeps the framework's default (face records, result regions, sounds, frames, session uploads, the
// settings-load follow-up).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MxEngineEx/include/CMxEngineEx21.h"
#include "platform/base/WinTypes.h"

// Holds the core index for the framework's support calls.
struct CMxEngineExSupport {
    explicit CMxEngineExSupport(int core) : core(core) {}
    int core;
};

class CMxEngineExProc : public CMxEngineExNS::CMxEngineExBaseInterface {
public:
    CMxEngineExProc() = default;

    void SetCore(int core, std::shared_ptr<CMxEngineExSupport> support);
    int Core() const { return core_; }

    // Hands the event to the shell's listeners, unless the program stops, restarts or closes.
    void OnNewVar(int id, int index) override;
    // The program's command line.
    bool IsOptionSet(const wchar_t* name, int count) override;
    bool GetOption(const wchar_t* name, int index, wchar_t* buffer, int size) override;
    void OnError(int code, unsigned short level, const wchar_t* text) override;
    // The framework's default count, the launcher told busy, then the frame asked to close once.
    void OnCloseRequest() override;
    void Log(const wchar_t* text) override;
    mx::HWND GetMainWnd() override;

private:
    int core_ = 0;
    std::shared_ptr<CMxEngineExSupport> support_;
    bool closeRequested_ = false;
};

class CMxEngineExProcDb : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    void SetCore(int core) { core_ = core; }
    int Core() const { return core_; }

private:
    int core_ = 0;
};

class CMxEngineExProcReg : public CMxEngineExNS::CMxEngineExRegInterface {
public:
    void SetCore(int core) { core_ = core; }
    int Core() const { return core_; }

    // "<base>\<core>", or "<base>\MurvexEx\<core>" when named.
    const wchar_t* GetRegBase(bool named) override;
    int GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) override;
    // The writes happen only once the frame has started the cores and while settings are not locked.
    void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override;
    int GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer, int size,
                           const wchar_t* defaultValue) override;
    void WriteProfileStringEx(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override;
    // Zeroes length bytes of the buffer, copies what fits and answers the stored size (0 asks for it).
    int GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer, int length) override;
    void WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data, int length) override;
    bool IsLocked() override;
    void MakeSave() override;
    void MakeLoad() override;
    // Closes the application's remembered section keys.
    void Flush() override;

    // The per-core name of a group.
    std::wstring GetCoreGroup(const wchar_t* group);

private:
    std::once_flag basesOnce_;
    std::wstring base_, namedBase_;
    int core_ = 0;
};
