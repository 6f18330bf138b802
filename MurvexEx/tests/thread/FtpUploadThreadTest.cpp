// Sessions queued for the FTP upload while the settings file's path keeps changing: the upload thread reads
// its settings under the lock the reloads take, and every file still arrives once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "MurvexEx/CMxFTPStorage.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/UploadServers.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Text.h"

namespace {

// Points one core's FTP storage at one of two settings files after another from a second thread,
// while the test's own thread queues twelve session files. Both files name the same server, login
// and folder, so an upload must end in the same place whichever is in force. The server's log is
// compared once the storage is idle and the path thread has been joined.
TEST(FtpUploadThreads, PathChangesDuringUploadsLoseNoFile) {
    murvex::test::AppEnvironment environment;
    murvex::test::LocalFtpServer server;
    ASSERT_TRUE(server.Started());
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\FtpThreads");
    app.m_cores.reserve(kMaxCores);
    app.CreateCores(1);
    std::filesystem::create_directories(environment.folder / "prog");
    SetProgramFolderForTesting(mx::Utf8ToWide((environment.folder / "prog").string() + "/"));
    for (const char* name : {"a.xml", "b.xml"})
        std::ofstream(environment.folder / "prog" / name)
            << "<ftp><host>127.0.0.1</host><user>mx</user><pwd>secret</pwd><path>in</path><port>"
            << server.Port() << "</port></ftp>";
    CMxFTPStorage& storage = *app.m_cores[0]->ftp;
    CMxEngineExNS::CMxEngineEx21& engine = app.m_cores[0]->framework;
    engine.PutVar(storage.EnableId(), 0, mx::Variant::Bool(true), 1);
    engine.PutVar(storage.PathId(), 0, mx::Variant::Text(L"a.xml"), 1);

    constexpr int kSessions = 12;
    std::atomic<bool> done{false};
    std::thread changer([&] {
        // The path starts as a.xml, so round 0 picks b.xml to make the first write a change. The
        // value is put before the event is dispatched, so a handler finds the new name.
        for (int i = 0; !done; ++i) {
            engine.PutVar(storage.PathId(), 0, mx::Variant::Text(i % 2 ? L"a.xml" : L"b.xml"), 1);
            CNewVarEventMX::Dispatch(storage.PathId(), 0, 0);
            std::this_thread::yield();
        }
    });
    // Compared as a whole, so a lost, repeated or reordered file fails; session 0 adds "STOR
    // in/s0_M.xml".
    std::string expected;
    for (int s = 0; s < kSessions; ++s) {
        const std::filesystem::path file = environment.folder / ("s" + std::to_string(s) + "_M.xml");
        std::ofstream(file) << "session " << s;
        storage.QueueFiles({mx::Utf8ToWide(file.string())});
        expected += "STOR in/s" + std::to_string(s) + "_M.xml\n";
    }
    storage.WaitIdle();
    // Set only after the queue is idle, so the path keeps changing until the last upload.
    done = true;
    changer.join();
    EXPECT_TRUE(storage.QueuedNames().empty());
    EXPECT_EQ(server.LogOnce(expected), expected);
    SetProgramFolderForTesting(L"");
}

} // namespace
