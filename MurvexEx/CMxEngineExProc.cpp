/*
 * Answers the engine's callbacks for one core through a base, a database and a settings interface.
 * Each finds the application and its core record anew on a call and falls back to a neutral result
 * when one is missing. Many callbacks also do nothing while the program stops, restarts or closes.
 * A session's upload record is made at its start, gains the file list at its stop and is used and
 * removed in OnSessionStopped. Upload threads share those records through SessionUploads, whose
 * lock also guards the pointer back to the database interface.
 */
#include "MurvexEx/CMxEngineExProc.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMxHTTPStorage.h"
#include "MxEngine/include/MxFaceInfo.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/sound/SoundPlayer.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

// The frame's timer that closes the program after a close request, once the session databases are idle.
constexpr unsigned kCloseRequestTimer = 11;
// A timed sound this late is no longer worth playing.
constexpr std::uint64_t kSoundLateMs = 500;
// Upload records of sessions that stopped this long ago go (unless their database still writes).
constexpr std::uint64_t kUploadRecordAgeMs = 60000;

// The program is quiet while it neither stops, restarts nor closes.
bool Quiet(const CMurvexExApp& app) {
    return !app.m_bCoresStopped && app.m_nShutdownRequest == 0 && app.m_bClosing == 0;
}

// Engine writes pass only once the settings are ready and while they are not locked; reads have no
// such condition.
bool MayWriteSettings(CMurvexExApp& app) {
    return app.m_nSettingsReady != 0 && !app.IsSettingsWriteLocked();
}

// The text is cut to fit and is always terminated: "ABCDE" in a buffer of 4 leaves "ABC". A null
// buffer or a size below 1 is left alone.
void CopyText(const std::wstring& text, wchar_t* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::wmemcpy(buffer, text.data(), kept);
    buffer[kept] = L'\0';
}

bool IsCurrentCore(int core) {
    const CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->CurrentCoreIndex() == core;
}

// The record stays owned by the application's list; callers get a borrowed pointer, null for an
// index outside it.
CoreRecord* CoreOf(int core) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || core < 0 || core >= static_cast<int>(app->m_cores.size()))
        return nullptr;
    return app->m_cores[static_cast<std::size_t>(core)].get();
}

std::wstring SessionName(CMxEngineExNS::CMxEngineExDatabaseInterface& database) {
    // An empty name stands for failure, so callers need only one test.
    std::vector<wchar_t> name(260, L'\0');
    return database.GetSessionName(name.data(), static_cast<int>(name.size())) ? name.data() : std::wstring();
}

} // namespace

// ---- base interface ----

void CMxEngineExProc::SetCore(int core, std::shared_ptr<CMxEngineExSupport> support) {
    core_ = core;
    support_ = std::move(support);
}

void CMxEngineExProc::OnNewVar(int id, int index) {
    CMurvexExApp* app = CMurvexExApp::Get();
    // Changes that arrive while the program is not quiet are dropped, not kept for later.
    if (app != nullptr && Quiet(*app))
        CNewVarEventMX::Dispatch(id, index, core_);
}

void CMxEngineExProc::OnFaceDetected(tagMX_FACE_INFO_DATA* face) {
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = CoreOf(core_);
    if (app == nullptr || !Quiet(*app) || face == nullptr || core == nullptr)
        return;
    // The local shared_ptr keeps the log alive for the whole call, even if the core lets go of it
    // meanwhile.
    if (const std::shared_ptr<CMxLogStorage> log = core->Log())
        log->OnFaceReport(*face);
}

bool CMxEngineExProc::OnResultAlign(int kind, mx::HWND window, mx::DWORD* rect, int a, int b) {
    if (!IsCurrentCore(core_))
        return false;
    const bool aligned = CMxEngineExBaseInterface::OnResultAlign(kind, window, rect, a, b);
    mx::RECT region{0, 0, 0, 0};
    bool shown = false;
    // The window is measured only on the GUI thread. On another thread the alignment is still
    // done, but shown stays false and the kind loses its stored region.
    if (aligned && window != nullptr && mx::IsGuiThread())
        if (const mx::Window* result = mx::Window::FromHandle(window)) {
            region = result->WindowRect();
            shown = region.right > region.left && region.bottom > region.top;
        }
    // Taken only after the window calls, so the lock covers just the map update.
    std::lock_guard guard(regionsLock_);
    if (shown)
        regions_[kind] = region;
    else
        regions_.erase(kind); // an empty region holds no point
    return aligned;
}

bool CMxEngineExProc::ResultRegion(int kind, mx::RECT& rect) const {
    std::lock_guard guard(regionsLock_);
    const auto found = regions_.find(kind);
    // rect is left untouched when the kind has no region.
    if (found == regions_.end())
        return false;
    rect = found->second;
    return true;
}

int CMxEngineExProc::ResultKindAt(mx::POINT point) const {
    std::lock_guard guard(regionsLock_);
    // Right and bottom edges are outside: a region from 0 to 100 covers x = 0 to 99. Two adjoining
    // regions therefore never both claim a point.
    for (const auto& [kind, rect] : regions_)
        if (point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom)
            return kind;
    return 0;
}

void CMxEngineExProc::OnPlaySound(int timed, float, float, const wchar_t* file,
                                  unsigned long long requested) {
    if (!IsCurrentCore(core_) || file == nullptr || *file == L'\0')
        return;
    // A request stamped ahead of the clock is not late.
    const std::uint64_t now = mx::GetTickCount64();
    // The times are unsigned, so now > requested must be tested first; otherwise a request ahead
    // of the clock would wrap to a huge delay. A request of 10000 still plays at 10499 and is
    // dropped at 10500. Untimed sounds skip the test.
    if (timed != 0 && now > requested && now - requested >= kSoundLateMs)
        return;
    mx::PlaySoundFile(file, mx::PlayMode::Wait);
}

bool CMxEngineExProc::IsOptionSet(const wchar_t* name, int count) {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->m_cmdInfo.IsOptionSet(name, count);
}

bool CMxEngineExProc::GetOption(const wchar_t* name, int index, wchar_t* buffer, int size) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr) {
        // The buffer becomes an empty string, so a caller that ignores the result does not read
        // stale text.
        CopyText({}, buffer, size);
        return false;
    }
    return app->m_cmdInfo.GetOption(name, index, buffer, size);
}

void CMxEngineExProc::OnError(int, unsigned short level, const wchar_t* text) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr)
        return;
    const std::wstring report = text != nullptr ? text : L"";
    // Logging comes before the tests below, so an error is recorded in interactive runs too and
    // after a close request. A null text gives an empty report.
    app->WriteEventLog(core_, static_cast<mx::EventType>(level), report);
    // A batch run whose video cannot be played would wait for it for ever: it ends, and says why.
    if (!app->m_cmdInfo.Has(L"/measure") || closeRequested_)
        return;
    std::fprintf(stderr, "MurvexEx: the measurement cannot run: %s\n", mx::WideToUtf8(report).c_str());
    // Set ahead of the close request, so the run that is about to end already carries its failure
    // code.
    app->SetExitCode(1);
    OnCloseRequest();
}

void CMxEngineExProc::OnCloseRequest() {
    CMxEngineExBaseInterface::OnCloseRequest();
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr)
        return;
    // The launcher is told on each request; the request line and the timer below follow only the
    // first one.
    app->m_hLauncher.Send(LauncherLink::kBusy, 1);
    if (closeRequested_)
        return;
    closeRequested_ = true;
    MX_REQUEST_LINE(*app, "CLOSE");
    // The request does not close anything itself: it starts a one-second timer on the frame, which
    // does the closing.
    if (app->m_pFrame != nullptr)
        app->m_pFrame->SetTimer(kCloseRequestTimer, 1000);
}

void CMxEngineExProc::Log(const wchar_t* text) {
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = CoreOf(core_);
    if (app == nullptr || !Quiet(*app) || text == nullptr || core == nullptr)
        return;
    if (const std::shared_ptr<CMxLogStorage> log = core->Log())
        log->Write(text, 1);
}

bool CMxEngineExProc::GetVideoChannel(wchar_t*, long) {
    // No channel is ever supplied, and the buffer is left as it came.
    return false;
}

int CMxEngineExProc::OnVideoFrame(double time, unsigned char* data, long size, void* format) {
    const CMurvexExApp* app = CMurvexExApp::Get();
    // Stricter than Quiet in one respect: frames are refused with 0 until the start has completed.
    // m_bCoresStopped is not considered here.
    if (app == nullptr || app->m_nShutdownRequest != 0 || !app->m_bStartupDone || app->m_bClosing != 0)
        return 0;
    return CMxEngineExBaseInterface::OnVideoFrame(time, data, size, format);
}

int CMxEngineExProc::OnAudioFrame(double time, unsigned char* data, long size, void* format) {
    const CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || app->m_nShutdownRequest != 0 || !app->m_bStartupDone || app->m_bClosing != 0)
        return 0;
    return CMxEngineExBaseInterface::OnAudioFrame(time, data, size, format);
}

mx::HWND CMxEngineExProc::GetMainWnd() {
    CMurvexExApp* app = CMurvexExApp::Get();
    // Reads the stored handle instead of going through m_pFrame, so the calling thread does not
    // touch the frame object.
    return app != nullptr ? app->m_hFrame.load() : nullptr;
}

bool CMxEngineExProc::OnCustomDraw(CDC*, int) {
    // SEAM (capture window issue): while the core's capture window records, a red square at (10, 10) of
    // 50 x 50 marks the picture, once the framework hands its drawing context here.
    return true;
}

const char* CMxEngineExProc::molMakePreFileData(const char* data, const char*, const char*) {
    // The caller gets its own pointer back, so nothing is allocated and the data lives as long as
    // the caller's.
    return data;
}

const wchar_t* CMxEngineExProc::molMakeUrl(const wchar_t* url) {
    return url;
}

void CMxEngineExProc::molResponse(const char*) {}

// ---- session uploads ----

void SessionUploads::Attach(CMxEngineExNS::CMxEngineExDatabaseInterface* database) {
    std::lock_guard guard(lock_);
    database_ = database;
    // Detaching also drops the records; a Reply that comes later finds no database and returns
    // false.
    if (database == nullptr)
        records_.clear();
}

std::string SessionUploads::ResultCode(const std::string& reply) {
    // With exceptions switched off, text that is not JSON yields a discarded value, which is no
    // object and so falls through to the plain-text reading below.
    const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
    if (parsed.is_object()) {
        const auto found = parsed.find("RESULT_CODE");
        if (found != parsed.end() && found->is_string())
            return found->get<std::string>();
        // A numeric code is turned into text, 200 into "200". An object whose code is missing or
        // of another type counts as "FAIL".
        if (found != parsed.end() && found->is_number_integer())
            return std::to_string(found->get<long long>());
        return "FAIL";
    }
    // Not JSON: the parts "key:value" separated by ",", braces, quotes and line breaks left out.
    std::string plain;
    for (const char c : reply)
        if (std::strchr("{}\r\n\t\"", c) == nullptr)
            plain.push_back(c);
    auto trimmed = [](std::string text) {
        const std::size_t first = text.find_first_not_of(' ');
        if (first == std::string::npos)
            return std::string();
        return text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    std::size_t at = 0;
    // The last part has no comma, so end becomes the size and at then passes it, which ends the
    // loop. "RESULT_CODE : OK, MSG:done" yields "OK" from its first part.
    while (at <= plain.size()) {
        const std::size_t end = std::min(plain.find(',', at), plain.size());
        const std::string part = plain.substr(at, end - at);
        const std::size_t colon = part.find(':');
        // Exactly one colon is accepted: "RESULT_CODE:a:b" is skipped and the search goes on.
        if (colon != std::string::npos && part.find(':', colon + 1) == std::string::npos &&
            trimmed(part.substr(0, colon)) == "RESULT_CODE") {
            const std::string code = trimmed(part.substr(colon + 1));
            return code.empty() ? "FAIL" : code;
        }
        at = end + 1;
    }
    return "FAIL";
}

bool SessionUploads::Reply(const std::wstring& session, const std::string& reply) {
    const std::string code = ResultCode(reply);
    // Held across SetStatus, so the destructor's Attach(nullptr) has to wait until a reply in
    // progress is done with the interface.
    std::lock_guard guard(lock_);
    if (database_ == nullptr)
        return false;
    database_->SetStatus(session.c_str(), code.c_str());
    return true;
}

// ---- database interface ----

CMxEngineExProcDb::CMxEngineExProcDb() : uploads_(std::make_shared<SessionUploads>()) {
    uploads_->Attach(this);
}

CMxEngineExProcDb::~CMxEngineExProcDb() {
    // Must come first in the destruction: callbacks still holding the shared uploads may run
    // afterwards and then find no database.
    uploads_->Attach(nullptr);
}

bool CMxEngineExProcDb::CheckItemID(const wchar_t*, bool ask) {
    // Only a request to ask the operator needs the frame, and that works on the GUI thread alone;
    // elsewhere it is refused.
    if (!ask)
        return true;
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || app->m_pFrame == nullptr || !mx::IsGuiThread())
        return false;
    return app->m_pFrame->AskPersonId() != 0;
}

bool CMxEngineExProcDb::StartSession(const wchar_t* prefix, const wchar_t* suffix) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || !Quiet(*app))
        return false;
    app->m_hLauncher.Send(LauncherLink::kBusy, 1);
    if (!CMxEngineExDatabaseInterface::StartSession(prefix, suffix))
        return false;
    const std::wstring name = SessionName(*this);
    if (name.empty())
        return false;
    CoreRecord* core = CoreOf(core_);
    // Built before the lock is taken; the callbacks inside it take the same lock when they run.
    std::unique_ptr<CMxHTTPStorage> http = GetHttpStorage();
    const std::uint64_t now = mx::GetTickCount64();
    std::lock_guard guard(uploads_->Lock());
    auto& records = uploads_->Records();
    SessionUploads::Record& record = records[name];
    // A zero time marks an entry just made by the lookup. A name used again keeps its first
    // creation time.
    if (record.created == 0)
        record.created = now;
    record.ftp = core != nullptr ? core->ftp : nullptr;
    if (http) {
        http->FillTemplate(name);
        record.http = std::move(http);
    }
    // Records whose uploads never came go after a while; a stopped session's record waits for its upload
    // while its database still writes the session's files.
    const bool writing = IsBusy();
    // The session just started is exempt by name, which also keeps the reference record valid. A
    // record stopped at 100000 is kept at 159999 and dropped at 160000; one that never stopped is
    // aged from its creation.
    std::erase_if(records, [&](const auto& entry) {
        const SessionUploads::Record& r = entry.second;
        const std::uint64_t since = r.stopped != 0 ? r.stopped : r.created;
        return entry.first != name && !writing && now - since >= kUploadRecordAgeMs;
    });
    return true;
}

bool CMxEngineExProcDb::StopSession(bool lock) {
    // Read before the base class stops the session, while it is still the current one.
    const std::wstring name = SessionName(*this);
    const bool stopped = CMxEngineExDatabaseInterface::StopSession(lock);
    // Index -1 asks for the number of files; the loop then fetches them one at a time.
    const unsigned count = GetLastSessionFiles(-1, nullptr, 0);
    std::vector<std::wstring> files;
    std::vector<wchar_t> buffer(260);
    for (unsigned i = 0; i < count; ++i) {
        // Cleared each time, so a call that writes nothing gives an empty name and not the one
        // before it.
        std::fill(buffer.begin(), buffer.end(), L'\0');
        GetLastSessionFiles(static_cast<int>(i), buffer.data(), static_cast<int>(buffer.size()));
        files.emplace_back(buffer.data());
    }
    std::lock_guard guard(uploads_->Lock());
    // Creates the record when there is none, so the file list is not lost.
    SessionUploads::Record& record = uploads_->Records()[name];
    const std::uint64_t now = mx::GetTickCount64();
    if (record.created == 0)
        record.created = now;
    record.stopped = now;
    record.files.insert(record.files.end(), files.begin(), files.end());
    return stopped;
}

bool CMxEngineExProcDb::OnSessionStopped(const wchar_t* session) {
    CMxEngineExDatabaseInterface::OnSessionStopped(session);
    CMurvexExApp* app = CMurvexExApp::Get();
    // Returning here leaves the record and the session's status as they are.
    if (app == nullptr || !Quiet(*app) || session == nullptr)
        return false;
    const std::wstring name = session;
    std::lock_guard guard(uploads_->Lock());
    auto& records = uploads_->Records();
    SessionUploads::Record& record = records[name];
    // Only a session with a valid face is uploaded; otherwise its status is "FAIL" at once. FTP
    // files are just queued and do not influence the status. With an HTTP storage the status comes
    // later from the server's reply, without one it is "OK" immediately.
    if (ValidateSessionFace()) {
        if (record.ftp)
            record.ftp->QueueFiles(record.files);
        if (record.http)
            record.http->SendSession();
        else
            SetStatus(name.c_str(), "OK");
    } else {
        SetStatus(name.c_str(), "FAIL");
    }
    records.erase(name);
    return true;
}

bool CMxEngineExProcDb::WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) {
    return CMxEngineExDatabaseInterface::WriteFile(kind, data, size, lock);
}

std::unique_ptr<CMxHTTPStorage> CMxEngineExProcDb::GetHttpStorage() {
    CoreRecord* core = CoreOf(core_);
    if (core == nullptr)
        return nullptr;
    HttpStorageOwner owner;
    owner.engine = &core->framework;
    owner.database = this;
    // The upload's thread may outlive this interface: it holds the uploads record, not the interface.
    owner.sessionFiles = [uploads = uploads_](const std::wstring& session) {
        // Returns a copy, so the caller can walk the list after the lock is released. An unknown
        // session gives an empty list.
        std::lock_guard guard(uploads->Lock());
        const auto found = uploads->Records().find(session);
        return found != uploads->Records().end() ? found->second.files : std::list<std::wstring>();
    };
    owner.onServerReply = [uploads = uploads_](const std::wstring& session, const std::string& reply) {
        // Replies that come in while the program is not quiet are dropped, leaving the session's
        // status unchanged.
        CMurvexExApp* app = CMurvexExApp::Get();
        if (app != nullptr && Quiet(*app))
            uploads->Reply(session, reply);
    };
    return MakeHttpStorage(std::move(owner));
}

void CMxEngineExProcDb::OnServerReply(std::wstring session, std::string reply) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && Quiet(*app))
        uploads_->Reply(session, reply);
}

std::list<std::wstring> CMxEngineExProcDb::GetSessionFiles(std::wstring session) {
    std::lock_guard guard(uploads_->Lock());
    const auto found = uploads_->Records().find(session);
    return found != uploads_->Records().end() ? found->second.files : std::list<std::wstring>();
}

// ---- settings interface ----

const wchar_t* CMxEngineExProcReg::GetRegBase(bool named) {
    // Both strings are built once, on the first call, so core_ must be final by then. The returned
    // pointers stay valid because the strings are not rebuilt. With base "B", core 1 and the name
    // "MurvexEx" they are "B\1" and "B\MurvexEx\1".
    std::call_once(basesOnce_, [this] {
        const std::wstring base0 = GetRegBase0();
        base_ = mx::FormatCW(L"%ls\\%d", base0.c_str(), core_);
        const CMurvexExApp* app = CMurvexExApp::Get();
        const std::wstring appName = app != nullptr ? app->AppName() : L"MurvexEx";
        namedBase_ = mx::FormatCW(L"%ls\\%ls\\%d", base0.c_str(), appName.c_str(), core_);
    });
    return named ? namedBase_.c_str() : base_.c_str();
}

int CMxEngineExProcReg::GetProfileIntEx(const wchar_t* section, const wchar_t* entry, int defaultValue) {
    CMurvexExApp* app = CMurvexExApp::Get();
    // The qualified call selects CWinAppExReg's own version, whatever a derived class declares
    // under that name.
    return app != nullptr ? app->CWinAppExReg::GetProfileInt(section, entry, defaultValue) : defaultValue;
}

void CMxEngineExProcReg::WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) {
    CMurvexExApp* app = CMurvexExApp::Get();
    // A refused write is dropped silently; the engine gets no sign of it.
    if (app != nullptr && MayWriteSettings(*app))
        app->WriteProfileInt(section, entry, value);
}

int CMxEngineExProcReg::GetProfileStringEx(const wchar_t* section, const wchar_t* entry, wchar_t* buffer,
                                           int size, const wchar_t* defaultValue) {
    CMurvexExApp* app = CMurvexExApp::Get();
    const std::wstring text = app != nullptr ? app->GetProfileString(section, entry, defaultValue)
                                             : std::wstring(defaultValue != nullptr ? defaultValue : L"");
    CopyText(text, buffer, size);
    return 1;
}

void CMxEngineExProcReg::WriteProfileStringEx(const wchar_t* section, const wchar_t* entry,
                                              const wchar_t* value) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && MayWriteSettings(*app))
        app->WriteProfileString(section, entry, value);
}

int CMxEngineExProcReg::GetProfileBinEx(const wchar_t* section, const wchar_t* entry, void* buffer,
                                        int length) {
    // Zeroed first, so the rest of the buffer is defined when the stored value is shorter or
    // missing.
    if (buffer != nullptr && length > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(length));
    CMurvexExApp* app = CMurvexExApp::Get();
    std::vector<std::uint8_t> data;
    if (app == nullptr || !app->GetProfileBinary(section, entry, data))
        return 0;
    if (buffer != nullptr && length > 0)
        std::memcpy(buffer, data.data(), std::min(data.size(), static_cast<std::size_t>(length)));
    // The stored size is returned, not the copied one: 16 stored bytes read into a buffer of 8
    // copy 8 and return 16. A null buffer thus asks for the size.
    return static_cast<int>(data.size());
}

void CMxEngineExProcReg::WriteProfileBinEx(const wchar_t* section, const wchar_t* entry, void* data,
                                           int length) {
    CMurvexExApp* app = CMurvexExApp::Get();
    // A negative length would turn into a huge unsigned size in the cast.
    if (app != nullptr && length >= 0 && MayWriteSettings(*app))
        app->WriteProfileBinary(section, entry, data, static_cast<mx::UINT>(length));
}

void CMxEngineExProcReg::OnSettingsLoad(const char*) {
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = CoreOf(core_);
    if (app == nullptr || core == nullptr)
        return;
    const std::wstring settings = GetCoreGroup(L"Settings"), settings0 = GetCoreGroup(L"Settings0");
    // Reads through the core's settings interface; without one the text stays empty, which counts
    // as no document below.
    auto document = [&](const std::wstring& group, const wchar_t* entry) {
        std::vector<wchar_t> text(1024, L'\0');
        if (CMxEngineExNS::CMxEngineExRegInterface* reg = core->framework.GetReg())
            reg->GetProfileStringEx(group.c_str(), entry, text.data(), static_cast<int>(text.size()), L"");
        return std::wstring(text.data());
    };
    // The document before the load, which the framework keeps beside its group.
    const std::wstring previous = document(settings0 + L"_prev", L"Document");
    if (app->m_pFrame != nullptr)
        app->m_pFrame->RequestDockingReload();
    Flush();
    // Until the settings are ready a load only requests the docking reload and closes the section
    // keys; it opens no document.
    if (app->m_nSettingsReady == 0)
        return;
    const std::wstring d0 = document(settings0, L"Document"), d = document(settings, L"Document");
    // The document of "Settings" wins. Only when it is empty and "Settings0" names the standard
    // test video is the earlier document opened again; in any other case nothing is opened.
    if (!d.empty())
        app->OpenDocumentInCore(core_, d);
    else if (!previous.empty() && d0 == L"*VIDEO:Standard*Test")
        app->OpenDocumentInCore(core_, previous);
}

bool CMxEngineExProcReg::IsLocked() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->IsSettingsWriteLocked();
}

void CMxEngineExProcReg::MakeSave() {
    // The base class saves first, the storage address follows, and the section keys are closed
    // only after both have been written.
    CMxEngineExRegInterface::MakeSave();
    SaveHttpStorageUrl(core_);
    Flush();
}

void CMxEngineExProcReg::MakeLoad() {
    CMxEngineExRegInterface::MakeLoad();
    LoadHttpStorageUrl(core_);
    Flush();
}

void CMxEngineExProcReg::Flush() {
    if (CMurvexExApp* app = CMurvexExApp::Get())
        app->CloseSectionKeys();
}

std::wstring CMxEngineExProcReg::GetCoreGroup(const wchar_t* group) {
    // Zero-filled, so the result is an empty string if nothing is written into it.
    std::vector<wchar_t> buffer(1024, L'\0');
    RegCoreGroup(group, buffer.data(), buffer.size());
    return buffer.data();
}
