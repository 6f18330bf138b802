/*
 * Judges one core's camera by comparing its input frame count and video time with the values kept
 * from an earlier pass. A change restarts a settle time in which passes return at once. Values
 * that stand still too long are reported, and with the camera lock on the window is stopped and
 * the document's name kept. That kept name is the state: while it is set, passes only wait to
 * reopen it.
 */
#include "MurvexEx/CVideoCheck.h"

#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/ShellState.h"
#include "mxamcap/CAMCapWnd.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

constexpr std::uint64_t kSettleMs = 10000;
constexpr std::uint64_t kFrozenMs = 20000;
constexpr std::uint64_t kReopenMs = 10000;

CoreRecord* StartedCore(int core) {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr || core < 0 || core >= static_cast<int>(app->m_cores.size()))
        return nullptr;
    CoreRecord* record = app->m_cores[static_cast<std::size_t>(core)].get();
    return record->started != 0 ? record : nullptr;
}

} // namespace

CVideoCheck::CVideoCheck(int core) : core_(core), lastChange_(mx::GetTickCount64()) {}

void CVideoCheck::Check() {
    if (mx::GetTickCount64() - lastChange_ < kSettleMs || !ShellIsReady())
        return;
    CoreRecord* record = StartedCore(core_);
    CAMCapWnd* window = record != nullptr ? record->framework.GetVideo() : nullptr;
    if (window != nullptr)
        Check(*window);
}

// Values are compared only when the last change is ten seconds old, so a freeze may take longer
// than 20 s to show. With a sample at 0 s and the last frame at 1 s, the pass at 10 s still sees a
// change, and the report comes just after 30 s.
void CVideoCheck::Check(CAMCapWnd& window) {
    const std::uint64_t now = mx::GetTickCount64();
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* record = StartedCore(core_);
    if (now - lastChange_ < kSettleMs || !ShellIsReady() || app == nullptr || record == nullptr)
        return;
    if (!stoppedDocument_.empty()) {
        if (now - stopTime_ < kReopenMs)
            return;
        window.UpdateDevices();
        app->OpenDocumentInCore(core_, stoppedDocument_);
        stopTime_ = 0;
        stoppedDocument_.clear();
        // The time-out counts anew from the reopening; otherwise the old freeze would still count
        // against the new picture.
        lastChange_ = mx::GetTickCount64();
        return;
    }
    CMxEngineExNS::CMxEngineEx21& engine = record->framework;
    const double videoTime = engine.GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R8, 1).dblVal();
    const long long frames = engine.GetVar(MX_VAR_NFRAME_IN, 0, mx::VT_I8, 1).llVal();
    // A NaN video time never equals the last one: it counts as a change.
    if (frames != lastFrames_ || !(videoTime == lastVideoTime_)) {
        lastVideoTime_ = videoTime;
        lastFrames_ = frames;
        lastChange_ = now;
        lastReport_.reset();
        return;
    }
    if (now - lastChange_ <= kFrozenMs)
        return;
    // Once in 20 s while the picture stays frozen, not at every pass of the timer.
    if (lastReport_ && now - *lastReport_ < kFrozenMs)
        return;
    std::vector<wchar_t> buffer(1024, L'\0');
    engine.GetCurrentDocument(buffer.data(), static_cast<int>(buffer.size()));
    const std::wstring document = buffer.data();
    if (document.empty())
        return;
    app->WriteEventLog(core_, mx::EventType::Error, mx::FormatCW(L"camera timeout [%ls]", document.c_str()));
    lastReport_ = now;
    if (engine.GetVar(MX_INFO_CAMERA_LOCK, 0, mx::VT_INT, 1).intVal() == 0)
        return;
    if (window.CanCmdCaptureStop())
        window.CmdCaptureStop(0);
    if (window.CanCmdPreviewStop())
        window.CmdPreviewStop();
    if (window.CanCmdAviStop())
        window.CmdAviStop();
    window.Stop();
    // The clock is read again, so the time the stops took is not taken off the wait before
    // reopening.
    stopTime_ = mx::GetTickCount64();
    stoppedDocument_ = document;
}
