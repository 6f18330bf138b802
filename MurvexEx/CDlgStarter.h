// The launcher: an invisible window that starts a copy of the program (the child), takes the child's reports
// over a socket pair whose other end the child inherits, and replaces the child when it ends, stops reporting
// or grows beyond 40 GiB. Reports come on a reader thread and are handled on the GUI thread, one at a time,
// each acknowledged once handled.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/window/Window.h"

class CMurvexExApp;

// What the launcher does with its children; tests give one of their own.
class ChildProcesses {
public:
    virtual ~ChildProcesses() = default;
    // Starts a child that finds the descriptor as its descriptor 3; throws std::runtime_error when it cannot.
    virtual pid_t Start(int descriptor) = 0;
    // Reaps the child when it has ended.
    virtual bool HasEnded(pid_t child) = 0;
    // The larger of its resident and peak resident memory; nothing when it cannot be read.
    virtual std::optional<std::uint64_t> Memory(pid_t child) = 0;
    // SIGKILL and the reap, bounded; false when the child did not go.
    virtual bool Terminate(pid_t child) = 0;
    // The request to close (SIGTERM).
    virtual void RequestClose(pid_t child) = 0;
};

// The program's own copies, started through the application object's restart.
class ProgramCopies final : public ChildProcesses {
public:
    explicit ProgramCopies(CMurvexExApp& app) : app_(app) {}
    pid_t Start(int descriptor) override;
    bool HasEnded(pid_t child) override;
    std::optional<std::uint64_t> Memory(pid_t child) override;
    bool Terminate(pid_t child) override;
    void RequestClose(pid_t child) override;

private:
    CMurvexExApp& app_;
};

class CDlgStarter : public mx::Window {
public:
    static constexpr mx::UINT kReportMessage = mx::WM_USER + 6;
    static constexpr mx::UINT_PTR kWatchTimer = 1;
    static constexpr mx::UINT kWatchPeriodMs = 2000;
    // The silences a child may keep, the busy grace, and the memory it may use.
    static constexpr std::uint64_t kSilenceMs = 20000;
    static constexpr std::uint64_t kFirstSilenceMs = 120000;
    static constexpr std::uint64_t kBusyGraceMs = 120000;
    static constexpr std::uint64_t kMemoryLimit = 0xA00000000ull;
    static constexpr std::uint32_t kMeasuredEndMs = 5000;

    // The program's own copies as children.
    explicit CDlgStarter(CMurvexExApp& app);
    CDlgStarter(CMurvexExApp& app, ChildProcesses& children);
    ~CDlgStarter() override;

    // Makes the window, starts the first child and the watchdog; false when the window cannot be made.
    bool Open();
    // Open, then the message loop until the launcher ends.
    void Run();
    bool Ended() const { return ended_; }
    int ExitCode() const { return exitCode_; }
    // The launcher's Cancel, from any thread: the child is asked to close, then the launcher ends.
    void Cancel();

    // What the watchdog knows, for tests.
    pid_t ChildId() const;
    pid_t ReportedId() const;

protected:
    bool OnCreate() override { return true; }
    void OnTimer(mx::UINT_PTR id) override;
    bool OnCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

private:
    void StartChild();
    bool TerminateChild();
    void OnReport(int code, std::int64_t value);
    void OnCancel();
    void End(int exitCode);
    // The reader of one child's reports.
    void ReadReports(int fd, pid_t child, unsigned generation);
    void StopReader();

    CMurvexExApp& app_;
    std::unique_ptr<ChildProcesses> own_;
    ChildProcesses& children_;

    mutable std::recursive_mutex lock_; // everything below
    std::uint64_t registeredAt_;
    pid_t child_ = 0;
    int socket_ = -1; // the launcher's end of the child's pair
    pid_t reportedId_ = 0;
    std::int64_t childWindow_ = 0;
    std::uint64_t lastContact_;
    std::uint64_t busySince_ = 0;
    bool ended_ = false;
    bool cancelling_ = false;
    int exitCode_ = 0;

    // One report at a time: the reader waits until the one it handed over was handled, so a child cannot
    // flood the queue; the generation tells a report of a child that was replaced meanwhile.
    struct Report {
        unsigned generation;
        int code;
        std::int64_t value;
    };
    std::thread reader_;
    std::mutex readerLock_;
    std::condition_variable handled_;
    std::optional<Report> slot_;
    bool stopReader_ = false;
    unsigned generation_ = 0;
    std::atomic<bool> cancelRequested_{false};
};
