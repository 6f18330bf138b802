// A question test on a previewing test camera: with the operator's "record each test" setting its video goes
// into the test's session file from the start to the end of the test; without it nothing is recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/tests/support/VideoCore.h"
#include "mxamcap/CAMCapWnd.h"

namespace {

using namespace videotest;

// The test's database takes every item.
class ItemFolder : public SessionFolder {
public:
    using SessionFolder::SessionFolder;
    int GetCurrentItem() override { return -1; }
    bool CheckItemID(const wchar_t*, bool) override { return true; }
    bool IsAborted() override { return false; }
};

class QuestionRecording : public VideoCoreTest {
protected:
    QuestionRecording() : sessions(folders.Path() / "sitzungen \xC3\xA9") {}
    ~QuestionRecording() override {
        if (core)
            core->Hub().ld.window.JoinStop();
        sessions.Connect(nullptr);
        core.reset();
    }

    void SetRecordsTests(int on) {
        wchar_t group[256] = {};
        core->reg.RegCoreGroup(L"Capture", group, 256);
        core->reg.WriteProfileIntEx(group, L"bCaptureLDQVideo", on);
    }

    std::optional<VideoCore> core;
    ItemFolder sessions;
};

TEST_F(QuestionRecording, ATestIsRecordedIntoItsSessionsVideoUntilItEnds) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    SetTestDevices({LiveCamera("Cam A", "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1")});
    core.emplace();
    ASSERT_TRUE(Start(*core));
    sessions.Connect(&core->facade);
    core->Video().OpenDocument(L"*VIDEO:Cam A");
    ASSERT_TRUE(Eventually([&] { return core->Video().HasFrameSize(); }));
    ASSERT_TRUE(Eventually([&] { return core->Hub().halt.load() == 0; }));
    const std::filesystem::path file = folders.Path() / "eine.ldq";
    std::ofstream(file) << "<ld><CQ delay='0.2' length='1.5'>Eins?</CQ></ld>";
    CMxExLD& ld = core->Hub().ld;
    ld.TakeQuestionFile(mx::FromFsPath(file));
    ld.SetTextSwitch(true);

    SetRecordsTests(1);
    const int before = sessions.Started();
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    ASSERT_TRUE(core->Video().IsRecording());
    const std::filesystem::path video = sessions.AviPath(before + 1);
    EXPECT_EQ(mx::FromFsPath(video), core->Window()->GetCaptureFile()) << "the test's session file";
    EXPECT_EQ(core->Video().sessionCount.load(), 0) << "the session is the test's";
    // The camera's frames run the question; the test ends on a thread of its own.
    ASSERT_TRUE(Eventually([&] { return !ld.IsRunning(); }, 15000));
    EXPECT_TRUE(Eventually([&] { return !core->Video().IsRecording(); }))
        << "the recording ends with the test";
    const auto probe = mx::test::Probe(video);
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_GE(std::stoi(probe.at("nb_read_frames")), 10);

    ld.window.JoinStop();
    SetRecordsTests(0);
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    EXPECT_FALSE(core->Video().IsRecording()) << "not asked for";
    ld.FormatGlobalResult(true, true);
    EXPECT_FALSE(std::filesystem::exists(sessions.AviPath(sessions.Started())));
}

} // namespace
