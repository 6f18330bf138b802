// The program's side of the framework's three host interfaces, one set per core: the base interface (events,
// options, face reports, result regions, sounds, frames, errors, the close request, the main window), the
// session database interface (the person-ID question, sessions and their uploads) and the settings interface,
// whose storage is the application object's profile.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "MurvexEx/CMxHTTPStorage.h"
#include "MurvexEx/ShellCoreServices.h"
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
    // The face line of the core's text log.
    void OnFaceDetected(tagMX_FACE_INFO_DATA* face) override;
    // The current core's result windows, by kind, for the tab view's mouse handling.
    bool OnResultAlign(int kind, mx::HWND window, mx::DWORD* rect, int a, int b) override;
    // The current core's sounds; a timed one 500 ms late or more is skipped.
    void OnPlaySound(int timed, float a, float b, const wchar_t* file, unsigned long long requested) override;
    // The program's command line.
    bool IsOptionSet(const wchar_t* name, int count) override;
    bool GetOption(const wchar_t* name, int index, wchar_t* buffer, int size) override;
    // The event log's entry; in a batch run ("/measure") the run ends as failed, since what the framework
    // reports here are failures of its video source (GUI thread).
    void OnError(int code, unsigned short level, const wchar_t* text) override;
    // The framework's default count, the launcher told busy, then the frame asked to close once.
    void OnCloseRequest() override;
    void Log(const wchar_t* text) override;
    bool GetVideoChannel(wchar_t* buffer, long size) override;
    // Frames are dropped during start-up, a shutdown and the close.
    int OnVideoFrame(double time, unsigned char* data, long size, void* format) override;
    int OnAudioFrame(double time, unsigned char* data, long size, void* format) override;
    mx::HWND GetMainWnd() override;
    bool OnCustomDraw(CDC* dc, int stage) override;
    const char* molMakePreFileData(const char* data, const char* b, const char* c) override;
    const wchar_t* molMakeUrl(const wchar_t* url) override;
    void molResponse(const char* response) override;

    // The screen rectangle of the window that shows results of the kind; false when none does.
    bool ResultRegion(int kind, mx::RECT& rect) const;
    // The first kind (in kind order) whose region holds the screen point, 0 when none does.
    int ResultKindAt(mx::POINT point) const;

private:
    int core_ = 0;
    std::shared_ptr<CMxEngineExSupport> support_;
    bool closeRequested_ = false;
    // Written by the framework's alignment calls, read by the GUI thread's mouse handlers.
    mutable std::mutex regionsLock_;
    std::map<int, mx::RECT> regions_;
};

// The sessions of a core whose files are still to be uploaded, and the results of HTTP uploads. Upload
// threads hold it while they run, so that a reply after the core has gone finds it and is dropped.
class SessionUploads {
public:
    struct Record {
        std::uint64_t created = 0;
        std::uint64_t stopped = 0; // 0 while the session runs
        std::unique_ptr<CMxHTTPStorage> http;
        std::shared_ptr<CMxFTPStorage> ftp;
        std::list<std::wstring> files;
    };

    // The database interface the results go to; null once its core has gone.
    void Attach(CMxEngineExNS::CMxEngineExDatabaseInterface* database);
    // The result of an HTTP upload, as its server's reply text gave it (see ResultCode).
    bool Reply(const std::wstring& session, const std::string& reply);
    // The code of a reply: the "RESULT_CODE" member of a JSON object (a text or a number), else the first
    // "RESULT_CODE:value" part of the reply with braces, quotes and line breaks left out; "FAIL" when the
    // reply names none (an error page, an empty reply of a failed upload).
    static std::string ResultCode(const std::string& reply);

    std::recursive_mutex& Lock() { return lock_; }
    // Under Lock().
    std::map<std::wstring, Record>& Records() { return records_; }

private:
    std::recursive_mutex lock_;
    CMxEngineExNS::CMxEngineExDatabaseInterface* database_ = nullptr;
    std::map<std::wstring, Record> records_;
};

class CMxEngineExProcDb : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    CMxEngineExProcDb();
    ~CMxEngineExProcDb() override;

    void SetCore(int core) { core_ = core; }
    int Core() const { return core_; }

    // Asks the operator for a person ID (on the GUI thread) when ask is set.
    bool CheckItemID(const wchar_t* id, bool ask) override;
    bool StartSession(const wchar_t* prefix, const wchar_t* suffix) override;
    bool StopSession(bool lock) override;
    // Queues the stopped session's files for upload, or sets its status.
    bool OnSessionStopped(const wchar_t* session) override;
    bool WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) override;

    void OnServerReply(std::wstring session, std::string reply);
    std::list<std::wstring> GetSessionFiles(std::wstring session);
    // What an HTTP upload of this core reports its result to.
    std::shared_ptr<SessionUploads> Uploads() const { return uploads_; }
    // A new upload of a session when the core has an upload address and its template loads; null otherwise.
    std::unique_ptr<CMxHTTPStorage> GetHttpStorage();

private:
    int core_ = 0;
    std::shared_ptr<SessionUploads> uploads_;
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
    // The frame's docking layout follows the loaded settings, and the loaded document opens.
    void OnSettingsLoad(const char* text) override;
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
