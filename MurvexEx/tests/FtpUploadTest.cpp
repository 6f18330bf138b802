// The FTP upload of sessions against pyftpdlib on 127.0.0.1: files land under their own names byte for
// byte, over one login; what could not go stays queued for the next session; the switch and the settings
// file decide what is sent where.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MurvexEx/CMxFTPStorage.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/UploadServers.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Text.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::LocalFtpServer;
using murvex::test::ReadAll;
using murvex::test::SectionKey;

// Fixture with one core, one FTP server and a temporary program folder per test. A test writes a
// settings file, selects it with Path, sends files with Upload, then compares the server's log and
// folder and the names still queued.
class FtpUpload : public ::testing::Test {
protected:
    FtpUpload() {
        app.SetRegistryKey(L"Test\\Ftp");
        app.m_cores.reserve(kMaxCores);
        app.CreateCores(1);
        app.m_nSettingsReady = 1;
        std::filesystem::create_directories(environment.folder / "prog" / "ftp");
        // The slash is added because the program folder is joined to relative paths as plain text,
        // as the SettingsPath checks below do.
        SetProgramFolderForTesting(mx::Utf8ToWide((environment.folder / "prog").string() + "/"));
        // ASSERT macros return from the function and can't be used in a constructor, so a server
        // that fails to start marks the test as failed but its body still runs.
        EXPECT_TRUE(server.Started());
    }
    ~FtpUpload() override {
        // Waits before anything is torn down: the members go after this body, and an upload still
        // running would need the core, the files and the server.
        Storage().WaitIdle();
        SetProgramFolderForTesting(L"");
    }

    CMxFTPStorage& Storage() { return *app.m_cores[0]->ftp; }
    CMxEngineExNS::CMxEngineEx21& Engine() { return app.m_cores[0]->framework; }
    void Enable(bool on) { Engine().PutVar(Storage().EnableId(), 0, mx::Variant::Bool(on), 1); }
    // The change as a started core announces it to the shell's listeners.
    void Path(const std::wstring& path) {
        Engine().PutVar(Storage().PathId(), 0, mx::Variant::Text(path), 1);
        // Dispatched after the value is stored, so that a listener reading the variable finds the
        // new path. Enable sends no such event.
        CNewVarEventMX::Dispatch(Storage().PathId(), 0, 0);
    }
    // A settings file below the program folder.
    void Settings(const std::string& name, int port, const std::string& password = "secret",
                  const std::string& folder = "in", const std::string& portText = "") {
        // The temporary stream closes at the end of the statement, so the file is complete on
        // return. Values go in unescaped, so a password or folder containing < or & would break
        // the XML. A non-empty portText replaces the number in port.
        std::ofstream(environment.folder / "prog" / "ftp" / name)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ftp><host>127.0.0.1</host><user>mx</user><pwd>"
            << password << "</pwd><path>" << folder << "</path><port>"
            << (portText.empty() ? std::to_string(port) : portText) << "</port></ftp>\n";
    }
    std::wstring File(const std::string& session, const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = environment.folder / "data" / session / name;
        std::filesystem::create_directories(path.parent_path());
        // Binary mode keeps line ends as given, which the byte for byte comparison relies on.
        std::ofstream(path, std::ios::binary) << bytes;
        return mx::Utf8ToWide(path.string());
    }
    // Blocks until the storage is idle, so a test can check the log and the queue right after the
    // call.
    void Upload(const std::list<std::wstring>& files) {
        Storage().QueueFiles(files);
        Storage().WaitIdle();
    }

    // Declared first and so destroyed last: the server goes first, then the app, then the
    // environment.
    AppEnvironment environment;
    CMurvexExApp app;
    LocalFtpServer server;
};

TEST_F(FtpUpload, SessionFilesArriveUnderTheirNamesByteForByte) {
    Settings("ftp.xml", server.Port());
    Storage().LoadRegistrySettings(); // the default file: "ftp/ftp.xml" of the program folder
    // Switched on after the load, because loading with nothing saved sets the switch to 0.
    Enable(true);
    std::string zip(70000, '\0');
    // The pattern repeats every 251 bytes (0, 31, 62 and so on), a length that doesn't divide a
    // power-of-two buffer, so a lost or repeated block shifts the bytes and shows. It also
    // contains zero, CR and LF bytes.
    for (std::size_t i = 0; i < zip.size(); ++i)
        zip[i] = static_cast<char>(i * 31 % 251);
    // The file called "missing" does exist, with one byte, and is expected in the log like the
    // others.
    Upload({File("s1", "s1_M.xml", "<m>\r\n</m>\n"), File("s1", "s1_photo.zip", zip),
            File("s1", "s1_empty.txt", ""), File("s1", "s1_名前.txt", "名"), File("s1", "missing", "x")});
    EXPECT_EQ(ReadAll(server.Root() / "in" / "s1_M.xml"), "<m>\r\n</m>\n");
    EXPECT_EQ(ReadAll(server.Root() / "in" / "s1_photo.zip"), zip);
    EXPECT_EQ(ReadAll(server.Root() / "in" / "s1_名前.txt"), "名");
    EXPECT_FALSE(std::filesystem::exists(server.Root() / "in" / "s1_empty.txt"))
        << "an empty file is not sent";
    // The remote name is the folder from the settings plus the bare file name; the local session
    // folder s1 is dropped.
    const std::string storedServer =
        "STOR in/s1_M.xml\nSTOR in/s1_photo.zip\nSTOR in/s1_名前.txt\nSTOR in/missing\n";
    EXPECT_EQ(server.LogOnce(storedServer), storedServer);
    // The skipped empty file doesn't stay behind in the queue either.
    EXPECT_TRUE(Storage().QueuedNames().empty());
}

TEST_F(FtpUpload, SwitchedOffQueuesNothingForLater) {
    Settings("ftp.xml", server.Port());
    Path(L"ftp/ftp.xml");
    // The settings are valid here, so the empty queue below is due to the switch alone.
    Enable(false);
    Upload({File("s1", "s1_M.xml", "one")});
    EXPECT_TRUE(Storage().QueuedNames().empty());
    Enable(true);
    Upload({File("s2", "s2_M.xml", "two")});
    const std::string storedServer = "STOR in/s2_M.xml\n";
    EXPECT_EQ(server.LogOnce(storedServer), storedServer) << "the first session was never queued";
}

TEST_F(FtpUpload, WhatCouldNotGoWaitsForTheNextSessionOldestFirst) {
    int gone = 0;
    {
        // The server ends with the block, leaving in gone a port number where nobody should be
        // listening any more.
        LocalFtpServer stopped;
        gone = stopped.Port();
    }
    Settings("down.xml", gone);
    Settings("up.xml", server.Port());
    Enable(true);
    Path(L"ftp/down.xml");
    Upload({File("s1", "s1_M.xml", "one"), File("s1", "s1_photo.zip", "zip1")});
    EXPECT_THAT(Storage().QueuedNames(), ::testing::ElementsAre(L"s1_M.xml", L"s1_photo.zip"));
    Path(L"./ftp/up.xml"); // the change of the variable loads the other file
    // Queues one new file but sends three: the two that waited go ahead of it.
    Upload({File("s2", "s2_M.xml", "two")});
    const std::string storedServer = "STOR in/s1_M.xml\nSTOR in/s1_photo.zip\nSTOR in/s2_M.xml\n";
    EXPECT_EQ(server.LogOnce(storedServer), storedServer);
    EXPECT_TRUE(Storage().QueuedNames().empty());
}

TEST_F(FtpUpload, RefusedLoginOrFolderKeepsTheQueue) {
    Enable(true);
    const struct {
        const char* what;
        std::string password;
        std::string folder;
    } cases[] = {{"a wrong password", "wrong", "in"}, {"a folder the server lacks", "secret", "none/here"}};
    int session = 0;
    for (const auto& c : cases) {
        Settings("bad.xml", server.Port(), c.password, c.folder);
        // Both passes reuse bad.xml with new content, so the path is emptied first to make the
        // next call a real change of value.
        Path(L"");
        Path(L"ftp/bad.xml");
        const std::string name = "s" + std::to_string(++session) + "_M.xml";
        Upload({File("s", name, "x")});
        // Each pass adds one name and loses none: one queued after the first, two after the
        // second.
        EXPECT_EQ(Storage().QueuedNames().size(), static_cast<std::size_t>(session)) << c.what;
    }
    const std::string storedServer = "";
    EXPECT_EQ(server.LogOnce(storedServer), storedServer) << "nothing was stored";
}

TEST_F(FtpUpload, APathChangeTakesTheNewServer) {
    LocalFtpServer second;
    ASSERT_TRUE(second.Started());
    Settings("a.xml", server.Port());
    Settings("b.xml", second.Port());
    Enable(true);
    Path(L"ftp\\a.xml");
    Upload({File("s1", "s1_M.xml", "one")});
    Path(L"ftp\\b.xml");
    Upload({File("s2", "s2_M.xml", "two")});
    const std::string storedServer = "STOR in/s1_M.xml\n";
    EXPECT_EQ(server.LogOnce(storedServer), storedServer);
    const std::string storedSecond = "STOR in/s2_M.xml\n";
    EXPECT_EQ(second.LogOnce(storedSecond), storedSecond);
}

TEST_F(FtpUpload, PortRuleAndSettingsPaths) {
    Enable(true);
    const struct {
        std::string port;
        // No value means that no login is expected for that port text.
        std::optional<int> used;
    } ports[] = {{"", 21},
                 {"990", 990},
                 {"65535", 65535},
                 {"65536", std::nullopt},
                 {"70000", std::nullopt},
                 {"-1", std::nullopt},
                 {"21x", std::nullopt}};
    for (const auto& p : ports) {
        // A blank is passed for the empty case because an empty portText would make Settings write
        // the number 0. The file is then replaced by one with an empty port element, which must
        // give 21.
        Settings("p.xml", 0, "secret", "in", p.port.empty() ? " " : p.port);
        if (p.port.empty())
            std::ofstream(environment.folder / "prog" / "ftp" / "p.xml")
                << "<ftp><host>h</host><port/></ftp>";
        Path(L"");
        Path(L"ftp/p.xml");
        // Loading succeeds even with a port such as 65536 or 21x; the refusal shows only in
        // CurrentLogin, which then returns nothing.
        ASSERT_TRUE(Storage().LoadSettings()) << p.port;
        const std::optional<mx::FtpLogin> login = Storage().CurrentLogin();
        EXPECT_EQ(login ? std::optional<int>(login->port) : std::nullopt, p.used) << p.port;
    }
    const std::wstring program = GetProgramFolder();
    Path(L".\\ftp\\ftp.xml");
    EXPECT_EQ(Storage().SettingsPath(), program + L"ftp/ftp.xml");
    // An empty path falls back to ftp.xml in the engine's configuration folder, while the absolute
    // path after it is taken unchanged.
    Path(L"");
    EXPECT_EQ(Storage().SettingsPath(), program + Engine().GetConfigBase() + L"/ftp.xml");
    Path(L"/etc/elsewhere/ftp.xml");
    EXPECT_EQ(Storage().SettingsPath(), L"/etc/elsewhere/ftp.xml");
    std::ofstream(environment.folder / "prog" / "ftp" / "broken.xml") << "<ftp><host>";
    Path(L"ftp/broken.xml");
    EXPECT_FALSE(Storage().LoadSettings()) << "a malformed file loads nothing";
    // The switch is still on. Unlike a refused login, which keeps the file waiting, settings that
    // fail to load keep it out of the queue.
    Upload({File("s", "s_M.xml", "x")});
    EXPECT_TRUE(Storage().QueuedNames().empty()) << "no settings: nothing queued";
}

TEST_F(FtpUpload, SwitchAndPathAreKeptInTheCoresSection) {
    Storage().LoadRegistrySettings();
    EXPECT_EQ(Engine().GetVar(Storage().PathId(), 0, mx::VT_BSTR, 1).bstrVal(), L".\\ftp\\ftp.xml");
    EXPECT_EQ(Engine().GetVar(Storage().EnableId(), 0, mx::VT_INT, 1).intVal(), 0);
    Enable(true);
    Path(L"elsewhere.xml");
    Storage().SaveRegistrySettings();
    // The default of 5 is neither expected value, so a missing entry would fail the check.
    EXPECT_EQ(app.GetProfileInt(L"0\\FTP", L"MX_FTP_STORAGE_ENABLE", 5), -1) << "true is written as -1";
    EXPECT_EQ(app.GetProfileString(L"0\\FTP", L"MX_FTP_STORAGE_PATH", L""), L"elsewhere.xml");
    Enable(false);
    Storage().SaveRegistrySettings();
    EXPECT_EQ(app.GetProfileInt(L"0\\FTP", L"MX_FTP_STORAGE_ENABLE", 5), 0);
    // Written past the storage while the variable is false, so a non-zero value afterwards can
    // only come from the load.
    app.WriteProfileInt(L"0\\FTP", L"MX_FTP_STORAGE_ENABLE", 7);
    Storage().LoadRegistrySettings();
    EXPECT_NE(Engine().GetVar(Storage().EnableId(), 0, mx::VT_INT, 1).intVal(), 0)
        << "any other number reads as true";
}

} // namespace
