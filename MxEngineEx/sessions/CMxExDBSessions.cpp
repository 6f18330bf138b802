// The session database's sessions: the session name, the queues of file writes per kind, the data-write
// thread that writes, closes and acts on them, the session's references and the backup of old files.
#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <optional>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExDB.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "platform/base/Clock.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace {

constexpr int kSessionNameChars = 256;
constexpr std::size_t kMaxKindChars = 31;
constexpr std::uint32_t kWriterWaitMs = 200;
constexpr std::uint32_t kCloseWaitStepMs = 10;
// Session file names begin with the session ID, 19 characters in its local-time form.
constexpr std::size_t kSessionIdChars = 19;

void Report(mx::EventType type, const std::string& text) {
    mx::ReportEvent("MxEngineEx", type, text);
}

// The rank in which the session's end closes its files: the documents whose closing waits for other files of
// the session (the measurement document for its log, the MI report for the measurement document) come
// after them.
int CloseRank(const std::wstring& kind) {
    if (kind == L"MI_XML")
        return 2;
    if (kind == L"M_XML" || kind == L"MT_XML")
        return 1;
    return 0;
}

} // namespace

// ---- session state ----

bool CMxExDB::IsStarted() {
    return started_.load();
}

bool CMxExDB::IsAborted() {
    return aborted_.load();
}

bool CMxExDB::IsBusy() {
    return WriterRunning() || busyFileOps_.load() != 0;
}

std::wstring CMxExDB::SessionName() {
    mx::CritSecLock lock(sessionLock_);
    return sessionName_;
}

bool CMxExDB::StartSession(const wchar_t* prefix, const wchar_t* suffix) {
    if (started_.load())
        return false;
    // The previous session's files are all written first.
    if (stopRequest_.load() && !OnWriterThread())
        writerDone_.Wait();
    if (Hub() != nullptr && mode_.load() != 0 &&
        VariantToInt(Hub()->GetVar(MX_MACRO_ENABLE, 0, mx::VT_INT, 1)) != 0)
        SetDBMode(0);
    mx::CritSecLock lock(sessionLock_);
    aborted_.store(false);
    references_.clear();
    if (GetCurrentItem() < 0)
        MakeDefaultItem();
    if (GetCurrentItem() < 0)
        return false;
    starCounter_ = 0;
    wchar_t id[kSessionNameChars] = {};
    NewID(id, kSessionNameChars);
    sessionName_ = std::wstring(prefix != nullptr ? prefix : L"") + id + (suffix != nullptr ? suffix : L"");
    ++sessionSerial_;
    ending_ = false;
    if (!WriterRunning())
        stopRequest_.store(false);
    // Texts GetLastFile gave out for the last session's kinds that were written since are freed now.
    retiredLastFiles_.clear();
    started_.store(true);
    return true;
}

bool CMxExDB::NewID(wchar_t* buffer, int size) {
    if (Hub() != nullptr && Hub()->ParentHub() != nullptr) {
        CMxEngineExNS::CMxEngineExDatabaseInterface* parent = Hub()->ParentHub()->db.load();
        if (parent != nullptr && parent->IsStarted())
            return parent->GetSessionName(buffer, size);
    }
    const std::wstring out = Hub() != nullptr ? Hub()->GetOptionText(L"/out", 1) : std::wstring();
    if (out.empty())
        return CMxEngineExDatabaseInterface::NewID(buffer, size);
    if (buffer != nullptr && size > 0) {
        const std::wstring id = GetFileNamePart(out).substr(0, static_cast<std::size_t>(size) - 1);
        std::wmemcpy(buffer, id.c_str(), id.size() + 1);
    }
    return true;
}

bool CMxExDB::GetSessionName(wchar_t* buffer, int size) {
    // Asking for the session name outside a session makes sure an item is current; not while the items are
    // being read, and not under the session lock, which is taken after the item lock nowhere.
    if (SessionName().empty() && busyItemOps_.load() == 0) {
        std::optional<std::wstring> currentName;
        {
            ItemLock lock(*this);
            if (current_ != nullptr)
                currentName = current_->name;
        }
        if (currentName)
            NewItem(currentName->c_str());
        else
            MakeDefaultItem();
    }
    const std::wstring name = SessionName();
    if (buffer != nullptr && size > 0 && !CopyWholeText(name, buffer, size))
        return false;
    return !name.empty();
}

bool CMxExDB::OnSessionStopped(const wchar_t* session) {
    Head()->MakeBackup(session);
    return true;
}

bool CMxExDB::GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size) {
    if (kind != nullptr && std::wcscmp(kind, L"INFO_XML") == 0 && buffer != nullptr && size >= 9)
        return CopyWholeText(L"info.xml", buffer, size);
    std::vector<wchar_t> own;
    if (buffer == nullptr || size <= 0) {
        own.resize(kPathChars);
        buffer = own.data();
        size = kPathChars;
    }
    if (!CMxEngineExDatabaseInterface::GetSessionFilePath(kind, buffer, size) || buffer[0] == L'\0')
        return false;
    if (std::wcsstr(kind, L"TEMPLATE") == nullptr)
        Head()->AddReference(buffer);
    return true;
}

bool CMxExDB::AddReference(const wchar_t* path) {
    if (path == nullptr || *path == L'\0')
        return false;
    mx::CritSecLock lock(sessionLock_);
    ++references_[path];
    return true;
}

void CMxExDB::DropReference(const std::wstring& path) {
    mx::CritSecLock lock(sessionLock_);
    references_.erase(path);
}

unsigned CMxExDB::GetLastSessionFiles(int index, wchar_t* buffer, int size) {
    mx::CritSecLock lock(sessionLock_);
    const std::size_t count = references_.size();
    if (index >= 0 && static_cast<std::size_t>(index) < count && buffer != nullptr && size > 0)
        CopyWholeText(std::next(references_.begin(), index)->first, buffer, size);
    return static_cast<unsigned>(count);
}

const wchar_t* CMxExDB::GetLastFile(const wchar_t* kind) {
    if (kind == nullptr)
        return nullptr;
    mx::CritSecLock lock(sessionLock_);
    const auto found = lastFiles_.find(kind);
    return found != lastFiles_.end() ? found->second->c_str() : nullptr;
}

void CMxExDB::SetLastFile(const std::wstring& kind, const std::wstring& path) {
    std::shared_ptr<const std::wstring>& slot = lastFiles_[kind];
    if (slot != nullptr && *slot == path)
        return;
    // A caller may still hold the text it was given: it stays until the next session starts.
    if (slot != nullptr)
        retiredLastFiles_.push_back(slot);
    slot = std::make_shared<const std::wstring>(path);
}

std::wstring CMxExDB::PathOf(const std::wstring& kind) {
    wchar_t path[kPathChars] = {};
    Head()->GetSessionFilePath(kind.c_str(), path, kPathChars);
    return path;
}

void CMxExDB::SetStatus(const wchar_t* session, const char* status) {
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture =
        Hub() != nullptr ? Hub()->autoCapture.load() : nullptr;
    if (capture != nullptr)
        capture->SetStatus(session, status);
}

// ---- writing ----

bool CMxExDB::WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) {
    BusyScope busy(busyFileOps_);
    std::optional<mx::CritSecLock> whole;
    if (lock)
        whole.emplace(sessionLock_);
    if (aborted_.load() || data == nullptr || kind == nullptr)
        return false;
    // The bytes are copied before the tables are locked: a caller that does not hold the lock waits only for
    // the change of the tables.
    auto record = std::make_shared<tagDATA_WRITE>();
    record->data.assign(static_cast<const unsigned char*>(data),
                        static_cast<const unsigned char*>(data) + size);
    mx::CritSecLock tables(sessionLock_);
    std::wstring expanded = kind;
    if (expanded.find(L'*') != std::wstring::npos) {
        const std::wstring number = mx::FormatCW(L"%04i", ++starCounter_);
        for (std::size_t at = expanded.find(L'*'); at != std::wstring::npos; at = expanded.find(L'*', at))
            expanded.replace(at, 1, number);
    }
    if (expanded.size() > kMaxKindChars) {
        Report(mx::EventType::Error, "the session file kind " + mx::WideToUtf8(expanded) +
                                         " is longer than 31 characters; its data is refused");
        return false;
    }
    if (sessionName_.empty() || ending_)
        return false;
    if (size == 0)
        return true;
    if (Hub() != nullptr && Hub()->Measure().HtmlOnly() && expanded != L"M_HTML")
        return false;
    SetLastFile(kind, PathOf(expanded));
    std::unique_ptr<OpenFile>& entry = openFiles_[expanded];
    if (entry == nullptr) {
        entry = std::make_unique<OpenFile>();
        entry->kind = expanded;
    }
    entry->queue.push_back(std::move(record));
    if (!WriterRunning())
        StartWriterLocked();
    wake_.Set();
    return true;
}

bool CMxExDB::CloseFile(const wchar_t* kind, bool, bool wait) {
    if (kind == nullptr)
        return false;
    const std::wstring name = kind;
    {
        // The tables are read under their lock whatever the caller asks; lock only told whether the caller
        // waits for a running write round.
        mx::CritSecLock lock(sessionLock_);
        const std::size_t star = name.find(L'*');
        if (star != std::wstring::npos) {
            const std::wstring prefix = name.substr(0, star);
            const std::wstring suffix = name.substr(star + 1);
            std::vector<std::wstring> matching;
            for (const auto& [key, entry] : openFiles_) {
                if (key.size() >= prefix.size() + suffix.size() && key.starts_with(prefix) &&
                    key.ends_with(suffix))
                    matching.push_back(key);
            }
            for (const std::wstring& key : matching)
                CloseFile(key.c_str(), true, false);
            return true;
        }
        const auto found = openFiles_.find(name);
        if (sessionName_.empty() || found == openFiles_.end())
            return false;
        SetLastFile(name, PathOf(name));
        if (!WriterRunning() || OnWriterThread()) {
            ProcessQueue(name, true);
            return true;
        }
        auto request = std::make_shared<tagDATA_WRITE>();
        request->close = true;
        found->second->queue.push_back(std::move(request));
        wake_.Set();
    }
    while (wait) {
        {
            mx::CritSecLock lock(sessionLock_);
            if (openFiles_.find(name) == openFiles_.end())
                break;
            // Without a thread that writes (it ended, or the hub's rounds rest), the caller closes the kind.
            if (!WriterRunning() || Hub() == nullptr || Hub()->stopping.load() || !Hub()->started.load()) {
                ProcessQueue(name, true);
                break;
            }
        }
        mx::Sleep(kCloseWaitStepMs);
        wake_.Set();
    }
    return true;
}

bool CMxExDB::StopSession(bool lock) {
    {
        mx::CritSecLock tables(sessionLock_);
        if (!WriterRunning() && sessionName_.empty())
            return false;
    }
    started_.store(false);
    if (stopRequest_.load() && !OnWriterThread())
        writerDone_.Wait();
    std::optional<mx::CritSecLock> whole;
    if (lock)
        whole.emplace(sessionLock_);
    bool writerEnds = false;
    {
        // Decided under the lock: a write that would start a thread now is refused as for an ended session.
        mx::CritSecLock tables(sessionLock_);
        writerEnds = WriterRunning();
        if (writerEnds) {
            stopRequest_.store(true);
            wake_.Set();
        } else {
            ending_ = true;
        }
    }
    if (!writerEnds)
        EndSession();
    if (Hub() != nullptr)
        Hub()->PurgeVideoForFreeSpace();
    return true;
}

bool CMxExDB::AbortSession(bool) {
    if (!IsStarted())
        return false;
    aborted_.store(true);
    wake_.Set();
    if (!OnWriterThread())
        writerDone_.Wait();
    started_.store(false);
    return true;
}

// ---- the data-write thread ----

void CMxExDB::StartWriterLocked() {
    // The last thread has left the session lock for good once it cleared its cell.
    writer_.Join();
    runningDataWrites_.fetch_add(1);
    writerCell_->store(this);
    writerDone_.Reset();
    if (!writer_.Start([this] { DataWriteThread(); })) {
        writerCell_->store(nullptr);
        writerDone_.Set();
        runningDataWrites_.fetch_sub(1);
        Report(mx::EventType::Error,
               "the session files' writer cannot start; they are written when the session ends");
    }
}

void CMxExDB::DataWriteThread() {
    writerId_.store(std::this_thread::get_id());
    for (;;) {
        while (Hub() != nullptr && !Hub()->stopping.load() && !aborted_.load()) {
            const bool signalled = wake_.Wait(kWriterWaitMs);
            if (stopRequest_.load())
                break;
            if (signalled)
                wake_.Reset();
            WriteRound(false);
        }
        EndSession();
        mx::CritSecLock lock(sessionLock_);
        stopRequest_.store(false);
        // A session started from OnSessionStopped may have handed over files already: this thread writes
        // them.
        if (!sessionName_.empty() && !openFiles_.empty() && Hub() != nullptr && !Hub()->stopping.load())
            continue;
        writerCell_->store(nullptr);
        break;
    }
    writerId_.store(std::thread::id());
    writerDone_.Set();
    runningDataWrites_.fetch_sub(1);
}

void CMxExDB::EndSession() {
    std::wstring name;
    unsigned serial = 0;
    {
        mx::CritSecLock lock(sessionLock_);
        ending_ = true;
        WriteRound(true);
        name = sessionName_;
        serial = sessionSerial_;
    }
    if (!name.empty())
        Head()->OnSessionStopped(name.c_str());
    mx::CritSecLock lock(sessionLock_);
    // A session that OnSessionStopped started keeps its name.
    if (sessionSerial_ == serial) {
        sessionName_.clear();
        ending_ = false;
    }
}

void CMxExDB::WriteRound(bool close) {
    BusyScope busy(busyFileOps_);
    // Between the session's end rounds rest while the hub stops or has not started; the last round always
    // writes everything that was handed over, so that no session ends with data lost.
    if (!close && (Hub() == nullptr || Hub()->stopping.load() || !Hub()->started.load()))
        return;
    mx::CritSecLock lock(sessionLock_);
    const auto kinds = [this](bool waiting) {
        std::vector<std::wstring> found;
        for (const auto& [kind, entry] : openFiles_) {
            if (!entry->closing && (!waiting || !entry->queue.empty()))
                found.push_back(kind);
        }
        return found;
    };
    if (!aborted_.load() || close) {
        for (const std::wstring& kind : kinds(true))
            ProcessQueue(kind, false);
    }
    if (!close)
        return;
    for (std::vector<std::wstring> left = kinds(false); !left.empty(); left = kinds(false)) {
        const auto first = std::min_element(left.begin(), left.end(), [](const auto& a, const auto& b) {
            return CloseRank(a) < CloseRank(b);
        });
        ProcessQueue(*first, true);
    }
}

void CMxExDB::ProcessQueue(const std::wstring& kind, bool close) {
    BusyScope busy(busyFileOps_);
    const auto found = openFiles_.find(kind);
    if (found == openFiles_.end() || found->second->closing)
        return;
    OpenFile& entry = *found->second;
    bool closeIt = close;
    while (!entry.queue.empty()) {
        const std::shared_ptr<tagDATA_WRITE> record = std::move(entry.queue.front());
        entry.queue.pop_front();
        closeIt = closeIt || record->close;
        if (record->data.empty() || aborted_.load())
            continue;
        if (!entry.attempted)
            OpenEntryFile(entry);
        if (!entry.failed && !entry.writer.Write(record->data.data(), record->data.size())) {
            entry.failed = true;
            Report(mx::EventType::Error, "the session file " + mx::WideToUtf8(entry.path) +
                                             " cannot be written: " + entry.writer.Error());
        }
    }
    if (!closeIt)
        return;
    entry.closing = true;
    CloseEntry(entry);
    openFiles_.erase(kind);
}

void CMxExDB::OpenEntryFile(OpenFile& entry) {
    entry.attempted = true;
    entry.path = PathOf(entry.kind);
    if (entry.path.empty()) {
        entry.failed = true;
        Report(mx::EventType::Warning,
               "the session file kind " + mx::WideToUtf8(entry.kind) + " names no file; its data is dropped");
        return;
    }
    if (!CreateFolderPath(GetFolderPart(entry.path), FolderAccess::OwnerOnly)) {
        entry.failed = true;
        Report(mx::EventType::Error, "the folder of the session file " + mx::WideToUtf8(entry.path) +
                                         " cannot be made; its data is dropped");
        return;
    }
    entry.opened = entry.writer.Open(entry.path);
    if (!entry.opened) {
        entry.failed = true;
        Report(mx::EventType::Error, entry.writer.Error() + "; the session file's data is dropped");
        return;
    }
    // A host whose object finds the paths itself records none: the file written counts all the same.
    Head()->AddReference(entry.path.c_str());
}

void CMxExDB::CloseEntry(OpenFile& entry) {
    if (entry.writer.IsOpen() && !entry.writer.Close()) {
        entry.failed = true;
        Report(mx::EventType::Error, "the session file " + mx::WideToUtf8(entry.path) +
                                         " cannot be completed: " + entry.writer.Error());
    }
    // A file of an aborted session, or one that could not be written whole, is removed and no longer counts
    // as a file of the session; nothing acts on it.
    if (aborted_.load() || entry.failed) {
        std::error_code error;
        if (entry.opened)
            std::filesystem::remove(mx::ToFsPath(entry.path), error);
        if (!entry.path.empty())
            DropReference(entry.path);
        return;
    }
    OnSessionClosed(entry.kind.c_str());
}

// ---- backup ----

void CMxExDB::MakeBackup(const wchar_t*) {
    CMxEngineExNS::CMxEngineExDatabaseInterface* head = Head();
    const int limit = head->GetBackupCount();
    if (limit <= 0)
        return;
    const int item = head->GetCurrentItem();
    wchar_t buffer[kPathChars] = {};
    if (item < 0 || !head->GetItemBasePath(item, buffer, kPathChars))
        return;
    const std::wstring folder = AddTrailingBackslash(buffer);
    // The item's own files stay: its description and its STF documents, named after the item.
    std::vector<std::wstring> ownStems;
    for (const wchar_t* kind : {L"STF_XML", L"STF_XLS"}) {
        wchar_t path[kPathChars] = {};
        if (CMxEngineExDatabaseInterface::GetSessionFilePath(kind, path, kPathChars))
            ownStems.push_back(RemoveExtension(GetFileNamePart(path)) + L".");
    }
    const std::wstring infoFile = InfoFileName();
    std::vector<std::wstring> files;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(mx::ToFsPath(folder), error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code kind;
        if (!entry->is_regular_file(kind))
            continue;
        const std::wstring name = mx::FromFsPath(entry->path().filename());
        const bool own =
            name == infoFile || std::any_of(ownStems.begin(), ownStems.end(),
                                            [&](const auto& stem) { return name.starts_with(stem); });
        if (!own)
            files.push_back(name);
    }
    if (files.size() <= static_cast<std::size_t>(limit))
        return;
    std::sort(files.begin(), files.end());
    const std::wstring backup = folder + files.front().substr(0, kSessionIdChars) + L"/";
    if (!CreateFolderPath(backup, FolderAccess::OwnerOnly)) {
        Report(mx::EventType::Error, "the backup folder " + mx::WideToUtf8(backup) + " cannot be made");
        return;
    }
    std::size_t moved = 0;
    const auto move = [&] {
        std::error_code failed;
        std::filesystem::rename(mx::ToFsPath(folder + files[moved]), mx::ToFsPath(backup + files[moved]),
                                failed);
        if (failed) {
            Report(mx::EventType::Error, "the session file " + mx::WideToUtf8(folder + files[moved]) +
                                             " cannot be moved to its backup: " + failed.message());
            return false;
        }
        ++moved;
        return true;
    };
    // The oldest half goes, and with it the rest of the last session it reached.
    while (files.size() - moved > static_cast<std::size_t>(limit) / 2) {
        if (!move())
            return;
    }
    const std::wstring lastSession = files[moved - 1].substr(0, kSessionIdChars);
    while (moved < files.size() && files[moved].substr(0, kSessionIdChars) == lastSession) {
        if (!move())
            return;
    }
}
