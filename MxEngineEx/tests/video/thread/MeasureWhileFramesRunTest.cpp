// Measurements that start, complete and stop on the window's thread while a live camera's frames run through
// the engine, whose threads announce their statistics (which the measurement samples under its lock) while
// they hold locks of their own: the two sides must take the locks they share in one order. Each run keeps a
// session of the core's database: its start announces the item under the session's lock, its statistics
// histograms write their files into it at the stop, and its data-write thread closes it. Run under the
// thread sanitizer build, which reports an inverted order even when it does not deadlock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "MxEngineEx/tests/support/VideoCore.h"

namespace {

using namespace videotest;

class MeasureWhileFramesRun : public VideoCoreTest {};

TEST_F(MeasureWhileFramesRun, RunsStartCompleteAndStopWhileTheEngineAnnouncesItsStatistics) {
    SetTestDevices({LiveCamera("Cam M", "video/x-raw,format=YUY2,width=160,height=120,framerate=30/1")});
    // The database lives in the program folder: the test's own.
    const sessiontest::ProgramFolderScope program(folders.Path());
    VideoCore core({}, 0);
    ASSERT_TRUE(Start(core));
    CMxExApp& hub = core.Hub();
    ASSERT_TRUE(Eventually([&] { return hub.halt.load() == 0; }));
    core.Video().OpenDocument(L"*VIDEO:Cam M");
    const auto processed = [&] { return hub.engine.GetI1(MX_VAR_NFRAME_OUTF); };
    // A start takes effect once the engine has counted its first frames.
    ASSERT_TRUE(Eventually([&] { return hub.engine.GetI1(MX_VAR_NFRAME) > CMxExMeasure::kStartFrames; }));

    CMxExMeasure& measure = hub.measure;
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(measure.Start(true, 60.0)) << round;
        EXPECT_TRUE(measure.IsStarted()) << round;
        const int before = processed();
        ASSERT_TRUE(Eventually([&] { return processed() > before + 3; })) << round;
        if (round % 2 == 0)
            measure.Complete(true);
        measure.Stop(true, round % 3 == 0);
        EXPECT_FALSE(measure.IsStarted()) << round;
    }
    core.Video().StopVideo();
    ASSERT_TRUE(Eventually([&] { return !hub.database.IsBusy(); }));

    // The stops' histogram files reached the sessions' folder whole.
    int histogramFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.Path() / "database")) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with("_histH.xml"))
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.rfind("<?xml", 0), 0U) << name;
        EXPECT_NE(text.find("</hist>"), std::string::npos) << name;
        ++histogramFiles;
    }
    EXPECT_GE(histogramFiles, 1);
}

} // namespace
