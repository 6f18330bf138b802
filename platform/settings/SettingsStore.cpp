// The settings store over SQLite: one table of keys (each row naming its parent) and one of values, so that a
// key's subtree goes with it and every change is a transaction of its own or of the caller's.
#include "platform/settings/SettingsStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace mx {

namespace {

// Keeps typed values under a tree of named keys in a SQLite database. A call takes the store's
// mutex, FindKey walks the path to a row id, and a Query borrows a prepared statement from the
// cache to read or write; the typed getters and setters go through GetValue and SetValue. Writes
// pass CheckWritable first, which may replace an empty store by the real file. CreateKey and
// SetValue run in a Transaction, nested in the caller's if there is one. A failure leaves its
// reason in this per-thread text, which a success does not clear.
thread_local std::string t_lastError;

void SetError(std::string text) {
    t_lastError = std::move(text);
}

bool Fail(std::string text) {
    SetError(std::move(text));
    return false;
}

// Bumped when the tables change shape; a file written by a later version is refused rather than misread.
constexpr int kSchemaVersion = 1;
// The row that the schema itself inserts, with no parent. FindKey starts here, so the empty path
// names it and values can be stored directly under it.
constexpr std::int64_t kRootKey = 0;
// Both limits count wide characters, not stored UTF-8 bytes: 255 letters "é" pass though they take
// 510 bytes.
constexpr std::size_t kMaxKeyComponent = 255;
constexpr std::size_t kMaxValueName = 16383;
// Waits for a lock that another connection holds. They are real time whatever clock the process reads: what
// they wait for is other processes, which no test clock drives.
constexpr auto kBusyTimeout = std::chrono::milliseconds(5000);
// Another process that writes all the time holds the write lock nearly always, and frees it for moments only:
// a waiter looks that often, where SQLite's own wait backs off to a tenth of a second and misses them.
constexpr auto kBusyPoll = std::chrono::milliseconds(1);
// SQLite answers some lock conflicts at once, without waiting (a recovery running in another process, a
// journal mode change): an open that meets one tries again until this much time has passed.
constexpr auto kOpenRetry = std::chrono::milliseconds(10000);
constexpr auto kOpenRetryPause = std::chrono::milliseconds(50);
// OpenOrRetry's store tries the file again at most this often.
constexpr std::uint64_t kReopenIntervalMs = 1000;

// Deleting a key row takes its subkeys and values along through the cascades. NOCASE makes "Audio"
// and "AUDIO" one name, but folds ASCII letters only. Two processes may both find a new file
// without tables; the second waits for the first, and IF NOT EXISTS and OR IGNORE then make its
// run change nothing.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS vals(
  seq INTEGER PRIMARY KEY,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL COLLATE NOCASE,
  type INTEGER NOT NULL,
  data BLOB,
  UNIQUE(key, name));
INSERT OR IGNORE INTO keys(id, parent, name) VALUES(0, NULL, '');
)sql";

// Surrogate halves and numbers above 0x10FFFF have no valid UTF-8 form, so they could not be read
// back as written. The cast turns a negative wchar_t into a large number, which the upper bound
// refuses.
bool IsScalar(wchar_t c) {
    const auto u = static_cast<std::uint32_t>(c);
    return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

bool IsValidText(std::wstring_view text) {
    for (wchar_t c : text) {
        if (!IsScalar(c))
            return false;
    }
    return true;
}

// A backslash needs no check here, since SplitKeyPath has already cut the path at each one.
bool IsValidComponent(std::wstring_view name) {
    if (name.empty() || name.size() > kMaxKeyComponent || name == L"." || name == L"..")
        return false;
    for (wchar_t c : name) {
        if (c == L'/' || c < 0x20 || c == 0x7F || !IsScalar(c))
            return false;
    }
    return true;
}

// Looser than a key component: the empty name, slashes, backslashes and control characters other
// than zero all pass.
bool IsValidValueName(std::wstring_view name) {
    if (name.size() > kMaxValueName)
        return false;
    for (wchar_t c : name) {
        if (c == 0 || !IsScalar(c))
            return false;
    }
    return true;
}

// The parts are views into path and last only as long as its characters. The empty path is valid
// and gives no parts. A backslash must stand between two names: "a\b" gives "a" and "b", while
// "\a" and "a\\b" contain an empty part and are refused.
bool SplitKeyPath(std::wstring_view path, std::vector<std::wstring_view>* parts) {
    parts->clear();
    if (path.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find(L'\\', start);
        const std::wstring_view part =
            path.substr(start, end == std::wstring_view::npos ? path.npos : end - start);
        if (!IsValidComponent(part))
            return false;
        parts->push_back(part);
        if (end == std::wstring_view::npos)
            return true;
        start = end + 1;
    }
}

std::string Quoted(std::wstring_view text) {
    return "\"" + WideToUtf8(text) + "\"";
}

// A multi-string is kept as its texts, each followed by a zero byte, so that empty texts survive.
std::string JoinMultiString(const std::vector<std::wstring>& texts) {
    std::string joined;
    for (const std::wstring& text : texts) {
        joined += WideToUtf8(text);
        joined.push_back('\0');
    }
    return joined;
}

// Each zero byte closes a text: {"a", ""} is stored as the three bytes 'a', 0, 0 and comes back as
// "a" and "". Bytes after the last zero become one more text. With size 0 the list is empty and
// data may be null.
std::vector<std::wstring> SplitMultiString(const char* data, std::size_t size) {
    std::vector<std::wstring> texts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            texts.push_back(Utf8ToWide(std::string_view(data + start, i - start)));
            start = i + 1;
        }
    }
    if (start < size)
        texts.push_back(Utf8ToWide(std::string_view(data + start, size - start)));
    return texts;
}

// Creates the missing folders of path with the given mode (existing ones keep theirs).
bool MakeFolders(const std::filesystem::path& folder, mode_t mode, std::string* why) {
    // Ends the climb through the parents of a relative path: "a/b" goes to "a" and then to the
    // empty path.
    if (folder.empty())
        return true;
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec))
        return true;
    if (!MakeFolders(folder.parent_path(), mode, why))
        return false;
    // Another process may make the folder between the check and this call, so EEXIST counts as
    // success. It also comes for a plain file of that name; the later step that needs a folder
    // there then fails.
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) {
        *why = "cannot create the folder " + folder.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

// ---- value records ----

RegValue RegValue::Dword(DWORD value) {
    RegValue v;
    v.type = REG_DWORD;
    v.number = value;
    return v;
}

RegValue RegValue::Qword(std::uint64_t value) {
    RegValue v;
    v.type = REG_QWORD;
    v.number = value;
    return v;
}

RegValue RegValue::String(std::wstring value) {
    RegValue v;
    v.type = REG_SZ;
    v.text = std::move(value);
    return v;
}

RegValue RegValue::MultiString(std::vector<std::wstring> values) {
    RegValue v;
    v.type = REG_MULTI_SZ;
    v.texts = std::move(values);
    return v;
}

RegValue RegValue::Binary(const void* data, std::size_t size) {
    RegValue v;
    v.type = REG_BINARY;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (bytes != nullptr)
        v.bytes.assign(bytes, bytes + size);
    return v;
}

// Only the field that the type uses is compared. Types without a case of their own are compared as
// raw bytes, which is also how GetValue and SetValue treat them.
bool RegValue::operator==(const RegValue& other) const {
    if (type != other.type)
        return false;
    switch (type) {
    case REG_DWORD:
    case REG_QWORD:
        return number == other.number;
    case REG_SZ:
        return text == other.text;
    case REG_MULTI_SZ:
        return texts == other.texts;
    default:
        return bytes == other.bytes;
    }
}

// ---- statements ----

// Prepared statements by their text, made once per store. A statement in use is reset when its Query ends,
// so no read keeps the file's read lock longer than the call.
class SettingsStore::StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    ~StatementCache() {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
    }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // The cache keeps ownership of the statement it returns. A statement that does not compile
    // gives null with the error set and is not remembered, so the next call prepares it again.
    sqlite3_stmt* Get(const char* sql) {
        auto found = statements_.find(sql);
        if (found != statements_.end())
            return found->second;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK) {
            SetError(std::string("settings store: ") + sqlite3_errmsg(db_));
            return nullptr;
        }
        statements_.emplace(sql, statement);
        return statement;
    }

private:
    sqlite3* db_;
    // Keyed by the address of the text, not by its characters. Callers must pass string literals,
    // whose address lasts as long as the program; a buffer reused for another text would bring
    // back the old statement.
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

namespace {

// Borrows a cached statement for one run and hands it back reset and without bindings. The cache
// returns the same statement for the same literal, so two live Query objects must not share one:
// the second would restart the first. Valid() must be checked before binding, as the statement is
// null when it could not be prepared.
class Query {
public:
    Query(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
    ~Query() {
        if (statement_ != nullptr) {
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    bool Valid() const { return statement_ != nullptr; }
    void Bind(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void Bind(int index, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, as callers pass
        // temporaries such as WideToUtf8(name).
        sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void BindBlob(int index, const void* data, std::size_t size) {
        // A null pointer would bind NULL; an empty block stays an empty block.
        static const char kNothing = 0;
        sqlite3_bind_blob64(statement_, index, data != nullptr ? data : &kNothing, size, SQLITE_TRANSIENT);
    }
    // True for a row; false at the end or on an error (then Failed()).
    bool Step() {
        result_ = sqlite3_step(statement_);
        if (result_ != SQLITE_ROW && result_ != SQLITE_DONE)
            SetError(std::string("settings store: ") + sqlite3_errmsg(db_));
        return result_ == SQLITE_ROW;
    }
    bool Failed() const { return result_ != SQLITE_ROW && result_ != SQLITE_DONE; }
    // Runs a statement that returns no rows.
    bool Run() {
        Step();
        return !Failed();
    }
    std::int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
    std::string Text(int column) const {
        // The text is asked for before its length, because sqlite3_column_text may convert the
        // column and the length must be that of the result. Reading by length keeps zero
        // characters inside a string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return text != nullptr ? std::string(text, sqlite3_column_bytes(statement_, column)) : std::string();
    }
    const char* Blob(int column, std::size_t* size) const {
        // The pointer lasts only until the statement is stepped again or reset, so the bytes must
        // be copied while the Query lives. SQLite gives null for an empty block.
        const void* data = sqlite3_column_blob(statement_, column);
        *size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
        return static_cast<const char*>(data);
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_;
    int result_ = SQLITE_DONE;
};

} // namespace

// ---- opening ----

SettingsStore::SettingsStore(sqlite3* db, std::filesystem::path file, bool readOnly)
    : db_(db), file_(std::move(file)), readOnly_(readOnly),
      statements_(std::make_unique<StatementCache>(db)) {}

// The statements go first, because sqlite3_close_v2 keeps a connection alive until its last
// statement is finalized. db_ is null once OpenOrRetry has taken it out, and closing null does
// nothing.
SettingsStore::~SettingsStore() {
    statements_.reset();
    sqlite3_close_v2(db_);
}

namespace {

// The first column of the first row, or nothing (with the error set).
std::optional<std::string> QueryText(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        SetError(sqlite3_errmsg(db));
        return std::nullopt;
    }
    std::optional<std::string> text;
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        text = value != nullptr ? value : "";
    } else if (rc == SQLITE_DONE) {
        // No row is an answer, not a failure: callers take only nullopt as an error.
        text = "";
    } else {
        SetError(sqlite3_errmsg(db));
    }
    sqlite3_finalize(statement);
    return text;
}

// Runs the statements of sql in turn and stops at the first that fails, so a failed script can
// leave open a transaction that it began.
bool ExecOn(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    SetError(message != nullptr ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

// Start of the current wait, kept between calls of the handler, which SQLite runs in the waiting
// thread. One per thread, so that stores waiting in different threads do not restart each other's
// time.
thread_local std::chrono::steady_clock::time_point t_busySince;

// SQLite's busy handler: true (1) to try again. count is 0 at the first conflict of a statement.
int WaitWhileBusy(void*, int count) {
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        t_busySince = now;
    // Goes by time passed and not by count, since a sleep may last longer than asked. Once 5000 ms
    // have passed, the 0 makes SQLite give up and the statement fails as busy.
    if (now - t_busySince >= kBusyTimeout)
        return 0;
    std::this_thread::sleep_for(kBusyPoll);
    return 1;
}

// With extended codes on, the low byte still holds the primary code: SQLITE_BUSY_RECOVERY is 261,
// and 261 & 0xFF is 5, which is SQLITE_BUSY.
bool IsBusy(int code) {
    return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
}

// Settings that hold for every connection, the check that the file is a sound store, and the tables. The
// tables are made only while the file has not got them: a store that has them opens without the write lock,
// so that it opens beside a process that writes all the time. *busy tells whether a lock held elsewhere made
// it fail.
bool PrepareConnection(sqlite3* db, StoreAccess access, bool* busy) {
    *busy = false;
    // Must run straight after the failing step, as a later call on db replaces the error code.
    // Checks that end in Fail do not use it, so *busy stays false and Open does not try again.
    const auto failed = [db, busy] {
        *busy = IsBusy(sqlite3_extended_errcode(db));
        return false;
    };
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_handler(db, WaitWhileBusy, nullptr);
    // SQLite does not keep this setting in the file, so each connection must ask for it. With it
    // off, deleting a key would leave its subkeys and values behind.
    if (!ExecOn(db, "PRAGMA foreign_keys=ON"))
        return failed();
    // The integrity check also reads the header: a file that is no database fails here.
    const std::optional<std::string> check = QueryText(db, "PRAGMA quick_check");
    if (!check)
        return failed();
    if (*check != "ok")
        return Fail("the file is damaged (" + *check + ")");
    // A new file answers 0, which is below kSchemaVersion, so a writing open goes on to make the
    // tables.
    const std::optional<std::string> version = QueryText(db, "PRAGMA user_version");
    if (!version)
        return failed();
    const int stored = std::atoi(version->c_str());
    if (stored > kSchemaVersion)
        return Fail("the file was written by a later version of the program");

    // A read-only connection cannot make the tables, so both must be there already; an empty file
    // is refused here.
    if (access == StoreAccess::ReadOnly) {
        const std::optional<std::string> tables = QueryText(
            db, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')");
        if (!tables)
            return failed();
        if (*tables != "2")
            return Fail("the file holds no settings");
        return ExecOn(db, "PRAGMA query_only=ON");
    }
    // WAL lets other processes read while one writes. Any other writing access gets a rollback
    // journal, which is deleted when a transaction ends and leaves the store as a single file. The
    // mode that SQLite answers is not compared, so the in-memory database of OpenEmpty, which
    // cannot use WAL, passes too.
    const char* journal =
        access == StoreAccess::ReadWrite ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE";
    if (!QueryText(db, journal) || !ExecOn(db, "PRAGMA synchronous=FULL"))
        return failed();
    // A store of this version is used as it is: opening it must not change the file, so that a program that
    // only reads its settings leaves them byte for byte as they were.
    if (stored == kSchemaVersion)
        return true;
    // The version is written in the same transaction as the tables, so a failure cannot leave a
    // file that carries the version without them.
    const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema +
                               "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
    if (ExecOn(db, schema.c_str()))
        return true;
    // The reason is the failed step's, not the roll-back's.
    failed();
    const std::string why = t_lastError;
    // Zero means that a transaction is still open. If BEGIN itself failed there is none, and a
    // ROLLBACK would only be one more error.
    if (sqlite3_get_autocommit(db) == 0)
        ExecOn(db, "ROLLBACK");
    SetError(why);
    return false;
}

} // namespace

std::unique_ptr<SettingsStore> SettingsStore::Open(const std::filesystem::path& file, StoreAccess access,
                                                   std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<SettingsStore> {
        SetError("settings store " + file.string() + ": " + why);
        if (error != nullptr)
            *error = t_lastError;
        return nullptr;
    };
    const bool readOnly = access == StoreAccess::ReadOnly;
    if (!readOnly) {
        // The user's settings may hold secrets: the folder and the file are the user's alone. SQLite gives
        // its journal files the permissions of the file.
        const bool own = access == StoreAccess::ReadWrite;
        std::string why;
        if (!MakeFolders(file.parent_path(), own ? 0700 : 0755, &why))
            return fail(why);
        // Made here and not by SQLite, so that the mode applies from the start; SQLite takes a
        // file of zero bytes for an empty database. An existing file keeps its mode and contents.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, own ? 0600 : 0644);
        if (fd < 0)
            return fail(std::strerror(errno));
        ::close(fd);
    }
    // Without SQLITE_OPEN_CREATE, a read-only open of a missing file is an error and makes no
    // file.
    const int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const auto start = std::chrono::steady_clock::now();
    while (true) {
        sqlite3* db = nullptr;
        const int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // Even a failed open hands out a connection that must be closed; it is null only when
            // memory ran out. The message belongs to the connection, so it is copied before the
            // close.
            const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            sqlite3_close_v2(db);
            return fail(why);
        }
        bool busy = false;
        if (PrepareConnection(db, access, &busy))
            return std::unique_ptr<SettingsStore>(new SettingsStore(db, file, readOnly));
        const std::string why = t_lastError;
        sqlite3_close_v2(db);
        // Only lock conflicts get another try. The time is checked after a try, and a try can
        // itself wait 5 seconds for a lock, so the total may pass 10 seconds: a busy failure at
        // 9.9 s still gets one more.
        if (!busy || std::chrono::steady_clock::now() - start >= kOpenRetry)
            return fail(why);
        std::this_thread::sleep_for(kOpenRetryPause);
    }
}

// An in-memory database with the same tables, so reads take the usual path and find nothing. The
// connection is opened for writing so that the tables can be made, but the store is marked
// read-only, which is what CheckWritable goes by.
std::unique_ptr<SettingsStore> SettingsStore::OpenEmpty() {
    sqlite3* db = nullptr;
    bool busy = false;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        !PrepareConnection(db, StoreAccess::ReadWrite, &busy)) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::unique_ptr<SettingsStore>(new SettingsStore(db, {}, true));
}

std::unique_ptr<SettingsStore> SettingsStore::OpenOrRetry(const std::filesystem::path& file,
                                                          StoreAccess access, std::string* error) {
    // A store that is returned need not be the file's: if the open failed, *error holds the reason
    // and the store is empty. On success *error is left untouched.
    std::string why;
    if (std::unique_ptr<SettingsStore> store = Open(file, access, &why))
        return store;
    if (error != nullptr)
        *error = why;
    std::unique_ptr<SettingsStore> empty = OpenEmpty();
    if (!empty)
        return nullptr;
    // Takes the connection out of the temporary store, whose destructor then closes null, and
    // pairs it with the path of the real file. Setting reopenAccess_ is what makes CheckWritable
    // try that file again.
    std::unique_ptr<SettingsStore> store(new SettingsStore(std::exchange(empty->db_, nullptr), file, true));
    store->reopenAccess_ = access;
    store->lastReopenMs_ = GetTickCount64();
    store->reopenError_ = std::move(why);
    return store;
}

// Needs mutex_ held and no live Query, since success replaces the connection and finalizes the
// statements. Only writes lead here: reads go on answering from the empty store until a write has
// brought in the file.
bool SettingsStore::Reopen() {
    const std::uint64_t now = GetTickCount64();
    // With the last try at 5000 ms, a write at 5999 fails at once with the remembered reason, and
    // one at 6000 opens the file again.
    if (now - lastReopenMs_ < kReopenIntervalMs)
        return Fail(reopenError_);
    lastReopenMs_ = now;
    std::unique_ptr<SettingsStore> opened = Open(file_, *reopenAccess_, &reopenError_);
    if (!opened)
        return false;
    // This assignment finalizes the old statements while their connection is still open. After the
    // swap, opened holds the old empty connection and closes it on return.
    statements_ = std::move(opened->statements_);
    std::swap(db_, opened->db_);
    readOnly_.store(opened->readOnly_.load());
    reopenAccess_.reset();
    return true;
}

std::string SettingsStore::LastError() {
    return t_lastError;
}

bool SettingsStore::IsValidKeyPath(std::wstring_view path) {
    std::vector<std::wstring_view> parts;
    return SplitKeyPath(path, &parts);
}

bool SettingsStore::Exec(const char* sql) {
    return ExecOn(db_, sql);
}

// Must come before a write looks up its key, because Reopen may change the database and an id
// found in the empty store means nothing in the file.
bool SettingsStore::CheckWritable() {
    if (readOnly_.load() && reopenAccess_)
        return Reopen();
    if (readOnly_.load())
        return Fail("settings store " + file_.string() + ": the store is read-only");
    return true;
}

// ---- transactions ----

SettingsStore::Transaction::Transaction(SettingsStore* store, int depth) : store_(store), depth_(depth) {}

// The source gives up its store, so that the transaction is ended and the mutex released just
// once.
SettingsStore::Transaction::Transaction(Transaction&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), depth_(other.depth_) {}

// Without a Commit the changes are rolled back, so an early return is enough to undo a half-done
// write.
SettingsStore::Transaction::~Transaction() {
    if (store_ != nullptr)
        End(false, nullptr);
}

bool SettingsStore::Transaction::Commit() {
    if (store_ == nullptr)
        return false;
    bool ok = false;
    End(true, &ok);
    return ok;
}

// Must run in the thread that called Begin, as that thread owns the mutex. Nested transactions
// must end innermost first, because the savepoint names and transactionDepth_ follow the nesting.
void SettingsStore::Transaction::End(bool commit, bool* ok) {
    SettingsStore* store = std::exchange(store_, nullptr);
    --store->transactionDepth_;
    bool done = false;
    if (depth_ == 0) {
        // A failed write may have made SQLite roll the whole transaction back already.
        if (sqlite3_get_autocommit(store->db_) != 0)
            done = Fail("settings store: the transaction was undone by an earlier failure");
        else if (commit)
            done = store->Exec("COMMIT");
        // A COMMIT that failed, for instance on a lock, can leave the transaction open; unless it
        // is rolled back, the next BEGIN fails.
        if (!done && sqlite3_get_autocommit(store->db_) == 0)
            store->Exec("ROLLBACK");
    } else {
        // Releasing s1 only hands its changes to the outer transaction, which can still undo them.
        // ROLLBACK TO undoes the changes but keeps the savepoint, so a RELEASE has to follow it.
        const std::string name = "s" + std::to_string(depth_);
        if (commit)
            done = store->Exec(("RELEASE " + name).c_str());
        else
            store->Exec(("ROLLBACK TO " + name + ";RELEASE " + name).c_str());
    }
    if (ok != nullptr)
        *ok = done;
    store->mutex_.unlock();
}

// On success the mutex stays locked until the Transaction ends, so other threads wait for the
// whole of it. SetValue and CreateKey already hold the mutex when they call this, so it has to be
// a recursive one. Depth 0 runs BEGIN IMMEDIATE, which takes the file's write lock at the start
// and not halfway; depth 1 runs SAVEPOINT s1.
SettingsStore::Transaction SettingsStore::Begin() {
    mutex_.lock();
    const int depth = transactionDepth_;
    const std::string sql =
        depth == 0 ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT s" + std::to_string(depth);
    if (!CheckWritable() || !Exec(sql.c_str())) {
        mutex_.unlock();
        return Transaction(nullptr, 0);
    }
    ++transactionDepth_;
    return Transaction(this, depth);
}

// ---- keys ----

std::int64_t SettingsStore::FindKey(std::wstring_view path, bool create) {
    // Walks down from the root one name at a time: "a\b" looks for "a" under 0, then for "b" under
    // the id found. Callers that pass create hold a Transaction, so a failure halfway leaves no
    // part of the path behind. An existing key keeps the spelling it was made with.
    std::vector<std::wstring_view> parts;
    if (!SplitKeyPath(path, &parts)) {
        SetError("settings store: invalid key path " + Quoted(path));
        return -1;
    }
    std::int64_t id = kRootKey;
    for (std::wstring_view part : parts) {
        const std::string name = WideToUtf8(part);
        {
            // The scope around this Query ends at each continue, which resets the statement so
            // that the next name can use it.
            Query find(db_, statements_->Get("SELECT id FROM keys WHERE parent=?1 AND name=?2"));
            if (!find.Valid())
                return -1;
            find.Bind(1, id);
            find.Bind(2, name);
            if (find.Step()) {
                id = find.Int(0);
                continue;
            }
            if (find.Failed())
                return -1;
        }
        if (!create) {
            SetError("settings store: no key " + Quoted(path));
            return -1;
        }
        Query insert(db_, statements_->Get("INSERT INTO keys(parent, name) VALUES(?1, ?2)"));
        if (!insert.Valid())
            return -1;
        insert.Bind(1, id);
        insert.Bind(2, name);
        if (!insert.Run())
            return -1;
        // This is the row just inserted, since mutex_ keeps other threads from inserting on the
        // connection in between.
        id = sqlite3_last_insert_rowid(db_);
    }
    return id;
}

bool SettingsStore::CreateKey(std::wstring_view path) {
    std::lock_guard lock(mutex_);
    Transaction transaction = Begin();
    return transaction.Active() && FindKey(path, true) >= 0 && transaction.Commit();
}

bool SettingsStore::KeyExists(std::wstring_view path) {
    std::lock_guard lock(mutex_);
    return FindKey(path, false) >= 0;
}

bool SettingsStore::DeleteKey(std::wstring_view path) {
    std::lock_guard lock(mutex_);
    if (!CheckWritable())
        return false;
    if (path.empty())
        return Fail("settings store: the root key cannot be deleted");
    const std::int64_t id = FindKey(path, false);
    if (id < 0)
        return false;
    // One DELETE is enough for the whole subtree, as the cascades remove the rest within the same
    // statement.
    Query erase(db_, statements_->Get("DELETE FROM keys WHERE id=?1"));
    if (!erase.Valid())
        return false;
    erase.Bind(1, id);
    return erase.Run();
}

// sql must be a literal that takes the key's id as ?1 and gives a name in column 0. A missing key
// gives the same empty list as a key without names; only the last error differs.
std::vector<std::wstring> SettingsStore::ListNames(std::wstring_view path, const char* sql) {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> names;
    const std::int64_t id = FindKey(path, false);
    if (id < 0)
        return names;
    Query list(db_, statements_->Get(sql));
    if (!list.Valid())
        return names;
    list.Bind(1, id);
    while (list.Step())
        names.push_back(Utf8ToWide(list.Text(0)));
    return names;
}

std::vector<std::wstring> SettingsStore::EnumKeys(std::wstring_view path) {
    return ListNames(path, "SELECT name FROM keys WHERE parent=?1 ORDER BY name");
}

// seq order is the order in which the values were first written: setting a value again updates its
// row and does not move it.
std::vector<std::wstring> SettingsStore::EnumValues(std::wstring_view path) {
    return ListNames(path, "SELECT name FROM vals WHERE key=?1 ORDER BY seq");
}

// ---- values ----

std::optional<RegValue> SettingsStore::GetValue(std::wstring_view key, std::wstring_view name) {
    std::lock_guard lock(mutex_);
    if (!IsValidValueName(name)) {
        SetError("settings store: invalid value name " + Quoted(name));
        return std::nullopt;
    }
    const std::int64_t id = FindKey(key, false);
    if (id < 0)
        return std::nullopt;
    Query read(db_, statements_->Get("SELECT type, data FROM vals WHERE key=?1 AND name=?2"));
    if (!read.Valid())
        return std::nullopt;
    read.Bind(1, id);
    read.Bind(2, WideToUtf8(name));
    // Both a missing value and an error come here. Step has already set the text of an error, so
    // only the missing value needs one.
    if (!read.Step()) {
        if (!read.Failed())
            SetError("settings store: no value " + Quoted(name) + " in " + Quoted(key));
        return std::nullopt;
    }
    RegValue value;
    value.type = static_cast<DWORD>(read.Int(0));
    std::size_t size = 0;
    switch (value.type) {
    case REG_DWORD:
        value.number = static_cast<std::uint32_t>(read.Int(1));
        break;
    case REG_QWORD:
        // SQLite integers are signed, so 0xFFFFFFFFFFFFFFFF is stored as -1 and this cast brings
        // it back.
        value.number = static_cast<std::uint64_t>(read.Int(1));
        break;
    case REG_SZ:
        value.text = Utf8ToWide(read.Text(1));
        break;
    case REG_MULTI_SZ: {
        const char* data = read.Blob(1, &size);
        value.texts = SplitMultiString(data, size);
        break;
    }
    default: {
        const char* data = read.Blob(1, &size);
        if (data != nullptr)
            value.bytes.assign(data, data + size);
        break;
    }
    }
    return value;
}

bool SettingsStore::SetValue(std::wstring_view key, std::wstring_view name, const RegValue& value) {
    std::lock_guard lock(mutex_);
    if (!IsValidValueName(name))
        return Fail("settings store: invalid value name " + Quoted(name));
    bool validText = true;
    if (value.type == REG_SZ) {
        validText = IsValidText(value.text);
    } else if (value.type == REG_MULTI_SZ) {
        // A zero separates the texts in the stored form, so one text holding "a", zero, "b" would
        // come back as two. A REG_SZ is stored with its length and may hold zeros.
        for (const std::wstring& text : value.texts)
            validText = validText && IsValidText(text) && text.find(L'\0') == std::wstring::npos;
    }
    if (!validText)
        return Fail("settings store: value " + Quoted(name) + " holds text that is not valid Unicode");

    // Covers the making of missing keys as well as the write, so a value that cannot be written
    // leaves no new keys behind. write is declared later and so is reset before a roll-back.
    Transaction transaction = Begin();
    if (!transaction.Active())
        return false;
    const std::int64_t id = FindKey(key, true);
    if (id < 0)
        return false;
    // A conflict replaces only type and data, so the value keeps its seq and its first spelling:
    // setting "volume" after "Volume" changes the row named "Volume".
    Query write(
        db_, statements_->Get("INSERT INTO vals(key, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                              "ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data"));
    if (!write.Valid())
        return false;
    write.Bind(1, id);
    write.Bind(2, WideToUtf8(name));
    write.Bind(3, static_cast<std::int64_t>(value.type));
    switch (value.type) {
    case REG_DWORD:
        // number has room for 64 bits, so a record filled by hand with 0x100000002 is stored as 2.
        write.Bind(4, static_cast<std::int64_t>(value.number & 0xFFFFFFFFu));
        break;
    case REG_QWORD:
        write.Bind(4, static_cast<std::int64_t>(value.number));
        break;
    case REG_SZ:
        write.Bind(4, WideToUtf8(value.text));
        break;
    case REG_MULTI_SZ: {
        const std::string joined = JoinMultiString(value.texts);
        write.BindBlob(4, joined.data(), joined.size());
        break;
    }
    default:
        write.BindBlob(4, value.bytes.data(), value.bytes.size());
        break;
    }
    return write.Run() && transaction.Commit();
}

bool SettingsStore::DeleteValue(std::wstring_view key, std::wstring_view name) {
    std::lock_guard lock(mutex_);
    if (!CheckWritable())
        return false;
    if (!IsValidValueName(name))
        return Fail("settings store: invalid value name " + Quoted(name));
    const std::int64_t id = FindKey(key, false);
    if (id < 0)
        return false;
    Query erase(db_, statements_->Get("DELETE FROM vals WHERE key=?1 AND name=?2"));
    if (!erase.Valid())
        return false;
    erase.Bind(1, id);
    erase.Bind(2, WideToUtf8(name));
    if (!erase.Run())
        return false;
    // A DELETE that matches no row still succeeds, so the count of changed rows is what shows that
    // the value was missing.
    if (sqlite3_changes(db_) == 0)
        return Fail("settings store: no value " + Quoted(name) + " in " + Quoted(key));
    return true;
}

namespace {

// An empty value passes through with GetValue's error still in place. Types are not converted: a
// REG_DWORD asked for with GetQword gives nothing.
std::optional<RegValue> OfType(std::optional<RegValue> value, DWORD type, std::wstring_view name) {
    if (value && value->type != type) {
        SetError("settings store: value " + Quoted(name) + " is of type " + std::to_string(value->type) +
                 ", not " + std::to_string(type));
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<DWORD> SettingsStore::GetDword(std::wstring_view key, std::wstring_view name) {
    const std::optional<RegValue> value = OfType(GetValue(key, name), REG_DWORD, name);
    return value ? std::optional<DWORD>(static_cast<DWORD>(value->number)) : std::nullopt;
}

std::optional<std::uint64_t> SettingsStore::GetQword(std::wstring_view key, std::wstring_view name) {
    const std::optional<RegValue> value = OfType(GetValue(key, name), REG_QWORD, name);
    return value ? std::optional<std::uint64_t>(value->number) : std::nullopt;
}

std::optional<std::wstring> SettingsStore::GetString(std::wstring_view key, std::wstring_view name) {
    // Not const, unlike in the number getters, so that the text can be moved out and not copied.
    std::optional<RegValue> value = OfType(GetValue(key, name), REG_SZ, name);
    return value ? std::optional<std::wstring>(std::move(value->text)) : std::nullopt;
}

std::optional<std::vector<std::wstring>> SettingsStore::GetMultiString(std::wstring_view key,
                                                                       std::wstring_view name) {
    std::optional<RegValue> value = OfType(GetValue(key, name), REG_MULTI_SZ, name);
    return value ? std::optional<std::vector<std::wstring>>(std::move(value->texts)) : std::nullopt;
}

std::optional<std::vector<std::uint8_t>> SettingsStore::GetBinary(std::wstring_view key,
                                                                  std::wstring_view name) {
    std::optional<RegValue> value = OfType(GetValue(key, name), REG_BINARY, name);
    return value ? std::optional<std::vector<std::uint8_t>>(std::move(value->bytes)) : std::nullopt;
}

// Setting replaces the type as well: after SetDword on a name that held a string, GetString gives
// nothing for it.
bool SettingsStore::SetDword(std::wstring_view key, std::wstring_view name, DWORD value) {
    return SetValue(key, name, RegValue::Dword(value));
}

bool SettingsStore::SetQword(std::wstring_view key, std::wstring_view name, std::uint64_t value) {
    return SetValue(key, name, RegValue::Qword(value));
}

bool SettingsStore::SetString(std::wstring_view key, std::wstring_view name, std::wstring_view value) {
    return SetValue(key, name, RegValue::String(std::wstring(value)));
}

bool SettingsStore::SetMultiString(std::wstring_view key, std::wstring_view name,
                                   const std::vector<std::wstring>& values) {
    return SetValue(key, name, RegValue::MultiString(values));
}

bool SettingsStore::SetBinary(std::wstring_view key, std::wstring_view name, const void* data,
                              std::size_t size) {
    return SetValue(key, name, RegValue::Binary(data, size));
}

} // namespace mx
