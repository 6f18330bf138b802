// A core's text log on a clock the test sets: the line's exact bytes, the hour files in local time (also
// across an autumn change), the face records and the minute check, and a log that is off.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "MurvexEx/CMxLogStorage.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "MurvexEx/tests/support/UploadServers.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/process/Process.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::LogFileLines;
using murvex::test::LogLines;
using murvex::test::ReadAll;

// File times count steps of 100 ns from 1601; this is 1970-01-01 on that scale.
constexpr std::int64_t kFileTimeAtUnixEpoch = 116444736000000000LL;

// The time zone of the process for the life of a test.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // survive a change of the variable.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        // The C library takes a changed TZ into its local time functions through tzset, so setting
        // the variable is followed by it, here and in the destructor.
        tzset();
    }
    ~TimeZone() {
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

// A manual clock at a UTC time given in seconds (and milliseconds) since 1970.
class UtcClock {
public:
    // One millisecond is 10000 file time steps. The clock is registered by address, so this object
    // has to stay in place while it is in use.
    explicit UtcClock(std::int64_t unixMs) : clock(1000, 0, kFileTimeAtUnixEpoch + unixMs * 10000) {
        mx::SetClock(&clock);
    }
    // Runs before the clock member is destroyed, so the program is never left with a pointer to a
    // dead clock.
    ~UtcClock() { mx::SetClock(nullptr); }
    mx::ManualClock clock;
};

// Takes the parts as UTC: timegm ignores the time zone the fixture sets, where mktime would apply
// it. A tm counts years from 1900 and months from 0, so May 2024 is stored as 124 and 4.
std::int64_t UnixMs(int year, int month, int day, int hour, int minute, int second, int ms) {
    tm utc{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return static_cast<std::int64_t>(timegm(&utc)) * 1000 + ms;
}

// The value goes into macro, which is the number a FACE line shows. A count of one face sets the
// report apart from the empty one that ends an episode.
tagMX_FACE_INFO_DATA Face(float value) {
    tagMX_FACE_INFO_DATA face{};
    face.left = 10;
    face.right = 50;
    face.faces = 1;
    face.macro = value;
    return face;
}

class LogStorage : public ::testing::Test {
protected:
    LogStorage() {
        app.SetRegistryKey(L"Test\\Log");
        app.m_cores.reserve(kMaxCores);
        app.CreateCores(1);
    }
    CMxEngineExNS::CMxEngineEx21& Engine() { return app.m_cores[0]->framework; }
    void Switches(int log, int faces) {
        Engine().PutVar(MX_INFO_CAPTURE_LOG, 0, mx::Variant::Int(mx::VT_INT, log), 1);
        Engine().PutVar(MX_INFO_CAPTURE_LOG_FACE, 0, mx::Variant::Int(mx::VT_INT, faces), 1);
    }
    // Built from the app's own version text, so the expected lines stay right when the version
    // changes.
    std::string Source() {
        std::wstring name, version;
        CMurvexExApp::GetVersionText(name, version);
        return mx::WideToUtf8(name + L"/" + version);
    }

    // Members are built in this order and destroyed in reverse: the zone and the environment are
    // in place before the app exists and outlast it.
    TimeZone zone{"Europe/Berlin"};
    AppEnvironment environment;
    CMurvexExApp app;
};

TEST_F(LogStorage, LinesAreExactAndGoToTheFileOfTheirLocalHour) {
    // 2024-05-01 09:59:59.900 in Berlin (summer time, UTC+2).
    UtcClock clock(UnixMs(2024, 5, 1, 7, 59, 59, 900));
    Switches(1, 0);
    CMxLogStorage log(0, &Engine());
    log.Start();
    // The line break comes out as two spaces, one each for CR and LF, so a record stays on one
    // line; the tab inside the text is kept.
    log.Write(L"two\r\nlines\tand a tab", true);
    // 59.900 s plus 200 ms is 10:00:00.100, just into the next hour. Flush comes after that, yet
    // the first two lines belong in the 09 file: the time of the Write counts.
    clock.clock.AdvanceMs(200);
    log.Write(L"next hour Ødegård", true);
    log.Flush();

    const std::string folder = mx::WideToUtf8(log.GetFolder());
    const std::wstring base = mx::ReplaceAll(app.m_cores[0]->settings.GetRegBase(false), L"\\", L"/");
    EXPECT_EQ(folder, (environment.folder / "state" / "murvex").string() + "/" + mx::WideToUtf8(base) + "/")
        << "the state folder, the settings key and the core";
    // The owner has full access and group and others have none.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // The second column is UTC milliseconds since 1970, while the date in front of it and the file
    // name are local, two hours ahead.
    const std::string ms = std::to_string(UnixMs(2024, 5, 1, 7, 59, 59, 900));
    EXPECT_EQ(ReadAll(folder + "2024-05-01/2024-05-01-09.log"),
              "2024-05-01 09:59:59\t" + ms + "\t" + Source() + "\t(core 1)\tSTART\r\n" +
                  "2024-05-01 09:59:59\t" + ms + "\t" + Source() + "\t(core 1)\ttwo  lines\tand a tab\r\n");
    EXPECT_THAT(ReadAll(folder + "2024-05-01/2024-05-01-10.log"),
                ::testing::StartsWith("2024-05-01 10:00:00\t" +
                                      std::to_string(UnixMs(2024, 5, 1, 8, 0, 0, 100)) + "\t" + Source() +
                                      "\t(core 1)\tnext hour Ødegård\r\n"));
    std::string kind;
    mx::RunAndRead({"file", "-b", folder + "2024-05-01/2024-05-01-09.log"}, kind, 4096, 10000);
    EXPECT_THAT(kind, ::testing::HasSubstr("CRLF"));
}

TEST_F(LogStorage, TheRepeatedHourOfAnAutumnChangeIsOneFile) {
    // 2024-10-27: 02:30 summer time (00:30 UTC), then 02:30 winter time (01:30 UTC).
    UtcClock clock(UnixMs(2024, 10, 27, 0, 30, 0, 0));
    Switches(1, 0);
    CMxLogStorage log(0, &Engine());
    log.Write(L"summer");
    // A real hour passes, but the local clock goes back from 03:00 to 02:00 in between and reads
    // 02:30 again. Only the millisecond column tells the two lines apart.
    clock.clock.AdvanceMs(3600 * 1000);
    log.Write(L"winter");
    const std::vector<std::string> lines = LogFileLines(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("2024-10-27 02:30:00\t"));
    EXPECT_THAT(lines[1], ::testing::StartsWith("2024-10-27 02:30:00\t"));
    EXPECT_TRUE(std::filesystem::exists(mx::WideToUtf8(log.GetFolder()) + "2024-10-27/2024-10-27-02.log"));
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(mx::WideToUtf8(log.GetFolder()) + "2024-10-27"),
                      std::filesystem::directory_iterator()),
        1);
}

TEST_F(LogStorage, FaceEpisodesAndTheMinuteCheck) {
    UtcClock clock(UnixMs(2024, 5, 1, 10, 0, 0, 0));
    Switches(1, 1);
    CMxLogStorage log(0, &Engine());
    log.Check();
    EXPECT_THAT(LogLines(log), ::testing::ElementsAre(L"CHECK")) << "no face yet: at once";
    clock.clock.AdvanceMs(59000);
    log.Check();
    EXPECT_EQ(LogLines(log).size(), 1u);
    // 59000 + 1001 ms is 60001 since the first CHECK, just past the minute.
    clock.clock.AdvanceMs(1001);
    log.Check();
    EXPECT_EQ(LogLines(log).size(), 2u) << "a minute later";

    // The peak is in the middle, so the record must hold the highest value, 35, and neither the
    // first nor the last.
    for (const float value : {20.0f, 35.0f, 30.0f}) {
        log.OnFaceReport(Face(value));
        clock.clock.AdvanceMs(100);
        log.Check();
    }
    EXPECT_EQ(LogLines(log).size(), 2u) << "the episode goes on";
    // With the 100 ms from the loop, the last report is now 2101 ms old. That silence ends the
    // episode, and the next Check writes its record.
    clock.clock.AdvanceMs(2001);
    log.Check();
    const std::wstring critical = mx::FormatCW(
        L"%f",
        static_cast<double>(Engine().GetVar(MX_VAR_STATE_CRITICAL_LEV, 0, mx::VT_R4, 1).fltVal()) * 100.0);
    EXPECT_EQ(LogLines(log).back(), L"FACE\t35.000000\t" + critical);
    clock.clock.AdvanceMs(500);
    log.Check();
    EXPECT_EQ(LogLines(log).size(), 3u) << "nothing pending: no second record";

    log.OnFaceReport(Face(12.5f));
    tagMX_FACE_INFO_DATA none{};
    // Neither a pause nor a Check is needed here: the empty report writes the record itself.
    log.OnFaceReport(none);
    EXPECT_EQ(LogLines(log).back(), L"FACE\t12.500000\t" + critical)
        << "a report without faces ends the episode";
}

TEST_F(LogStorage, ALogThatIsOffMakesNoFolder) {
    UtcClock clock(UnixMs(2024, 5, 1, 10, 0, 0, 0));
    Switches(0, 1);
    {
        // The block destroys the log before the folders are searched, so anything written at the
        // end of its life would be found too.
        CMxLogStorage log(0, &Engine());
        log.Start();
        log.Write(L"dropped", true);
        log.OnFaceReport(Face(3));
        log.Check();
    }
    // The core's data folder may exist (the question texts live there too): no day folder, no log file.
    std::error_code ec;
    // With the error code, a state folder that does not exist gives an empty loop instead of an
    // exception, and the test passes.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(environment.folder / "state", ec)) {
        const bool questions = entry.path().filename() == "qText.txt";
        const bool dataFolder = entry.is_directory() && entry.path().filename() != "2024-05-01";
        EXPECT_TRUE(questions || dataFolder) << entry.path();
    }
}

TEST_F(LogStorage, LinesWaitWhileNoFolderCanBeMade) {
    UtcClock clock(UnixMs(2024, 5, 1, 10, 0, 0, 0));
    Switches(1, 0);
    // A plain file stands where a parent folder is needed, so making the folder fails whatever
    // rights the test runs with.
    std::ofstream(environment.folder / "plain-file") << "not a folder";
    mx::test::EnvScope blocked{"XDG_STATE_HOME", (environment.folder / "plain-file" / "state").string()};
    CMxLogStorage log(0, &Engine());
    log.Write(L"first");
    EXPECT_EQ(log.GetFolder(), L"") << "nothing goes anywhere else";
    log.Write(L"second");
    mx::test::EnvScope open{"XDG_STATE_HOME", (environment.folder / "later").string()};
    // The folder can be made from here on, so the two waiting lines must come out ahead of this
    // one.
    log.Write(L"third");
    EXPECT_THAT(LogLines(log), ::testing::ElementsAre(L"first", L"second", L"third")) << "kept in order";
}

TEST_F(LogStorage, StopEndsTheLogAndQueuedLinesAreWritten) {
    UtcClock clock(UnixMs(2024, 5, 1, 10, 0, 0, 0));
    Switches(1, 1);
    std::wstring folder;
    {
        CMxLogStorage log(0, &Engine());
        // Asked for now, because the log is gone by the time its file is read.
        folder = log.GetFolder();
        log.Write(L"queued", true);
        log.OnFaceReport(Face(7));
    }
    // 10:00 UTC is 12:00 in Berlin in May, hence the 12 in the name.
    const std::string file = mx::WideToUtf8(folder) + "2024-05-01/2024-05-01-12.log";
    const std::string text = ReadAll(file);
    EXPECT_THAT(text, ::testing::HasSubstr("\tqueued\r\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\tFACE\t7.000000\t"));
    // STOP closes the file, so the queued line and the open face episode must both be written
    // before it.
    EXPECT_THAT(text, ::testing::EndsWith("\t(core 1)\tSTOP\r\n"));
}

} // namespace
