// The session database's items (folders under the root with their "info.xml"), the database mode, the watcher
// of the root, and the table that turns a session file kind into its path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/EventLog.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using sessiontest::Quoted;
using sessiontest::ReadBytes;
using sessiontest::RunCommand;
using sessiontest::SessionHub;
using sessiontest::WriteBytes;

// Turns a zero-terminated buffer into a string, so that EXPECT_EQ compares characters; two raw
// pointers would be compared by address.
std::wstring Text(const wchar_t* buffer) {
    return buffer;
}

// Only the permission bits are kept. A path that cannot be read gives 0, which matches none of the
// modes expected below, so a missing file fails the check as well.
unsigned Mode(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// The event log's entries for a test's life.
class LogCapture {
public:
    // The sink is one for the whole process and the lambda holds this object's address, so the
    // capture must stay where it was built. The mutex lets entries arrive from other threads while
    // a test searches them.
    LogCapture() {
        mx::SetEventSinkForTesting([this](std::string_view, mx::EventType, std::string_view text) {
            std::lock_guard lock(mutex_);
            entries_.emplace_back(text);
        });
    }
    // An empty sink is installed, not the previous one, so two captures must not overlap: the end
    // of the inner one would silence the outer one.
    ~LogCapture() { mx::SetEventSinkForTesting({}); }
    bool Has(const std::string& part) {
        std::lock_guard lock(mutex_);
        for (const std::string& entry : entries_) {
            if (entry.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

TEST(SessionItems, ANewItemIsAFolderWithItsDescription) {
    SessionHub s;
    // The slash cannot be part of a folder name and becomes "_", while the description keeps the
    // name as it was given: folder A_B, name A/B.
    const int index = s.Db().NewItem(L"A/B");
    ASSERT_GE(index, 0);
    EXPECT_EQ(s.Db().GetCurrentItem(), index);
    const auto info = s.Database("A_B/info.xml");
    ASSERT_TRUE(std::filesystem::is_regular_file(info));
    EXPECT_EQ(RunCommand("xmllint --xpath 'string(/info/name)' " + Quoted(info)).output, "A/B");
    // 39 bytes reach exactly to the end of the name: 21 for the declaration, 1 line break, 6 for
    // <info>, 1 line break, 1 tab, 6 for <name> and 3 for A/B.
    EXPECT_EQ(ReadBytes(info).substr(0, 39), "<?xml version=\"1.0\"?>\n<info>\n\t<name>A/B")
        << "tab indentation";
    EXPECT_EQ(Mode(info), 0600u) << "a person's data: the owner's alone";
    EXPECT_EQ(Mode(s.Database("A_B")), 0700u);
    EXPECT_EQ(Mode(s.Database()), 0700u);
    wchar_t folder[1040];
    // The folder comes back with its closing separator, hence the "A_B/" in the comparison;
    // filesystem paths with and without it are not equal.
    ASSERT_TRUE(s.Db().GetItemBasePath(index, folder, 1040));
    EXPECT_EQ(sessiontest::PathFrom(folder), s.Database("A_B/"));

    // The same name in another case selects it again; its description gets a value once deselected.
    EXPECT_EQ(s.Db().NewItem(L"a/b"), index);
    EXPECT_TRUE(s.Db().SetItemData(L"age", L"Grüße 42"));
    // An item's value becomes an element of info.xml, so its key must be a possible element name:
    // no digit first, no space, and not null.
    EXPECT_FALSE(s.Db().SetItemData(L"1st", L"x")) << "no XML name";
    EXPECT_FALSE(s.Db().SetItemData(L"a b", L"x"));
    EXPECT_FALSE(s.Db().SetItemData(nullptr, L"x"));
    // Index -1 selects nothing. The file is read only after this call, because leaving the item is
    // what brings the new value to disk.
    s.Db().SelectItem(-1, 1);
    EXPECT_EQ(s.Db().GetCurrentItem(), -1);
    EXPECT_EQ(RunCommand("xmllint --xpath 'string(/info/age)' " + Quoted(info)).output, "Grüße 42");
    // Selecting the item as "a/b" has not changed the spelling it was created with.
    EXPECT_EQ(RunCommand("xmllint --xpath 'string(/info/name)' " + Quoted(info)).output, "A/B");
}

TEST(SessionItems, AnExistingDescriptionIsKeptAndRead) {
    SessionHub s;
    // There is neither a declaration nor indentation here, unlike in a description the database
    // writes itself, so any rewriting would show in the byte comparison.
    const std::string kept = "<info><name>Older name</name><id>7</id></info>";
    WriteBytes(s.Database("Known/info.xml"), kept);
    ASSERT_GE(s.Db().NewItem(L"Known"), 0);
    EXPECT_EQ(ReadBytes(s.Database("Known/info.xml")), kept);
    wchar_t value[64];
    ASSERT_TRUE(s.Db().GetItemData(L"id", value, 64));
    EXPECT_EQ(Text(value), L"7");
    EXPECT_FALSE(s.Db().GetItemData(L"missing", value, 64));
    // Room for two characters and the terminator, while "Older name" needs eleven places. The call
    // fails and leaves an empty string instead of "Ol".
    wchar_t small[3];
    EXPECT_FALSE(s.Db().GetItemData(L"name", small, 3)) << "a value that does not fit is not cut";
    EXPECT_EQ(Text(small), L"");

    // A description that cannot be read stays as it is, and takes no values.
    const std::string broken = "<info><name>never closed";
    WriteBytes(s.Database("Broken/info.xml"), broken);
    // Installed before the item is selected, so that a message logged during the selection is
    // caught as well as one logged by the later reads.
    LogCapture log;
    ASSERT_GE(s.Db().NewItem(L"Broken"), 0);
    EXPECT_FALSE(s.Db().GetItemData(L"name", value, 64));
    EXPECT_FALSE(s.Db().SetItemData(L"name", L"new"));
    // Values reach the file when the item is left, so the bytes are compared only after this;
    // checked earlier, they would prove nothing about the write.
    s.Db().SelectItem(-1, 1);
    EXPECT_EQ(ReadBytes(s.Database("Broken/info.xml")), broken);
    EXPECT_TRUE(log.Has("cannot be read"));
}

TEST(SessionItems, NamesStayInsideTheRoot) {
    SessionHub s;
    // Each refused character turns into one "_", so lengths stay the same: "a:b|c*d" gives
    // "a_b_c_d", and ".." gives "__", which no longer climbs. A question mark and letters beyond
    // ASCII are kept. A lone "*" or "." stands for the root itself.
    const struct {
        const wchar_t* name;
        const char* folder; // below the database root; empty: the root itself
    } cases[] = {
        {L"..", "__"},
        {L"...", "___"},
        {L"a:b|c*d", "a_b_c_d"},
        {L"x\\y", "x_y"},
        {L"line\nbreak", "line_break"},
        {L"q'\"", "q__"},
        {L"*", ""},
        {L".", ""},
        {L"Zoë ?", "Zoë ?"},
    };
    for (const auto& c : cases) {
        const int index = s.Db().NewItem(c.name);
        ASSERT_GE(index, 0) << mx::WideToUtf8(c.name);
        wchar_t folder[1040];
        ASSERT_TRUE(s.Db().GetItemBasePath(index, folder, 1040));
        // Both forms end in a separator, as the paths from GetItemBasePath do.
        const std::filesystem::path expected =
            std::string(c.folder).empty() ? s.Database("") : s.Database(std::string(c.folder) + "/");
        EXPECT_EQ(sessiontest::PathFrom(folder), expected) << mx::WideToUtf8(c.name);
    }
    // Had ".." been used as a folder name, its description would have landed beside the database
    // root instead of in it.
    EXPECT_FALSE(std::filesystem::exists(s.Program("info.xml"))) << "nothing above the root";
    // Only the folder name is changed; the description still holds the two dots.
    EXPECT_EQ(RunCommand("xmllint --xpath 'string(/info/name)' " + Quoted(s.Database("__/info.xml"))).output,
              "..");
}

TEST(SessionItems, AskingForDataMakesTheDefaultItem) {
    SessionHub s;
    EXPECT_EQ(s.Db().GetCurrentItem(), -1);
    wchar_t name[64];
    // No item is current here, so the request itself creates "_default" and selects it, and then
    // answers from the new description.
    ASSERT_TRUE(s.Db().GetItemData(L"name", name, 64));
    EXPECT_EQ(Text(name), L"_default");
    EXPECT_TRUE(std::filesystem::is_regular_file(s.Database("_default/info.xml")));

    // Not while the hub is busy with its settings.
    SessionHub busy;
    // With the flag set the same request fails, and the current index stays at -1, which shows
    // that no default item was selected on the way.
    busy.hub.startInProgress.store(1);
    EXPECT_FALSE(busy.Db().GetItemData(L"name", name, 64));
    EXPECT_EQ(busy.Db().GetCurrentItem(), -1);
    busy.hub.startInProgress.store(0);
}

TEST(SessionItems, ReloadListsTheRootsFolders) {
    SessionHub s;
    // Made in the order b, a, so that the sorted listing expected below cannot come from the order
    // of creation.
    std::filesystem::create_directories(s.Database("b"));
    std::filesystem::create_directories(s.Database("a"));
    WriteBytes(s.Database("file.txt"), "not an item");
    // Makes "b" current before the reload, which must find it again under whatever index the new
    // table gives it.
    ASSERT_GE(s.Db().NewItem(L"b"), 0);
    // Three entries: the root at 0, then "a" at 1 and "b" at 2. The plain file is not counted.
    EXPECT_EQ(s.Db().Reload(), 3);
    EXPECT_EQ(s.Db().GetItemCount(), 3);
    wchar_t folder[1040];
    const std::wstring root = s.Database("").wstring();
    const struct {
        int index;
        std::wstring folder;
    } entries[] = {{0, root}, {1, root + L"a/"}, {2, root + L"b/"}};
    for (const auto& entry : entries) {
        ASSERT_TRUE(s.Db().GetItemBasePath(entry.index, folder, 1040));
        EXPECT_EQ(Text(folder), entry.folder);
    }
    // The last valid index is 2, so 3 is one past the end and gets no path.
    EXPECT_FALSE(s.Db().GetItemBasePath(3, folder, 1040));
    EXPECT_EQ(s.Db().GetCurrentItem(), 2) << "the item current before is current again";
    wchar_t name[16];
    // Read through the current item, so this also shows that index 2 really refers to the
    // description of "b".
    ASSERT_TRUE(s.Db().GetItemData(L"name", name, 16));
    EXPECT_EQ(Text(name), L"b");
    EXPECT_EQ(s.Db().NewItem(L"*"), 0) << "entry 0 is the root";

    // Not while a session runs: the table stays.
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    // A fourth entry is waiting on disk, so a count that is still 3 shows that the refused reload
    // has not touched the table.
    std::filesystem::create_directories(s.Database("c"));
    EXPECT_EQ(s.Db().Reload(), -1);
    EXPECT_EQ(s.Db().GetItemCount(), 3);
    s.Db().StopSession(true);
}

TEST(SessionItems, ModeZeroKeepsOnlyTheNewestItem) {
    SessionHub s;
    // In this mode the table holds a single entry: each new item takes index 0 from the one before
    // it, and Reload answers 1, where the mode of the previous test would add an entry for the
    // root.
    s.Db().SetDBMode(0);
    EXPECT_EQ(s.Db().NewItem(L"first"), 0);
    EXPECT_EQ(s.Db().NewItem(L"second"), 0);
    EXPECT_EQ(s.Db().GetItemCount(), 1);
    EXPECT_EQ(s.Db().GetCurrentItem(), 0);
    EXPECT_EQ(s.Db().Reload(), 1) << "the root is not listed";
    // The first item has left the table, but its folder stays on disk.
    EXPECT_TRUE(std::filesystem::is_directory(s.Database("first")));

    // The /measure switch on the command line selects mode 0 without a call to SetDBMode.
    SessionHub measuring({L"/measure", L"video.avi"});
    EXPECT_EQ(measuring.Db().GetDBMode(), 0);
}

TEST(SessionItems, TheBaseFolderComesFromTheSettingsBesideTheProgram) {
    mx::test::TempFolder settings;
    // The configuration folder is redirected before the settings roots and the hub are built, so
    // that what the test stores goes to the temporary folder. Destruction runs the other way
    // round, so the redirection outlasts them both.
    mx::test::EnvScope home("XDG_CONFIG_HOME", settings.Path().string());
    FreshSettingsRoots roots;
    SessionHub s;
    TestHostReg reg(0);
    reg.Connect(&s.facade);
    wchar_t base[1040];
    ASSERT_TRUE(s.Db().GetBasePath(base, 1040));
    EXPECT_EQ(sessiontest::PathFrom(base), s.Database(""));

    const std::filesystem::path elsewhere = s.Program("people/here");
    std::wstring relative = L"./people/here";
    // The path is passed through a writable pointer, so the text lives in a string of its own and
    // not in a literal. The call also creates the folder, as checked below.
    EXPECT_TRUE(s.Db().SetBasePath(relative.data()));
    wchar_t stored[256];
    reg.GetProfileStringEx(L"0\\DB", L"path", stored, 256, L"");
    EXPECT_EQ(Text(stored), L"people/here") << "relative to the program folder";
    ASSERT_TRUE(s.Db().GetBasePath(base, 1040));
    // Appending an empty part adds the closing separator that the returned base path carries.
    EXPECT_EQ(sessiontest::PathFrom(base), elsewhere / "");
    EXPECT_TRUE(std::filesystem::is_directory(elsewhere));
    wchar_t tiny[8];
    EXPECT_FALSE(s.Db().GetBasePath(tiny, 8)) << "a folder that does not fit is not cut";

    // The parent of this path is about to become a regular file, under which no folder can be
    // made. Building the path touches nothing on disk, so it may come before the file is written.
    std::wstring impossible = (s.Program("file.txt") / "below").wstring();
    WriteBytes(s.Program("file.txt"), "x");
    EXPECT_FALSE(s.Db().SetBasePath(impossible.data()));
    // Reads the setting again: a failed change must leave the earlier value, not the path that
    // could not be used.
    reg.GetProfileStringEx(L"0\\DB", L"path", stored, 256, L"");
    EXPECT_EQ(Text(stored), L"people/here") << "nothing stored";
    // The host object is declared after the hub and so is destroyed before it; the link is cut
    // while both still exist.
    reg.Connect(nullptr);
}

TEST(SessionItems, TheWatcherTellsOfFolderNamesNotOfFiles) {
    SessionHub s;
    std::filesystem::create_directories(s.Database("person"));
    // The root and "person" make two entries.
    ASSERT_EQ(s.Db().Reload(), 2);
    ASSERT_TRUE(s.Own().IsWatching());
    const int before = s.base.changes.load();
    WriteBytes(s.Database("person/take_M.xml"), "<stat/>");
    // That nothing happens cannot be polled for, so a fixed time is given for a late notification
    // to arrive. The positive cases below return as soon as the count rises.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(s.base.changes.load(), before) << "a file in an item's folder";
    std::filesystem::rename(s.Database("person"), s.Database("renamed"));
    EXPECT_TRUE(sessiontest::Eventually([&] { return s.base.changes.load() > before; }));
    // A fresh starting value, so that the change already counted for the rename cannot satisfy the
    // next check.
    const int renamed = s.base.changes.load();
    std::filesystem::create_directories(s.Database("renamed/backup"));
    EXPECT_TRUE(sessiontest::Eventually([&] { return s.base.changes.load() > renamed; }))
        << "a folder made in an item's folder";

    // A root that cannot be watched is logged.
    LogCapture log;
    // The log capture comes first for two reasons: it hears messages from the hub's construction,
    // and it is destroyed after the hub, whose messages therefore always find a living sink.
    SessionHub unwatched({L"/out", L"/no-such-folder/none/x.xml"});
    unwatched.Own().StartThread();
    EXPECT_TRUE(log.Has("is not watched"));
}

// ---- the kinds ----

// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kSessionStart = 1714558830;

// Answers the id "lang" with its fixed code and every other id with the caller's default. The
// returned pointer leads into code_, so it is good only as long as this object lives.
class Language : public CMxEngineExNS::CMxEngineExLangInterface {
public:
    explicit Language(std::wstring code) : code_(std::move(code)) {}
    const wchar_t* Get(const wchar_t* id, const wchar_t* defaultText) override {
        return std::wstring_view(id) == L"lang" ? code_.c_str() : defaultText;
    }

private:
    std::wstring code_;
};

TEST(SessionKinds, EachKindHasItsPath) {
    // The stopped clock makes the file names predictable. The constant is 37230 seconds past
    // midnight, that is 10 h 20 min 30 s, and the names carry it as "10_20_30", since a colon has
    // no place there.
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    ASSERT_GE(s.Db().NewItem(L"item1"), 0);
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::wstring f = s.Database("item1/").wstring() + L"2024-05-01 10_20_30";
    // Kinds are case-sensitive: "M_XML" has a file and "m_xml" has none. For pictures the rest of
    // the kind goes in front of the extension, so "PNG_0003" ends in "_0003.png" and "JPGx" in
    // "x.jpg". BASE is the item's folder, and INFO_XML a bare name without a folder.
    const struct {
        const wchar_t* kind;
        std::wstring path;
    } cases[] = {
        {L"M_XML", f + L"_M.xml"},
        {L"M_XML_LOG", f + L"_MLOG.xml"},
        {L"AVI", f + L".avi"},
        {L"MI_XML", f + L"_MI.xml"},
        {L"MI_XLS", f + L"_MI.xlsm"},
        {L"PHOTO_ZIP", f + L"_photo.zip"},
        {L"PNG_0003", f + L"_0003.png"},
        {L"BMP", f + L".bmp"},
        {L"JPGx", f + L"x.jpg"},
        {L"BASE", s.Database("item1/").wstring()},
        {L"INFO_XML", L"info.xml"},
        {L"m_xml", L""},
        {L"HIST_T", L""},
        {L"STF_XML", s.Database("item1/").wstring() + L"item1.xml"},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that an empty result must have been written by the call.
        wchar_t path[1040] = L"x";
        // The interface answers true even for "m_xml" and "HIST_T", which have no file; there the
        // empty path is the only sign.
        EXPECT_TRUE(s.Db().GetSessionFilePath(c.kind, path, 1040)) << mx::WideToUtf8(c.kind);
        EXPECT_EQ(Text(path), c.path) << mx::WideToUtf8(c.kind);
    }
    // The database's own answer is false for a kind without a file, and it records the paths it gives.
    wchar_t path[1040];
    EXPECT_FALSE(s.Own().GetSessionFilePath(L"m_xml", path, 1040));
    // Without a buffer the call only gives the number of recorded paths; one more successful
    // request must raise it by exactly one.
    const unsigned before = s.Own().GetLastSessionFiles(-1, nullptr, 0);
    EXPECT_TRUE(s.Own().GetSessionFilePath(L"SET", path, 1040));
    EXPECT_EQ(s.Own().GetLastSessionFiles(-1, nullptr, 0), before + 1);
    wchar_t small[10];
    EXPECT_FALSE(s.Db().GetSessionFilePath(L"M_XML", small, 10)) << "a path that does not fit is not cut";
    EXPECT_EQ(Text(small), L"");

    // The STF documents are named after the item, without the marks a file name cannot hold.
    EXPECT_TRUE(s.Db().SetItemData(L"name", L"A, B?"));
    // The comma and the question mark are dropped, not replaced, so "A, B?" becomes "A B". Folder
    // names follow another rule, which puts "_" for a refused character.
    ASSERT_TRUE(s.Db().GetSessionFilePath(L"STF_XML", path, 1040));
    EXPECT_EQ(Text(path), s.Database("item1/").wstring() + L"A B.xml");
    // With an empty name the file still gets a name that can be used, "_RES_STF.xlsm".
    EXPECT_TRUE(s.Db().SetItemData(L"name", L""));
    ASSERT_TRUE(s.Db().GetSessionFilePath(L"STF_XLS", path, 1040));
    EXPECT_EQ(Text(path), s.Database("item1/").wstring() + L"_RES_STF.xlsm");
    s.Db().StopSession(true);
}

TEST(SessionKinds, ASplitCoresFilesCarryC) {
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    CMxEngineExNS::CMxEngineEx21 parent(1, 0);
    // Having a parent is what makes this hub a split core; no other setting is needed for the "C"
    // in its file names.
    s.hub.SetParent(parent.Hub());
    ASSERT_GE(s.Db().NewItem(L"_item"), 0);
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    // Cut off before the seconds, because the mark goes in front of the last "_" of the file name:
    // "10_20_30_M.xml" becomes "10_20_30_C_M.xml", but "10_20_30.avi" becomes "10_20_C_30.avi".
    const std::wstring f = s.Database("_item/").wstring() + L"2024-05-01 10_20";
    EXPECT_EQ(s.PathOf(L"M_XML").wstring(), f + L"_30_C_M.xml");
    EXPECT_EQ(s.PathOf(L"AVI").wstring(), f + L"_C_30.avi") << "the last \"_\" of the name";
    // The item's name starts with "_" on purpose: a search through the whole path, not just the
    // file name, would put the mark into the folder.
    EXPECT_EQ(s.PathOf(L"BASE").wstring(), s.Database("_item/").wstring()) << "never one of a folder";
    s.Db().StopSession(true);
}

TEST(SessionKinds, TemplatesFollowTheLanguageAndTheQuestionFile) {
    SessionHub s;
    Language german(L"de");
    german.Connect(&s.facade);
    const auto tmpl = [&](const wchar_t* kind) { return s.PathOf(kind); };
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const auto excel = s.Program("excel");
    // The folder holds no template yet. The path is given all the same, so a caller cannot take an
    // answer as proof that the file exists.
    EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "M.xlsm") << "the last fallback, untested";
    WriteBytes(excel / "M.xlsm", "m");
    EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "M.xlsm");
    WriteBytes(excel / "M_de.xlsm", "m de");
    // The file for the language "de" goes before the general one as soon as it exists.
    EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "M_de.xlsm");
    // With the live model on, its own template when there is one.
    ASSERT_TRUE(s.facade.PutVar(10094, 0, mx::Variant::Int(mx::VT_INT, 1), 1));
    // The live model's template is not there yet, so the choice stays with the language file.
    EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "M_de.xlsm");
    WriteBytes(excel / "Mai.xlsm", "mai");
    EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "Mai.xlsm");
    ASSERT_TRUE(s.facade.PutVar(10094, 0, mx::Variant::Int(mx::VT_INT, 0), 1));
    EXPECT_EQ(tmpl(L"MI_TEMPLATE_XLS"), excel / "MI.xlsm");
    EXPECT_EQ(tmpl(L"STF_TEMPLATE_XLS"), excel / "STF.xlsm");
    EXPECT_EQ(tmpl(L"M_TEMPLATE_HTML"), excel / "M.html");

    // The question file names templates of its own in the same folder, and nothing outside it.
    s.hub.SetQuestionTemplates(L"custom.xlsm", L"mi custom.xlsm");
    // Goes before "M_de.xlsm" although no custom.xlsm was ever written. The HTML kind gets the
    // same name, extension included.
    EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "custom.xlsm");
    EXPECT_EQ(tmpl(L"M_TEMPLATE_HTML"), excel / "custom.xlsm");
    EXPECT_EQ(tmpl(L"MI_TEMPLATE_XLS"), excel / "mi custom.xlsm");
    LogCapture log;
    // A name with a separator or one that climbs is ignored, and the usual search takes over. That
    // gives "M_de.xlsm" and not "Mai.xlsm", because the live model was switched off again above;
    // no MI template exists, so its last fallback is given.
    for (const wchar_t* name : {L"../x", L"..", L"sub/x.xlsm", L"/etc/passwd"}) {
        s.hub.SetQuestionTemplates(name, name);
        EXPECT_EQ(tmpl(L"M_TEMPLATE_XLS"), excel / "M_de.xlsm") << mx::WideToUtf8(name);
        EXPECT_EQ(tmpl(L"MI_TEMPLATE_XLS"), excel / "MI.xlsm") << mx::WideToUtf8(name);
    }
    EXPECT_TRUE(log.Has("is no plain file name"));
    s.hub.SetQuestionTemplates(L"", L"");
    s.Db().StopSession(true);
    // The language object is destroyed before the hub, being declared later, so it is detached
    // first.
    german.Connect(nullptr);
}

TEST(SessionKinds, TheDescriptionsNameNeedsNoSession) {
    SessionHub s;
    wchar_t path[16];
    EXPECT_TRUE(s.Db().GetSessionFilePath(L"INFO_XML", path, 16)) << "the interface's own";
    EXPECT_EQ(Text(path), L"info.xml");
    EXPECT_TRUE(s.Own().GetSessionFilePath(L"INFO_XML", path, 16)) << "the database's";
    EXPECT_EQ(Text(path), L"info.xml");
    s.Db().SelectItem(-1, 1);
    // Built on its own and linked to no hub, so there is no session to take a path from.
    CMxEngineExNS::CMxEngineExDatabaseInterface alone;
    EXPECT_FALSE(alone.GetSessionFilePath(L"M_XML", path, 16)) << "without a session";
    // The buffer still held "info.xml" from the call before, so the empty text shows that a failed
    // request clears it.
    EXPECT_EQ(Text(path), L"");
}

} // namespace
