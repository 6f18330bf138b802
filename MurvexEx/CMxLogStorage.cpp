/*
 * Turns events into time-stamped text lines and appends them to hourly files, through one queue
 * shared by direct callers and a writer thread. Write queues a line under lock_ and, unless told
 * to leave it queued, flushes on the caller's thread. Face reports with a face only raise a
 * pending maximum, which a report without faces, Check or the destructor later turns into a line.
 * Flush swaps the whole queue out and writes with lock_ released, so the disk does not hold up
 * threads that add lines. Where both locks are needed, flushLock_ comes first.
 */
#include "MurvexEx/CMxLogStorage.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CoreDataFolder.h"
#include "MurvexEx/ShellState.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;
constexpr std::uint64_t kFaceRecordMs = 2000;
constexpr std::uint64_t kCheckMs = 60000;
// Lines kept while the log has no folder to go to; the oldest go first beyond it.
constexpr std::size_t kMaxQueued = 10000;

// A file time of 116444736010000000 becomes 10000000, one second into 1970.
std::int64_t Now() {
    return mx::GetSystemFileTime() - kFileTimeAtUnixEpoch;
}

tm LocalTime(std::int64_t time) {
    const time_t seconds = static_cast<time_t>(time / 10000000LL);
    tm local{};
    localtime_r(&seconds, &local);
    return local;
}

std::string Strftime(const char* format, const tm& local) {
    char text[64] = {};
    strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

CMxLogStorage::CMxLogStorage(int core, CMxEngineExNS::CMxEngineEx21* engine) : core_(core), engine_(engine) {}

CMxLogStorage::~CMxLogStorage() {
    // Both calls must precede stopped_, after which neither adds a line.
    WriteFaceRecord();
    Write(L"STOP");
    {
        std::lock_guard guard(lock_);
        // Set under lock_, so the writer cannot test the flag, miss the notification and then
        // sleep out its pause.
        stopped_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable())
        writer_.join();
    Flush();
}

bool CMxLogStorage::IsEnabled() const {
    return engine_ != nullptr && engine_->GetVar(MX_INFO_CAPTURE_LOG, 0, mx::VT_INT, 1).intVal() != 0;
}

bool CMxLogStorage::FaceLoggingOn() const {
    return IsEnabled() && engine_->GetVar(MX_INFO_CAPTURE_LOG_FACE, 0, mx::VT_INT, 1).intVal() != 0;
}

void CMxLogStorage::Start() {
    Write(L"START");
}

std::string CMxLogStorage::Source() {
    std::wstring name, version;
    CMurvexExApp::GetVersionText(name, version);
    return mx::WideToUtf8(name) + "/" + mx::WideToUtf8(version);
}

std::wstring CMxLogStorage::GetFolder() {
    std::lock_guard guard(lock_);
    // An empty result is looked up again on the next call; a found folder is kept. source_ is
    // filled together with it, so Flush has it once the folder check passes.
    if (folder_.empty() && engine_ != nullptr) {
        folder_ = CoreDataFolder(*engine_);
        if (!folder_.empty())
            source_ = Source();
    }
    return folder_;
}

std::wstring CMxLogStorage::FileFor(std::int64_t time) {
    // Local 14:30 on 2024-03-05 gives "2024-03-05/2024-03-05-14.log".
    const std::string hour = Strftime("%Y-%m-%d-%H", LocalTime(time));
    return GetFolder() + mx::Utf8ToWide(hour.substr(0, 10) + "/" + hour + ".log");
}

void CMxLogStorage::Queue(const std::wstring& text) {
    std::wstring line = mx::FormatCW(L"(core %d)\t", core_ + 1) + text;
    // A line end inside a text would start a line of its own in the file.
    std::replace(line.begin(), line.end(), L'\r', L' ');
    std::replace(line.begin(), line.end(), L'\n', L' ');
    // A writer that ended because the shell is closing stays joinable, so no second one starts;
    // later queued lines wait for a direct flush or the destructor's.
    if (!writer_.joinable())
        writer_ = std::thread([this] { WriterThread(); });
    if (queue_.size() >= kMaxQueued)
        queue_.erase(queue_.begin());
    queue_.push_back({Now(), std::move(line)});
    // Counts additions, not queue length, so the writer notices a new line even when a full queue
    // dropped one for it.
    ++writeCounter_;
}

void CMxLogStorage::Write(const std::wstring& text, bool queued) {
    if (!IsEnabled())
        return;
    {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        Queue(text);
    }
    if (!queued)
        Flush();
}

void CMxLogStorage::Flush() {
    std::lock_guard flushing(flushLock_);
    {
        std::lock_guard guard(lock_);
        if (queue_.empty())
            return;
    }
    if (GetFolder().empty())
        return; // the lines wait, bounded, for a folder to write to
    std::vector<Entry> entries;
    std::string source;
    {
        std::lock_guard guard(lock_);
        entries.swap(queue_);
        source = source_;
    }
    std::wstring openPath;
    std::ofstream file;
    for (const Entry& entry : entries) {
        const std::wstring path = FileFor(entry.time);
        // Reopens only when the hour's file changes. Closing the stream before its first open sets
        // its fail state, which a successful open clears.
        if (path != openPath) {
            file.close();
            const std::filesystem::path native(mx::WideToUtf8(path));
            MakePrivateFolders(native.parent_path().string());
            file.open(native, std::ios::binary | std::ios::app);
            openPath = path;
        }
        if (!file)
            break; // this line and the rest of the batch are lost, as a full or missing disk leaves them
        file << Strftime("%Y-%m-%d %H:%M:%S", LocalTime(entry.time)) << '\t' << entry.time / 10000 << '\t'
             << source << '\t' << mx::WideToUtf8(entry.text) << "\r\n";
    }
}

void CMxLogStorage::WriterThread() {
    std::uint64_t seen = ~std::uint64_t{0};
    std::unique_lock guard(lock_);
    while (!stopped_ && !ShellIsClosing()) {
        if (writeCounter_ != seen) {
            seen = writeCounter_;
            // Flush locks lock_ itself, so it must be free here. A line added meanwhile moves the
            // counter past seen and is taken on the next turn.
            guard.unlock();
            Flush();
            guard.lock();
        }
        // New lines do not wake the thread; they wait out this pause.
        const std::uint32_t pause =
            engine_ != nullptr && engine_->GetVar(MX_INFO_CAPTURE_LOG_FACE, 0, mx::VT_INT, 1).intVal() != 0
                ? 100
                : 250;
        // A batching pause in real time, not the clock's: the thread lives as long as the core, longer than
        // any clock a test puts in, and what it writes carries the clock's times anyway.
        wake_.wait_for(guard, std::chrono::milliseconds(pause), [this] { return stopped_; });
    }
}

void CMxLogStorage::OnFaceReport(const tagMX_FACE_INFO_DATA& face) {
    if (ShellIsClosing() || !FaceLoggingOn())
        return;
    std::unique_lock guard(lock_);
    if (stopped_)
        return;
    if (face.left == face.right) {
        guard.unlock();
        WriteFaceRecord();
        return;
    }
    lastFaceMs_ = mx::GetTickCount64();
    // The idle value -1 loses to any real one: 0.2, 0.7, 0.4 leaves 0.7.
    pendingFace_ = std::max(pendingFace_, face.macro);
}

bool CMxLogStorage::WriteFaceRecord() {
    const bool on = FaceLoggingOn();
    const float critical =
        engine_ != nullptr ? engine_->GetVar(MX_VAR_STATE_CRITICAL_LEV, 0, mx::VT_R4, 1).fltVal() : 0;
    std::lock_guard guard(lock_);
    if (!on)
        return false;
    // Read and reset under one lock, so two threads cannot both record the same episode.
    const float pending = pendingFace_;
    pendingFace_ = -1.0f;
    if (pending < 0 || stopped_)
        return false;
    // A pending 0.5 with a critical level of 0.25 gives "FACE", 0.500000 and 25.000000.
    Queue(mx::FormatCW(L"FACE\t%f\t%f", static_cast<double>(pending), static_cast<double>(critical) * 100.0));
    return true;
}

void CMxLogStorage::Check() {
    if (!FaceLoggingOn())
        return;
    const std::uint64_t now = mx::GetTickCount64();
    std::uint64_t elapsed;
    {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        // Never a face yet: as if the last one was long ago.
        elapsed = lastFaceMs_ ? now - *lastFaceMs_ : ~std::uint64_t{0};
    }
    // Repeated calls are harmless, as nothing is pending after the first.
    if (elapsed > kFaceRecordMs)
        WriteFaceRecord();
    if (elapsed > kCheckMs) {
        std::lock_guard guard(lock_);
        if (stopped_)
            return;
        Queue(L"CHECK");
        // Restarts the minute, so the next "CHECK" is not queued on the very next call.
        lastFaceMs_ = now;
    }
}

void CMxLogStorage::CheckAll() {
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app == nullptr)
        return;
    for (const auto& core : app->m_cores)
        if (const std::shared_ptr<CMxLogStorage> log = core->Log())
            log->Check();
}
