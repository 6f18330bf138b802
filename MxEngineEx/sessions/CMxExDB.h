// The hub's session database: the measured persons (items) as folders under the database root, each described
// by its "info.xml", and the sessions, whose files the rest of the framework hands over by kind and a
// data-write thread writes, closes and acts on.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/sessions/CMxExDirWatch.h"
#include "platform/base/Sync.h"
#include "platform/base/Thread.h"

class CMxExDB : public CMxEngineExNS::CMxEngineExDatabaseInterface, public CMxExDirWatch {
public:
    // Joins the facade's database chain at once when the facade already holds a hub. The program folder is
    // taken now.
    explicit CMxExDB(CMxEngineExNS::CMxEngineEx21* facade);
    // Ends a started session as an abort, saves the current item's description and stops the watcher.
    ~CMxExDB() override;

    // Data-write threads of every session database of the process now running.
    static int RunningDataWrites() { return runningDataWrites_.load(); }

    // ---- items (CMxExDB.cpp) ----
    // The folder of the setting "path" of the core's group "DB" (the program folder's "database" by default;
    // a relative one below the program folder), ending with "/", made when missing (owner only).
    bool GetBasePath(wchar_t* buffer, int size) override;
    // Stores the folder, relative to the program folder, once it exists, and reads the items again.
    bool SetBasePath(wchar_t* path) override;
    // Lists the root's folders as items (entry 0 is the root itself, "*") and watches the root; -1 while a
    // session runs or without a root. Another mode only gives the item count.
    int Reload() override;
    int GetItemCount() override;
    bool GetItemBasePath(int item, wchar_t* buffer, int size) override;
    int GetCurrentItem() override;
    // Saves the current item's description when it changed and selects the item (-1: none).
    bool SelectItem(int item, int lock) override;
    // Selects the item of that name (the case aside), or makes its folder, its "info.xml" and its entry.
    int NewItem(const wchar_t* name) override;
    // The current item's description value of the key (an XML element name); a current item is made
    // ("_default") when there is none and the hub is idle.
    bool SetItemData(const wchar_t* key, const wchar_t* value) override;
    bool GetItemData(const wchar_t* key, wchar_t* buffer, int size) override;
    bool CheckItemID(const wchar_t*, bool) override { return true; }
    // 0: only the items made in this run, one at a time; 1: the root's folders. "/measure" makes it 0.
    int GetDBMode() override;
    void SetDBMode(int mode) override;
    bool GetSavePhoto() override;
    bool SetSavePhoto(bool save) override;
    // The folder that holds the items: the folder of "/out" when the host gives one, else the base folder.
    std::wstring GetRootPath();

    // ---- sessions (CMxExDBSessions.cpp) ----
    bool IsStarted() override;
    // The session name is prefix, ID and suffix; false while one is started or when no item can be current.
    bool StartSession(const wchar_t* prefix, const wchar_t* suffix) override;
    bool IsAborted() override;
    // Drops what is still queued, deletes the files still open and waits for the data-write thread.
    bool AbortSession(bool wait) override;
    // Ends the session once everything queued is on the disk: the data-write thread does it, or the caller
    // when none runs.
    bool StopSession(bool lock) override;
    // A split core takes its parent's session name; "/out" gives its file name; otherwise the local time.
    bool NewID(wchar_t* buffer, int size) override;
    bool GetSessionName(wchar_t* buffer, int size) override;
    bool OnSessionStopped(const wchar_t* session) override;
    // The kind table's path, recorded as a session file unless it is a template's.
    bool GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size) override;
    bool AddReference(const wchar_t* path) override;
    // The path last written or closed for the kind as the caller named it; the text stays until the next
    // session starts.
    const wchar_t* GetLastFile(const wchar_t* kind) override;
    // Queues a copy of the bytes for the kind's file ("*" in the kind numbers it, "%04i"). False for an
    // aborted or ended session, null bytes and kinds of more than 31 characters.
    bool WriteFile(const wchar_t* kind, const void* data, unsigned size, bool lock) override;
    unsigned ReadFile(const wchar_t*, void*, unsigned, bool) override { return 0; }
    // Closes the kind's file after what was queued for it ("*" closes every kind it matches); with wait,
    // returns once it is closed.
    bool CloseFile(const wchar_t* kind, bool lock, bool wait) override;
    unsigned GetLastSessionFiles(int index, wchar_t* buffer, int size) override;
    void SetStatus(const wchar_t* session, const char* status) override;
    // Moves the oldest sessions' files of the current item into a folder named after the first of them
    // while the item holds more files than GetBackupCount.
    void MakeBackup(const wchar_t* session) override;
    bool ValidateSessionFace() override { return true; }
    bool IsBusy() override;

    // ---- closing actions (CMxExDBClosing.cpp) ----
    // The report work of a kind whose file was just closed.
    bool OnSessionClosed(const wchar_t* kind) override;
    // Fills the text template's "{SID}", "{NAME}" and "{sheet!cell}" from a workbook result document (every
    // value JSON-escaped UTF-8), writes it to output and hands it to onResultJSON.
    bool ProcessMeasureJSON(const wchar_t* xml, const wchar_t* templatePath, const wchar_t* output) override;
    bool onResultJSON(const char*, const wchar_t*) override { return false; }

    // ---- the watcher ----
    // Event 44203 (the database changed) while the hub is started.
    void OnChange() override;
    bool IsStopping() override;
    std::wstring GetPath() override { return GetRootPath(); }

    // Path buffers of the database, in characters.
    static constexpr int kPathChars = 1040;

    // One queued write, or a close request when close is set.
    struct tagDATA_WRITE {
        bool close = false;
        std::vector<unsigned char> data;
    };

private:
    // The hub this database is connected to, or null.
    CMxExHub* Hub() const { return HubOf(app); }

    struct Item {
        int index = 0;
        std::wstring name;
        std::wstring folder; // ends with "/"; empty for none
        pugi::xml_document description;
        bool modified = false;
        bool unreadable = false; // its "info.xml" exists and cannot be read: it is never replaced
    };
    // A kind being written: its queue, and its file from the first data on.
    struct OpenFile {
        std::wstring kind;
        std::deque<std::shared_ptr<tagDATA_WRITE>> queue;
        std::wstring path;
        LockedFileWriter writer;
        bool attempted = false; // opening the file was tried
        bool opened = false;    // the file was made
        bool failed = false;    // the file could not be made or written: its data is dropped
        bool closing = false;   // its closing has begun
    };
    // The item lock, re-entrant; the events queued while it was held are raised once the outermost holder
    // lets it go, so that no listener runs under it.
    class ItemLock {
    public:
        explicit ItemLock(CMxExDB& db) : db_(db) {
            db_.itemLock_.Enter();
            ++db_.itemLockDepth_;
        }
        ~ItemLock() {
            std::vector<std::function<void()>> events;
            if (--db_.itemLockDepth_ == 0)
                events.swap(db_.itemEvents_);
            db_.itemLock_.Leave();
            for (const std::function<void()>& event : events)
                event();
        }
        ItemLock(const ItemLock&) = delete;
        ItemLock& operator=(const ItemLock&) = delete;

    private:
        CMxExDB& db_;
    };
    // Counts an operation in progress for its scope.
    class BusyScope {
    public:
        explicit BusyScope(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
        ~BusyScope() { count_.fetch_sub(1); }
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        std::atomic<int>& count_;
    };

    // ---- items ----
    Item* FindItem(int index);
    Item* FindItemNamed(std::wstring_view name);
    Item& AddItem(std::wstring name, std::wstring folder);
    // Drops every entry and the current item, saving its description first when it changed.
    void DropItems();
    bool SelectItemLocked(int index);
    // The description file's name (the kind "INFO_XML") through the chain's head.
    std::wstring InfoFileName();
    bool LoadItemInfo(Item& item);
    bool SaveItemInfo(Item& item);
    // The item folder a name stands for.
    std::wstring ItemFolder(const std::wstring& root, std::wstring_view name) const;
    // The default item, unless the hub is busy; through the chain's head.
    void MakeDefaultItem();
    bool HubBusy() const;
    // Raised once the item lock is no longer held; only under the item lock.
    void QueueItemEvent(std::function<void()> event);
    CMxEngineExNS::CMxEngineExDatabaseInterface* Head() const;

    // ---- sessions ----
    bool WriterRunning() const { return writerCell_->load() != nullptr; }
    bool OnWriterThread() const { return writerId_.load() == std::this_thread::get_id(); }
    void StartWriterLocked();
    void DataWriteThread();
    // Writes what is queued; with close, then closes every file (the session's end). Under the session lock.
    void WriteRound(bool close);
    // Works through the kind's queue; closes the file when a close request comes (or with close, at the
    // end) and removes the entry once closed. Under the session lock.
    void ProcessQueue(const std::wstring& kind, bool close);
    void OpenEntryFile(OpenFile& entry);
    void CloseEntry(OpenFile& entry);
    // The final round, OnSessionStopped and the end of the session's name.
    void EndSession();
    void SetLastFile(const std::wstring& kind, const std::wstring& path);
    std::wstring PathOf(const std::wstring& kind);
    void DropReference(const std::wstring& path);

    // ---- closing actions ----
    // "M_XML" and "MT_XML": the workbook template beside the document, opened later when wanted.
    bool CloseMeasurementDocument(const wchar_t* documentKind, const wchar_t* workbookKind, bool waitForLog);
    // "MI_XML": the MI workbook template beside the document, then the report by the workbook engine.
    bool CloseMiDocument();
    bool MakeMiReport();
    std::wstring SessionName();

    static std::atomic<int> runningDataWrites_;

    const std::wstring programFolder_;

    // Item state: the table and the current item, under the item lock.
    mx::CriticalSection itemLock_;
    int itemLockDepth_ = 0;
    std::vector<std::function<void()>> itemEvents_;
    std::map<int, std::unique_ptr<Item>> items_;
    Item* current_ = nullptr;
    std::atomic<int> busyFileOps_{0};
    std::atomic<int> busyItemOps_{0};
    std::atomic<int> mode_{1};
    std::atomic<bool> savePhoto_{false};

    // Session state: everything below that is no atomic, under the session lock.
    int starCounter_ = 0;
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> started_{false};
    mx::Event wake_{true, false};
    mx::CriticalSection sessionLock_;
    std::wstring sessionName_;
    unsigned sessionSerial_ = 0;
    bool ending_ = false; // the final round has begun: nothing more is taken
    std::map<std::wstring, std::unique_ptr<OpenFile>> openFiles_;
    // Non-null while the data-write thread runs; delayed openings wait for it to become null, and share it,
    // so that an opening may look at it after the database has gone.
    const std::shared_ptr<std::atomic<void*>> writerCell_ = std::make_shared<std::atomic<void*>>(nullptr);
    mx::Thread writer_;
    std::atomic<std::thread::id> writerId_{};
    mx::Event writerDone_{true, true}; // set while no data-write thread runs
    std::map<std::wstring, int> references_;
    std::map<std::wstring, std::shared_ptr<const std::wstring>> lastFiles_;
    std::vector<std::shared_ptr<const std::wstring>> retiredLastFiles_;
};
