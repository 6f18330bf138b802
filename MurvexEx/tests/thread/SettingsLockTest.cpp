// The framework's threads read and write settings through the program's settings interface while the GUI
// thread locks and unlocks them and closes the remembered section keys: the lock state and the section keys
// are shared, and every write either lands or is refused whole.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "MurvexEx/tests/support/AppEnvironment.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::SectionKey;

TEST(SettingsLock, FrameworkThreadsWriteWhileTheLockChanges) {
    AppEnvironment environment;
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\Base");
    app.m_nSettingsReady = 1;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            CMxEngineExProcReg settings;
            settings.SetCore(t);
            const std::wstring group = std::to_wstring(t) + L"\\Settings";
            std::uint8_t bytes[4] = {1, 2, 3, static_cast<std::uint8_t>(t)};
            wchar_t text[16];
            for (int i = 0; !stop; ++i) {
                settings.WriteProfileIntEx(group.c_str(), L"n", i);
                settings.WriteProfileStringEx(group.c_str(), L"s", std::to_wstring(i).c_str());
                settings.WriteProfileBinEx(group.c_str(), L"b", bytes, 4);
                settings.GetProfileIntEx(group.c_str(), L"n", 0);
                settings.GetProfileStringEx(group.c_str(), L"s", text, 16, L"");
                settings.GetProfileBinEx(group.c_str(), L"b", bytes, 4);
                settings.IsLocked();
                if (i % 16 == 0)
                    settings.Flush();
            }
        });
    }
    for (int round = 0; round < 40; ++round) {
        app.SetSettingsWriteLock(true);
        app.CloseSectionKeys();
        app.SetSettingsWriteLock(false);
        app.m_nRegLocked = -1; // read again from the profile by whichever thread comes first
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_FALSE(app.IsSettingsWriteLocked());
    CMxEngineExProcReg settings;
    settings.WriteProfileIntEx(L"0\\Settings", L"n", -5);
    EXPECT_EQ(environment.Store().GetDword(SectionKey(app, L"0\\Settings"), L"n"),
              static_cast<mx::DWORD>(-5));
}

} // namespace
