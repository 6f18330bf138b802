// Sessions of the session database: their names, the files handed over by kind and written by the
// data-write thread under their lock, the ends of sessions (stop, abort, the hub stopping), the backup of old
// files, the actions on closing files (workbook templates, the MI report by the workbook engine) and the
// filling of text templates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

#include "MxEngineEx/include/DelayedOpen.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "platform/base/EventLog.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/process/ShellOpen.h"
#include "workbook/FileAccess.h"

namespace {

using sessiontest::Eventually;
using sessiontest::Quoted;
using sessiontest::ReadBytes;
using sessiontest::RunCommand;
using sessiontest::SessionHub;
using sessiontest::WriteBytes;

// 2024-05-01 10:20:30 local time.
constexpr std::int64_t kSessionStart = 1714558830;

// Names of the plain files in a folder, without its subfolders. They are sorted because the order
// in which a folder is read is not defined. A folder that does not exist throws, so callers make
// sure of it first.
std::vector<std::filesystem::path> Files(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file())
            files.push_back(entry.path().filename());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Index -1 with no buffer asks for the number of files, then each index from 0 fills one path. The
// buffer starts as zeros, so a call that writes nothing gives an empty text.
std::vector<std::wstring> References(CMxEngineExNS::CMxEngineExDatabaseInterface& db) {
    std::vector<std::wstring> paths;
    const unsigned count = db.GetLastSessionFiles(-1, nullptr, 0);
    for (unsigned i = 0; i < count; ++i) {
        wchar_t path[1040] = {};
        db.GetLastSessionFiles(static_cast<int>(i), path, 1040);
        paths.emplace_back(path);
    }
    return paths;
}

bool Contains(const std::vector<std::wstring>& paths, const std::filesystem::path& path) {
    return std::find(paths.begin(), paths.end(), path.wstring()) != paths.end();
}

// Base64 has no quote character in its alphabet, so the token can stand between single quotes in
// the shell.
std::string Decoded(const std::string& token) {
    return RunCommand("printf '%s' '" + token + "' | base64 -d").output;
}

TEST(Sessions, TheNameIsPrefixIdAndSuffix) {
    // The clock stands at a known time, which the session's name is made from; otherwise the name
    // could not be compared with a fixed text.
    mx::test::ManualClockScope clock(1000, sessiontest::LocalFileTimeAt(kSessionStart));
    SessionHub s;
    EXPECT_FALSE(s.Db().IsStarted());
    ASSERT_TRUE(s.Db().StartSession(L"g1_", L"_x"));
    EXPECT_TRUE(s.Db().IsStarted());
    EXPECT_EQ(s.Name(), "g1_2024-05-01 10_20_30_x");
    // The refusal must leave the running session as it is: the stop below still reports the first
    // name.
    EXPECT_FALSE(s.Db().StartSession(nullptr, nullptr)) << "one at a time";
    EXPECT_EQ(s.Db().GetCurrentItem(), 0) << "the default item was made for it";
    EXPECT_TRUE(std::filesystem::is_directory(s.Database("_default")));
    EXPECT_TRUE(s.Db().StopSession(true));
    EXPECT_FALSE(s.Db().IsStarted());
    EXPECT_EQ(s.host.Stopped(), std::vector<std::wstring>{L"g1_2024-05-01 10_20_30_x"});
    EXPECT_FALSE(s.Db().StopSession(true)) << "no session to stop";
}

TEST(Sessions, OutNamesTheSessionAndItsRoot) {
    mx::test::TempFolder results;
    // The file name given to /out, extension included, becomes the session's name and its folder
    // the root. Items are still folders below that root, hence res/_default/subj.xml_M.xml for the
    // kind M_XML.
    SessionHub s({L"/out", (results / "res" / "subj.xml").wstring()});
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    EXPECT_EQ(s.Name(), "subj.xml");
    EXPECT_EQ(s.Own().GetRootPath(), (results / "res/").wstring());
    EXPECT_EQ(s.PathOf(L"M_XML"), results / "res" / "_default" / "subj.xml_M.xml");
    s.Db().StopSession(true);
}

TEST(Sessions, StarKindsAreNumberedPerSession) {
    SessionHub s;
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    // Each write to the star kind opens the next number, so the two paths can be worked out before
    // anything is written.
    const std::filesystem::path first = s.PathOf(L"PNG_0001");
    const std::filesystem::path second = s.PathOf(L"PNG_0002");
    ASSERT_TRUE(s.Write(L"PNG_*", "one"));
    // The pointer is kept over the second write on purpose: callers may hold on to it, so its text
    // must not change under them while the session lasts.
    const wchar_t* last = s.Db().GetLastFile(L"PNG_*");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(sessiontest::PathFrom(last), first);
    ASSERT_TRUE(s.Write(L"PNG_*", "two"));
    EXPECT_EQ(sessiontest::PathFrom(last), first) << "a text given out stays until the next session";
    EXPECT_EQ(sessiontest::PathFrom(s.Db().GetLastFile(L"PNG_*")), second);
    EXPECT_TRUE(s.Db().CloseFile(L"PNG_*", true, false));
    // A kind that is no longer open cannot be closed again.
    ASSERT_TRUE(Eventually([&] {
        // The question is itself a request to close. PNG_0002 is asked only once PNG_0001 has been
        // refused, and the wait ends when both are refused in one round.
        return !s.Db().CloseFile(L"PNG_0001", true, false) && !s.Db().CloseFile(L"PNG_0002", true, false);
    })) << "both closed";
    EXPECT_EQ(ReadBytes(first), "one");
    EXPECT_EQ(ReadBytes(second), "two");
    const std::filesystem::path row = s.PathOf(L"ROW");
    EXPECT_TRUE(s.Write(L"ROW", "")) << "no bytes: nothing to do";
    // This name has 33 characters; the kind is refused outright and not cut short.
    EXPECT_FALSE(s.Write(L"KIND_LONGER_THAN_THIRTY_ONE_CHARS", "x"));
    EXPECT_FALSE(s.Db().WriteFile(L"LD", nullptr, 4, true));
    s.Db().StopSession(true);
    // A file could still appear until the host has been told of the end, so its absence is checked
    // only after that.
    ASSERT_TRUE(s.host.AwaitStopped(1));
    EXPECT_FALSE(std::filesystem::exists(row)) << "no file for no bytes";
    EXPECT_FALSE(s.Write(L"LD", "late")) << "the session has ended";

    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    ASSERT_TRUE(s.Write(L"PNG_*", "again"));
    EXPECT_EQ(sessiontest::PathFrom(s.Db().GetLastFile(L"PNG_*")), s.PathOf(L"PNG_0001"))
        << "counted from 1 again";
    s.Db().StopSession(true);
    ASSERT_TRUE(s.host.AwaitStopped(2));
}

TEST(Sessions, AFileIsLockedFromItsFirstBytesToItsClosing) {
    SessionHub s;
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path file = s.PathOf(L"LD");
    ASSERT_TRUE(s.Write(L"LD", "first line\n"));
    // The data-write thread makes the file some time after Write has returned, so the test has to
    // wait for it.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(file); }));
    // flock is a process of its own; with -n it does not wait and exits with 1 when the lock is
    // taken.
    EXPECT_EQ(RunCommand("flock -n " + Quoted(file) + " true").status, 1) << "held while open";
    std::atomic<int> unlocked{-1};
    // -1 means the waiter has not come back yet, 0 that it returned without the file being
    // unlocked and 1 that it was. After 300 ms it must still be -1.
    std::thread waiter(
        [&] { unlocked.store(xl::WaitFileUnlocked(file.wstring(), xl::WaitBudget()) ? 1 : 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(unlocked.load(), -1) << "the workbook engine waits for it";
    ASSERT_TRUE(s.Write(L"LD", "second line\n"));
    // The last argument makes the call wait for the closing, so the lock, the bytes and the rights
    // can be checked without another wait.
    EXPECT_TRUE(s.Db().CloseFile(L"LD", true, true));
    waiter.join();
    EXPECT_EQ(unlocked.load(), 1);
    EXPECT_EQ(RunCommand("flock -n " + Quoted(file) + " true").status, 0);
    EXPECT_EQ(ReadBytes(file), "first line\nsecond line\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(Contains(References(s.Db()), file));
    EXPECT_EQ(sessiontest::PathFrom(s.Db().GetLastFile(L"LD")), file);
    s.Db().StopSession(true);
}

TEST(Sessions, AStartRightAfterAStopWaitsForTheLastFiles) {
    SessionHub s;
    ASSERT_TRUE(s.Db().StartSession(L"a_", nullptr));
    const std::string first = s.Name();
    const std::filesystem::path file = s.PathOf(L"LD");
    // One megabyte gives the data-write thread work that may outlast StopSession. StartSession
    // then has to wait until the first session's file is complete and the host has been told, or
    // the two sessions would overlap.
    ASSERT_TRUE(s.Write(L"LD", std::string(1 << 20, 'l')));
    EXPECT_TRUE(s.Db().StopSession(true));
    ASSERT_TRUE(s.Db().StartSession(L"b_", nullptr));
    EXPECT_EQ(s.host.Stopped(), std::vector<std::wstring>{mx::Utf8ToWide(first)})
        << "told before the start returned";
    EXPECT_EQ(std::filesystem::file_size(file), 1u << 20);
    EXPECT_EQ(s.Name().substr(0, 2), "b_");
    s.Db().StopSession(true);
}

TEST(Sessions, AnAbortDeletesTheFilesStillOpen) {
    SessionHub s;
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path closed = s.PathOf(L"LD");
    const std::filesystem::path open = s.PathOf(L"QTE");
    ASSERT_TRUE(s.Write(L"LD", "kept"));
    ASSERT_TRUE(s.Db().CloseFile(L"LD", true, true));
    ASSERT_TRUE(s.Write(L"QTE", "dropped"));
    // The file must be on disk before the abort; otherwise its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(open); }));
    EXPECT_TRUE(s.Db().AbortSession(true));
    EXPECT_TRUE(s.Db().IsAborted());
    EXPECT_FALSE(s.Db().IsStarted());
    EXPECT_FALSE(std::filesystem::exists(open));
    EXPECT_EQ(ReadBytes(closed), "kept");
    const auto references = References(s.Db());
    EXPECT_TRUE(Contains(references, closed));
    EXPECT_FALSE(Contains(references, open)) << "a deleted file is no file of the session";
    EXPECT_FALSE(s.Write(L"LD", "refused"));
    EXPECT_EQ(s.host.Stopped().size(), 1u) << "an aborted session is ended too";
    EXPECT_FALSE(s.Db().AbortSession(true)) << "nothing started";
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    EXPECT_FALSE(s.Db().IsAborted());
    s.Db().StopSession(true);
}

TEST(Sessions, TheHubsStopStillWritesEverythingQueued) {
    SessionHub s;
    // With the template in place the workbook could be made, so its absence at the end comes from
    // the hub stopping.
    WriteBytes(s.Program("excel/M.xlsm"), "template");
    s.hub.started.store(false); // rounds rest: everything stays queued
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path video = s.PathOf(L"AVI");
    const std::filesystem::path document = s.PathOf(L"M_XML");
    std::string expected;
    for (int block = 0; block < 160; ++block) {
        // 160 blocks of 65536 bytes are 10485760 bytes. Neighbouring blocks have different
        // letters, so a lost block or two swapped neighbours show in the comparison.
        const std::string bytes(65536, static_cast<char>('a' + block % 26));
        expected += bytes;
        ASSERT_TRUE(s.Write(L"AVI", bytes));
    }
    ASSERT_TRUE(s.Write(L"M_XML", "<stat/>"));
    EXPECT_FALSE(std::filesystem::exists(video));
    EXPECT_TRUE(s.Db().IsBusy());
    // No StopSession here: the flag alone makes the data-write thread write out its queue and end
    // the session.
    s.hub.stopping.store(true);
    ASSERT_TRUE(s.host.AwaitStopped(1));
    // The comparison goes through files, so a difference does not print ten megabytes into the
    // test's log.
    WriteBytes(s.Program("expected.avi"), expected);
    EXPECT_EQ(RunCommand("cmp " + Quoted(video) + " " + Quoted(s.Program("expected.avi"))).status, 0)
        << "all 10 MB";
    EXPECT_EQ(ReadBytes(document), "<stat/>");
    EXPECT_FALSE(std::filesystem::exists(s.PathOf(L"M_XLS"))) << "no report work while the hub stops";
    EXPECT_TRUE(Eventually([&] { return !s.Db().IsBusy(); }));
}

TEST(Sessions, WaitingForAFileToCloseEndsWhenNoRoundWritesIt) {
    SessionHub s;
    s.hub.started.store(false); // the data-write thread's rounds rest
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path file = s.PathOf(L"LD");
    ASSERT_TRUE(s.Write(L"LD", "line"));
    EXPECT_TRUE(s.Db().IsBusy());
    // With the rounds at rest no thread would write the queued line, and waiting for one would not
    // end. The caller writes and closes the file itself, so the bytes are there on return.
    EXPECT_TRUE(s.Db().CloseFile(L"LD", true, true)) << "returns: the caller closed it";
    EXPECT_EQ(ReadBytes(file), "line");
    EXPECT_FALSE(s.Db().CloseFile(L"LD", true, true)) << "no longer open";
    s.Db().StopSession(true);
    ASSERT_TRUE(s.host.AwaitStopped(1));
}

TEST(Sessions, AFileThatCannotBeMadeIsNoFileOfTheSession) {
    SessionHub s;
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path blocked = s.PathOf(L"SET");
    std::filesystem::create_directories(blocked); // a folder where the file should be
    WriteBytes(s.Program("excel/M.xlsm"), "template");
    // Write and CloseFile answer true although neither kind can get a file; the caller learns it
    // only from the list of the session's files.
    ASSERT_TRUE(s.Write(L"SET", "settings"));
    ASSERT_TRUE(s.Write(L"UNKNOWN_KIND", "nowhere"));
    ASSERT_TRUE(s.Db().CloseFile(L"SET", true, true));
    ASSERT_TRUE(s.Db().CloseFile(L"UNKNOWN_KIND", true, true));
    EXPECT_TRUE(std::filesystem::is_directory(blocked)) << "what stood there stays";
    EXPECT_FALSE(Contains(References(s.Db()), blocked));
    s.Db().StopSession(true);
    ASSERT_TRUE(s.host.AwaitStopped(1));
}

TEST(Sessions, ABackupTakesWholeSessionsAndLeavesTheItemsOwnFiles) {
    const struct {
        int limit;
        std::vector<std::string> sessions; // one file per letter of each session
        std::size_t moved;
    } cases[] = {
        {4, {"ab", "ab", "ab"}, 4},
        {3, {"abc", "ab"}, 5},
        {10, {"ab", "ab"}, 0},
    };
    // Files are counted against the limit but move by whole sessions. Six files with a limit of 4
    // give up two sessions and keep one; five with a limit of 3 all go; four with a limit of 10
    // stay.
    for (const auto& c : cases) {
        SessionHub s;
        s.host.backupCount = c.limit;
        ASSERT_GE(s.Db().NewItem(L"person"), 0);
        const std::filesystem::path item = s.Database("person");
        WriteBytes(item / "person.xml", "<stf/>");
        std::size_t files = 0;
        for (std::size_t session = 0; session < c.sessions.size(); ++session) {
            for (const char letter : c.sessions[session]) {
                WriteBytes(
                    item / ("2024-05-0" + std::to_string(session + 1) + " 10_20_30_" + letter + ".xml"), "s");
                ++files;
            }
        }
        // This session writes nothing, so the count of files below is not changed by it.
        ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
        s.Db().StopSession(true); // the end of a session makes the backup
        // The backup folder carries the time stamp of the oldest session moved. With nothing moved
        // it does not exist, so Files must not be called on it.
        const std::filesystem::path backup = item / "2024-05-01 10_20_30";
        EXPECT_EQ(std::filesystem::exists(backup) ? Files(backup).size() : 0u, c.moved) << c.limit;
        EXPECT_EQ(Files(item).size(), files - c.moved + 2) << "info.xml and the STF document stay";
        EXPECT_TRUE(std::filesystem::exists(item / "info.xml"));
        EXPECT_TRUE(std::filesystem::exists(item / "person.xml"));
    }
}

// ---- actions on closing ----

// Writes its arguments down as the desktop's opener would get them.
class RecordingOpener {
public:
    explicit RecordingOpener(const std::filesystem::path& folder)
        : script_(folder / "opener"), record_(folder / "opened") {
        // Each argument goes on a line of its own at the end of the record, so a second call or a
        // second argument would show as a further line.
        WriteBytes(script_, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + Quoted(record_) + "\n");
        std::filesystem::permissions(script_, std::filesystem::perms::owner_all);
        mx::SetShellOpenerForTesting(script_.string());
    }
    // The opener is set outside this object, so it has to be taken back before the next test.
    ~RecordingOpener() { mx::SetShellOpenerForTesting({}); }
    std::string Opened() const { return ReadBytes(record_); }

private:
    std::filesystem::path script_;
    std::filesystem::path record_;
};

TEST(ClosingActions, TheMeasurementDocumentGetsItsWorkbook) {
    for (const int open : {0, 1}) {
        SessionHub s;
        RecordingOpener opener(s.Program());
        const std::string workbook(40000, 'w');
        WriteBytes(s.Program("excel/M.xlsm"), workbook);
        s.hub.measure.openFlag.store(open);
        ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
        const std::filesystem::path book = s.PathOf(L"M_XLS");
        ASSERT_TRUE(s.Write(L"M_XML", "<stat/>"));
        ASSERT_TRUE(s.Write(L"M_XML_LOG", "<stat><log/></stat>"));
        s.Db().StopSession(true);
        ASSERT_TRUE(s.host.AwaitStopped(1));
        EXPECT_EQ(RunCommand("cmp " + Quoted(book) + " " + Quoted(s.Program("excel/M.xlsm"))).status, 0)
            << open;
        if (open == 0) {
            EXPECT_EQ(PendingDelayedOpens(), 0) << "nothing to open";
            continue;
        }
        ASSERT_TRUE(Eventually([&] { return !opener.Opened().empty(); }));
        // The opener must run only after the data-write thread is done, as the program it starts
        // may read the files at once.
        EXPECT_FALSE(s.Db().IsBusy()) << "opened once the session's files are written";
        EXPECT_TRUE(Eventually([&] { return PendingDelayedOpens() == 0; }));
        EXPECT_EQ(opener.Opened(), book.string() + "\n") << "once";
    }
}

// A program folder with the MI templates; the workbook engine is the test's to add.
void AddMiTemplates(const SessionHub& s) {
    WriteBytes(s.Program("excel/MI.xlsm"), "mi template");
    WriteBytes(s.Program("excel/MIs.xlsx"), "report workbook");
}

TEST(ClosingActions, TheMiReportCallsTheWorkbookEngineWithItsPaths) {
    SessionHub s;
    AddMiTemplates(s);
    // The library is found in the program folder by this file name, so the fake takes the engine's
    // place and writes its call into the file named by the variable.
    std::filesystem::copy_file(MX_FAKE_STF_FILE, s.Program("libMxSTF.so"));
    mx::test::EnvScope record("MX_FAKE_STF_RECORD", s.Program("calls.txt").string());
    const mx::Variant pausedBefore = s.facade.GetVar(77, 0, mx::VT_INT, 1);
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path document = s.PathOf(L"MI_XML");
    const std::filesystem::path book = s.PathOf(L"MI_XLS");
    ASSERT_TRUE(s.Write(L"MI_XML", "<stat/>"));
    ASSERT_TRUE(s.Db().CloseFile(L"MI_XML", true, true));
    s.Db().StopSession(true);
    ASSERT_TRUE(s.host.AwaitStopped(1));

    const std::string call = ReadBytes(s.Program("calls.txt"));
    // The call names MxSTF.dll although the file in the folder is libMxSTF.so.
    const std::string head = "1 \"" + s.Program("MxSTF.dll").string() + "\",processXLS2XML_fn ";
    // This check ends the test when it fails, as cutting off the head below throws when the record
    // is shorter than it.
    ASSERT_EQ(call.substr(0, head.size()), head) << call;
    // The paths come as base64, so blanks in them, such as the one in the session's time stamp, do
    // not split the tokens.
    std::istringstream tokens(call.substr(head.size()));
    std::string a, b, c, options;
    tokens >> a >> b >> c >> options;
    EXPECT_EQ(Decoded(a), document.string());
    EXPECT_EQ(Decoded(b), s.Program("excel/MIs.xlsx").string());
    EXPECT_EQ(Decoded(c), book.string() + ".xml");
    EXPECT_EQ(options, "MIS_MI") << "the page is not to be opened";
    EXPECT_EQ(ReadBytes(book), "mi template");
    EXPECT_EQ(s.facade.GetVar(77, 0, mx::VT_INT, 1), pausedBefore) << "the engine goes on";
    EXPECT_FALSE(Contains(References(s.Db()), s.Database("_default") / (book.stem().string() + ".html")))
        << "the engine made no page";
}

TEST(ClosingActions, WithoutTheWorkbookEngineThereIsNoMiReport) {
    SessionHub s;
    AddMiTemplates(s);
    ASSERT_TRUE(s.facade.PutVar(77, 0, mx::Variant::Int(mx::VT_INT, 0), 1));
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path book = s.PathOf(L"MI_XLS");
    ASSERT_TRUE(s.Write(L"MI_XML", "<stat/>"));
    s.Db().StopSession(true);
    ASSERT_TRUE(s.host.AwaitStopped(1));
    // Copying the template needs no engine, so the workbook is there even when the report is not.
    EXPECT_EQ(ReadBytes(book), "mi template");
    EXPECT_EQ(s.facade.GetVar(77, 0, mx::VT_INT, 1), mx::Variant::Int(mx::VT_INT, 0));
    const std::filesystem::path page = book.parent_path() / (book.stem().string() + ".html");
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_FALSE(Contains(References(s.Db()), page));
}

TEST(ClosingActions, TheRealWorkbookEngineMakesTheMiReport) {
    SessionHub s;
    const std::filesystem::path fixtures = WORKBOOK_FIXTURES_DIR;
    WriteBytes(s.Program("excel/MI.xlsm"), "mi template");
    std::filesystem::copy_file(fixtures / "report.xlsx", s.Program("excel/MIs.xlsx"));
    std::filesystem::copy(fixtures / "report_template", s.Program("excel/MIs_template"),
                          std::filesystem::copy_options::recursive);
    // The engine as the build made it.
    std::filesystem::create_symlink(MX_STF_FILE, s.Program("libMxSTF.so"));
    ASSERT_TRUE(s.Db().StartSession(nullptr, nullptr));
    const std::filesystem::path book = s.PathOf(L"MI_XLS");
    const std::filesystem::path page = book.parent_path() / (book.stem().string() + ".html");
    ASSERT_TRUE(s.Write(L"M_XML", ReadBytes(fixtures / "session_M.xml")));
    ASSERT_TRUE(s.Write(L"MI_XML", ReadBytes(fixtures / "session_MI.xml")));
    s.Db().StopSession(true);
    ASSERT_TRUE(s.host.AwaitStopped(1));
    const std::filesystem::path result = book.string() + ".xml";
    ASSERT_TRUE(std::filesystem::exists(result));
    // xmllint exits with 0 only when the document is well formed.
    EXPECT_EQ(RunCommand("xmllint --noout " + Quoted(result)).status, 0);
    ASSERT_TRUE(std::filesystem::exists(page));
    EXPECT_NE(ReadBytes(page).find("var score="), std::string::npos);
    // Here the engine makes the page, so it joins the session's files; with the fake engine it did
    // not.
    EXPECT_TRUE(Contains(References(s.Db()), page));
}

TEST(ClosingActions, ATextTemplateIsFilledFromAResultDocument) {
    SessionHub s;
    // The name carries quotes and letters beyond ASCII and the session's prefix a quote; put in
    // unescaped, the quotes would end the JSON text early.
    ASSERT_GE(s.Db().NewItem(L"Zoë \"Z\" Ünal"), 0);
    ASSERT_TRUE(s.Db().StartSession(L"s\"1_", nullptr));
    // B2 appears twice, and the first cell wins with 42. B3 holds quotes and a line break, which
    // JSON allows inside a text only in escaped form.
    WriteBytes(s.Program("result.xml"),
               "<xls><Sheet1><cell addr=\"B2\">42</cell><cell addr=\"B3\">a \"quoted\"\nline</cell>"
               "<cell addr=\"B2\">not the first</cell></Sheet1></xls>");
    WriteBytes(
        s.Program("body.json"),
        "{\"v\":\"{Sheet1!B2}\",\"q\":\"{Sheet1!B3}\",\"n\":\"{NAME}\",\"s\":\"{SID}\",\"m\":\"{Nope!A1}\"}");
    const std::filesystem::path output = s.Program("out.json");
    ASSERT_TRUE(s.Db().ProcessMeasureJSON(s.Program("result.xml").wstring().c_str(),
                                          s.Program("body.json").wstring().c_str(),
                                          output.wstring().c_str()));
    // jq reads the whole output as JSON, so one wrong escape makes every field fail and not only
    // its own.
    const auto field = [&](const char* name) {
        return RunCommand("jq -r ." + std::string(name) + " " + Quoted(output)).output;
    };
    EXPECT_EQ(field("v"), "42");
    EXPECT_EQ(field("q"), "a \"quoted\"\nline");
    EXPECT_EQ(field("n"), "Zoë \"Z\" Ünal");
    EXPECT_EQ(field("s"), s.Name());
    EXPECT_EQ(field("m"), "{Nope!A1}") << "a sheet the document lacks";
    EXPECT_EQ(s.host.ResultJson(), ReadBytes(output));

    // A missing document and a missing template both have to be answered with false; each call
    // lacks just one of them.
    EXPECT_FALSE(s.Db().ProcessMeasureJSON(s.Program("missing.xml").wstring().c_str(),
                                           s.Program("body.json").wstring().c_str(),
                                           output.wstring().c_str()));
    EXPECT_FALSE(s.Db().ProcessMeasureJSON(s.Program("result.xml").wstring().c_str(),
                                           s.Program("missing.json").wstring().c_str(),
                                           output.wstring().c_str()));
    s.Db().StopSession(true);
}

} // namespace
