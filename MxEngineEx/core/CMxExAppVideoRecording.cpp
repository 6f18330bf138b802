// The video source's recording into database sessions: start and stop, splitting long recordings into
// numbered files, the clock schedule, a new start after an aborted capture, the deletion of old recordings
// while the disk runs short, and the recording settings.
#include <cwchar>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "MxEngineEx/core/CMxExAMCapWnd.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/SettingsTransfer.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/FileSpace.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"

namespace {

// OnTimer answers to these four ids. It kills 105 and 117 as soon as they fire, so they act once,
// while it leaves 106 and 107 running as periodic checks.
constexpr mx::UINT_PTR kToggleTimer = 105;
constexpr mx::UINT_PTR kSplitTimer = 106;
constexpr mx::UINT_PTR kScheduleTimer = 107;
constexpr mx::UINT_PTR kTestRecordingStopTimer = 117;
constexpr int kPathChars = 1040;
// Compared with whole megabytes after an integer division, so the split comes at 20481 MB and not
// a byte over 20480. The bytes are counted from the frame sizes in ProcessVideoFrame, not from the
// file on disk.
constexpr std::uint64_t kSplitMegabytes = 20480;
// Bounds the work of one AVI_Purge call. While a recording runs, a later check of the schedule
// timer carries on where it stopped.
constexpr int kMostGroupsPerPurge = 100;
constexpr std::size_t kShortestGroupName = 14;

void Report(const std::string& text) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, text);
}

// A session file path of the database; empty when it gives none.
std::wstring SessionPath(CMxEngineExNS::CMxEngineExDatabaseInterface* db, const wchar_t* kind) {
    wchar_t path[kPathChars] = {};
    if (db == nullptr || !db->GetSessionFilePath(kind, path, kPathChars))
        return {};
    return path;
}

} // namespace

// In capture mode the window goes on capturing into "nul" between recordings, so capturing alone
// proves nothing and the file name has to decide. Only window_ is asked here, not the window
// GetCapWnd would give.
bool CMxExAppVideo::IsRecording() const {
    if (CMxExCapWnd* standIn = standIn_.load())
        return standIn->IsCapturing() && standIn->GetCaptureFile() != L"nul";
    return window_ && window_->IsCapturing() && std::wcscmp(window_->GetCaptureFile(), L"nul") != 0;
}

// The frame size is checked before the database is asked, so that a source without one leaves no
// empty session behind. From StartSession on, every way out that fails goes through AVI_Stop, here
// or in the overload, and that ends the session again.
bool CMxExAppVideo::AVI_Start() {
    restartAfterAbort_.store(false);
    if (!HasFrameSize())
        return false;
    recordedBytes.store(0);
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    // A session the database refuses (while an abort is pending, say) records nothing.
    if (db == nullptr || !db->StartSession(nullptr, nullptr)) {
        Report("no recording: the database started no session");
        return false;
    }
    // Counted before anything further can fail: AVI_Stop ends a session only while this count is
    // above zero.
    sessionCount.fetch_add(1);
    const std::wstring path = SessionPath(db, L"AVI");
    if (path.empty()) {
        Report("no recording: the database gave no file for the session's video");
        AVI_Stop();
        return false;
    }
    return AVI_Start(path);
}

// Starts the capture into a given file and begins no session itself; StartTestRecording calls it
// directly. The target file is set before the capture command, and success is judged by what the
// window reports afterwards.
bool CMxExAppVideo::AVI_Start(const std::wstring& path) {
    if (!HasFrameSize() || !window_) {
        AVI_Stop();
        return false;
    }
    // CheckSplit compares the last frame time with the longest recording time, so a time left from
    // before could split the new recording at once.
    ForgetFrameTimes();
    recordedBytes.store(0);
    recording.store(false);
    window_->GetCaptureAborted(true);
    // Becomes 0 when no result will be drawn into the frames, by the same mask test as in
    // DrawResultIntoFrame. With a result mode of 6, an id of 4 stays 4 and an id of 1 becomes 0;
    // kNoResult becomes 0 in any mode. The compressor choice below depends on it: the 8-bit one is
    // taken only for frames without a drawn result.
    int result = resultId.load();
    if (result == kNoResult || (result & app->engine.GetI1(MX_MODE_RESULT)) == 0)
        result = 0;
    // A capture that cannot start (a played file, another player) records nothing.
    if (!window_->CanCmdCapture() && !(window_->IsCapturing() && captureMode.load() != 0)) {
        Report("no recording: the video source cannot capture");
        AVI_Stop();
        return false;
    }
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    const bool motionJpeg = host != nullptr && host->IsOptionSet(L"/compressor", 2) &&
                            mx::EqualsNoCase(app->GetOptionText(L"/compressor", 1), L"mjpg");
    if (host != nullptr && host->IsOptionSet(L"/noaudio", 1))
        window_->SetCaptureAudio(false, true);
    // In capture mode the window may be capturing already. Then the compressor stays as it is,
    // CmdCapture is not sent again, and the recording begins by changing the target file alone.
    if (!window_->IsCapturing())
        window_->SetCompressor(motionJpeg ? -1 : captureRGB8.load() != 0 && result == 0 ? 1 : 0);
    // The archive's ending is added to the whole name, so "x.avi" becomes "x.avi.zip". Code that
    // needs the real name has to ask the window, as StartTestRecording does.
    const std::wstring target = captureIS.load() != 0 ? path + L".zip" : path;
    if (window_->SetCaptureFile(target.c_str()) == 0) {
        Report("no recording: the capture file \"" + mx::WideToUtf8(target) + "\" was refused");
        AVI_Stop();
        return false;
    }
    // An image sequence is written beside the running preview; without a writer for it nothing is recorded,
    // rather than a video under the archive's name.
    if (captureIS.load() != 0) {
        window_->CmdCaptureIS();
        if (!window_->IsCaptureIS()) {
            Report("no recording: the image sequence \"" + mx::WideToUtf8(target) + "\" cannot be written");
            AVI_Stop();
            return false;
        }
    } else if (!window_->IsCapturing()) {
        window_->CmdCapture(false);
    }
    // CmdCapture's outcome is not looked at where it is called. The window's own state decides,
    // for the image sequence as well as for the video.
    if (!window_->IsCapturing()) {
        Report("no recording: the capture into \"" + mx::WideToUtf8(target) + "\" did not start");
        AVI_Stop();
        return false;
    }
    // Stop-in counts from this moment, and the clock times count from the start of this day.
    referenceTime_.store(LocalMillisecondsNow());
    scheduleState_.store(GetScheduleState());
    ComputeScheduleShifts();
    FireVideoTimes();
    recording.store(true);
    return true;
}

// Also the clean-up of a failed start, so it has to work with no window, no capture and no
// session: each part checks for itself whether there is something to end.
void CMxExAppVideo::AVI_Stop() {
    restartAfterAbort_.store(false);
    if (window_) {
        if (window_->IsCaptureIS()) {
            window_->CmdCaptureISStop();
        } else if (window_->IsCapturing()) {
            // While the hub is stopping, the capture ends in capture mode too; otherwise that mode
            // only has its file taken away.
            if (captureMode.load() == 0 || app->stopping.load()) {
                window_->SetBPP(24);
                window_->CmdCaptureStop(0);
            }
            // In capture mode the capture goes on, writing nowhere.
            window_->SetCaptureFile(L"nul");
        }
    }
    // CheckSplit takes only times above zero, so -1 keeps the time limit from acting until a new
    // frame has come.
    lastAudioTime.store(-1.0);
    lastVideoTime.store(-1.0);
    lastFrameTick.store(mx::GetTickCount64());
    recording.store(false);
    // A recording started with a path of its own, such as the question test's, may have no
    // session. The count keeps StopSession from being called for it, and one call ends one session
    // at most.
    if (sessionCount.load() > 0) {
        sessionCount.fetch_sub(1);
        if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
            db->StopSession(true);
    }
    FireVideoTimes();
}

bool CMxExAppVideo::StartTestRecording(const std::wstring& path) {
    if (!HasFrameSize() || !AVI_Start(path))
        return false;
    std::lock_guard lock(testRecordingMutex_);
    // Read back from the window rather than taken from path, because AVI_Start may have added
    // ".zip". StopTestRecording compares it with the same window answer.
    testRecording_ = window_->GetCaptureFile();
    return true;
}

void CMxExAppVideo::StopTestRecording() {
    // The capture window is the GUI thread's; a test also ends on a thread of its own.
    if (!mx::IsGuiThread()) {
        // OnTimer kills this timer and calls StopTestRecording again, this time on the GUI thread,
        // where the check above lets it through.
        app->SetMainWindowTimer(kTestRecordingStopTimer, 1);
        return;
    }
    std::wstring file;
    {
        std::lock_guard lock(testRecordingMutex_);
        // Taken and emptied in one step, so a second request finds no file and does nothing. The
        // lock is released before AVI_Stop runs.
        file = std::exchange(testRecording_, std::wstring());
    }
    // A recording started since (by the operator, the schedule) goes on.
    if (!file.empty() && IsRecording() && window_ && file == window_->GetCaptureFile())
        AVI_Stop();
}

// Only a played file is moved to t. For a live source the call comes down to a new graph time base
// and fresh time notices, which is why CheckSplit can use it for both.
bool CMxExAppVideo::AVI_Restart(double t) {
    if (window_ && window_->IsAVI())
        window_->RestartAVI(t);
    app->ResetGraphTime();
    FireVideoTimes();
    return true;
}

void CMxExAppVideo::AVI_Purge() {
    if (app->stopping.load() || !window_)
        return;
    const double limit = aviPurgeMb.load();
    // Written this way round so that a NaN also counts as no limit; the value is loaded from the
    // settings as raw bytes.
    if (!(limit > 0))
        return;
    std::wstring folder = SessionPath(app->db.load(), L"BASE");
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/'))
        folder.pop_back();
    if (folder.empty())
        return;
    // Each round measures the free space again and deletes at most one group. With a limit of 500
    // and 480 MB free, a group of 30 MB brings it to 510 and the next round ends the purge.
    for (int round = 0; round < kMostGroupsPerPurge; ++round) {
        const std::optional<std::uint64_t> free = mx::FreeDiskBytes(folder);
        if (!free) {
            Report("no old recordings deleted: the free space of \"" + mx::WideToUtf8(folder) +
                   "\" cannot be told");
            return;
        }
        // Also ends when nothing more can be deleted, even though the disk is still short.
        if (static_cast<double>(*free) / 1048576.0 >= limit || !DeleteOldestRecording(folder))
            return;
    }
}

// Collects the files by name, then walks the groups in name order and stops at the first from
// which a file really went. A false answer makes AVI_Purge give up.
bool CMxExAppVideo::DeleteOldestRecording(const std::wstring& folder) {
    // Files of one session share their name without the extension; date-named sessions sort oldest first.
    std::map<std::wstring, std::vector<std::filesystem::path>> groups;
    // A folder that cannot be read gives no groups and so the answer false; nothing is thrown.
    std::error_code error;
    for (std::filesystem::directory_iterator entry(mx::ToFsPath(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_directory(error))
            continue;
        const std::wstring stem = mx::FromFsPath(entry->path().stem());
        // The name must be longer than the constant: 14 characters are left out, 15 are enough.
        // Upper case brings files together whose names differ only in case.
        if (stem.size() > kShortestGroupName)
            groups[mx::UpperCase(stem)].push_back(entry->path());
    }
    for (const auto& [name, files] : groups) {
        bool recordingFound = false;
        for (const std::filesystem::path& file : files)
            recordingFound = recordingFound || IsRecordingFile(mx::FromFsPath(file.filename()));
        // Only recordings and their side-cars go; a session's results, logs and workbooks stay.
        if (!recordingFound)
            continue;
        bool deleted = false;
        for (const std::filesystem::path& file : files) {
            const std::wstring leaf = mx::FromFsPath(file.filename());
            // A code of its own for each file, so one that cannot be removed does not keep the
            // rest of its group from going.
            std::error_code removal;
            if ((IsRecordingFile(leaf) || IsRecordingSideCar(leaf)) &&
                !std::filesystem::is_directory(file, removal) && std::filesystem::remove(file, removal))
                deleted = true;
        }
        // If no file of this group could be removed, the next group is tried, so one stuck
        // recording does not block the purge.
        if (deleted)
            return true;
    }
    return false;
}

bool CMxExAppVideo::OnTimer(mx::UINT_PTR id) {
    switch (id) {
    case kToggleTimer:
        // Killed before the action, so that the timer cannot fire a second time while the toggle
        // is running.
        app->WithFrame([](CMxExFrame& frame) { frame.KillTimer(kToggleTimer); });
        app->menu.ToggleRecording();
        return true;
    case kSplitTimer:
        CheckSplit();
        return true;
    case kScheduleTimer:
        CheckSchedule();
        return true;
    case kTestRecordingStopTimer:
        app->WithFrame([](CMxExFrame& frame) { frame.KillTimer(kTestRecordingStopTimer); });
        StopTestRecording();
        return true;
    default:
        return false;
    }
}

// Three cases in a fixed order: an aborted capture, a restart still waiting after an abort, and
// last the split of a running recording. The first two return early, so nothing is split while a
// recording is being recovered.
void CMxExAppVideo::CheckSplit() {
    if (app->stopping.load() || !window_ || !app->started.load() || app->halt.load() != 0 ||
        SettingsTransfers().load() != 0)
        return;
    if (recording.load() && window_->GetCaptureAborted(true)) {
        ReopenDocument();
        if (IsRecording()) {
            AVI_Restart(0);
            return;
        }
        // The aborted recording's session ends with what it holds: the database starts no second session
        // while one runs. The new one starts once the reopened source has told the engine its frame size,
        // which the reopening has just emptied.
        AVI_Stop();
        // Has to come after AVI_Stop, which clears this flag.
        restartAfterAbort_.store(true);
        return;
    }
    if (restartAfterAbort_.load()) {
        // Without a frame size the wait goes on to the next tick. AVI_Start clears the flag first
        // thing, so a start that fails is not tried again from here.
        if (HasFrameSize())
            AVI_Start();
        return;
    }
    if (!IsRecording())
        return;
    const bool playing = window_->IsAVI();
    const double last = lastVideoTime.load();
    const int longest = aviTMax.load();
    // The time limit holds for live sources only, the size limit for played files too. With a
    // limit of 600 seconds, a last frame at 600.0 is not yet due and one at 600.04 is. At 1920 x
    // 1080 with the 8-bit compressor a frame counts 2073600 bytes, so the size limit is reached
    // with frame 10357.
    const bool due = (!playing && longest > 0 && last > 0 && last > longest) ||
                     recordedBytes.load() / 1048576 > kSplitMegabytes;
    if (!due)
        return;
    if (!playing) {
        // Derived from the file now being written, so it has to be read before SetCaptureFile
        // replaces that name.
        const std::wstring next = NextSplitName(window_->GetCaptureFile());
        // Outside capture mode the capture is stopped, given the new file and started again. In
        // capture mode it runs on and only the file changes.
        if (captureMode.load() == 0) {
            window_->SetBPP(24);
            window_->CmdCaptureStop(0);
            lastAudioTime.store(-1.0);
            lastVideoTime.store(-1.0);
            lastFrameTick.store(mx::GetTickCount64());
        }
        window_->SetCaptureFile(next.c_str());
        // Every part belongs to the session, in capture mode too.
        if (CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load())
            db->AddReference(next.c_str());
        if (captureMode.load() == 0)
            window_->CmdCapture(false);
    }
    AVI_Restart(0);
}

void CMxExAppVideo::CheckSchedule() {
    if (captureTimer.load() != 0) {
        const int bits = GetScheduleState();
        const int state = scheduleState_.load();
        if (IsRecording()) {
            // Stop-in acts whenever its bit is set; the clock times act when their bit differs
            // from the last check. A stored 1 and a new 3 differ in bit 1 and stop the recording,
            // while a stored 0 and a new 1 start one if none is running.
            if ((bits & 4) != 0 || ((bits ^ state) & 2) != 0)
                AVI_Stop();
        } else if (((bits ^ state) & 1) != 0) {
            AVI_Start();
        }
        // Stored even when AVI_Start failed, so the same start time does not try again at every
        // tick.
        scheduleState_.store(bits);
    }
    // Outside the switch above: the disk is kept free during any recording, with the schedule on
    // or off.
    if (IsRecording())
        AVI_Purge();
}

int CMxExAppVideo::GetScheduleState() {
    const std::int64_t now = LocalMillisecondsNow();
    std::int64_t reference = referenceTime_.load();
    // Before the first recording there is no start to count from, so the first call fixes the
    // present moment and later calls keep it.
    if (reference == kUnsetTime) {
        reference = now;
        referenceTime_.store(now);
    }
    // A time of the schedule in milliseconds after the start of the day (or of the recording).
    const auto after = [](std::int64_t from, std::int64_t seconds, std::int64_t shift) {
        // The times are in seconds and the result in milliseconds. 23:00 is 82800, which gives the
        // day's start plus 82800000; with a shift of 86400 it is plus 169200000, the same hour a
        // day later.
        return from + (seconds + shift) * 1000;
    };
    // The day of the reference, not of now: a start time of 23:00 that has passed still counts as
    // passed at 00:10, where today's date would make it lie ahead again.
    const std::int64_t day = DayStart(reference);
    int bits = 0;
    const std::int64_t startAt = startAtSeconds.load();
    if (startAt != kUnsetTime && now > after(day, startAt, startAtShift.load()))
        bits |= 1;
    if (!IsRecording())
        return bits;
    const std::int64_t stopAt = stopAtSeconds.load();
    if (stopAt != kUnsetTime && now > after(day, stopAt, stopAtShift.load()))
        bits |= 2;
    // A duration, so it counts from the reference itself and has no shift: 90 sets the bit once
    // more than 90000 milliseconds have gone by.
    const std::int64_t stopIn = stopInSeconds.load();
    if (stopIn != kUnsetTime && now > after(reference, stopIn, 0))
        bits |= 4;
    return bits;
}

void CMxExAppVideo::ComputeScheduleShifts() {
    const std::int64_t now = LocalMillisecondsNow();
    const std::int64_t today = DayStart(now);
    const auto shift = [&](std::int64_t at) -> std::int64_t {
        // At 10:00, a time of 08:00 (28800) has passed and gets 86400, while 18:00 (64800) gets 0.
        // An unset time gets 0 as well.
        return at != kUnsetTime && now > today + at * 1000 ? kSecondsPerDay : 0;
    };
    startAtShift.store(shift(startAtSeconds.load()));
    stopAtShift.store(shift(stopAtSeconds.load()));
}

void CMxExAppVideo::RearmSchedule() {
    ComputeScheduleShifts();
    SaveSettings();
}

void CMxExAppVideo::LoadSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    const std::wstring group = CoreGroup(*settings, L"Settings");
    const wchar_t* core = group.c_str();
    const auto readInt = [&](const wchar_t* name, std::atomic<int>& value) {
        // The present value serves as the default, so a setting that was never stored keeps it.
        value.store(settings->GetProfileIntEx(core, name, value.load()));
    };
    readInt(L"amcapCaptureMode", captureMode);
    readInt(L"amcapDisableAudio", audioDisabled);
    readInt(L"AVI_tMax", aviTMax);
    readInt(L"AVI_CaptureIS", captureIS);
    readInt(L"AVI_CaptureSrc", captureSource);
    readInt(L"AVI_CaptureRGB8", captureRGB8);
    readInt(L"AVI_timer_enable", captureTimer);
    double purge = 0;
    // The first call, without a buffer, asks only for the size. An entry that is not exactly as
    // long as a double is ignored, and the limit stays as it was.
    if (settings->GetProfileBinEx(core, L"AVI_fPurge", nullptr, 0) == static_cast<int>(sizeof purge) &&
        settings->GetProfileBinEx(core, L"AVI_fPurge", &purge, sizeof purge) ==
            static_cast<int>(sizeof purge))
        aviPurgeMb.store(purge);
    const auto readTime = [&](const wchar_t* name, std::atomic<std::int64_t>& value) {
        wchar_t text[256] = {};
        settings->GetProfileStringEx(core, name, text, static_cast<int>(std::size(text)), L"");
        const std::optional<std::int64_t> seconds = ParseScheduleTime(text);
        if (!seconds)
            Report("the recording schedule's \"" + mx::WideToUtf8(name) + "\" is no time: \"" +
                   mx::WideToUtf8(text) + "\"");
        // Text that is no time leaves the entry unset instead of keeping its former value, so a
        // damaged entry cannot trigger the schedule.
        value.store(seconds.value_or(kUnsetTime));
    };
    readTime(L"AVI_timer_StopIn", stopInSeconds);
    readTime(L"AVI_timer_StopAt", stopAtSeconds);
    readTime(L"AVI_timer_StartAt", startAtSeconds);
    readTime(L"AVI_timer_StopAtSh", stopAtShift);
    readTime(L"AVI_timer_StartAtSh", startAtShift);
    // GetScheduleState adds the shifts to the clock times, so a negative one would move a time
    // into an earlier day.
    for (std::atomic<std::int64_t>* shift : {&stopAtShift, &startAtShift})
        shift->store(std::max<std::int64_t>(shift->load(), 0));
    const int current = VariantToInt(app->Var().GetVar(MX_INFO_AI_LIVE, 0, mx::VT_INT, 1));
    int live = settings->GetProfileIntEx(core, L"aiLive", current);
    if (live == -2)
        live = -1;
    // Written (and announced) only when the stored mode is another one.
    if (live != current)
        app->Var().PutVarInt(MX_INFO_AI_LIVE, 0, live);
    if (app->started.load())
        testImage.LoadAll();
}

// Writes the entries that LoadSettings reads, under the same group and names and in the same
// forms; a setting added to one has to be added to the other.
void CMxExAppVideo::SaveSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr || !app->started.load())
        return;
    const std::wstring group = CoreGroup(*settings, L"Settings");
    const wchar_t* core = group.c_str();
    settings->WriteProfileIntEx(core, L"amcapCaptureMode", captureMode.load());
    settings->WriteProfileIntEx(core, L"amcapDisableAudio", audioDisabled.load());
    settings->WriteProfileIntEx(core, L"AVI_tMax", aviTMax.load());
    settings->WriteProfileIntEx(core, L"AVI_CaptureIS", captureIS.load());
    settings->WriteProfileIntEx(core, L"AVI_CaptureSrc", captureSource.load());
    settings->WriteProfileIntEx(core, L"AVI_CaptureRGB8", captureRGB8.load());
    settings->WriteProfileIntEx(core, L"AVI_timer_enable", captureTimer.load());
    // A plain copy, because the call needs the address of an ordinary double; its size is what
    // LoadSettings checks for.
    double purge = aviPurgeMb.load();
    settings->WriteProfileBinEx(core, L"AVI_fPurge", &purge, sizeof purge);
    settings->WriteProfileStringEx(core, L"AVI_timer_StopIn", ScheduleTimeText(stopInSeconds.load()).c_str());
    settings->WriteProfileStringEx(core, L"AVI_timer_StopAt", ScheduleTimeText(stopAtSeconds.load()).c_str());
    settings->WriteProfileStringEx(core, L"AVI_timer_StartAt",
                                   ScheduleTimeText(startAtSeconds.load()).c_str());
    settings->WriteProfileStringEx(core, L"AVI_timer_StopAtSh", ScheduleTimeText(stopAtShift.load()).c_str());
    settings->WriteProfileStringEx(core, L"AVI_timer_StartAtSh",
                                   ScheduleTimeText(startAtShift.load()).c_str());
    settings->WriteProfileIntEx(core, L"aiLive",
                                VariantToInt(app->Var().GetVar(MX_INFO_AI_LIVE, 0, mx::VT_INT, 1)));
    testImage.SaveAll();
}
