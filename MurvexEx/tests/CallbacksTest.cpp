// The program's side of the framework's host interfaces: options, sounds, the close request, frames during
// start and close, result regions, the face line, session statuses and the upload servers' replies, and the
// profile blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "MurvexEx/tests/support/RecordingLauncher.h"
#include "MxEngine/include/MxFaceInfo.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/sound/SoundOutput.h"
#include "platform/window/Window.h"
#include "platform/window/WindowSystem.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::RecordingLauncher;

// An application with the given number of cores, two unless a test says otherwise. The host
// interfaces are called directly, as the framework would call them.
class Callbacks : public ::testing::Test {
protected:
    explicit Callbacks(int cores = 2) {
        app.SetRegistryKey(L"Test\\Base");
        app.m_cores.reserve(kMaxCores);
        environment.Store().SetDword(murvex::test::SectionKey(app, L"Settings"), L"cores",
                                     static_cast<mx::DWORD>(cores));
        app.CreateCores(1);
        app.CreateCores(-1);
    }
    // The cores end here, while the application and the environment they use are still whole.
    ~Callbacks() override { app.m_cores.clear(); }
    CoreRecord& Core(int i) { return *app.m_cores[static_cast<std::size_t>(i)]; }

    AppEnvironment environment;
    CMurvexExApp app;
};

// The number given to IsOptionSet is how many tokens must be there, counting the option itself: 2
// asks for a value after it. GetOption counts from the option, or from the start of the line when
// the option is null.
TEST_F(Callbacks, OptionsAreLookedUpInTheCommandLine) {
    // Filled beforehand, so that a failed GetOption can be seen to empty it.
    wchar_t buffer[16] = L"junk";
    app.SetCommandLine(CCmdl({L"/x", L"/camera"}));
    EXPECT_FALSE(Core(0).host.IsOptionSet(L"/camera", 2)) << "the last token has nothing after it";
    EXPECT_TRUE(Core(0).host.IsOptionSet(L"/CAMERA", 1));
    app.SetCommandLine(CCmdl({L"/camera", L"Cam 2"}));
    EXPECT_TRUE(Core(0).host.IsOptionSet(L"/camera", 2));
    EXPECT_TRUE(Core(0).host.GetOption(L"/camera", 1, buffer, 16));
    EXPECT_STREQ(buffer, L"Cam 2");
    EXPECT_TRUE(Core(0).host.GetOption(nullptr, 0, buffer, 16));
    EXPECT_STREQ(buffer, L"/camera");
    EXPECT_FALSE(Core(0).host.GetOption(nullptr, 2, buffer, 16));
    EXPECT_STREQ(buffer, L"") << "emptied";
}

// The first argument tells whether a sound is timed and the last when it was due. A timed one 500
// late is dropped and one due in 100 plays; an untimed one plays even when 5000 late.
TEST_F(Callbacks, SoundsPlayForTheCurrentCoreUnlessATimedOneIsLate) {
    // The silent backend lists the outputs it was asked for; the list is emptied so that the
    // counts start at zero.
    mx::SetSoundBackend(mx::SoundBackend::Silent);
    mx::ResetSilentOutputs();
    const std::filesystem::path wave = environment.folder / "beep.wav";
    {
        // The inner block closes the file before it is played.
        std::ofstream file(wave, std::ios::binary);
        // 441 samples of two bytes are 882 bytes, 20 ms at 22050 samples a second.
        const std::uint32_t samples = 441, bytes = samples * 2;
        // Writes the low bytes of the value first, as the format wants, which relies on a
        // little-endian machine.
        auto put = [&](std::uint32_t value, int size) {
            file.write(reinterpret_cast<const char*>(&value), size);
        };
        file << "RIFF";
        put(36 + bytes, 4);
        file << "WAVEfmt ";
        // The format block: 16 bytes long, PCM, one channel, 22050 samples and 44100 bytes a
        // second, 2 bytes a sample, 16 bits.
        put(16, 4), put(1, 2), put(1, 2), put(22050, 4), put(44100, 4), put(2, 2), put(16, 2);
        file << "data";
        put(bytes, 4);
        for (std::uint32_t i = 0; i < samples; ++i)
            put(0, 2);
    }
    const std::wstring file = mx::Utf8ToWide(wave.string());
    const std::uint64_t now = mx::GetTickCount64();
    Core(0).host.OnPlaySound(1, 0, 0, file.c_str(), now - 500);
    Core(1).host.OnPlaySound(0, 0, 0, file.c_str(), now);
    Core(0).host.OnPlaySound(0, 0, 0, L"", now);
    EXPECT_TRUE(mx::SilentOutputs().empty()) << "late, another core's, no file";
    Core(0).host.OnPlaySound(1, 0, 0, file.c_str(), now + 100);
    EXPECT_EQ(mx::SilentOutputs().size(), 1u);
    Core(0).host.OnPlaySound(0, 0, 0, file.c_str(), now - 5000);
    EXPECT_EQ(mx::SilentOutputs().size(), 2u) << "an untimed sound is never late";
    // The backend is set for the whole process, so the usual one is put back.
    mx::SetSoundBackend(mx::SoundBackend::Alsa);
}

// The launcher hears "busy" for each request, two in all, while the close itself is logged just
// once.
TEST_F(Callbacks, ASecondCloseRequestOnlyTellsTheLauncherAgain) {
    RecordingLauncher launcher(app, environment.Store());
    Core(0).host.OnCloseRequest();
    Core(0).host.OnCloseRequest();
    const std::vector<std::wstring> lines = murvex::test::LogLines(*Core(0).Log());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::wstring& line) {
                                return line.rfind(L"[CLOSE REQUEST] file=CMxEngineExProc.cpp", 0) == 0;
                            }),
              1);
    const auto seen = launcher.Take();
    EXPECT_EQ(
        std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.code == LauncherLink::kBusy; }),
        2);
}

// Frames are refused with 0 on both sides of the running time: first before the start is done,
// then with the start done but the close begun.
TEST_F(Callbacks, FramesArriveOnlyBetweenTheEndOfStartUpAndTheClose) {
    unsigned char pixel[3] = {};
    app.m_bStartupDone = false;
    EXPECT_EQ(Core(0).host.OnVideoFrame(0, pixel, 3, nullptr), 0);
    EXPECT_EQ(Core(0).host.OnAudioFrame(0, pixel, 3, nullptr), 0);
    app.m_bStartupDone = true;
    app.m_bClosing = 1;
    EXPECT_EQ(Core(0).host.OnVideoFrame(0, pixel, 3, nullptr), 0);
    // Taken back so that the fixture ends as a running application.
    app.m_bClosing = 0;
}

TEST_F(Callbacks, AResultRegionIsKeptForTheCurrentCoreAndAnEmptyOneGoes) {
    ASSERT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
    mx::Window host, result;
    ASSERT_TRUE(host.CreateTopLevel(L"host", {100, 100, 740, 580}));
    // The framework makes its window inside the host's, so the host must exist first.
    ASSERT_NE(Core(0).framework.Start(host.Handle()), nullptr);
    mx::Window* framework = mx::Window::FromHandle(Core(0).framework.GetWindow());
    // The window's size and the two results shown, 1 and 4, settle the tile that result 4 is
    // given.
    framework->Move({0, 0, 640, 480});
    // The tiles follow the results shown and the engine's picture size.
    Core(0).framework.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, 1 | 4), 1);
    Core(0).framework.PutVar(MX_VAR_SIZE, 0, mx::Variant::Int(mx::VT_INT, 320), 1);
    Core(0).framework.PutVar(MX_VAR_SIZE, 0, mx::Variant::Int(mx::VT_INT, 240), 2);
    ASSERT_TRUE(result.Create(framework, {0, 0, 10, 10}));
    EXPECT_TRUE(Core(0).host.OnResultAlign(4, result.Handle(), nullptr, 0, 0));
    mx::RECT region;
    ASSERT_TRUE(Core(0).host.ResultRegion(4, region));
    EXPECT_GT(region.right, region.left);
    // The left and top edges belong to the region, the right edge no longer does.
    EXPECT_EQ(Core(0).host.ResultKindAt({region.left, region.top}), 4);
    EXPECT_EQ(Core(0).host.ResultKindAt({region.right, region.top}), 0);
    EXPECT_FALSE(Core(1).host.OnResultAlign(4, result.Handle(), nullptr, 0, 0)) << "not the current core";
    // A null window takes the region away again.
    Core(0).host.OnResultAlign(4, nullptr, nullptr, 0, 0);
    EXPECT_FALSE(Core(0).host.ResultRegion(4, region));
    // The framework stops before the host window it lives in goes, and the window system ends
    // last.
    Core(0).framework.Stop();
    result.Destroy();
    host.Destroy();
    mx::StopWindowSystem();
}

TEST_F(Callbacks, FaceReportsMakeOneFaceLineWhenTheFaceIsGone) {
    CoreRecord& core = Core(0);
    auto put = [&](int id, int value) {
        core.framework.PutVar(id, 0, mx::Variant::Int(mx::VT_INT, value), 1);
    };
    // Both the log as a whole and its face lines have to be switched on.
    put(MX_INFO_CAPTURE_LOG, 1);
    put(MX_INFO_CAPTURE_LOG_FACE, 1);
    tagMX_FACE_INFO_DATA face{};
    face.left = 10;
    face.right = 50;
    // The line must carry the highest value. It comes second, so neither the first nor the last
    // report gives 0.75, and the average of the three would be 0.5.
    for (const float value : {0.25f, 0.75f, 0.5f}) {
        face.macro = value;
        core.host.OnFaceDetected(&face);
    }
    // A report with all fields zero means that no face is there. The first one ends the face and
    // writes its line; the second finds no face to end.
    tagMX_FACE_INFO_DATA none{};
    core.host.OnFaceDetected(&none);
    core.host.OnFaceDetected(&none);
    const std::vector<std::wstring> lines = murvex::test::LogLines(*core.Log());
    ASSERT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind(L"FACE\t", 0) == 0; }),
        1);
    EXPECT_THAT(lines, ::testing::Contains(::testing::StartsWith(L"FACE\t0.750000\t")));
}

// A database behind the program's own that answers the face check and writes down the statuses.
class StatusDatabase : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    bool faceValid = true;
    std::vector<std::pair<std::wstring, std::string>> statuses;
    bool ValidateSessionFace() override { return faceValid; }
    void SetStatus(const wchar_t* session, const char* status) override {
        statuses.emplace_back(session, status);
    }
    bool OnSessionStopped(const wchar_t*) override { return true; }
};

// The core is put together by hand, because the recording database has to be connected before the
// core's own to stand behind it.
TEST(SessionStatus, AFailedFaceCheckFailsTheSessionAndAValidOneWithoutUploadIsOk) {
    AppEnvironment environment;
    CMurvexExApp app;
    app.m_cores.reserve(kMaxCores);
    auto core = std::make_unique<CoreRecord>(0, 0);
    StatusDatabase statuses;
    statuses.Connect(&core->framework);
    core->database.SetCore(0);
    core->database.Connect(&core->framework);
    app.m_cores.push_back(std::move(core));
    // The pointer was moved into the list, so the database is reached through the application from
    // here on.
    CMxEngineExProcDb& database = app.m_cores[0]->database;
    statuses.faceValid = false;
    EXPECT_TRUE(database.OnSessionStopped(L"s1"));
    statuses.faceValid = true;
    EXPECT_TRUE(database.OnSessionStopped(L"s2"));
    app.m_bClosing = 1;
    EXPECT_FALSE(database.OnSessionStopped(L"s3")) << "nothing while the program closes";
    app.m_bClosing = 0;
    EXPECT_EQ(statuses.statuses,
              (std::vector<std::pair<std::wstring, std::string>>{{L"s1", "FAIL"}, {L"s2", "OK"}}));

    // A reply that comes after its core went is dropped.
    const std::shared_ptr<SessionUploads> uploads = database.Uploads();
    // The reply's result code becomes the status of its session.
    EXPECT_TRUE(uploads->Reply(L"s4", "{\"RESULT_CODE\":\"12\"}"));
    EXPECT_EQ(statuses.statuses.back(), (std::pair<std::wstring, std::string>{L"s4", "12"}));
    // The shared pointer keeps the uploads object alive without its core, so the late reply meets
    // a valid object that refuses it.
    app.m_cores.clear();
    EXPECT_FALSE(uploads->Reply(L"s5", "{\"RESULT_CODE\":\"12\"}"));
}

// A JSON object is asked for its own RESULT_CODE, as text or number; one inside an array does not
// count. Other text is cut into parts at the commas, and quotes, braces and line ends around a
// code are dropped. An empty code, a second colon or no code at all gives FAIL.
TEST(UploadReplies, TheResultCodeOfJsonFirstThenOfThePartsAndFailWhenThereIsNone) {
    const struct {
        std::string reply;
        std::string code;
    } cases[] = {
        {R"({"RESULT_CODE":"12"})", "12"},
        {R"({ "RESULT_CODE" : 7, "text": "a, b: c" })", "7"},
        {R"({"result":"12"})", "FAIL"},
        {R"([{"RESULT_CODE":"12"}])", "FAIL"},
        {"RESULT_CODE: 12, other: x", "12"},
        {"{RESULT_CODE:\"34\"\r\n}", "34"},
        {"<html><body>502 Bad Gateway</body></html>", "FAIL"},
        {"", "FAIL"},
        {"RESULT_CODE:", "FAIL"},
        {"RESULT_CODE:1:2", "FAIL"},
        {std::string(1 << 20, 'x') + ",RESULT_CODE:9", "9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SessionUploads::ResultCode(c.reply), c.code) << c.reply.substr(0, 60);
}

// The return value is the stored size, whatever the buffer holds: with room for three of the five
// bytes it is still 5, and the first three are copied, so part[2] becomes 3.
TEST_F(Callbacks, AProfileBlockOfLengthZeroAsksForItsSize) {
    app.m_nSettingsReady = 1;
    std::uint8_t data[5] = {1, 2, 3, 4, 5};
    Core(0).settings.WriteProfileBinEx(L"0\\Settings", L"block", data, 5);
    EXPECT_EQ(Core(0).settings.GetProfileBinEx(L"0\\Settings", L"block", nullptr, 0), 5);
    std::uint8_t part[3] = {9, 9, 9};
    EXPECT_EQ(Core(0).settings.GetProfileBinEx(L"0\\Settings", L"block", part, 3), 5);
    EXPECT_EQ(part[2], 3);
    app.m_nSettingsReady = 0;
    Core(0).settings.WriteProfileBinEx(L"0\\Settings", L"other", data, 5);
    EXPECT_EQ(Core(0).settings.GetProfileBinEx(L"0\\Settings", L"other", nullptr, 0), 0)
        << "not before the start";
}

} // namespace
