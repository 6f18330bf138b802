// The typed hierarchical key store that holds the system's settings where the system was designed around a
// registry: keys named by "\"-separated paths, each holding subkeys and typed values, kept in one SQLite
// file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

struct sqlite3;

namespace mx {

// Value types, numbered as the registry numbers them.
enum RegType : DWORD {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
    REG_QWORD = 11,
};

// One typed value. Only the member of its type is meaningful.
struct RegValue {
    DWORD type = REG_NONE;
    std::uint64_t number = 0;        // REG_DWORD (32 bits), REG_QWORD
    std::wstring text;               // REG_SZ
    std::vector<std::wstring> texts; // REG_MULTI_SZ
    std::vector<std::uint8_t> bytes; // REG_BINARY

    static RegValue Dword(DWORD value);
    static RegValue Qword(std::uint64_t value);
    static RegValue String(std::wstring value);
    static RegValue MultiString(std::vector<std::wstring> values);
    static RegValue Binary(const void* data, std::size_t size);

    bool operator==(const RegValue& other) const;
};

enum class StoreAccess {
    // The user's own store: created when missing, with a write-ahead log; every write is on disk before it
    // returns.
    ReadWrite,
    // A store that other users read without write access to its folder (the machine-wide part): created when
    // missing, with a rollback journal, since readers of a write-ahead log need to write beside it; every
    // write is on disk before it returns.
    ReadWriteShared,
    // Reads only; every write fails.
    ReadOnly,
};

// Key paths are components joined by "\"; the empty path is the root. A component is 1 to 255 characters,
// not "." or "..", without "/" or control characters. Key and value names compare without regard to the case
// of ASCII letters and keep the case they were created with. Value names may be empty (the key's default
// value) and hold up to 16383 characters. Texts must be valid Unicode.
//
// Every member takes the store's one lock, so a store is shared freely between threads; other processes
// may use the same file at the same time. Failures never throw: they answer false or nothing, and
// LastError() on the failing thread tells why.
class SettingsStore {
public:
    // Null when the file cannot be opened, is not a store or is damaged; *error (when given) then says why.
    static std::unique_ptr<SettingsStore> Open(const std::filesystem::path& file, StoreAccess access,
                                               std::string* error = nullptr);
    // A read-only store holding nothing, for a part of the settings that does not exist.
    static std::unique_ptr<SettingsStore> OpenEmpty();
    // Open's store, or when the file cannot be opened (*error says why) a store that holds nothing and is
    // read-only until a write succeeds in opening the file: every write tries again, at most once a second,
    // and from the first open that succeeds the store is the file's.
    static std::unique_ptr<SettingsStore> OpenOrRetry(const std::filesystem::path& file, StoreAccess access,
                                                      std::string* error = nullptr);

    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    bool IsReadOnly() const { return readOnly_.load(); }
    // Empty for OpenEmpty's store.
    const std::filesystem::path& File() const { return file_; }

    static bool IsValidKeyPath(std::wstring_view path);

    // Creates the key and its missing parents; true when the key exists afterwards.
    bool CreateKey(std::wstring_view path);
    bool KeyExists(std::wstring_view path);
    // Removes the key with all its subkeys and values; true when it existed and is gone. The root cannot be
    // deleted.
    bool DeleteKey(std::wstring_view path);
    // Names of the key's subkeys, ordered by name without regard to ASCII case; empty for a missing key.
    std::vector<std::wstring> EnumKeys(std::wstring_view path);
    // Names of the key's values in the order they were first written (rewriting a value keeps its place).
    std::vector<std::wstring> EnumValues(std::wstring_view path);

    // Nothing when the key or the value does not exist.
    std::optional<RegValue> GetValue(std::wstring_view key, std::wstring_view name);
    // Creates the key when needed; replaces a value of any type.
    bool SetValue(std::wstring_view key, std::wstring_view name, const RegValue& value);
    // True when the value existed and is gone.
    bool DeleteValue(std::wstring_view key, std::wstring_view name);

    // Typed reads answer nothing for a missing value and for a value of another type.
    std::optional<DWORD> GetDword(std::wstring_view key, std::wstring_view name);
    std::optional<std::uint64_t> GetQword(std::wstring_view key, std::wstring_view name);
    std::optional<std::wstring> GetString(std::wstring_view key, std::wstring_view name);
    std::optional<std::vector<std::wstring>> GetMultiString(std::wstring_view key, std::wstring_view name);
    std::optional<std::vector<std::uint8_t>> GetBinary(std::wstring_view key, std::wstring_view name);
    bool SetDword(std::wstring_view key, std::wstring_view name, DWORD value);
    bool SetQword(std::wstring_view key, std::wstring_view name, std::uint64_t value);
    bool SetString(std::wstring_view key, std::wstring_view name, std::wstring_view value);
    bool SetMultiString(std::wstring_view key, std::wstring_view name,
                        const std::vector<std::wstring>& values);
    bool SetBinary(std::wstring_view key, std::wstring_view name, const void* data, std::size_t size);

    // Groups writes so that all of them land or none does. The transaction holds the store's lock until it
    // ends, so it must end on the thread that began it. Transactions nest: an inner one that is not
    // committed undoes only its own writes.
    class Transaction {
    public:
        ~Transaction(); // rolls back unless committed
        Transaction(Transaction&& other) noexcept;
        Transaction& operator=(Transaction&&) = delete;
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

        // False when the transaction could not begin (a read-only store) or the commit failed; the writes
        // are then undone.
        bool Commit();
        bool Active() const { return store_ != nullptr; }

    private:
        friend class SettingsStore;
        explicit Transaction(SettingsStore* store, int depth);
        void End(bool commit, bool* ok);

        SettingsStore* store_ = nullptr;
        int depth_ = 0;
    };
    Transaction Begin();

    // The reason of the last failure on the calling thread.
    static std::string LastError();

private:
    SettingsStore(sqlite3* db, std::filesystem::path file, bool readOnly);

    class StatementCache;
    // Key id of path, or -1; with create, missing keys are made (inside the caller's transaction).
    std::int64_t FindKey(std::wstring_view path, bool create);
    // The names a query of one key id lists.
    std::vector<std::wstring> ListNames(std::wstring_view path, const char* sql);
    bool Exec(const char* sql);
    bool CheckWritable();
    // For OpenOrRetry's store that holds nothing: opens the file and takes its connection over.
    bool Reopen();

    std::recursive_mutex mutex_;
    sqlite3* db_;
    const std::filesystem::path file_;
    std::atomic<bool> readOnly_;
    int transactionDepth_ = 0;
    std::unique_ptr<StatementCache> statements_;
    // OpenOrRetry's store until the file opens: how it is to be opened, when that was last tried and why
    // it failed.
    std::optional<StoreAccess> reopenAccess_;
    std::uint64_t lastReopenMs_ = 0;
    std::string reopenError_;
};

} // namespace mx
