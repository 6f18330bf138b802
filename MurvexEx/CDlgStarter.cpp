/*
 * Runs a copy of the program as a child and replaces it when it falls silent, uses too much memory
 * or dies after registering. A reader thread takes the child's reports from a socket and passes
 * them one at a time through slot_ to the window's thread, which handles and acknowledges each. A
 * timer judges the child's health between reports. lock_ guards the child's state and is taken
 * again in nested calls, so it must be recursive; readerLock_ guards slot_ and stopReader_. Where
 * both are held, lock_ comes first.
 */
#include "MurvexEx/CDlgStarter.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/LauncherLink.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/ipc/FrameSocket.h"
#include "platform/process/Process.h"
#include "platform/window/WindowSystem.h"

namespace {

// How long a killed child may take to be reaped, and how long a child asked to close may take to end.
constexpr std::uint32_t kReapMs = 10000;
constexpr std::uint32_t kCloseWaitMs = 60000;
constexpr mx::UINT_PTR kCloseWaitTimer = 2;

} // namespace

pid_t ProgramCopies::Start(int descriptor) {
    // The command line names the fixed descriptor number, while the parent's own number for the
    // socket end goes to Restart separately.
    return app_.Restart(false, {L"/launcher", std::to_wstring(mx::kPassedDescriptor)}, descriptor);
}

bool ProgramCopies::HasEnded(pid_t child) {
    return mx::PollProcess(child).has_value();
}

std::optional<std::uint64_t> ProgramCopies::Memory(pid_t child) {
    return mx::ProcessMemoryPeak(child);
}

bool ProgramCopies::Terminate(pid_t child) {
    return mx::KillProcess(child, kReapMs);
}

void ProgramCopies::RequestClose(pid_t child) {
    ::kill(child, SIGTERM);
}

// Members are initialised in the order of their declaration, so own_ must be declared before
// children_ and registeredAt_ before lastContact_.
CDlgStarter::CDlgStarter(CMurvexExApp& app)
    : app_(app), own_(std::make_unique<ProgramCopies>(app)), children_(*own_),
      registeredAt_(mx::GetTickCount64()), lastContact_(registeredAt_) {}

CDlgStarter::CDlgStarter(CMurvexExApp& app, ChildProcesses& children)
    : app_(app), children_(children), registeredAt_(mx::GetTickCount64()), lastContact_(registeredAt_) {}

CDlgStarter::~CDlgStarter() {
    // The reader posts to this window and must be joined before the window goes; destroying a
    // joinable std::thread would also end the process. The child itself is not ended here.
    StopReader();
    Destroy();
}

bool CDlgStarter::Open() {
    // Never visible: the launcher shows nothing of itself.
    if (!CreateTopLevel(L"Murvex", {-1, -1, 0, 0}, 0))
        return false;
    std::lock_guard guard(lock_);
    StartChild();
    SetTimer(kWatchTimer, kWatchPeriodMs);
    // Catches a Cancel that came before the window existed and could only set the flag. If both
    // post the command, OnCancel ignores the second.
    if (cancelRequested_)
        mx::PostMessage(Handle(), mx::WM_COMMAND, mx::IDCANCEL);
    return true;
}

void CDlgStarter::Run() {
    if (!Open()) {
        exitCode_ = 1;
        return;
    }
    mx::RunMessageLoopUntil([this] { return ended_; }, mx::INFINITE);
}

void CDlgStarter::Cancel() {
    cancelRequested_ = true;
    if (const mx::HWND window = Handle())
        mx::PostMessage(window, mx::WM_COMMAND, mx::IDCANCEL);
}

pid_t CDlgStarter::ChildId() const {
    std::lock_guard guard(lock_);
    return child_;
}

pid_t CDlgStarter::ReportedId() const {
    std::lock_guard guard(lock_);
    return reportedId_;
}

// The previous reader must have been stopped, since assigning to a joinable std::thread ends the
// process. When the start fails, child_ stays 0 and the next watch tick ends the launcher with
// exit code 1.
void CDlgStarter::StartChild() {
    std::lock_guard guard(lock_);
    int ends[2];
    std::string why;
    if (!mx::MakeFrameSocketPair(ends, &why)) {
        app_.WriteEventLog(-1, mx::EventType::Error,
                           L"Could not create child process: " + mx::Utf8ToWide(why));
        return;
    }
    try {
        child_ = children_.Start(ends[1]);
    } catch (const std::exception& error) {
        app_.WriteEventLog(-1, mx::EventType::Error, mx::Utf8ToWide(error.what()));
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::close(ends[1]);
    // This process has closed its copy of the child's end by now; with it open, the reader would
    // not see the connection close when the child dies.
    socket_ = ends[0];
    const unsigned generation = ++generation_;
    // The reader gets its values as copies and never takes lock_, so StopReader can join it while
    // the caller holds that lock.
    reader_ =
        std::thread([this, fd = socket_, child = child_, generation] { ReadReports(fd, child, generation); });
}

void CDlgStarter::ReadReports(int fd, pid_t child, unsigned generation) {
    while (true) {
        mx::Frame frame;
        pid_t sender = 0;
        const mx::ReceiveStatus status = mx::ReceiveFrame(fd, frame, &sender, -1);
        // The reader just leaves here; it is the watch timer that finds out that the child has
        // ended.
        if (status == mx::ReceiveStatus::Closed || status == mx::ReceiveStatus::Failed)
            return;
        // Only the child itself reports, and it can only give its own id.
        if (status != mx::ReceiveStatus::Received || sender != child ||
            (frame.code == LauncherLink::kRegister && frame.value != sender))
            continue;
        std::unique_lock guard(readerLock_);
        // A new report waits until OnMessage has emptied the slot, so none is overwritten before
        // it is handled.
        handled_.wait(guard, [this] { return !slot_ || stopReader_; });
        if (stopReader_)
            return;
        slot_ = Report{generation, static_cast<int>(frame.code), frame.value};
        guard.unlock();
        mx::PostMessage(Handle(), kReportMessage);
    }
}

void CDlgStarter::StopReader() {
    if (!reader_.joinable())
        return;
    {
        std::lock_guard guard(readerLock_);
        stopReader_ = true;
    }
    // The notification wakes a reader waiting for the slot, the shutdown one blocked in a receive.
    // The descriptor is closed after the join, because its number could otherwise be reused while
    // the thread still reads from it.
    handled_.notify_all();
    ::shutdown(socket_, SHUT_RDWR);
    reader_.join();
    ::close(socket_);
    socket_ = -1;
    std::lock_guard guard(readerLock_);
    stopReader_ = false;
    slot_.reset();
}

mx::LRESULT CDlgStarter::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    if (message != kReportMessage)
        return Window::OnMessage(message, wParam, lParam);
    // The report is copied and readerLock_ released before lock_ is taken; holding both in this
    // order could deadlock with TerminateChild, which takes them the other way round.
    std::optional<Report> report;
    {
        std::lock_guard guard(readerLock_);
        report = slot_;
    }
    std::lock_guard guard(lock_);
    // A message may still be queued when its child has been replaced; the generation tells such a
    // report from one of the current child.
    if (!report || report->generation != generation_ || socket_ < 0)
        return 0;
    OnReport(report->code, report->value);
    // The child waits for this before it goes on, unless the report ended it.
    if (report->generation == generation_ && socket_ >= 0)
        mx::SendFrame(socket_, {report->code, 0});
    {
        std::lock_guard readerGuard(readerLock_);
        if (slot_ && slot_->generation == report->generation)
            slot_.reset();
    }
    handled_.notify_all();
    return 0;
}

void CDlgStarter::OnReport(int code, std::int64_t value) {
    std::lock_guard guard(lock_);
    // Reports are ignored from here on, but OnMessage still acknowledges them.
    if (cancelling_ || ended_)
        return;
    const std::uint64_t now = mx::GetTickCount64();
    switch (code) {
    case LauncherLink::kWindow:
        lastContact_ = now;
        childWindow_ = value;
        break;
    case LauncherLink::kRegister:
        lastContact_ = registeredAt_ = now;
        reportedId_ = static_cast<pid_t>(value);
        break;
    case LauncherLink::kLeave:
        // The child goes on without supervision (it closes, or a copy of it takes over).
        lastContact_ = now;
        End(0);
        break;
    case LauncherLink::kBusy:
        // Being busy does not count as contact by itself; OnTimer renews lastContact_ on each tick
        // while busySince_ is set.
        busySince_ = value != 0 ? now : 0;
        break;
    case LauncherLink::kMeasured:
        lastContact_ = now;
        KillTimer(kWatchTimer);
        // The pause comes before the acknowledgement, and TerminateChild closes the socket, so
        // this report is never answered.
        mx::Sleep(kMeasuredEndMs);
        TerminateChild();
        End(0);
        break;
    default:
        break;
    }
}

void CDlgStarter::OnTimer(mx::UINT_PTR id) {
    if (id != kWatchTimer)
        return Window::OnTimer(id);
    std::lock_guard guard(lock_);
    if (ended_ || cancelling_)
        return;
    const std::uint64_t now = mx::GetTickCount64();
    // Once the grace is over, silence is counted from the last tick at which the child was still
    // excused.
    if (busySince_ != 0 && now - busySince_ > kBusyGraceMs)
        busySince_ = 0;
    if (reportedId_ == 0 || busySince_ != 0)
        lastContact_ = now;
    // A child that never registered cannot be judged; one that has ended already will never register.
    if (reportedId_ == 0 && (child_ == 0 || children_.HasEnded(child_))) {
        app_.WriteEventLog(-1, mx::EventType::Error,
                           L"the child ended before it registered with its launcher");
        child_ = 0;
        End(1);
        return;
    }
    const std::uint64_t silence = now - lastContact_;
    const std::uint64_t allowed =
        childWindow_ == 0 && now - registeredAt_ < kFirstSilenceMs ? kFirstSilenceMs : kSilenceMs;
    bool unhealthy = false;
    if (reportedId_ != 0 && reportedId_ == child_) {
        // No reading, whether the child has ended or its memory cannot be read, counts as
        // unhealthy just like a value above the limit.
        const std::optional<std::uint64_t> memory =
            children_.HasEnded(child_) ? std::nullopt : children_.Memory(child_);
        unhealthy = !memory || *memory > kMemoryLimit;
    }
    if (!unhealthy && (reportedId_ == 0 || reportedId_ == child_) && silence <= allowed)
        return;
    if (reportedId_ != 0) {
        TerminateChild();
        // With the old id left in place, the next tick would find it different from the new
        // child's and replace that child too.
        reportedId_ = 0;
        childWindow_ = 0;
        StartChild();
    }
}

bool CDlgStarter::TerminateChild() {
    std::lock_guard guard(lock_);
    if (child_ == 0)
        return false;
    const bool ended = children_.Terminate(child_);
    StopReader();
    child_ = 0;
    return ended;
}

bool CDlgStarter::OnCommand(int id) {
    if (id != mx::IDCANCEL)
        return Window::OnCommand(id);
    OnCancel();
    return true;
}

void CDlgStarter::OnCancel() {
    std::lock_guard guard(lock_);
    if (ended_ || cancelling_)
        return;
    // Set before the nested message loop, which can dispatch another cancel, a watch tick or a
    // report; each of these returns early on it.
    cancelling_ = true;
    KillTimer(kWatchTimer);
    if (child_ != 0) {
        // The child closes in order; its reports are still acknowledged meanwhile, so it is not held up.
        children_.RequestClose(child_);
        // The child's end posts no message here, so the tick gives the waiting loop regular
        // occasions to check for it.
        SetTimer(kCloseWaitTimer, 100);
        const pid_t child = child_;
        mx::RunMessageLoopUntil([&] { return children_.HasEnded(child); }, kCloseWaitMs);
        KillTimer(kCloseWaitTimer);
        // Kills a child that outlasted the wait, and in either case stops the reader and clears
        // child_.
        TerminateChild();
    }
    End(0);
}

void CDlgStarter::End(int exitCode) {
    // Run's loop waits for this flag. The child is not touched, which is what lets it live on
    // after kLeave.
    ended_ = true;
    exitCode_ = exitCode;
    KillTimer(kWatchTimer);
}
