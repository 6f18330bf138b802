// The shell's small services: the text converters, the processor load, the configuration fingerprint and the
// layout it drops, and the result page shown once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "MurvexEx/CCpuUsage.h"
#include "MurvexEx/TextConversion.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::SectionKey;

// Tests four helpers that share no state with each other: text conversion between UTF-8 and wide
// strings, the processor load, the configuration fingerprint and the version check built on it.
// The load tests feed a fake counter file, and the sampler test adds a manual clock, so that no
// result depends on the real machine. The fingerprint tests work on a temporary folder. The
// version check runs in a full app, since it compares with the profile and deletes keys in the
// store.
TEST(TextConversion, SequencesOfOneToFourBytesAndStrayBytes) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    // A byte that cannot start a sequence becomes one space and reading goes on behind it, so
    // "\xF8x" gives " x". The literal with \xBF is split because the b after it would be read as
    // part of the hex escape.
    const Case cases[] = {
        {"\xC3\xA9", L"\u00E9"},
        {"\xE2\x82\xAC", L"\u20AC"},
        {"\x80", L" "},
        {"a\xBF"
         "b",
         L"a b"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        {"\xF8x", L" x"},
        {"ok\xE2\x82", L"ok"}, // cut short by the end: the text ends
        {"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8ToWide(c.utf8.c_str()), c.wide) << c.utf8;
    EXPECT_EQ(Utf8ToWide(nullptr), L"");
    EXPECT_EQ(WideToUtf8(L"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(WideToUtf8(L"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(WideToUtf8(L"\U0001F600"), "\xF0\x9F\x98\x80")
        << "standard UTF-8, not two halves of three bytes";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(L"\U0001F600 \u00E9").c_str()), L"\U0001F600 \u00E9");
    EXPECT_EQ(WideToUtf8(nullptr), "");
}

TEST(TextConversion, AnXmlDocumentBecomesTheTextOfAFileWithItsDeclaration) {
    pugi::xml_document document;
    document.append_child("murvex").append_child("a").text() = "\xC3\xA9";
    const std::string text = XmlDocumentToString(document);
    // A reverse search limited to position 0 matches only at the very start. The search from
    // position 1 below then finds any second declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<murvex>", 0), 0u) << text;
    EXPECT_EQ(text.find("<?xml", 1), std::string::npos) << "one declaration";
    pugi::xml_document back;
    EXPECT_TRUE(back.load_string(text.c_str()));
}

class CpuLoad : public ::testing::Test {
protected:
    void Counters(long long busy, long long idle) {
        // Busy time goes into the first field and idle time into the fourth, the rest being 0. The
        // "cpu0" line has other numbers, so reading it instead of the total would spoil the
        // results.
        std::ofstream(stat) << "cpu  " << busy << " 0 0 " << idle << " 0 0 0 0 0 0\ncpu0 1 2 3 4\n";
    }
    mx::test::TempFolder folder;
    // Declared after the folder because its initializer uses it.
    std::string stat = (folder / "stat").string();
};

TEST_F(CpuLoad, TheFirstValueIsZeroThenTheShareOfBusyTime) {
    CCpuUsage usage(stat);
    Counters(1000, 9000);
    EXPECT_EQ(usage.GetCpuUsage(), 0);
    Counters(1250, 9750); // 250 busy of 1000
    EXPECT_EQ(usage.GetCpuUsage(), 25);
    EXPECT_EQ(usage.GetCpuUsage(), 25) << "no time passed: the last value";
    Counters(1000, 9000); // counters that went back
    EXPECT_EQ(usage.GetCpuUsage(), 25);
    // The counters that went back have become the new base: from 1000 and 9000 the busy time grows
    // by 1000 and the idle time by nothing, which is 100 percent. Measured from 1250 and 9750 the
    // total would not have moved and 25 would have stayed.
    Counters(2000, 9000);
    EXPECT_EQ(usage.GetCpuUsage(), 100);
    std::filesystem::remove(stat);
    EXPECT_EQ(usage.GetCpuUsage(), -1) << "no counters, no load";
    std::ofstream(stat) << "intr 12 13\n";
    EXPECT_EQ(usage.GetCpuUsage(), -1);
}

TEST_F(CpuLoad, TheSamplerKeepsTheLatestValueUntilItIsStopped) {
    mx::test::ManualClockScope clock;
    Counters(1000, 9000);
    std::atomic<bool> running{true};
    // Starts at -1, so the 0 seen below can only have come from the sampler's first value.
    std::atomic<long long> load{-1};
    std::thread sampler([&] { RunCpuSampler(running, load, CCpuUsage(stat)); });
    clock.AwaitWaiters(1);
    EXPECT_EQ(load, 0) << "the first value";
    // 500 busy out of 1000 since the first sample, so the next value is 50.
    Counters(1500, 9500);
    // Each step of the sampler: the clock moves on, the sampler wakes, samples and parks again.
    auto step = [&] {
        const long long before = load;
        clock.clock.AdvanceMs(100);
        // The loop ends as soon as the load changes. In the second step it is meant to stay the
        // same, so all 300 rounds pass and give a wrong update time to show.
        for (int spin = 0; spin < 300 && load == before; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clock.AwaitWaiters(1);
    };
    step();
    EXPECT_EQ(load, 50);
    std::filesystem::remove(stat);
    step();
    EXPECT_EQ(load, 50) << "kept while the counters cannot be read";
    // The flag has to fall before the clock moves, so that the sampler finds it down when it
    // wakes. The join must then come before the locals it refers to go away.
    running = false;
    clock.clock.AdvanceMs(100);
    sampler.join();
}

class Fingerprint : public ::testing::Test {
protected:
    void Write(const char* name, const std::string& bytes) {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::wstring Of() { return CMurvexExApp::ConfigFingerprint(mx::Utf8ToWide(folder.Path().string())); }
    mx::test::TempFolder folder;
};

TEST_F(Fingerprint, NamesAndContentsInTheOrderOfTheUpperCasedNames) {
    // Written in the opposite order to the sorted names, so the order of creation cannot pass for
    // the sorted one.
    Write("b.xml", "B");
    Write("A.xml", "a");
    // printf 'A.XML\0aB.XML\0B' | md5sum
    EXPECT_EQ(Of(), L"ADD8FDE1A5EAC9870CB434613336CACE");
    std::filesystem::create_directories(folder / "images");
    Write("images/x.ico", "icon");
    EXPECT_EQ(Of(), L"ADD8FDE1A5EAC9870CB434613336CACE") << "subfolders are not part of it";
    std::filesystem::rename(folder / "b.xml", folder / "B.XML");
    EXPECT_EQ(Of(), L"ADD8FDE1A5EAC9870CB434613336CACE") << "a change of letter case alone";
    // The file has no contents, but its name is hashed too, so the fingerprint still changes.
    Write("c.xml", "");
    const std::wstring withEmpty = Of();
    EXPECT_NE(withEmpty, L"ADD8FDE1A5EAC9870CB434613336CACE") << "an empty file added";
    std::filesystem::rename(folder / "c.xml", folder / "d.xml");
    EXPECT_NE(Of(), withEmpty) << "a renamed file";
    Write("A.xml", "b");
    EXPECT_NE(Of(), withEmpty);
}

// The check compares the stored configVer with the fingerprint of the configuration folder. When
// they differ it stores the new one and deletes the Docking and Workspace keys. With nothing
// stored yet, the first call counts as a change.
TEST(ConfigVersion, AChangedFingerprintIsStoredAndDropsTheSavedLayoutUnlessItCannotBeStored) {
    AppEnvironment environment;
    CMurvexExApp app;
    app.SetRegistryKey(L"Test\\Base");
    app.m_strRegBase = L"Test\\Base";
    app.m_cores.reserve(kMaxCores);
    app.CreateCores(1);
    const std::wstring docking = L"SOFTWARE\\Test\\Base\\MurvexEx\\Docking";
    environment.Store().SetDword(docking, L"x", 1);
    environment.Store().SetDword(L"SOFTWARE\\Test\\Base\\MurvexEx\\Workspace", L"x", 1);
    app.CheckConfigVersion();
    const std::wstring stored = app.GetProfileString(L"Settings", L"configVer", L"");
    EXPECT_EQ(stored, CMurvexExApp::ConfigFingerprint(GetProgramFolder() + L"config_ZAR_ZQ\\"));
    // The fingerprint is an MD5 value, 16 bytes written as 32 hex digits.
    EXPECT_EQ(stored.size(), 32u);
    EXPECT_FALSE(environment.Store().KeyExists(docking));
    EXPECT_FALSE(environment.Store().KeyExists(L"SOFTWARE\\Test\\Base\\MurvexEx\\Workspace"));

    environment.Store().SetDword(docking, L"x", 1);
    app.CheckConfigVersion();
    EXPECT_TRUE(environment.Store().KeyExists(docking)) << "the same files keep the layout";

    // The wrong fingerprint must be written before the lock is set, since the lock would refuse
    // it. The check then sees a difference it cannot record. Dropping the layout anyway would
    // repeat at each later check, because the old value would still be there.
    app.WriteProfileString(L"Settings", L"configVer", L"0123");
    app.SetSettingsWriteLock(true);
    app.CheckConfigVersion();
    EXPECT_TRUE(environment.Store().KeyExists(docking)) << "no fingerprint stored: the layout stays";
    app.SetSettingsWriteLock(false);
    app.m_cores.clear();
}

} // namespace
