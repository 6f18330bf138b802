// The program's one application object: it decides what the process is (a launcher watching a copy of the
// program, a registration run, or the program), reads the command line, makes the engine cores, keeps the
// profile with its write lock, writes the event log, restarts the program and stops it in order.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MurvexEx/CCmdl.h"
#include "MurvexEx/CNewVarEventMX.h"
#include "MurvexEx/CWinAppExReg.h"
#include "MurvexEx/CoreRecord.h"
#include "MurvexEx/LauncherLink.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/EventLog.h"
#include "platform/window/WindowTypes.h"

namespace mx {
class NamedMutex;
class TerminationWatch;
} // namespace mx

class CMurvexExDoc;
class CMurvexExFrame;
class CMurvexExView;

// The most cores the program runs: room for them is kept before the first one is made.
constexpr int kMaxCores = 100;

// Set: a crash does not start a new copy of the program. Read by the crash handler.
extern std::atomic<bool> g_bNoCrashRestart;

// " ver. 3.0/(01.08.2025)", the framework's version in the frame's caption.
const wchar_t* GetFrameworkVersionText();

// What a process of the program is, fixed by its command line.
enum class ProcessRole {
    Launcher,     // watches a copy of the program
    Registration, // registers or unregisters ("/r", "/u") and ends
    Program,
};

class CMurvexExApp : public CWinAppExReg, public CNewVarEventMX {
public:
    static ProcessRole DecideRole(const CCmdl& line);

    // Profile values live in store (the user's settings store when null). The object becomes the one the
    // program's parts find with Get().
    explicit CMurvexExApp(mx::SettingsStore* store = nullptr);
    ~CMurvexExApp() override;
    static CMurvexExApp* Get();

    // ---- the run: main calls these in turn ----
    void SetCommandLine(CCmdl line) { m_cmdInfo = std::move(line); }
    // False ends the process (ExitInstance still runs); ExitCode tells how.
    bool InitInstance();
    // The message loop, until the main frame has gone.
    void Run();
    int ExitInstance();
    int ExitCode() const { return m_nExitCode; }
    void SetExitCode(int code) { m_nExitCode = code; }

    // ---- start-up ----
    void ShowSplash();
    void CloseSplash();
    // Closing false: waits until no other instance of this registry base key is still shutting down, 50
    // times 500 ms at most. Closing true (the first such call only): takes the instance's mutex and keeps it
    // until the process ends.
    void AcquireInstanceMutex(bool closing);
    void WaitForParentProcess();
    // True when start-up may go on: no report workbooks needed, or a program for them is installed.
    bool CheckExcelVersion();
    void FinishStartup();
    // The product's name and version; false when either is unknown.
    static bool GetVersionText(std::wstring& name, std::wstring& version);
    // The wait "/delay" asks for, in milliseconds: "0x" hexadecimal, a last "s" or "S" seconds.
    static std::uint64_t ParseDelay(const std::wstring& value);

    // ---- the shell's description files ----
    // The MD5 fingerprint of the files directly in the folder (32 upper-case hexadecimal digits): each file's
    // upper-cased name, a zero byte and its bytes, in the order of the upper-cased names.
    static std::wstring ConfigFingerprint(const std::wstring& folder);
    // Stores a changed fingerprint of the edition's configuration folder as "configVer" and then drops the
    // saved window layout.
    void CheckConfigVersion();
    // The saved layout tree of that name ("Workspace", "Property" or "Docking"), or all three for null.
    void ResetSavedLayout(const wchar_t* name);

    // ---- processor load ----
    // The sampler thread, once: it runs until m_bCpuLoadRequested is cleared.
    void StartCpuSampler();

    // ---- cores ----
    // Makes the missing cores up to count; a negative count stands for the configured number.
    void CreateCores(int count);
    bool SetCurrentCore(int index);
    int CurrentCoreIndex() const;
    CoreRecord* CurrentCore() const { return m_pCore.load(); }
    void OnNewVar(int id, int index) override;
    void SkipFrames(bool on);
    void HaltCores();
    void StopCores();
    int OpenDocumentInCore(int index, const std::wstring& file);

    // ---- exit and restart ----
    // Starts a new copy of the program: the argument vector of BuildRestartArguments, with descriptor (when
    // not -1) passed as the child's descriptor 3. With exitNow the process ends right after (once the cores'
    // data writers are done, or 60 s at most). Throws std::runtime_error("Could not create child process")
    // when the copy cannot start; nothing has been ended then.
    pid_t Restart(bool exitNow, const std::vector<std::wstring>& extraTokens = {}, int descriptor = -1);
    // The copy's arguments: the program, the extra tokens (or "/delay" "3s" without extra tokens and without
    // a "/delay"), with exitNow "/waitforpid" and this process's id, then every non-empty token but
    // "/launcher" and the token after it.
    std::vector<std::string> BuildRestartArguments(bool exitNow, const std::vector<std::wstring>& extraTokens,
                                                   pid_t self) const;
    pid_t CreateChildProcess(const std::vector<std::string>& arguments, int descriptor = -1);
    // The program a restart starts (the running one unless a test sets another).
    std::string m_strProgramPath;

    // ---- profile, settings lock and event log ----
    bool WriteProfileInt(const wchar_t* section, const wchar_t* entry, int value) override;
    bool WriteProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* value) override;
    bool WriteProfileBinary(const wchar_t* section, const wchar_t* entry, const void* data,
                            mx::UINT size) override;
    bool IsSettingsWriteLocked();
    void SetSettingsWriteLock(bool lock);
    bool CanSaveState();
    void SaveWorkspace();
    void ResetLayout();
    // The key below the user's root with all its subkeys; true when it is gone (or was never there).
    bool DeleteRegistryTree(const std::wstring& key);
    // "(core %d) {%s} [%s]" (core + 1, the document's title, the text; without the title "(core %d) [%s]"),
    // line feeds made blanks, to the current core's text log and the event log.
    void WriteEventLog(int core, mx::EventType type, const std::wstring& text);
    // "[<kind> REQUEST] file=<file> ln=<line>" in the current core's text log, when it has one.
    void WriteRequestLine(const char* kind, const char* file, int line);

    // ---- settings bundles ----
    // False when the file cannot be read as a bundle (nothing changed then).
    bool LoadSettingsBundle(const std::wstring& path, bool restartNow, bool saveFirst);

    // ---- state other parts read ----
    CMurvexExDoc* m_pDoc = nullptr;
    CMurvexExFrame* m_pFrame = nullptr;
    CMurvexExView* m_pView = nullptr;
    // The frame's window, for threads that post to it.
    std::atomic<mx::HWND> m_hFrame{nullptr};
    std::atomic<CoreRecord*> m_pCore{nullptr};
    std::vector<std::unique_ptr<CoreRecord>> m_cores;
    CCmdl m_cmdInfo;
    std::wstring m_strRegBase;
    bool m_bSplash = false;
    LauncherLink m_hLauncher;
    std::atomic<int> m_nRestoringState{0};
    std::atomic<bool> m_bLastStartOK{true};
    std::atomic<bool> m_bCoresStopped{false};
    std::atomic<bool> m_bStartupDone{false};
    std::atomic<int> m_nShutdownRequest{0};
    std::atomic<int> m_bClosing{0};
    int m_nStart = 0;
    std::atomic<int> m_nSettingsReady{0};
    std::atomic<int> m_bRestartAtExit{0};
    bool m_bAVX = false;
    bool m_bSSSE3 = false;
    std::atomic<int> m_nRegLocked{-1};
    std::atomic<std::int64_t> m_tLockActivity{0};
    std::atomic<std::uint64_t> m_tStartDone{0};
    int m_nKillAfter = 0;
    std::shared_ptr<std::thread> m_cpuSampler;
    std::atomic<bool> m_bCpuLoadRequested{false};
    // -1 until the sampler's first value.
    std::atomic<long long> m_nCpuLoad{-1};
    int m_nAppLook = 0;
    // A request to end that came before the frame existed: the launcher's orderly close, or the end of the
    // desktop session.
    enum EndRequest { kEndNone, kEndClose, kEndSession };
    std::atomic<int> m_nEndRequest{kEndNone};

private:
    // The write, unless settings are locked; a write re-arms the frame's timer that closes the section keys.
    bool WriteUnlessLocked(const std::function<bool()>& write);
    bool InitProgram();
    // SIGTERM from the launcher and SIGINT close in order; SIGTERM from anyone else and SIGHUP end the
    // desktop session.
    void OnEndRequest(int signal, pid_t sender);
    // The framework's accelerators and the hidden menu bar's F10 see every key first.
    bool PreTranslateMessage(const mx::MSG& message);
    bool RunLauncher();
    void WaitForDataWriters();
    std::wstring EventSource() const;

    std::unique_ptr<mx::NamedMutex> instanceMutex_;
    // The closing calls of AcquireInstanceMutex; only the first does anything.
    std::atomic<int> instanceMutexClosings_{0};
    std::unique_ptr<mx::TerminationWatch> endWatch_;
    std::unique_ptr<CMurvexExFrame> frame_;
    std::unique_ptr<CMurvexExDoc> document_;
    int m_nExitCode = 0;
};

// The request line with the issuing source file and line.
#define MX_REQUEST_LINE(app, kind) (app).WriteRequestLine(kind, __FILE_NAME__, __LINE__)
