// Framework variables bound to the hub's parts: the passwords, the core count, the graph strip's hide-all
// across child cores, the checked database folder, alert sound and network peer, and values that read back
// as written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/PasswordHash.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

mx::Variant I4(int v) {
    return mx::Variant::Int(mx::VT_I4, v);
}
// Takes a std::wstring so that paths put together at run time can be passed as well as literals.
mx::Variant Text(const std::wstring& v) {
    return mx::Variant::Text(v);
}

// Events of all cores in one list, each with the core that heard it.
struct SharedLog {
    // Add and the fixture's Events() both take this lock, so hosts of several cores can share the
    // list.
    std::mutex mutex;
    std::vector<std::string> entries;
    void Add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
};

// Writes each event as name, number and index, for example "core0 10162 0". Because all hosts add
// to one log, a test can check the order of events across cores and not just within one.
class LoggingHost : public CMxEngineExBaseInterface {
public:
    LoggingHost(SharedLog& log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnNewVar(int id, int index) override {
        log_.Add(name_ + " " + std::to_string(id) + " " + std::to_string(index));
    }

private:
    // Only a reference is held, so the log has to outlive the host. The fixture declares it first
    // for that reason.
    SharedLog& log_;
    std::string name_;
};

// Stands in for the database and accepts everything it is given. A refusal seen in a test
// therefore comes from the hub, and an empty basePath or items list proves that a refused value
// never got this far.
class RecordingDatabase : public CMxEngineExDatabaseInterface {
public:
    bool GetBasePath(wchar_t* buffer, int size) override {
        std::wcsncpy(buffer, basePath.c_str(), static_cast<std::size_t>(size) - 1);
        return true;
    }
    bool SetBasePath(wchar_t* path) override {
        basePath = path;
        return true;
    }
    // Returns the position of the new item, so the first item gets 0.
    int NewItem(const wchar_t* name) override {
        items.push_back(name);
        return static_cast<int>(items.size()) - 1;
    }
    std::wstring basePath;
    std::vector<std::wstring> items;
};

// Both hosts are connected before the started flag is set, so each test begins with a hub that
// announces its writes.
class VariableBindings : public ::testing::Test {
protected:
    VariableBindings() {
        host.Connect(&facade);
        db.Connect(&facade);
        hub.started.store(true);
    }
    // A destructor body runs before the members are destroyed, so the flag is already down when
    // the facade goes.
    ~VariableBindings() override { hub.started.store(false); }

    // Hands over the events collected so far and leaves the list empty, so each check sees only
    // what happened since the previous call.
    std::vector<std::string> Events() {
        std::lock_guard lock(log.mutex);
        return std::move(log.entries);
    }

    SharedLog log;
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    LoggingHost host{log, "core0"};
    RecordingDatabase db;
    mx::test::EventLogCapture logged;
};

// The password itself can be set but not read back. MX_INFO_START_PWD sets it, MX_INFO_START_PWD1
// takes an entry, and MX_INFO_START_PWD_OK tells whether the two agree. With neither given, they
// agree.
TEST_F(VariableBindings, APasswordIsSetAsAHashAndEntriesAreCheckedAgainstIt) {
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD_OK, 0, mx::VT_I4, 1), I4(1)) << "none set, none entered";
    ASSERT_TRUE(facade.PutVar(MX_INFO_START_PWD, 0, Text(L"open sesame"), 1));
    // Each write raises 10162 ahead of its own number, which is 10160 for the password and 10161
    // for an entry.
    EXPECT_THAT(Events(), ElementsAre("core0 10162 0", "core0 10160 0"));
    // The mask has six stars for a password of eleven characters, so it does not give away the
    // length.
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD, 0, mx::VT_BSTR, 1), Text(L"******"));
    // Setting a password does not count as entering it: the entry stays empty and the check turns
    // to 0.
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD1, 0, mx::VT_BSTR, 1), Text(L""));
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD_OK, 0, mx::VT_I4, 1), I4(0));
    const std::wstring hash = hub.passwords.StoredHash(CMxExPasswords::Start);
    EXPECT_THAT(mx::WideToUtf8(hash), HasSubstr("$argon2id$"));
    EXPECT_EQ(hash.find(L"open sesame"), std::wstring::npos);

    facade.PutVar(MX_INFO_START_PWD1, 0, Text(L"open sesame"), 1);
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD_OK, 0, mx::VT_I4, 1), I4(1));
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD1, 0, mx::VT_BSTR, 1), Text(L"******"));
    // One character more is enough to turn the result back to 0, so a new entry replaces the
    // earlier match and is checked afresh.
    facade.PutVar(MX_INFO_START_PWD1, 0, Text(L"open sesame!"), 1);
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD_OK, 0, mx::VT_I4, 1), I4(0));
    EXPECT_THAT(Events(), ElementsAre("core0 10162 0", "core0 10161 0", "core0 10162 0", "core0 10161 0"));

    // The lock password is a second one of its own; an empty one is none.
    EXPECT_EQ(facade.GetVar(MX_INFO_LOCK_PWD, 0, mx::VT_BSTR, 1), Text(L""));
    facade.PutVar(MX_INFO_LOCK_PWD, 0, Text(L"lock"), 1);
    facade.PutVar(MX_INFO_LOCK_PWD1, 0, Text(L"lock"), 1);
    EXPECT_EQ(facade.GetVar(MX_INFO_LOCK_PWD_OK, 0, mx::VT_I4, 1), I4(1));
    // Writing an empty text removes the password instead of storing a hash of it. With an empty
    // entry as well, the state is again "none set, none entered", which counts as OK.
    facade.PutVar(MX_INFO_LOCK_PWD, 0, Text(L""), 1);
    facade.PutVar(MX_INFO_LOCK_PWD1, 0, Text(L""), 1);
    EXPECT_EQ(facade.GetVar(MX_INFO_LOCK_PWD_OK, 0, mx::VT_I4, 1), I4(1));
    EXPECT_FALSE(hub.passwords.IsSet(CMxExPasswords::Lock));
    EXPECT_THAT(Events(), ElementsAre("core0 10165 0", "core0 10163 0", "core0 10165 0", "core0 10164 0",
                                      "core0 10165 0", "core0 10163 0", "core0 10165 0", "core0 10164 0"));

    // A stored text that is no hash is never a password that matches.
    hub.passwords.LoadStoredHash(CMxExPasswords::Start, L"open sesame");
    // The entry equals the stored text letter for letter and still fails, because a stored text
    // that is no hash is not compared as plain text. It does count as a password that is set, so
    // the mask appears, and one message is logged.
    facade.PutVar(MX_INFO_START_PWD1, 0, Text(L"open sesame"), 1);
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD_OK, 0, mx::VT_I4, 1), I4(0));
    EXPECT_EQ(facade.GetVar(MX_INFO_START_PWD, 0, mx::VT_BSTR, 1), Text(L"******"));
    EXPECT_THAT(logged.Take(), ElementsAre(HasSubstr("not a password hash")));
}

// A written count is held between 1 and the engine's limit. A limit of 0 sets no bound of its own,
// and 1000 applies instead: 5000 becomes 1000 and -4 becomes 1. With a limit of 8, 20 becomes 8
// while 2 stays.
TEST_F(VariableBindings, TheCoresInUseStayWithinTheEnginesLimit) {
    CMxEngine21& engine = hub.engine;
    const struct {
        int limit;
        int written;
        int inUse;
    } cases[] = {{0, 0, 1}, {0, -4, 1}, {0, 5000, 1000}, {0, 3, 3}, {8, 20, 8}, {8, 2, 2}};
    for (const auto& c : cases) {
        engine.PutI1(MX_VAR_CORE_MAX, c.limit);
        facade.PutVar(MX_INFO_CORE_USE, 0, I4(c.written), 1);
        EXPECT_EQ(facade.GetVar(MX_INFO_CORE_USE, 0, mx::VT_I4, 1), I4(c.inUse))
            << c.limit << " " << c.written;
        // The maximum reads as the raw engine value, so a limit of 0 shows as 0 and not as the
        // 1000 that is applied.
        EXPECT_EQ(facade.GetVar(MX_INFO_CORE_MAX, 0, mx::VT_I4, 1), I4(c.limit));
    }
}

TEST_F(VariableBindings, HidingAllGraphsReachesEveryChildBeforeThisCoreTurnsBackToZero) {
    // The child is local to the test and so is destroyed before the fixture's facade, its parent.
    CMxEngineEx21 child(1, 0);
    child.SetParent(&facade);
    LoggingHost childHost(log, "core1");
    childHost.Connect(&child);
    child.PutVar(MX_INFO_CORE_ID, 0, I4(1), 1);
    child.Hub()->started.store(true);
    // Drops whatever the setup may have logged, so the next check sees only the events of the
    // hide-all write.
    Events();

    facade.PutVar(MX_INFO_GRAPH_HIDE_ALL, 0, I4(1), 1);
    // The child's own 0, the child's 1, then this core's 0 and this core's 1.
    EXPECT_THAT(Events(), ElementsAre("core1 10032 0", "core1 10032 0", "core0 10032 0", "core0 10032 0"));
    // Writing 0 is announced by this core alone: the child is not told, so a single event remains.
    facade.PutVar(MX_INFO_GRAPH_HIDE_ALL, 0, I4(0), 1);
    EXPECT_THAT(Events(), ElementsAre("core0 10032 0"));
    EXPECT_EQ(facade.GetVar(MX_INFO_GRAPH_HIDE_ALL, 0, mx::VT_I4, 1), I4(0));
    // The fixture's destructor lowers only its own hub's flag, so the child's is lowered here,
    // before the child goes out of scope.
    child.Hub()->started.store(false);
}

TEST_F(VariableBindings, TheDatabaseFolderMustBeAWritableFolder) {
    mx::test::TempFolder folder;
    // A path that exists but is a file has to be refused with the same message as a path that does
    // not exist.
    std::ofstream(folder / "file.txt") << "x";
    EXPECT_FALSE(facade.PutVar(MX_INFO_PATH_DB, 0, Text((folder / "missing").wstring()), 1));
    EXPECT_FALSE(facade.PutVar(MX_INFO_PATH_DB, 0, Text((folder / "file.txt").wstring()), 1));
    EXPECT_FALSE(facade.PutVar(MX_INFO_PATH_DB, 0, I4(5), 1));
    // The checks come before the database is told, so after three refusals its path is still empty
    // and no event was raised.
    EXPECT_TRUE(db.basePath.empty());
    EXPECT_THAT(logged.Take(), ElementsAre(HasSubstr("not an existing folder"),
                                           HasSubstr("not an existing folder"), HasSubstr("must be a text")));
    EXPECT_TRUE(Events().empty());

    ASSERT_TRUE(facade.PutVar(MX_INFO_PATH_DB, 0, Text(folder.Path().wstring()), 1));
    EXPECT_EQ(db.basePath, folder.Path().wstring());
    EXPECT_EQ(facade.GetVar(MX_INFO_PATH_DB, 0, mx::VT_BSTR, 1), Text(folder.Path().wstring()));
    EXPECT_THAT(Events(), ElementsAre("core0 10056 0"));
    // A folder below the library's reads relative to it.
    db.basePath = GetModuleFolder() + L"database/";
    EXPECT_EQ(facade.GetVar(MX_INFO_PATH_DB, 0, mx::VT_BSTR, 1), Text(L"database/"));
}

TEST_F(VariableBindings, NewDatabaseItemsGetNamesThatStayInTheDatabaseFolder) {
    for (const wchar_t* name : {L"..", L"../outside", L"Ann Smith"})
        EXPECT_TRUE(facade.PutVar(MX_INFO_USER_NEW, 0, Text(name), 1));
    // A bare ".." has both dots replaced, while in "../outside" replacing the slash is enough to
    // make it a plain name. An ordinary name with a space passes unchanged.
    EXPECT_THAT(db.items, ElementsAre(L"__", L".._outside", L"Ann Smith"));
    // Writing this variable is an action that creates an item. The name is not kept, so it reads
    // back empty.
    EXPECT_EQ(facade.GetVar(MX_INFO_USER_NEW, 0, mx::VT_BSTR, 1), Text(L""));
}

TEST_F(VariableBindings, TheAlertSoundMustBeAReadableSoundFile) {
    mx::test::TempFolder folder;
    // The length 16 is needed because the text contains zero bytes, at which a plain literal would
    // end. It covers "RIFF", four size bytes, "WAVE" and "fmt ", and this start of a header is
    // enough to pass the check.
    std::ofstream(folder / "alarm.wav", std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    std::ofstream(folder / "notes.txt") << "not a sound at all";
    EXPECT_TRUE(facade.PutVar(MX_INFO_ALERT_SND_PATH, 0, Text((folder / "alarm.wav").wstring()), 1));
    EXPECT_FALSE(facade.PutVar(MX_INFO_ALERT_SND_PATH, 0, Text((folder / "notes.txt").wstring()), 1));
    EXPECT_FALSE(facade.PutVar(MX_INFO_ALERT_SND_PATH, 0, Text((folder / "none.wav").wstring()), 1));
    EXPECT_FALSE(facade.PutVar(MX_INFO_ALERT_SND_PATH, 0, Text(folder.Path().wstring()), 1));
    // The messages follow the order of the refusals: a text file is readable but no WAVE file,
    // while a missing file and a folder both count as not readable.
    EXPECT_THAT(logged.Take(),
                ElementsAre(HasSubstr("not a WAVE sound file"), HasSubstr("not a readable file"),
                            HasSubstr("not a readable file")));
}

// Letters beyond ASCII in every variable that takes a path, in a process that runs in the C locale.
TEST_F(VariableBindings, PathsWithLettersBeyondAsciiAreCheckedAndKept) {
    mx::test::TempFolder folder;
    // The name is given as UTF-8 bytes, so two bytes on disk stand for the one letter that the
    // wide text below must contain.
    const std::filesystem::path sessions = folder / "Sitzungen-\xC3\xA9";
    std::filesystem::create_directory(sessions);
    std::ofstream(sessions / "Alarm-\xC3\x9F.wav", std::ios::binary)
        << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    const std::wstring wide = mx::FromFsPath(sessions);
    // Checks the conversion before anything relies on it. "Sitzungen-" and the accented letter
    // make 11 wide characters; had the two bytes been widened one by one, the end of the path
    // would differ.
    ASSERT_EQ(wide.substr(wide.size() - 11), L"Sitzungen-\u00E9");

    EXPECT_TRUE(facade.PutVar(MX_INFO_PATH_DB, 0, Text(wide), 1));
    EXPECT_EQ(db.basePath, wide);
    EXPECT_EQ(facade.GetVar(MX_INFO_PATH_DB, 0, mx::VT_BSTR, 1), Text(wide));
    EXPECT_FALSE(facade.PutVar(MX_INFO_PATH_DB, 0, Text(wide + L"/Fehlt-\u00FC"), 1));
    // The path is set in the database directly, so only the read is tested: the library folder's
    // part is cut off and the accented letter in the rest survives.
    db.basePath = GetModuleFolder() + L"Datenbank-\u00E9/";
    EXPECT_EQ(facade.GetVar(MX_INFO_PATH_DB, 0, mx::VT_BSTR, 1), Text(L"Datenbank-\u00E9/"));

    EXPECT_TRUE(facade.PutVar(MX_INFO_ALERT_SND_PATH, 0, Text(wide + L"/Alarm-\u00DF.wav"), 1));
    EXPECT_EQ(facade.GetVar(MX_INFO_ALERT_SND_PATH, 0, mx::VT_BSTR, 1), Text(wide + L"/Alarm-\u00DF.wav"));
    EXPECT_FALSE(facade.PutVar(MX_INFO_ALERT_SND_PATH, 0, Text(wide + L"/Fehlt-\u00FC.wav"), 1));

    EXPECT_TRUE(facade.PutVar(MX_INFO_USER_NEW, 0, Text(L"J\u00FCrgen \u00D6lmann"), 1));
    EXPECT_THAT(db.items, ElementsAre(L"J\u00FCrgen \u00D6lmann"));
    // Log texts are UTF-8, so the wide letter U+00FC of the refused paths shows up as the bytes C3
    // BC.
    EXPECT_THAT(logged.Take(), ElementsAre(HasSubstr("Fehlt-\xC3\xBC\" is not an existing folder"),
                                           HasSubstr("Fehlt-\xC3\xBC.wav\" is not a readable file")));
}

TEST_F(VariableBindings, TheNetworkPeerMustBeAHostNameOrAddress) {
    const struct {
        const wchar_t* host;
        bool accepted;
    } cases[] = {
        {L"192.168.1.5", true}, {L"::1", true},           {L"cam-2.example.org", true}, {L"localhost", true},
        {L"", false},           {L"a b", false},          {L"host;rm -rf", false},      {L"-lead.org", false},
        {L"x..y", false},       {L"http://host/", false}, {L"300.1.2.3.4a", true}, // letters make it a name,
                                                                                   // a valid one
    };
    // Before any write, the peer is the local machine.
    EXPECT_EQ(facade.GetVar(MX_NETSTATUS_HOST_IP, 0, mx::VT_BSTR, 1), Text(L"127.0.0.1"));
    for (const auto& c : cases)
        EXPECT_EQ(facade.PutVar(MX_NETSTATUS_HOST_IP, 0, Text(c.host), 1), c.accepted) << c.host;
    // The last row of the table was accepted, so its value is the one kept. A row added after it
    // changes this expectation.
    EXPECT_EQ(facade.GetVar(MX_NETSTATUS_HOST_IP, 0, mx::VT_BSTR, 1), Text(L"300.1.2.3.4a"));
    // A core reports to one host: other indexes hold none.
    EXPECT_EQ(facade.GetVar(MX_NETSTATUS_HOST_IP, 2, mx::VT_BSTR, 1), Text(L""));
    // One message for each refused row, six in all. Adding a refused name to the table means
    // raising this count.
    EXPECT_EQ(logged.Take().size(), 6u);
}

// Some variables set something off or change a part of the hub, yet must still return the number
// written. The last two do the opposite: the write of 9 is accepted but has no effect, and the
// read gives 0.
TEST_F(VariableBindings, ValuesThatActAlsoReadBackAsWritten) {
    for (int number : {MX_INFO_CAPTURE_EXTRA_SRC, MX_INFO_CHQ_TEST_RESET, MX_INFO_CHQ_TEST_ENABLED}) {
        EXPECT_TRUE(facade.PutVar(number, 0, I4(3), 1));
        EXPECT_EQ(facade.GetVar(number, 0, mx::VT_I4, 1), I4(3)) << number;
    }
    EXPECT_EQ(hub.video.captureSource.load(), 3);
    // Values that change nothing read as they are bound.
    EXPECT_TRUE(facade.PutVar(MX_INFO_GRAPH_HIST_PERIOD, 0, I4(9), 1));
    EXPECT_EQ(facade.GetVar(MX_INFO_GRAPH_HIST_PERIOD, 0, mx::VT_R4, 1), mx::Variant::Float(0));
    EXPECT_TRUE(facade.PutVar(MX_INFO_CAPTURE_COM, 0, I4(9), 1));
    EXPECT_EQ(facade.GetVar(MX_INFO_CAPTURE_COM, 0, mx::VT_I4, 1), I4(0));
}

// Each row writes the first field and reads the field named by "which". The rows share one hub and
// run in order, which matters for the audio pair: the first -1 switches from 1 to 0 and the second
// switches back. Other rows show values being adjusted, such as 7 read as the flag 1 and -5 read
// as 5.
TEST_F(VariableBindings, HubValuesAndTheirFields) {
    const struct {
        int number;
        mx::Variant written;
        int which;
        mx::VARTYPE type;
        mx::Variant reads;
    } cases[] = {
        {MX_INFO_CORE_ID, I4(4), 1, mx::VT_I4, I4(4)},
        {MX_INFO_CAPTURE_LOG, I4(1), 1, mx::VT_I4, I4(1)},
        {MX_INFO_CAPTURE_LOG, I4(1), 2, mx::VT_I4, I4(0)}, // given only for the first field
        {MX_INFO_AUTO_CAPTURE, I4(7), 1, mx::VT_I4, I4(1)},
        {MX_INFO_DISABLE_AUDIO, I4(-1), 1, mx::VT_I4, I4(0)}, // a negative value toggles (audio is off first)
        {MX_INFO_DISABLE_AUDIO, I4(-1), 1, mx::VT_I4, I4(1)},
        {MX_INFO_AI_LIVE, I4(1), 2, mx::VT_I4, I4(0)},
        {MX_INFO_AI_AVG20, I4(3), 1, mx::VT_I4, I4(3)},
        {MX_INFO_AI_LIVE_TH, mx::Variant::Float(0.75f), 1, mx::VT_R4, mx::Variant::Float(0.75f)},
        {MX_INFO_AI_CONFIG, I4(2), 1, mx::VT_I4, I4(-1)}, // no configurations
        {MX_INFO_M_PERIOD, mx::Variant::Float(90.0f), 1, mx::VT_R4, mx::Variant::Float(90.0f)},
        {MX_INFO_SMART_MEASURE, I4(-5), 1, mx::VT_I4, I4(5)},
        {MX_INFO_AUTO_MARKERS_RQ, Text(L"1:2;3:4;"), 1, mx::VT_BSTR, Text(L"1:2;3:4")}, // read from the list
        {MX_INFO_CAPTURE_TIMER_STOP_IN, Text(L"1:30"), 1, mx::VT_BSTR, Text(L"00:01:30")},
        {MX_INFO_CAPTURE_TIMER_STOP_IN, Text(L""), 1, mx::VT_BSTR, Text(L"HH:MM:SS")},
        {MX_INFO_CAPTURE_TIMER_START_AT, Text(L"25:00:05"), 1, mx::VT_BSTR, Text(L"01:00:05")}, // time of day
        {MX_NETSTATUS_ENABLED, I4(1), 1, mx::VT_I4, I4(1)},
        {MX_INFO_EXT_VER, I4(3), 1, mx::VT_I4, I4(3)},
        {MX_INFO_LOCK_PWD_TIMEOUT, I4(300), 1, mx::VT_I4, I4(300)},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(facade.PutVar(c.number, 0, c.written, 1)) << c.number;
        EXPECT_EQ(facade.GetVar(c.number, 0, c.type, c.which), c.reads) << c.number;
    }
    EXPECT_EQ(hub.engine.GetI1(MX_MODE_AI_DRAW), 1) << "the live AI switch is copied into the engine";
    EXPECT_EQ(hub.GetCoreId(), 4);
    // The period is written as 90.0 and held as a whole number in units a million times smaller,
    // which gives 90000000.
    EXPECT_EQ(hub.measure.periodMks.load(), 90000000);
    // A text that cannot be read as a time is refused, unlike the empty text above, which is
    // accepted and reads as the placeholder HH:MM:SS.
    EXPECT_FALSE(facade.PutVar(MX_INFO_CAPTURE_TIMER_STOP_AT, 0, Text(L"soon"), 1));
    // The host number is counted from 1 while the index is counted from 0, so index 4 gives 5.
    EXPECT_EQ(facade.GetVar(MX_NETSTATUS_HOST_N, 4, mx::VT_I4, 1), I4(5));
    EXPECT_EQ(facade.GetVar(MX_NETSTATUS_HOST_PORT_TCP, 0, mx::VT_I4, 1), I4(15221));
}

} // namespace
