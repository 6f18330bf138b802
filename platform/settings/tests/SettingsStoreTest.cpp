// The settings store on real files: typed values, key paths, enumeration order, transactions, durability,
// damaged files and sharing between threads and processes.
#include "platform/settings/SettingsStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

using test::TempFolder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Exercises SettingsStore on a real SQLite file in a temporary folder, from single values up to
// several threads and connections. Tests open the file through OpenStore, and many close the store
// and open it again, so that what they read must come from disk. Where the store's own interface
// cannot produce a situation, they write raw bytes, use SQLite directly or fork a child process.
// Refusals are checked by the returned false, null or empty result, and in places also by the text
// of LastError or of Open's error.
class SettingsStoreTest : public ::testing::Test {
protected:
    // ASSERT macros cannot be used in a function that returns a value, so a failed open is
    // recorded with its reason and null goes back to the caller.
    std::unique_ptr<SettingsStore> OpenStore(StoreAccess access = StoreAccess::ReadWrite) {
        std::string error;
        auto store = SettingsStore::Open(file, access, &error);
        EXPECT_NE(store, nullptr) << error;
        return store;
    }

    TempFolder folder;
    // The conf folder does not exist at first, so a writing open has to create it too; tests that
    // put raw bytes here create it themselves.
    std::filesystem::path file = folder / "conf" / "registry.db";
};

TEST_F(SettingsStoreTest, EveryTypeReadsBackAsWritten) {
    auto store = OpenStore();
    const std::uint8_t bytes[] = {0, 1, 0xFF, 0x80};
    // The values sit at the edges of their types. The QWORD has its top bit set and so exceeds the
    // largest signed 64-bit integer, the widest integer SQLite stores. A list without texts and a
    // list of one empty text must stay distinct, as must an empty text and empty binary data.
    const RegValue values[] = {
        RegValue::Dword(0xFFFFFFFFu),
        RegValue::Qword(0x8000000000000001ull),
        RegValue::String(L"caf\u00E9 \U0001F600"),
        RegValue::String(L""),
        RegValue::MultiString({L"one", L"", L"three"}),
        RegValue::MultiString({}),
        RegValue::MultiString({L""}),
        RegValue::Binary(bytes, sizeof bytes),
        RegValue::Binary(nullptr, 0),
    };
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const std::wstring name = L"v" + std::to_wstring(i);
        ASSERT_TRUE(store->SetValue(L"SOFTWARE\\Test", name, values[i])) << SettingsStore::LastError();
        const std::optional<RegValue> back = store->GetValue(L"SOFTWARE\\Test", name);
        ASSERT_TRUE(back.has_value()) << i;
        EXPECT_TRUE(*back == values[i]) << i;
    }
    // Reopening reads the same from the file.
    store.reset();
    // The first store is gone by now, so nothing it held in memory can answer for the file.
    store = OpenStore();
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_TRUE(store->GetValue(L"SOFTWARE\\Test", L"v" + std::to_wstring(i)) == values[i]) << i;
}

TEST_F(SettingsStoreTest, TypedReadsAnswerOnlyForTheirTypeAndARewriteChangesTheType) {
    auto store = OpenStore();
    ASSERT_TRUE(store->SetDword(L"k", L"x", 7));
    EXPECT_EQ(store->GetDword(L"k", L"x"), 7u);
    EXPECT_FALSE(store->GetString(L"k", L"x").has_value());
    EXPECT_FALSE(store->GetQword(L"k", L"x").has_value());
    // The rewrite replaces the type together with the content, so the old 7 must no longer be
    // readable as a DWORD.
    ASSERT_TRUE(store->SetString(L"k", L"x", L"seven"));
    EXPECT_FALSE(store->GetDword(L"k", L"x").has_value());
    EXPECT_EQ(store->GetString(L"k", L"x"), L"seven");
    EXPECT_FALSE(store->GetBinary(L"k", L"missing").has_value());
    EXPECT_FALSE(store->GetBinary(L"nokey", L"x").has_value());
}

TEST_F(SettingsStoreTest, KeyPathsWithUnsafeOrEmptyComponentsAreRefused) {
    auto store = OpenStore();
    // Leading, trailing and doubled separators all produce an empty component, and 256 characters
    // is one over the limit. The text with a zero character needs its length of 3 spelled out, or
    // it would end at the zero. 0xD800 is half of a surrogate pair and no character by itself.
    const std::wstring refused[] = {
        L"\\a",
        L"a\\",
        L"a\\\\b",
        L"..",
        L"a\\..\\b",
        L".",
        L"a/b",
        L"../etc",
        L"a\x01z",
        std::wstring(256, L'k'),
        std::wstring(L"a\0b", 3),
        std::wstring(1, static_cast<wchar_t>(0xD800)),
    };
    for (const std::wstring& path : refused) {
        EXPECT_FALSE(SettingsStore::IsValidKeyPath(path));
        EXPECT_FALSE(store->CreateKey(path));
        EXPECT_THAT(SettingsStore::LastError(), HasSubstr("invalid key path"));
        // SetDword creates missing keys, so it has to apply the same path check as CreateKey.
        EXPECT_FALSE(store->SetDword(path, L"v", 1));
    }
    // A refused path must leave nothing behind, not even its valid beginning, such as the "a" of
    // "a\..\b".
    EXPECT_TRUE(store->EnumKeys(L"").empty());

    // The empty path is the root, which already exists, so creating it succeeds. "..e" is allowed
    // because only the exact names "." and ".." are refused, and 255 characters is the longest
    // component.
    const std::wstring accepted[] = {L"", L"a", L"a b\\c.d\\..e", L"\u00E9\\\U0001F600",
                                     std::wstring(255, L'k')};
    for (const std::wstring& path : accepted) {
        EXPECT_TRUE(SettingsStore::IsValidKeyPath(path));
        EXPECT_TRUE(store->CreateKey(path)) << SettingsStore::LastError();
        EXPECT_TRUE(store->KeyExists(path));
    }
}

TEST_F(SettingsStoreTest, NamesIgnoreAsciiCaseAndKeepTheirFirstSpelling) {
    auto store = OpenStore();
    ASSERT_TRUE(store->SetDword(L"Software\\Group", L"Value", 1));
    // This finds the key and the value written above and replaces 1 with 2; the spelling of the
    // first write stays, as the listings below show.
    ASSERT_TRUE(store->SetDword(L"SOFTWARE\\group", L"VALUE", 2));
    EXPECT_EQ(store->GetDword(L"software\\GROUP", L"value"), 2u);
    EXPECT_THAT(store->EnumKeys(L""), ElementsAre(L"Software"));
    EXPECT_THAT(store->EnumKeys(L"SOFTWARE"), ElementsAre(L"Group"));
    EXPECT_THAT(store->EnumValues(L"Software\\Group"), ElementsAre(L"Value"));
}

TEST_F(SettingsStoreTest, SubkeysListByNameAndValuesByFirstWrite) {
    auto store = OpenStore();
    for (const wchar_t* key : {L"b", L"C", L"a", L"B2"})
        ASSERT_TRUE(store->CreateKey(std::wstring(L"root\\") + key));
    // Without regard to case, "b" sorts before "B2" because it is its prefix. A comparison by
    // character code would give B2, C, a, b instead.
    EXPECT_THAT(store->EnumKeys(L"root"), ElementsAre(L"a", L"b", L"B2", L"C"));

    for (const wchar_t* name : {L"z", L"a", L"m"})
        ASSERT_TRUE(store->SetDword(L"root", name, 1));
    ASSERT_TRUE(store->SetString(L"root", L"z", L"rewritten keeps its place"));
    ASSERT_TRUE(store->DeleteValue(L"root", L"a"));
    // A deleted value loses its place, so writing "a" again puts it last: z, a, m becomes z, m and
    // then z, m, a. The rewritten "z" stays first although its type changed.
    ASSERT_TRUE(store->SetDword(L"root", L"a", 2));
    EXPECT_THAT(store->EnumValues(L"root"), ElementsAre(L"z", L"m", L"a"));
    EXPECT_TRUE(store->EnumValues(L"missing").empty());
    EXPECT_FALSE(store->DeleteValue(L"root", L"never"));
}

TEST_F(SettingsStoreTest, DeletingAKeyTakesItsWholeSubtree) {
    auto store = OpenStore();
    ASSERT_TRUE(store->SetDword(L"top\\mid\\leaf", L"v", 1));
    ASSERT_TRUE(store->SetDword(L"top\\mid", L"w", 2));
    ASSERT_TRUE(store->SetDword(L"top\\other", L"x", 3));
    // The different case of TOP shows that deletion looks names up as the other calls do. The key
    // "leaf" below goes too, while the sibling "other" stays.
    EXPECT_TRUE(store->DeleteKey(L"TOP\\mid"));
    EXPECT_FALSE(store->KeyExists(L"top\\mid\\leaf"));
    EXPECT_FALSE(store->GetDword(L"top\\mid", L"w").has_value());
    EXPECT_THAT(store->EnumKeys(L"top"), ElementsAre(L"other"));
    EXPECT_FALSE(store->DeleteKey(L"top\\mid"));
    // The empty path names the root, which cannot be deleted.
    EXPECT_FALSE(store->DeleteKey(L""));
    // A key made again starts empty.
    ASSERT_TRUE(store->CreateKey(L"top\\mid"));
    // The old value "w" and subkey "leaf" must not turn up again under the new key of the same
    // name.
    EXPECT_TRUE(store->EnumValues(L"top\\mid").empty());
    EXPECT_TRUE(store->EnumKeys(L"top\\mid").empty());
}

TEST_F(SettingsStoreTest, TransactionsLandWholeOrNotAtAllAndNest) {
    auto store = OpenStore();
    {
        // The order in which these objects end matters: each inner transaction ends at its block's
        // brace, before the outer one commits.
        SettingsStore::Transaction outer = store->Begin();
        ASSERT_TRUE(outer.Active());
        ASSERT_TRUE(store->SetDword(L"t", L"a", 1));
        {
            SettingsStore::Transaction inner = store->Begin();
            ASSERT_TRUE(store->SetDword(L"t", L"b", 2));
        } // not committed: only b goes
        {
            SettingsStore::Transaction inner = store->Begin();
            ASSERT_TRUE(store->SetDword(L"t", L"c", 3));
            // An inner commit only hands its writes to the outer transaction; "c" reaches the file
            // because the outer one commits as well.
            EXPECT_TRUE(inner.Commit());
        }
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_EQ(store->GetDword(L"t", L"a"), 1u);
    EXPECT_FALSE(store->GetDword(L"t", L"b").has_value());
    EXPECT_EQ(store->GetDword(L"t", L"c"), 3u);
    {
        // Nothing commits this one, so its destructor undoes the changed value and also the keys
        // "u" and "u\v", which the write created on the way.
        SettingsStore::Transaction abandoned = store->Begin();
        ASSERT_TRUE(store->SetDword(L"t", L"a", 100));
        ASSERT_TRUE(store->SetDword(L"u\\v", L"new", 1));
    }
    EXPECT_EQ(store->GetDword(L"t", L"a"), 1u);
    EXPECT_FALSE(store->KeyExists(L"u"));
}

// A writer that dies right after a write returned, without closing the store, leaves the write in the file.
TEST_F(SettingsStoreTest, AWriteSurvivesItsWriterDyingAtOnce) {
    // The store is closed before the fork because an SQLite connection must not be carried into a
    // child process.
    OpenStore().reset(); // creates the file
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own store without the fixture's helper, since a test failure
        // recorded in the child would not reach the parent; the exit code carries the result.
        auto store = SettingsStore::Open(file, StoreAccess::ReadWrite);
        const bool ok = store && store->SetString(L"k", L"v", L"kept");
        // _exit ends the process without running destructors, so the store is never closed and
        // only what SetString had already written can be found later.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has meaning only after a normal exit, so a child killed by a signal is ruled
    // out first.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(OpenStore()->GetString(L"k", L"v"), L"kept");
}

TEST_F(SettingsStoreTest, TheUsersFileAndFolderAreTheUsersAlone) {
    OpenStore().reset();
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // st_mode also holds the file type; the mask leaves the nine permission bits. 0600 lets only
    // the owner read and write, and 0700 below adds the search permission a folder needs.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SettingsStoreTest, ASharedStoreIsReadByOthersWhoCannotWriteIt) {
    {
        auto admin = OpenStore(StoreAccess::ReadWriteShared);
        ASSERT_TRUE(admin->SetString(L"SOFTWARE\\Cam\\00", L"url", L"rtsp://host/1"));
    }
    auto reader = OpenStore(StoreAccess::ReadOnly);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->IsReadOnly());
    EXPECT_EQ(reader->GetString(L"SOFTWARE\\Cam\\00", L"url"), L"rtsp://host/1");
    EXPECT_FALSE(reader->SetDword(L"SOFTWARE", L"x", 1));
    EXPECT_THAT(SettingsStore::LastError(), HasSubstr("read-only"));
    EXPECT_FALSE(reader->CreateKey(L"new"));
    // The key exists, so the false comes from the read-only store and not from a missing key.
    EXPECT_FALSE(reader->DeleteKey(L"SOFTWARE"));
    EXPECT_FALSE(reader->Begin().Active());
    // The reader needs no journal beside the file.
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
}

TEST_F(SettingsStoreTest, FilesThatAreNoStoreAreRefusedWithTheReason) {
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    // The second case starts with SQLite's genuine 16-byte signature, whose final zero byte is
    // included by the explicit length. The 84 bytes after it fill the 100-byte database header
    // with nonsense, so a matching signature alone is not enough.
    const Case cases[] = {
        {"text", std::string(4096, 'x'), "not a database"},
        {"header only", std::string("SQLite format 3\0", 16) + std::string(84, '\xFF'), "not a database"},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        // Write access must not turn a foreign file into a new store, so both modes have to refuse
        // it.
        for (StoreAccess access : {StoreAccess::ReadWrite, StoreAccess::ReadOnly}) {
            std::string error;
            EXPECT_EQ(SettingsStore::Open(file, access, &error), nullptr) << c.name;
            EXPECT_THAT(error, HasSubstr(c.reason)) << c.name;
            EXPECT_THAT(error, HasSubstr(file.string())) << c.name;
        }
    }
    std::string error;
    // A read-only open does not create a missing file; it fails and gives a reason.
    EXPECT_EQ(SettingsStore::Open(folder / "missing.db", StoreAccess::ReadOnly, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

// Opening a store that has its tables needs no write lock: another connection that holds it does not keep the
// store from opening and being read.
TEST_F(SettingsStoreTest, AStoreOpensWhileAnotherConnectionHoldsTheWriteLock) {
    // The temporary store closes at the end of the statement, leaving a file that already has its
    // tables and one value.
    ASSERT_TRUE(OpenStore()->SetDword(L"k", L"v", 1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        auto store = OpenStore();
        ASSERT_NE(store, nullptr);
        EXPECT_FALSE(store->IsReadOnly());
        // The user's store keeps a write-ahead log, which lets it read the last committed state
        // while another connection holds the write lock.
        EXPECT_EQ(store->GetDword(L"k", L"v"), 1u);
        // The lock must be released before the store writes, since SQLite allows one writer at a
        // time.
        EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_TRUE(store->SetDword(L"k", L"v", 2)) << SettingsStore::LastError();
    }
    sqlite3_close(other);
    EXPECT_EQ(OpenStore()->GetDword(L"k", L"v"), 2u);
}

TEST_F(SettingsStoreTest, AFileOfALaterVersionIsNotMisread) {
    {
        auto store = OpenStore();
        ASSERT_TRUE(store->SetDword(L"k", L"v", 1));
    }
    // Another program marks the file as written by a later layout.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    // user_version is a number SQLite keeps in the file for the application's own use. The file
    // remains a sound database, so the refusal has to come from the store's own check of this
    // number.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    std::string error;
    EXPECT_EQ(SettingsStore::Open(file, StoreAccess::ReadWrite, &error), nullptr);
    EXPECT_THAT(error, HasSubstr("later version"));
}

TEST_F(SettingsStoreTest, ValueNamesAndTextsAreChecked) {
    auto store = OpenStore();
    EXPECT_TRUE(store->SetDword(L"k", L"", 1)); // the key's default value
    EXPECT_EQ(store->GetDword(L"k", L""), 1u);
    EXPECT_TRUE(store->SetDword(L"k", std::wstring(16383, L'n'), 1));
    // 16383 characters is the longest value name, so one more is refused.
    EXPECT_FALSE(store->SetDword(L"k", std::wstring(16384, L'n'), 1));
    EXPECT_FALSE(store->SetDword(L"k", std::wstring(L"a\0b", 3), 1));
    // 0xDC00 is the second half of a surrogate pair without its first, so the text is not valid
    // Unicode.
    EXPECT_FALSE(store->SetString(L"k", L"bad", std::wstring(1, static_cast<wchar_t>(0xDC00))));
    // An entry of a list may not hold a zero character, although a single text may, as the end of
    // this test shows.
    EXPECT_FALSE(store->SetMultiString(L"k", L"bad", {std::wstring(L"a\0b", 3)}));
    EXPECT_FALSE(store->GetValue(L"k", L"bad").has_value());
    // A text may hold a zero character.
    EXPECT_TRUE(store->SetString(L"k", L"zero", std::wstring(L"a\0b", 3)));
    EXPECT_EQ(store->GetString(L"k", L"zero"), std::wstring(L"a\0b", 3));
}

// Threads of one process share a store, and two stores of one file see each other's writes.
TEST_F(SettingsStoreTest, ThreadsAndSecondConnectionsShareTheFile) {
    // Two stores on one file give two connections, each with its own lock.
    auto first = OpenStore();
    auto second = OpenStore();
    constexpr int kWrites = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // Threads 0 and 2 use the first store and compete for its lock; 1 and 3 use the second.
        // Between the two stores, only SQLite's locking of the file keeps the writers apart.
        SettingsStore* store = t % 2 == 0 ? first.get() : second.get();
        writers.emplace_back([store, t] {
            for (int i = 0; i < kWrites; ++i) {
                // Begin holds the store's lock until the transaction ends, so another thread on
                // the same store waits for the whole transaction, not just for one write.
                SettingsStore::Transaction transaction = store->Begin();
                EXPECT_TRUE(store->SetDword(L"shared\\" + std::to_wstring(t), std::to_wstring(i), i));
                // LastError belongs to the calling thread, so the reason has to be read here and
                // not after the join.
                EXPECT_TRUE(transaction.Commit()) << SettingsStore::LastError();
            }
        });
    }
    // All 4 x 40 writes must be finished before anything is counted.
    for (std::thread& writer : writers)
        writer.join();
    for (int t = 0; t < 4; ++t) {
        // Each thread wrote 40 names under its own key. Counting through the first store and
        // reading the last value, 39, through the second makes each store show writes made by the
        // other.
        EXPECT_EQ(first->EnumValues(L"shared\\" + std::to_wstring(t)).size(), std::size_t{kWrites});
        EXPECT_EQ(second->GetDword(L"shared\\" + std::to_wstring(t), std::to_wstring(kWrites - 1)),
                  DWORD{kWrites - 1});
    }
}

} // namespace
} // namespace mx
