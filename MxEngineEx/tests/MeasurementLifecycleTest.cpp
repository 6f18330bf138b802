// The measurement's lifecycle on a headless framework window and a manual clock, with the frame and
// statistics events the test hands it: deferred starts, the period and its fit to a batch run's video,
// completion, aborts, the files a session gets, the photo archive, the timer and the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/HeadlessCore.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "MxEngineEx/tests/support/TestCapWnd.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/window/WindowSystem.h"

using sessiontest::Quoted;
using sessiontest::RunCommand;

namespace {

// A variable object that reports a video of a given length, as the capture window would.
class VideoLengthVar : public CMxExVar {
public:
    VideoLengthVar(CMxExApp* hub, float seconds) : CMxExVar(hub), seconds_(seconds) {}
    // Answers the video length as a float whatever index, type and source are asked for. Other
    // numbers go on to the real variable object, so the rest of the engine's answers stay as they
    // are.
    mx::Variant GetInfoVar(int number, int index, mx::VARTYPE type, int which) override {
        if (number == MX_INFO_TIME_VIDEO_LEN)
            return mx::Variant::Float(seconds_);
        return CMxExVar::GetInfoVar(number, index, type, which);
    }

private:
    float seconds_;
};

// Who hears the close request, and on which thread.
class CloseListener : public CNewVarEvent {
public:
    CloseListener() { Listen(); }
    // Listening stops here in the derived destructor, before the mutex and the vector are
    // destroyed, so no event can reach members that are gone.
    ~CloseListener() override { StopListening(); }
    // Can run on whichever thread raises the event, so the list is guarded by the mutex. It
    // records the thread rather than a count, which lets a test check both how often the request
    // came and where.
    void OnNewVar(int id, int) override {
        if (id != MX_INFO_CLOSE_RQST)
            return;
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
    }
    int GetCoreId() override { return -1; }
    std::mutex mutex;
    std::vector<std::thread::id> threads;
};

class MeasureLifecycle : public HeadlessCore {
protected:
    // One framework instance in a program folder of its own, its main window made on the headless window
    // system; the engine is not started, so every event it gets is one the test hands it.
    struct Rig {
        // The facade must be connected and the core id put before the frame is made. The members
        // named here are built in the order of their declaration below, not in the order of this
        // list.
        Rig(MeasureLifecycle& test, std::vector<std::wstring> commandLine)
            : owner(test), programScope(folder.Path()), facade(0, 0), base(std::move(commandLine)) {
            // The mark that a batch run has started belongs to the process, not to the instance.
            // Without this reset a test that ran earlier in the same process could keep a later
            // batch run from starting.
            CMxExMeasure::ResetBatchStartForTesting();
            base.Connect(&facade);
            facade.PutVar(MX_INFO_CORE_ID, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
            hub.frame = std::make_unique<CMxExFrame>(&hub);
            EXPECT_TRUE(hub.frame->Create(&test.host, {0, 0, 640, 480}));
            // Read once the window exists, so that a test can check the change in the halt count
            // and need not know its value after set-up.
            baseHalt = hub.halt.load();
        }
        // The database is waited for first, since its work uses the hub and the program folder,
        // which go away with this object. The hub is marked as stopping before the frame is
        // destroyed, and the host is disconnected while the facade still exists.
        ~Rig() {
            WaitForTheDatabase();
            hub.stopping.store(true);
            hub.frame.reset();
            base.Connect(nullptr);
            CMxExMeasure::ResetBatchStartForTesting();
        }

        // One processed frame 40 ms after the last, with its video time.
        void Frame() {
            // Clock, frame number and video time are all set before the event is sent, because the
            // handler works from them. Frame 30, for example, has video time 1.2 s.
            owner.clock.clock.AdvanceMs(40);
            ++frames;
            hub.engine.PutI1(MX_VAR_NFRAME, frames);
            hub.video.lastVideoTime.store(frames * 0.04);
            owner.WhileTheClockMoves([&] { measure.OnNewVar(MX_VAR_NFRAME, 0); });
        }
        // The target is an absolute frame number counted from the rig's creation, and nothing
        // happens if it is already reached. For a relative step a test passes rig.frames plus the
        // step.
        void FramesUntil(int frame) {
            while (frames < frame)
                Frame();
        }
        // Frames until the measurement has stopped, at most count of them; the frames it took.
        int FramesUntilStopped(int count) {
            for (int k = 1; k <= count; ++k) {
                Frame();
                if (!measure.IsStarted())
                    return k;
            }
            return -1;
        }
        // The calls that may wait for the session's files, with the clock moving meanwhile.
        bool Start(bool measure, double seconds) {
            bool started = false;
            // The parameter hides the member of the same name, hence this->measure.
            owner.WhileTheClockMoves([&] { started = this->measure.Start(measure, seconds); });
            return started;
        }
        // Completes the run: its result documents are written, unlike with Finish below, which
        // ends a run without them being computed or archived.
        bool Stop() {
            bool stopped = false;
            owner.WhileTheClockMoves([&] { stopped = measure.Stop(true, false); });
            return stopped;
        }
        bool Finish() {
            bool stopped = false;
            owner.WhileTheClockMoves([&] { stopped = measure.Finish(); });
            return stopped;
        }
        // Goes through the menu command as a user would. The result tells whether the menu knew
        // the command, not whether a run started or stopped, so tests check IsStarted as well.
        bool Toggle() {
            bool known = false;
            owner.WhileTheClockMoves([&] { known = hub.menu.OnMenu(CMxExMenu::ID_ACTION_MEASUREMENT); });
            return known;
        }
        // The value has to be in the engine before the event, which carries just the id.
        void Statistic(int id, float value) {
            hub.engine.PutF1(id, value);
            measure.OnNewVar(id, 0);
        }
        void WaitForTheDatabase() {
            owner.WhileTheClockMoves([&] {
                while (hub.database.IsBusy())
                    mx::Sleep(1);
            });
        }
        // The session files of the database folder whose names end so.
        std::vector<std::filesystem::path> Files(const std::string& ending) {
            WaitForTheDatabase();
            std::vector<std::filesystem::path> found;
            const std::filesystem::path root = folder.Path() / "database";
            if (!std::filesystem::exists(root))
                return found;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
                const std::string name = entry.path().filename().string();
                if (name.size() >= ending.size() &&
                    name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
                    found.push_back(entry.path());
            }
            // Directory iteration has no fixed order; sorting makes the indexes the tests use
            // repeatable.
            std::sort(found.begin(), found.end());
            return found;
        }

        MeasureLifecycle& owner;
        // The order of these members matters. The folder must exist before programScope takes its
        // path, and hub and measure refer into the facade, so they follow it. Destruction runs
        // backwards, so the folder is removed after everything that uses it.
        mx::test::TempFolder folder;
        sessiontest::ProgramFolderScope programScope;
        CMxEngineExNS::CMxEngineEx21 facade;
        CMxExApp& hub = *facade.Hub();
        CMxExMeasure& measure = hub.measure;
        TestHostBase base;
        int frames = 0;
        int baseHalt = 0;
    };
};

} // namespace

TEST_F(MeasureLifecycle, AStartBeforeTheThirtiethFrameBeginsAtIt) {
    Rig rig(*this, {});
    rig.FramesUntil(10);
    // A negative length asks for the stored period, 60 s by default. Start already answers true
    // here although the run is merely pending until frame 30.
    EXPECT_TRUE(rig.Start(true, -1));
    EXPECT_FALSE(rig.measure.IsStarted());
    rig.FramesUntil(29);
    EXPECT_FALSE(rig.measure.IsStarted());
    rig.Frame();
    ASSERT_TRUE(rig.measure.IsStarted());
    // While a run is on, the state word holds its start time in microseconds. The negative values
    // are states: -1 for idle and -2 for finished with a result.
    EXPECT_EQ(rig.measure.stateWord.load(), rig.hub.timer.GetTimeMKS()) << "started at frame 30";
    EXPECT_EQ(rig.measure.TotalMks(), 60000000);
    EXPECT_TRUE(rig.Finish());
    EXPECT_FALSE(rig.Stop()) << "nothing runs";
}

TEST_F(MeasureLifecycle, AFiveSecondRunEndsOnItsFrameAndWritesItsDocuments) {
    Rig rig(*this, {});
    rig.FramesUntil(30);
    ASSERT_TRUE(rig.Start(true, 5));
    for (int k = 0; k < 10; ++k) {
        // Ten values from 0.20 to 0.29, whose mean is 0.245. The check below holds just if each
        // statistic event counts once: carrying 0.29 along for the remaining frames would pull the
        // mean to about 0.286.
        rig.Statistic(198, 0.2f + 0.01f * k);
        rig.Frame();
    }
    const int frames = rig.FramesUntilStopped(200);
    // 5 s at 40 ms: the frame past 5 s ends it.
    EXPECT_EQ(frames + 10, 126);
    EXPECT_EQ(rig.measure.stateWord.load(), -2);
    EXPECT_TRUE(rig.measure.IsReady());
    EXPECT_EQ(rig.measure.MeasurementRing().Count(), 0u) << "emptied at the end";
    EXPECT_FLOAT_EQ(rig.measure.GetValue(MX_INFO_M_M, 198), 0.245f);
    const std::vector<std::filesystem::path> results = rig.Files("_M.xml");
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(rig.Files("_MLOG.xml").size(), 1u);
    // The documents begin with their declaration and CR LF.
    const sessiontest::CommandResult head = RunCommand("od -An -tx1 -N40 " + Quoted(results[0]));
    EXPECT_EQ(head.output, " 3c 3f 78 6d 6c 20 76 65 72 73 69 6f 6e 3d 22 31\n"
                           " 2e 30 22 20 65 6e 63 6f 64 69 6e 67 3d 22 55 54\n"
                           " 46 2d 38 22 3f 3e 0d 0a");
    // Frame 125 of the run falls at exactly 5.00 s and is still logged. Frame 126, at 5.04 s, ends
    // the run and adds no item.
    EXPECT_EQ(RunCommand("xmllint --xpath 'count(/stat/log/item)' " + Quoted(results[0])).output, "125");
    const float largest = (0.2f + 0.01f * 9) * 100.0f; // in single precision, as the row scales it
    // The sixth row gives the maximum in percent, about 29. Comparing 16 decimals as text would
    // show a difference if the scaling were done in double precision.
    EXPECT_EQ(RunCommand("xmllint --xpath 'string(/stat/M/item[6]/CMax)' " + Quoted(results[0])).output,
              mx::FormatC("%.16f", static_cast<double>(largest)));

    // Engine event 84 takes the finished measurement back to idle, and leaves a run alone.
    rig.measure.OnNewVar(MX_VAR_RESET, 0);
    EXPECT_EQ(rig.measure.stateWord.load(), -1);
    ASSERT_TRUE(rig.Start(true, 5));
    const std::int64_t running = rig.measure.stateWord.load();
    rig.measure.OnNewVar(MX_VAR_RESET, 0);
    EXPECT_EQ(rig.measure.stateWord.load(), running);
    rig.Finish();
}

TEST_F(MeasureLifecycle, PeriodsOfZeroOrLessEndAtTheFirstFrameAndVideoTimeZeroIsNotKept) {
    Rig rig(*this, {});
    rig.FramesUntil(30);
    ASSERT_TRUE(rig.Start(true, 0));
    EXPECT_EQ(rig.FramesUntilStopped(3), 1);
    rig.facade.PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Float(-5), 1);
    // The -1 here takes the stored period, which was just set to -5 s. Progress already reads 1
    // before any frame has come.
    ASSERT_TRUE(rig.Start(true, -1));
    EXPECT_EQ(rig.measure.GetValue(MX_INFO_M_PROGRESS, 0), 1.0f);
    EXPECT_EQ(rig.FramesUntilStopped(3), 1);

    ASSERT_TRUE(rig.Start(true, 10));
    // A frame event made by hand, because Frame would set a video time. The clock moves on as
    // usual, so the missing video time alone keeps the sample out of the ring.
    rig.hub.video.lastVideoTime.store(0);
    clock.clock.AdvanceMs(40);
    rig.measure.OnNewVar(MX_VAR_NFRAME, 0);
    {
        std::lock_guard rings(rig.measure.RingLock());
        EXPECT_EQ(rig.measure.MeasurementRing().Count(), 0u) << "a sample without video time";
    }
    rig.Frame();
    {
        std::lock_guard rings(rig.measure.RingLock());
        EXPECT_EQ(rig.measure.MeasurementRing().Count(), 1u);
        EXPECT_EQ(rig.measure.MeasurementRing().Front().question, -1) << "no question loaded";
    }
    rig.Finish();
    rig.hub.engine.PutI1(MX_MACRO_ENABLE, 1);
    EXPECT_FALSE(rig.Start(true, 5)) << "not in macro mode";
    rig.hub.engine.PutI1(MX_MACRO_ENABLE, 0);
}

// The second Start must close the first session, with its result, before opening another. Two
// result files at the end show that the sessions do not share a name.
TEST_F(MeasureLifecycle, AStartDuringARunCompletesItFirst) {
    Rig rig(*this, {});
    rig.FramesUntil(30);
    ASSERT_TRUE(rig.Start(true, -1));
    rig.FramesUntil(60);
    ASSERT_TRUE(rig.Start(true, -1));
    EXPECT_TRUE(rig.measure.IsStarted());
    EXPECT_EQ(rig.Files("_M.xml").size(), 1u) << "the first run's result";
    rig.FramesUntil(90);
    EXPECT_TRUE(rig.Stop());
    EXPECT_EQ(rig.Files("_M.xml").size(), 2u);
}

TEST_F(MeasureLifecycle, TheMenuToggleStartsAndAbortsWithoutFiles) {
    Rig rig(*this, {});
    rig.FramesUntil(30);
    EXPECT_TRUE(rig.Toggle());
    ASSERT_TRUE(rig.measure.IsStarted());
    rig.FramesUntil(100);
    EXPECT_TRUE(rig.Toggle());
    EXPECT_FALSE(rig.measure.IsStarted());
    // A completed run would leave -2 here.
    EXPECT_EQ(rig.measure.stateWord.load(), -1) << "an abort computes nothing";
    EXPECT_TRUE(rig.Files("_M.xml").empty());
    EXPECT_TRUE(rig.Files("_MLOG.xml").empty());
    EXPECT_TRUE(rig.Files(".zip").empty());
}

// With N0 at 100 and 25 frames per second, a video of 70 s gives 54 s, that is 16 s less than its
// length. At 12 s nothing would be left, and at 100 s the remaining 84 s exceed the default, so
// both keep 60 s.
TEST_F(MeasureLifecycle, ABatchRunFitsItsPeriodToTheVideo) {
    struct Case {
        float length;
        std::vector<std::wstring> options;
        int n0;
        float engineRate;
        std::int64_t period;
    };
    const Case cases[] = {
        {70, {L"/measure", L"/fps", L"25"}, 100, 0, 54000000},
        {70, {L"/measure"}, 100, 25, 54000000},                 // the engine's rate
        {0, {L"/measure", L"/fps", L"25"}, 100, 0, 60000000},   // length not known yet
        {12, {L"/measure", L"/fps", L"25"}, 100, 0, 60000000},  // shorter than the start-up window
        {100, {L"/measure", L"/fps", L"25"}, 100, 0, 60000000}, // long enough
        {70, {}, 100, 25, 60000000},                            // no batch run
    };
    for (const Case& c : cases) {
        // Declared before the rig, so the capture window outlives the hub that holds a pointer to
        // it.
        TestCapWnd capture; // a file that plays
        capture.Change([](TestCapWnd::Answers& answers) { answers.playingFile = answers.previewing = true; });
        Rig rig(*this, c.options);
        rig.hub.ReplaceVarForTesting(std::make_unique<VideoLengthVar>(&rig.hub, c.length));
        rig.hub.video.SetCapWndForTesting(&capture);
        // N0 lies above the 30 frames sent below, so the batch run does not begin by itself and
        // the explicit Start is the one that fits the period.
        rig.hub.engine.PutI1(MX_VAR_N0, c.n0);
        rig.hub.engine.PutF1(MX_VAR_FPSMAXR, c.engineRate);
        rig.FramesUntil(30);
        ASSERT_TRUE(rig.Start(true, -1));
        EXPECT_EQ(rig.measure.periodMks.load(), c.period) << c.length << " " << c.options.size();
        rig.Finish();
    }
}

TEST_F(MeasureLifecycle, ABatchRunStartsOnceAndAsksToCloseOnTheGuiThread) {
    Rig rig(*this, {L"/measure", L"/measure_start", L"1"});
    // Both conditions must be met. The video time passes 1 s at frame 26 (1.04 s), so it is N0
    // that holds the start back until frame 40.
    rig.hub.engine.PutI1(MX_VAR_N0, 40);
    CloseListener listener;
    rig.FramesUntil(39);
    EXPECT_FALSE(rig.measure.IsStarted()) << "fewer frames than N0";
    rig.Frame();
    ASSERT_TRUE(rig.measure.IsStarted()) << "the video passed 1 s at frame 40";
    rig.FramesUntil(60);
    // The run is stopped from another thread to show that the close request is handed over to the
    // GUI thread and not raised where the stop happens.
    std::thread worker([&] { WhileTheClockMoves([&] { rig.measure.Stop(true, false); }); });
    worker.join();
    EXPECT_EQ(rig.hub.halt.load(), rig.baseHalt + 1) << "intake stays suspended";
    {
        // The lock is held in a block of its own. ProcessPendingMessages calls the listener on
        // this same thread, and the listener takes the same mutex, so holding it across that call
        // would deadlock.
        std::lock_guard lock(listener.mutex);
        EXPECT_TRUE(listener.threads.empty()) << "not on the worker";
    }
    mx::ProcessPendingMessages();
    {
        std::lock_guard lock(listener.mutex);
        ASSERT_EQ(listener.threads.size(), 1u);
        EXPECT_EQ(listener.threads[0], std::this_thread::get_id());
    }
    EXPECT_EQ(rig.facade.GetVar(MX_INFO_CLOSE_RQST, 0, mx::VT_INT, 1), mx::Variant::Int(mx::VT_INT, 1));
    rig.FramesUntil(200);
    EXPECT_FALSE(rig.measure.IsStarted()) << "once per process";
    EXPECT_EQ(rig.Files("_M.xml").size(), 1u);
}

TEST_F(MeasureLifecycle, APhotoEveryTenSecondsGoesIntoTheArchive) {
    Rig rig(*this, {});
    mx::Image picture;
    ASSERT_TRUE(picture.Create(64, 48, 24));
    for (int y = 0; y < 48; ++y)
        std::fill_n(picture.Row(y), 64 * 3, static_cast<std::uint8_t>(y * 5));
    rig.hub.video.StoreCurrentPicture(picture);
    rig.facade.PutVar(MX_INFO_SAVE_PHOTO, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
    rig.FramesUntil(30);
    ASSERT_TRUE(rig.Start(true, 35));
    // 35 s at 40 ms end on frame 876, within the limit of 1000; a run that never stopped would
    // give -1.
    EXPECT_GT(rig.FramesUntilStopped(1000), 0);
    EXPECT_EQ(rig.measure.PhotoCount(), 0u) << "dropped after the archive";
    const std::vector<std::filesystem::path> archives = rig.Files("_photo.zip");
    ASSERT_EQ(archives.size(), 1u);
    // Cuts the 10 characters of "_photo.zip" to get the session's name, with which each photo's
    // name must begin.
    const std::string session =
        archives[0].filename().string().substr(0, archives[0].filename().string().size() - 10);
    const sessiontest::CommandResult listing = RunCommand("unzip -Z1 " + Quoted(archives[0]));
    // Frames 40 ms apart: a photo at the run's first frame and one on the first frame more than 10 s after
    // the last: four in 35 s, named by the milliseconds since the first sample.
    std::vector<int> offsets;
    std::istringstream names(listing.output);
    for (std::string name; std::getline(names, name);) {
        // The 13 characters are an underscore, eight digits and ".jpg".
        ASSERT_EQ(name.size(), session.size() + 13) << name;
        EXPECT_EQ(name.substr(0, session.size() + 1), session + "_");
        EXPECT_EQ(name.substr(name.size() - 4), ".jpg");
        offsets.push_back(std::stoi(name.substr(session.size() + 1, 8)));
    }
    ASSERT_EQ(offsets.size(), 4u) << listing.output;
    EXPECT_EQ(offsets[0], 0);
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        // With a photo on the first frame past 10 s the offsets are 0, 10040, 20080 and 30120; the
        // next would be 40160, after the end of the run. The bounds also allow a photo at exactly
        // 10 s.
        EXPECT_GE(offsets[k] - offsets[k - 1], 10000) << k;
        EXPECT_LE(offsets[k] - offsets[k - 1], 10040) << k;
        EXPECT_EQ(offsets[k] % 40, 0) << "on a frame";
    }
    EXPECT_EQ(RunCommand("unzip -tq " + Quoted(archives[0])).status, 0);
    const std::filesystem::path out = rig.folder.Path() / "out";
    ASSERT_EQ(RunCommand("unzip -q -d " + Quoted(out) + " " + Quoted(archives[0])).status, 0);
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        const sessiontest::CommandResult decoded =
            RunCommand("djpeg -pnm " + Quoted(entry.path()) + " | head -c 9");
        // "P6" marks a colour picture, followed by its width and height. The ninth byte is the
        // line break that RunCommand drops.
        EXPECT_EQ(decoded.output, "P6\n64 48") << entry.path();
    }

    // An aborted run writes no archive.
    ASSERT_TRUE(rig.Start(true, 35));
    rig.FramesUntil(rig.frames + 10);
    EXPECT_EQ(rig.measure.PhotoCount(), 1u);
    rig.Finish();
    EXPECT_EQ(rig.Files("_photo.zip").size(), 1u);
}

TEST_F(MeasureLifecycle, PhotoNamesCountFromTheFirstSample) {
    Rig rig(*this, {});
    mx::Image picture;
    ASSERT_TRUE(picture.Create(8, 8, 24));
    rig.hub.video.StoreCurrentPicture(picture);
    ASSERT_TRUE(rig.hub.database.StartSession(nullptr, nullptr));
    // Moves the clock to an absolute time of the hub's timer by advancing it by the difference, so
    // the times given must rise from call to call.
    const auto at = [&](double seconds) {
        clock.clock.Advance(std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1e6)) -
                                                      rig.hub.timer.GetTimeMKS()));
    };
    at(4.0);
    rig.measure.CapturePhoto(); // before the first sample
    at(5.0);
    MeasureSample sample;
    sample.sampleTime = sample.time = 5.0;
    rig.measure.PushSampleForTesting(sample);
    // 10.0004 s after the first sample is 10000.4 ms, which must give 00010000. The photo at 4 s
    // lies before the sample, and its name is held at zero instead of going negative.
    at(15.0004);
    rig.measure.CapturePhoto();
    // The archive is written while the session is still open, since it belongs to that session's
    // files.
    rig.measure.WritePhotoZip();
    WhileTheClockMoves([&] { rig.hub.database.StopSession(true); });
    const std::vector<std::filesystem::path> archives = rig.Files("_photo.zip");
    ASSERT_EQ(archives.size(), 1u);
    const sessiontest::CommandResult listing = RunCommand("unzip -Z1 " + Quoted(archives[0]));
    // The line break shows that another entry follows. The later photo is the last one, whose line
    // break RunCommand has dropped, so it is searched for without.
    EXPECT_NE(listing.output.find("_00000000.jpg\n"), std::string::npos) << listing.output;
    EXPECT_NE(listing.output.find("_00010000.jpg"), std::string::npos) << listing.output;
}

TEST_F(MeasureLifecycle, TheTimerEndsARunAtItsPeriodAndAnnouncesProgress) {
    Rig rig(*this, {});
    rig.FramesUntil(30);
    // The question window's first load (its timer 2, due since the frames) waits for the picture loader, and
    // the clock moves on by itself while it waits: it is over before the measured second begins.
    WhileTheClockMoves([&] { Advance(10); });
    WaitForThePictureLoader(rig.hub);
    ASSERT_TRUE(rig.Start(true, 1));
    // No frame is sent during this run, so the timer alone can end it. 990 ms leave it running and
    // 30 ms more take it past 1 s. The tolerance on the progress covers the clock moving by
    // itself.
    WhileTheClockMoves([&] { Advance(990); });
    EXPECT_TRUE(rig.measure.IsStarted());
    EXPECT_NEAR(rig.measure.GetValue(MX_INFO_M_PROGRESS, 0), 0.99, 0.02);
    WhileTheClockMoves([&] { Advance(30); });
    EXPECT_FALSE(rig.measure.IsStarted()) << "timer 103 stopped it";
    EXPECT_EQ(rig.measure.stateWord.load(), -2);

    // In automatic-capture mode neither the timer nor the frames end it.
    rig.hub.autoStart.bAutoStart = 1;
    ASSERT_TRUE(rig.Start(true, 1));
    // Progress stays at one half in this mode, as there is no end to measure it against.
    EXPECT_EQ(rig.measure.GetValue(MX_INFO_M_PROGRESS, 0), 0.5f);
    WhileTheClockMoves([&] { Advance(1100); });
    rig.FramesUntil(rig.frames + 5);
    EXPECT_TRUE(rig.measure.IsStarted());
    rig.hub.autoStart.bAutoStart = 0;
    rig.Finish();
}

TEST_F(MeasureLifecycle, TheCameraSettingsOfTheStartAreWrittenAndRestoredAtTheStop) {
    TestCapWnd capture; // a camera that previews
    capture.Change([](TestCapWnd::Answers& answers) {
        answers.previewing = true;
        // Lines of name, value and flag separated by tabs, with the odd cases mixed in: a line
        // without a flag, one without fields and one with a field too many.
        answers.camDefaults = L"name\tUSB_cam\nBrightness\t128\t2\nno fields\nGain\t5\t1\textra";
    });
    Rig rig(*this, {});
    rig.hub.video.SetCapWndForTesting(&capture);
    rig.FramesUntil(30);
    ASSERT_TRUE(rig.Start(true, 10));
    rig.FramesUntil(40);
    std::string result;
    std::string log;
    ASSERT_TRUE(rig.measure.GetResultXML(false, result, log));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(result.c_str()));
    const pugi::xml_node info = document.child("stat").child("Video_info");
    std::vector<std::string> rows;
    for (pugi::xml_node item : info.children("item"))
        rows.push_back(std::string(item.child_value("name")) + "=" + item.child_value("value") + "/" +
                       item.child_value("flag"));
    // The line without fields is left out, a missing flag becomes empty and the extra field is
    // ignored.
    EXPECT_EQ(rows, (std::vector<std::string>{"name=USB_cam/", "Brightness=128/2", "Gain=5/1"}));
    ASSERT_TRUE(rig.Stop());
    // The restore gets the text exactly as the camera gave it, including the lines that the
    // document leaves out or shortens.
    EXPECT_EQ(capture.Calls(),
              (std::vector<std::string>{
                  "enable flags 0 Focus",
                  "restore flags Focus\nname\tUSB_cam\nBrightness\t128\t2\nno fields\nGain\t5\t1\textra"}));
    EXPECT_EQ(rig.measure.SavedCameraFlags(), L"");
}

TEST_F(MeasureLifecycle, TheMeasureSettingsAreSavedAndLoaded) {
    mx::test::TempFolder config;
    // Points the settings at a temporary folder before the roots and the rig are made, so the test
    // neither reads nor changes the settings of the user running it.
    mx::test::EnvScope home{"XDG_CONFIG_HOME", config.Path().string()};
    FreshSettingsRoots roots;
    Rig rig(*this, {});
    TestHostReg reg(0);
    reg.Connect(&rig.facade);
    rig.hub.started.store(true);
    rig.facade.PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Float(42.5f), 1);
    // 1.4 and 2.6 are stored as 1 and 3, so the flags are rounded to the nearest whole number;
    // cutting off the fraction would give 2 for the second.
    rig.facade.PutVar(MX_INFO_M_OPEN, 0, mx::Variant::Float(1.4f), 1);
    rig.facade.PutVar(MX_INFO_MEASURE_FAST, 0, mx::Variant::Float(2.6f), 1);
    rig.facade.PutVar(MX_INFO_AI_NEURO40, 1, mx::Variant::Text(L"ai text"), 1);
    rig.measure.SaveSettings();
    EXPECT_EQ(reg.Store().GetString(reg.SectionKey(L"0\\Measure"), L"period"), L"42500000");
    // Every value is overwritten after saving, so the checks below can pass just if LoadSettings
    // really brings them back.
    rig.facade.PutVar(MX_INFO_M_PERIOD, 0, mx::Variant::Float(1), 1);
    rig.facade.PutVar(MX_INFO_M_OPEN, 0, mx::Variant::Float(0), 1);
    rig.facade.PutVar(MX_INFO_MEASURE_FAST, 0, mx::Variant::Float(0), 1);
    rig.facade.PutVar(MX_INFO_AI_NEURO40, 1, mx::Variant::Text(L""), 1);
    rig.measure.LoadSettings();
    EXPECT_EQ(rig.measure.periodMks.load(), 42500000);
    EXPECT_EQ(rig.measure.openFlag.load(), 1);
    EXPECT_EQ(rig.measure.fastFlag.load(), 3);
    EXPECT_EQ(rig.facade.GetVar(MX_INFO_AI_NEURO40, 1, mx::VT_BSTR, 1), mx::Variant::Text(L"ai text"));
    // A stored period that is no number keeps the current one.
    reg.Store().SetString(reg.SectionKey(L"0\\Measure"), L"period", L"soon");
    rig.measure.LoadSettings();
    EXPECT_EQ(rig.measure.periodMks.load(), 42500000);
    reg.Connect(nullptr);
}
