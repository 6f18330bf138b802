// Recording a test camera into the sessions of a test database whose session files lie in a folder of the
// test: the recordings ffprobe reads, the compressors, image sequences, split recordings, refused sessions,
// and the purge of old recordings.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "MxEngineEx/tests/support/VideoCore.h"
#include "mxamcap/CAMCapWnd.h"
#include "platform/base/tests/ManualClockScope.h"

namespace {

using namespace videotest;

// Owns the core, the session database and, for tests that ask for it, a clock. Tests get the core
// by reference from Ready and leave its destruction to the fixture, because database, core and
// clock have to go in a fixed order.
class Recording : public VideoCoreTest {
protected:
    // The folder's name has a space and a letter outside ASCII, so every path made from it tests
    // the conversions between path and wide string.
    Recording() : sessions(folders.Path() / "sessions \xC3\xA9") {}

    // A started core previewing the camera, its engine knowing the frame size, and its sessions in the
    // test's folder.
    VideoCore& Ready(std::vector<std::wstring> commandLine = {}) {
        // The core is built in place inside the optional, so the reference returned stays valid
        // until the destructor resets it.
        VideoCore& core = cores.emplace(std::move(commandLine));
        Prepare(core);
        return core;
    }
    // The database is connected before the camera opens, so a recording that starts by itself
    // finds its session. The frame size is awaited because AVI_Start refuses without one.
    void Prepare(VideoCore& core) {
        SetTestDevices({LiveCamera("Cam A", "video/x-raw,format=YUY2,width=320,height=240,framerate=25/1")});
        ASSERT_TRUE(Start(core));
        sessions.Connect(&core.facade);
        core.Video().OpenDocument(L"*VIDEO:Cam A");
        ASSERT_TRUE(Eventually([&] { return core.Video().HasFrameSize(); }));
        ASSERT_TRUE(Eventually([&] { return core.Hub().halt.load() == 0; }));
    }
    // Records for a while into a new session; false when the recording did not start.
    bool Record(VideoCore& core, int ms) {
        // A refused start is reported to the caller, who decides whether that is a failure. After
        // a successful start the recording is always stopped here again.
        if (!core.Video().AVI_Start())
            return false;
        EXPECT_TRUE(core.Video().IsRecording());
        Pump(ms);
        core.Video().AVI_Stop();
        return true;
    }
    // The items of a side-car file.
    static int SideCarItems(const std::filesystem::path& file) {
        std::ifstream in(file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int items = 0;
        // The blank after the tag's name keeps longer names such as "<items" out of the count.
        for (std::size_t at = text.find("<item "); at != std::string::npos; at = text.find("<item ", at + 1))
            ++items;
        return items;
    }

    // From here on the framework's clock is the test's: it moves with real time and jumps where the test
    // says.
    void TakeTheClock() {
        // The clock begins at the present tick and local time, so the framework sees no jump when
        // it is swapped in. It must exist before the thread starts, as the thread advances it from
        // its first pass.
        clock.emplace(mx::GetTickCount64(), mx::GetLocalFileTime());
        ticker = std::thread([this] {
            while (!tickerDone.load()) {
                // Each pass sleeps for at least 1 ms and advances the clock by 1 ms, so the ticker
                // alone never outruns real time.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                clock->clock.AdvanceMs(1);
            }
        });
    }
    ~Recording() override {
        // The database lets go of the core first, then the core is destroyed while the ticker
        // still moves the clock, so anything it waits for on that clock can still end. The ticker
        // is stopped last, before the clock it uses goes.
        sessions.Connect(nullptr);
        cores.reset();
        tickerDone.store(true);
        // Tests that never took the clock have no thread, and joining an empty one would throw.
        if (ticker.joinable())
            ticker.join();
    }

    // Declared first and so destroyed last of these members, after everything that may still read
    // the time.
    std::optional<mx::test::ManualClockScope> clock;
    std::thread ticker;
    std::atomic<bool> tickerDone{false};
    // The core goes after the database object lets go of it, and before the clock.
    std::optional<VideoCore> cores;
    SessionFolder sessions;
};

TEST_F(Recording, ACameraIsRecordedIntoTheSessionsFileInGrey) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    VideoCore& core = Ready();
    // At 25 frames a second 1500 ms give about 37 frames. The check below asks for 10, which
    // leaves room for a slow start.
    ASSERT_TRUE(Record(core, 1500));
    EXPECT_FALSE(core.Video().IsRecording());
    EXPECT_EQ(sessions.Started(), 1);
    EXPECT_EQ(sessions.Stopped(), 1);
    EXPECT_EQ(core.Video().sessionCount.load(), 0);
    const auto probe = mx::test::Probe(sessions.AviPath(1));
    EXPECT_EQ(probe.count("codec_name"), 1u);
    EXPECT_EQ(probe.at("width"), "320");
    EXPECT_EQ(probe.at("height"), "240");
    EXPECT_EQ(probe.at("format_name"), "avi");
    // The search is tied to position 0, so this is a test of the beginning: "gray" passes, and so
    // does any longer format name that starts with it.
    EXPECT_EQ(probe.at("pix_fmt").rfind("gray", 0), 0u) << probe.at("pix_fmt");
    EXPECT_GE(std::stoi(probe.at("nb_read_frames")), 10);
    EXPECT_TRUE(Eventually([&] { return core.base.Inputs().size() > 5; })) << "the preview goes on";
}

TEST_F(Recording, TheCompressorOptionGivesMotionJpegEvenWithTheGreyFlag) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    VideoCore& core = Ready({L"/compressor", L"MJPG"});
    // The grey flag is on without being asked for. This makes the check below meaningful, since
    // the compressor option has to win over it.
    ASSERT_EQ(core.Video().captureRGB8.load(), 1);
    ASSERT_TRUE(Record(core, 1200));
    EXPECT_EQ(mx::test::Probe(sessions.AviPath(1)).at("codec_name"), "mjpeg");
}

// The image sequence goes into an archive named after the session's video, which is not written itself.
TEST_F(Recording, TheImageSequenceFlagTargetsAZipArchiveBesideTheSessionsFile) {
    VideoCore& core = Ready();
    core.Video().captureIS.store(1);
    // The path of the first session is known before it starts. The suffix is appended and does not
    // replace the extension, so s1.avi becomes s1.avi.zip.
    std::filesystem::path zip = sessions.AviPath(1);
    zip += ".zip";
    ASSERT_TRUE(Record(core, 1500));
    EXPECT_EQ(mx::FromFsPath(zip), core.Window()->GetCaptureFile());
    EXPECT_FALSE(std::filesystem::exists(sessions.AviPath(1)));
    EXPECT_FALSE(core.Video().IsRecording());
    ASSERT_TRUE(std::filesystem::exists(zip));
    // The quotes are needed because the folder's name has a space. The list has one name a line,
    // which the loop below counts on.
    const std::string list = "/usr/bin/unzip -Z1 '" + zip.string() + "' > '" + zip.string() + ".list'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    std::ifstream names(zip.string() + ".list");
    int pictures = 0;
    for (std::string name; std::getline(names, name);)
        pictures += name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0 ? 1 : 0;
    EXPECT_GE(pictures, 1) << "the archive holds the recorded pictures";
}

TEST_F(Recording, ALongRecordingIsSplitIntoNumberedPartsOfTheSession) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    VideoCore& core = Ready();
    // The limit is set very low so that the recording splits several times within the test.
    core.Video().aviTMax.store(2);
    ASSERT_TRUE(core.Video().AVI_Start());
    const std::filesystem::path folder = sessions.Folder();
    // The third part's file shows that two splits have happened. The extra second afterwards gives
    // that part frames of its own before the stop.
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(folder / "s1.0003.avi"); }, 15000));
    Pump(1000);
    core.Video().AVI_Stop();
    // Only the later parts are added as references; s1.avi is the session's own file and is not
    // listed.
    EXPECT_EQ(sessions.References(), (std::vector<std::wstring>{mx::FromFsPath(folder / "s1.0002.avi"),
                                                                mx::FromFsPath(folder / "s1.0003.avi")}));
    EXPECT_EQ(sessions.Stopped(), 1) << "one session for all parts";
    for (const char* part : {"s1.avi", "s1.0002.avi", "s1.0003.avi"}) {
        const auto probe = mx::test::Probe(folder / part);
        ASSERT_EQ(probe.count("nb_read_frames"), 1u) << part;
        const int frames = std::stoi(probe.at("nb_read_frames"));
        EXPECT_GT(frames, 0) << part;
        std::filesystem::path sideCar = folder / part;
        sideCar.replace_extension(".xml");
        // Each part has its own side-car with one item a frame, so a frame lost or counted twice
        // at a split would make the two numbers differ.
        EXPECT_EQ(SideCarItems(sideCar), frames) << part;
    }
}

// The next part of a split recording cannot be written (a folder has its name): the capture aborts, and the
// split check reopens the camera, ends the session and, once the camera's frames come again, records into a
// new one; the part written before stays whole.
TEST_F(Recording, AnAbortedCaptureRecordsAgainInANewSession) {
    if (!mx::test::HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    VideoCore& core = Ready();
    const std::filesystem::path folder = sessions.Folder();
    std::filesystem::create_directory(folder / "s1.0002.avi");
    core.Video().aviTMax.store(2);
    ASSERT_TRUE(core.Video().AVI_Start());
    // Both conditions are needed: IsRecording is already true during the first part, and the
    // second session counts as started before its recording has to be running.
    EXPECT_TRUE(Eventually([&] { return sessions.Started() == 2 && core.Video().IsRecording(); }, 15000));
    EXPECT_EQ(core.Window()->GetCaptureFile(), mx::FromFsPath(sessions.AviPath(2)));
    EXPECT_EQ(sessions.Stopped(), 1) << "the aborted recording's session ended before the new one began";
    Pump(1000);
    core.Video().AVI_Stop();
    EXPECT_FALSE(core.Video().IsRecording());
    EXPECT_EQ(sessions.Stopped(), 2);
    EXPECT_EQ(core.Video().sessionCount.load(), 0);
    for (const std::filesystem::path& part : {folder / "s1.avi", sessions.AviPath(2)}) {
        const auto probe = mx::test::Probe(part);
        ASSERT_EQ(probe.count("nb_read_frames"), 1u) << part;
        EXPECT_GT(std::stoi(probe.at("nb_read_frames")), 10) << part;
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder / "s1.0002.avi")) << "nothing was written over it";
}

TEST_F(Recording, CstartRecordsByTheMenusToggleWhichAlsoEndsIt) {
    VideoCore& core = Ready({L"/cstart", L"1"});
    EXPECT_TRUE(Eventually([&] { return core.Video().IsRecording(); }));
    EXPECT_EQ(sessions.Started(), 1);
    Pump(500);
    core.Hub().menu.ToggleRecording();
    EXPECT_FALSE(core.Video().IsRecording());
    EXPECT_EQ(sessions.Stopped(), 1);
    EXPECT_GT(std::filesystem::file_size(sessions.AviPath(1)), 0u);
    // Messages are handled for a while after the stop, so a timer that repeated would show up as a
    // second session.
    Pump(1500);
    EXPECT_EQ(sessions.Started(), 1) << "the start timer fires once";
}

TEST_F(Recording, AScheduledStopInOf90SecondsEndsTheRecordingBetween90And92Seconds) {
    VideoCore& core = Ready();
    // The delay and the switch are set before the start. The clock is taken over after Ready, so
    // the camera comes up in real time.
    core.Video().stopInSeconds.store(90);
    core.Video().captureTimer.store(1);
    TakeTheClock();
    const std::uint64_t start = mx::GetTickCount64();
    ASSERT_TRUE(core.Video().AVI_Start());
    std::uint64_t stoppedAfter = 0;
    while (stoppedAfter == 0 && mx::GetTickCount64() - start < 100000) {
        // Each pass jumps 50 ms ahead and then handles the messages, so timers come due in small
        // steps and 90 seconds pass quickly. If the recording never stops, the loop ends at 100
        // seconds with stoppedAfter still 0, and the first check fails.
        clock->clock.AdvanceMs(50);
        mx::ProcessPendingMessages();
        if (!core.Video().IsRecording())
            stoppedAfter = mx::GetTickCount64() - start;
    }
    EXPECT_GE(stoppedAfter, 90000u);
    // The stop may come up to two seconds late; the further 100 ms leave room for two of the
    // loop's steps.
    EXPECT_LE(stoppedAfter, 92100u);
    EXPECT_EQ(sessions.Stopped(), 1);
}

TEST_F(Recording, NothingIsRecordedWithoutASessionOrAFrameSize) {
    VideoCore& core = Ready();
    // The database turns down one request for a session. AVI_Start must then fail without counting
    // a session or stopping one that never began.
    sessions.refusals = 1;
    EXPECT_FALSE(core.Video().AVI_Start());
    EXPECT_EQ(core.Video().sessionCount.load(), 0);
    EXPECT_FALSE(core.Video().IsRecording());
    EXPECT_EQ(sessions.Stopped(), 0) << "no session to stop";

    core.Video().OpenDocument(L"*VIDEO:*menu*-1");
    ASSERT_TRUE(Eventually([&] { return !core.Video().HasFrameSize(); }));
    EXPECT_FALSE(core.Video().AVI_Start());
    // Neither attempt got as far as a session: the first was refused by the database, the second
    // ended before asking for one.
    EXPECT_EQ(sessions.Started(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(sessions.Folder()));
}

TEST_F(Recording, AnUnwritableSessionFolderEndsTheSessionAgain) {
    VideoCore& core = Ready();
    std::filesystem::remove_all(sessions.Folder());
    // A plain file in the folder's place makes every path below it fail to open, even for a user
    // whom folder permissions would not stop. The session does start here, so the failure must end
    // it again.
    std::ofstream(sessions.Folder()) << "a file where the folder was";
    EXPECT_FALSE(core.Video().AVI_Start());
    EXPECT_EQ(sessions.Started(), 1);
    EXPECT_EQ(sessions.Stopped(), 1);
    EXPECT_EQ(core.Video().sessionCount.load(), 0);
    EXPECT_FALSE(core.Video().IsRecording());
}

TEST_F(Recording, APurgeAboveTheFreeSpaceTakesTheOldestRecordingsAHundredGroupsAtMost) {
    VideoCore& core = Ready();
    const std::filesystem::path folder = sessions.Folder();
    auto touch = [&](const std::string& name) { std::ofstream(folder / name) << "x"; };
    // 120 sessions named by date and time, each a recording with its side-car and a result page; a session
    // without a recording; a short name; a folder named like a session.
    for (int i = 0; i < 120; ++i) {
        // The numbers run from 100 to 219 and all have three digits, so the order of the names is
        // the order of age.
        const std::string name = "20260101_1200" + std::to_string(100 + i);
        touch(name + ".avi");
        // The extension is in capitals, so the purge has to find the side-car whatever its case.
        touch(name + ".XML");
        touch(name + ".html");
    }
    // This page and the folder two lines below are dated before all the recordings. They would go
    // first if the purge looked only at the date in the name.
    touch("20250101_000000.html");
    touch("short.avi");
    std::filesystem::create_directory(folder / "20240101_000000.avi");
    // No disk has this much free space, so deleting never satisfies the purge and only the limit
    // of a hundred groups ends it.
    core.Video().aviPurgeMb.store(1e12);
    core.Video().AVI_Purge();
    int recordings = 0;
    int pages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Counts what the purge may take: "short.avi" has 9 characters and drops out at the length
        // test, and the folder drops out as a directory.
        recordings += entry.path().extension() == ".avi" && name.size() > 14 && !entry.is_directory() ? 1 : 0;
        pages += entry.path().extension() == ".html" ? 1 : 0;
    }
    // Of 120 groups a hundred are gone, those numbered 100 to 199, so 20 remain and 200 is the
    // oldest of them. The pages are the 120 of the sessions and the one without a recording.
    EXPECT_EQ(recordings, 20);
    EXPECT_EQ(pages, 121) << "results stay";
    EXPECT_FALSE(std::filesystem::exists(folder / "20260101_1200100.avi")) << "the oldest went first";
    EXPECT_FALSE(std::filesystem::exists(folder / "20260101_1200100.XML"));
    EXPECT_TRUE(std::filesystem::exists(folder / "20260101_1200200.avi"));
    EXPECT_TRUE(std::filesystem::exists(folder / "20260101_1200200.XML"));
    EXPECT_TRUE(std::filesystem::exists(folder / "short.avi"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "20240101_000000.avi"));

    // One megabyte is less than what is free, so this purge finds its demand met before it deletes
    // anything.
    core.Video().aviPurgeMb.store(1.0);
    core.Video().AVI_Purge();
    EXPECT_TRUE(std::filesystem::exists(folder / "20260101_1200200.avi")) << "enough space: nothing goes";
}

} // namespace
