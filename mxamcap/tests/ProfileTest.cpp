// The capture library's profile: where each section and entry lives in the user's settings store, how values
// are stored and how reads grow their buffer.
#include <gtest/gtest.h>

#include <string>

#include "mxamcap/CMXAMCapApp.h"
#include "mxamcap/tests/support/IsolatedSettings.h"
#include "platform/base/System.h"

namespace {

// Each test writes or reads through the app and checks the other side in the raw store, or seeds
// the store itself and reads through the app. SetUp gives the app its registry key before the test
// body runs, so its values land under SOFTWARE\Murvex\Capture. settings is declared before app and
// is therefore built first and destroyed last.
class Profile : public ::testing::Test {
protected:
    void SetUp() override { app.SetRegistryKey(L"Murvex\\Capture"); }
    mx::SettingsStore& Store() { return mx::GetRegistryRoot(mx::RegRoot::CurrentUser); }

    IsolatedSettings settings{"amcap_profile"};
    CMXAMCapApp app;
};

TEST_F(Profile, NothingIsWrittenWithoutAKey) {
    // The fixture's app already has its key from SetUp, so a second app without one is needed
    // here.
    CMXAMCapApp keyless;
    EXPECT_FALSE(keyless.WriteProfileString(L"Video", L"encoder", L"x"));
    // Looking at the topmost key shows that the refused write left no empty parent keys behind.
    EXPECT_FALSE(Store().KeyExists(L"SOFTWARE"));
    EXPECT_EQ(keyless.GetProfileString(L"Video", L"encoder", L"default"), L"default");
}

TEST_F(Profile, SectionsAreMadeSafeAndEntryPrefixesJoinTheSection) {
    ASSERT_TRUE(app.WriteProfileString(L"Video Cam/1", L"encoder", L"MJPEG"));
    // Values are stored as a list of strings, even when there is just one.
    EXPECT_EQ(Store().GetMultiString(L"SOFTWARE\\Murvex\\Capture\\Video_Cam_1", L"encoder"),
              (std::vector<std::wstring>{L"MJPEG"}));
    // The part of the entry before the backslash joins the section with an underscore: Video and
    // Focus\value become section Video_Focus, entry value.
    ASSERT_TRUE(app.WriteProfileString(L"Video", L"Focus\\value", L"120"));
    EXPECT_EQ(Store().GetMultiString(L"SOFTWARE\\Murvex\\Capture\\Video_Focus", L"value"),
              (std::vector<std::wstring>{L"120"}));
    EXPECT_EQ(app.GetProfileString(L"Video", L"Focus\\value", L""), L"120");
    EXPECT_EQ(app.GetProfileString(L"Video Cam/1", L"encoder", L""), L"MJPEG");
    // The dot, space, backslash and accented letter each become one underscore, while the hyphen
    // and the underscore stay.
    EXPECT_EQ(CMXAMCapApp::SafeSectionName(L"a-b_c.d e\\f\u00e9"), L"a-b_c_d_e_f_");
}

TEST_F(Profile, ReadsTakeTextValuesOnlyAndKeepTheDefaultOtherwise) {
    // Written as a plain string, not as the list the app writes: reads accept both kinds.
    Store().SetString(L"SOFTWARE\\Murvex\\Capture\\Video", L"plain", L"text");
    Store().SetDword(L"SOFTWARE\\Murvex\\Capture\\Video", L"number", 5);
    EXPECT_EQ(app.GetProfileString(L"Video", L"plain", L"d"), L"text");
    // A number is not turned into the text 5.
    EXPECT_EQ(app.GetProfileString(L"Video", L"number", L"d"), L"d");
    EXPECT_EQ(app.GetProfileString(L"Video", L"missing", L"d"), L"d");
    EXPECT_EQ(app.GetProfileString(L"Other", L"plain", L"d"), L"d");
}

TEST_F(Profile, LongValuesAreReadWithAGrownBuffer) {
    const std::wstring long3000(3000, L'x');
    ASSERT_TRUE(app.WriteProfileString(L"Video", L"long", long3000));
    EXPECT_EQ(app.GetProfileString(L"Video", L"long", L""), long3000);
    // The buffer doubles from 1024 until it holds the value and two bytes more: 1022 + 2 just fits
    // 1024, 1023 + 2 needs 2048. The largest buffer is 4194304, so 4194303 bytes give 0, meaning
    // no buffer.
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 1024},    {1022, 1024},       {1023, 2048},
                                                         {6000, 8192}, {4194302, 4194304}, {4194303, 0}};
    for (const auto& [bytes, buffer] : cases)
        EXPECT_EQ(CMXAMCapApp::ReadBufferBytesFor(bytes), buffer) << bytes;
    // A value no buffer holds reads as the default.
    ASSERT_TRUE(app.WriteProfileString(L"Video", L"huge", std::wstring(2097152, L'y')));
    // Even at two bytes a character the value takes 4194304 bytes, two more than the largest
    // readable size. The write succeeds all the same; the read is what falls back.
    EXPECT_EQ(app.GetProfileString(L"Video", L"huge", L"d"), L"d");
}

TEST(ModuleFolders, TheLibrarysFolderIsWhereItsFileLies) {
    // Linked into this program, the library lies in the program's file.
    const std::wstring program = mx::GetExecutablePath();
    // The + 1 keeps the final slash, which both functions return as part of the folder.
    const std::wstring folder = program.substr(0, program.rfind(L'/') + 1);
    EXPECT_EQ(GetAppModuleFolder(), folder);
    EXPECT_EQ(GetCaptureModuleFolder(), folder);
}

} // namespace
