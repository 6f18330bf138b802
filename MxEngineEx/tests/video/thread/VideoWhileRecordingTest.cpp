// A recording camera whose frames go to two child cores, with the test image and the result drawing into the
// recording on, while the source switches to a file and back and is stopped: every switch and stop returns,
// the frames keep reaching the children, and nothing is busy afterwards. Run under the thread and the address
// sanitizer builds as well.
#include <gtest/gtest.h>

#include <vector>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/VideoCore.h"

namespace {

using namespace videotest;

class VideoWhileRecording : public VideoCoreTest {};

TEST_F(VideoWhileRecording, SwitchesAndStopsWhileFramesGoToTwoChildren) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is needed to make the file";
    SetTestDevices({LiveCamera("Cam A", "video/x-raw,format=YUY2,width=160,height=120,framerate=30/1")});
    const std::filesystem::path clip = MakeVideo("clip.avi", 2.0, false, "160x120", 30);
    const std::filesystem::path sessionsFolder = folders.Path() / "sessions";
    VideoCore parent({}, 0);
    VideoCore first({}, 1);
    VideoCore second({}, 2);
    first.facade.SetParent(&parent.facade);
    second.facade.SetParent(&parent.facade);
    for (VideoCore* core : {&parent, &first, &second})
        ASSERT_TRUE(Start(*core));
    SessionFolder sessions(sessionsFolder);
    sessions.Connect(&parent.facade);
    ASSERT_TRUE(Eventually([&] { return parent.Hub().halt.load() == 0; }));

    // The test image on in every core, and the engine's first result drawn into the parent's recording.
    for (VideoCore* core : {&parent, &first, &second})
        core->Hub().Var().PutVarInt(MX_INFO_TEST_MODE, 0, 1);
    std::vector<std::uint32_t> result(160 * 120, 0x00808080);
    parent.Video().resultId.store(1);
    parent.Hub().engine.PutI1(MX_MODE_RESULT, 1);

    for (int round = 0; round < 2; ++round) {
        parent.Video().OpenDocument(L"*VIDEO:Cam A");
        ASSERT_TRUE(Eventually([&] { return parent.Video().HasFrameSize(); })) << round;
        parent.Hub().engine.SetResultPtr(1, result.data(), 160, 120, false);
        ASSERT_TRUE(parent.Video().AVI_Start()) << round;
        const std::size_t firstHeard = first.base.Inputs().size();
        const std::size_t secondHeard = second.base.Inputs().size();
        ASSERT_TRUE(Eventually([&] {
            return first.base.Inputs().size() > firstHeard + 5 &&
                   second.base.Inputs().size() > secondHeard + 5;
        })) << round;
        parent.Video().OpenDocument(mx::FromFsPath(clip));
        ASSERT_TRUE(Eventually([&] { return first.base.Inputs().size() > firstHeard + 10; })) << round;
        parent.Video().StopVideo();
        parent.Video().AVI_Stop();
        EXPECT_EQ(parent.Video().videoBusy.load(), 0) << round;
        EXPECT_EQ(first.Video().videoBusy.load(), 0) << round;
        EXPECT_EQ(second.Video().videoBusy.load(), 0) << round;
    }
    EXPECT_EQ(sessions.Started(), 2);
    EXPECT_EQ(sessions.Stopped(), 2);
    parent.Hub().engine.SetResultPtr(1, nullptr, 0, 0, false);
    sessions.Connect(nullptr);
}

} // namespace
