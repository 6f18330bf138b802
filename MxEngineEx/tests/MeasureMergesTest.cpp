// What the recordings beside a measured video add to the result rows: frame times from the capture side's own
// side-car writer, the thermal recorder's CSV, the physiological recorder's export with its beat detection,
// and the live client's log table. Every file is real and lies in a folder with a non-ASCII name.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "MxEngineEx/sessions/MeasureMerges.h"
#include "mxamcap/FrameInfo.h"
#include "platform/base/Text.h"
#include "platform/base/tests/RunTool.h"
#include "platform/base/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// code under test can read it at once. An existing file is replaced. Binary mode keeps CR LF as
// given.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Wide(const fs::path& path) {
    return mx::Utf8ToWide(path.string());
}

class MeasureMerges : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp / "Prüfung ü";
        fs::create_directories(folder);
        UseVideo(folder / "clip.avi");
    }
    // A result document measured from video, which exists, with no rows yet.
    void UseVideo(const fs::path& path) {
        // The document is rebuilt from nothing, so rows added earlier are lost: call this before
        // AddRows. The video's path goes into stat/FH_info/item/doc, because the merges are handed
        // just the document and have to find the files beside the video from it.
        video = path;
        WriteBytes(video, "video");
        result.reset();
        result.append_child("stat").append_child("FH_info").append_child("item").append_child("doc").text() =
            video.string().c_str();
    }
    // Rows of "stat"/series with the child name set to each value.
    void AddRows(const char* series, const char* name, const std::vector<std::string>& values) {
        // The series element is created when it is missing and otherwise reused, so a second call
        // for the same series appends its rows after the first ones.
        pugi::xml_node rows = result.child("stat").child(series);
        if (!rows)
            rows = result.child("stat").append_child(series);
        for (const std::string& value : values)
            rows.append_child("item").append_child(name).text() = value.c_str();
    }
    // A row without the child reads "(none)" and a row whose child is empty reads "". The tests
    // need the difference, since some merges leave a row untouched while others write a zero.
    std::vector<std::string> Column(const char* series, const char* name) const {
        std::vector<std::string> values;
        for (pugi::xml_node row : result.child("stat").child(series).children("item"))
            values.push_back(row.child(name) ? row.child(name).text().as_string() : "(none)");
        return values;
    }
    // The stem drops the last extension, so for clip.avi the suffix "_Thermal.csv" gives
    // clip_Thermal.csv in the video's folder.
    fs::path Beside(const std::string& suffix) const {
        return video.parent_path() / (video.stem().string() + suffix);
    }

    // Declared before the other members, the temporary folder is created before SetUp builds paths
    // in it and is destroyed after them.
    mx::test::TempFolder temp;
    fs::path folder;
    fs::path video;
    pugi::xml_document result;
};

// ---- Frame times ----

TEST_F(MeasureMerges, RowsTakeTheCaptureTimeOfTheNearestFrame) {
    // The map's key is the frame's time in the video in seconds, and the fifth field is the
    // capture time that must turn up as tUtc.
    FrameInfoMap frames;
    frames[0.5] = tagFRAME_INFO{0, 640, 480, 24, 1000, 0.5, L"", 0, 0};
    frames[1.0] = tagFRAME_INFO{1, 640, 480, 24, 2000, 1.0, L"", 0, 0};
    frames[2.0] = tagFRAME_INFO{2, 640, 480, 24, 3000, 2.0, L"", 0, 0};
    // The file is written by the side-car writer under the name it derives from the video, so the
    // test also fails when the reader and the writer disagree on name or format.
    ASSERT_TRUE(WriteFrameInfoFile(SideCarName(Wide(video)), Wide(video), frames));
    // Before the first, halfway (the later frame wins), nearer the earlier, after the last.
    AddRows("log", "tVideo", {"0.1", "0.75", "1.4", "9.0"});
    // 1.5 lies halfway between the frames at 1.0 and 2.0 and takes the later, 3000. Like 0.75 it
    // is exact in binary, so the two distances are truly equal and rounding cannot decide the
    // case.
    AddRows("log_pre", "tVideo", {"1.5"});
    EXPECT_TRUE(AddFrameUtcTimes(result, "log"));
    EXPECT_TRUE(AddFrameUtcTimes(result, "log_pre"));
    EXPECT_EQ(Column("log", "tUtc"), (std::vector<std::string>{"1000", "2000", "2000", "3000"}));
    EXPECT_EQ(Column("log_pre", "tUtc"), (std::vector<std::string>{"3000"}));
}

TEST_F(MeasureMerges, FrameFilesWithoutItemsOrWithAnotherRootOrMissing) {
    // The cases build on one another: the rows stay the same while the file beside the video
    // changes. As long as the call fails, no row may get a tUtc child, not even an empty one.
    AddRows("log", "tVideo", {"0.5", "1.0"});
    EXPECT_FALSE(AddFrameUtcTimes(result, "log")) << "no frame-information file";
    EXPECT_EQ(Column("log", "tUtc"), (std::vector<std::string>{"(none)", "(none)"}));

    // This is well-formed XML with a usable frame in it, so the root's name alone makes it fail.
    WriteBytes(Beside(".xml"),
               "<other><frame_info><item><tFrame>0.5</tFrame><tSys>7</tSys></item></frame_info>"
               "</other>");
    EXPECT_FALSE(AddFrameUtcTimes(result, "log")) << "another root";
    WriteBytes(Beside(".xml"), "<file_info><frame_info");
    EXPECT_FALSE(AddFrameUtcTimes(result, "log")) << "no XML";
    EXPECT_EQ(Column("log", "tUtc"), (std::vector<std::string>{"(none)", "(none)"}));

    // A valid file without frames counts as success, unlike a missing or broken one: the rows then
    // get the time 0 instead of staying without the child.
    WriteBytes(Beside(".xml"), "<file_info><frame_info/></file_info>");
    EXPECT_TRUE(AddFrameUtcTimes(result, "log"));
    EXPECT_EQ(Column("log", "tUtc"), (std::vector<std::string>{"0", "0"}));

    // The side-car file is still there and was accepted a moment ago. The call checks for the
    // video as well.
    fs::remove(video);
    EXPECT_FALSE(AddFrameUtcTimes(result, "log")) << "the video itself is gone";
}

TEST_F(MeasureMerges, AVideoWithoutExtensionHasXmlAppendedToItsWholeName) {
    // The folder's name has a dot and the file's has none. A search for the last dot in the whole
    // path would cut at the folder and look for take.xml instead of clip.xml.
    fs::create_directories(folder / "take.d");
    UseVideo(folder / "take.d" / "clip");
    WriteBytes(
        folder / "take.d" / "clip.xml",
        "<file_info><frame_info><item><tFrame>0</tFrame><tSys>42</tSys></item></frame_info></file_info>");
    // The row lies at 3 s and the single frame at 0, yet the row takes its time: frame times have
    // no distance limit, whereas thermal samples must lie within half a second.
    AddRows("log", "tVideo", {"3"});
    EXPECT_TRUE(AddFrameUtcTimes(result, "log"));
    EXPECT_EQ(Column("log", "tUtc"), (std::vector<std::string>{"42"}));
}

// ---- Thermal data ----

constexpr long long kStamp = 1614853230400LL; // 4 March 2021 10:20:30.400 read as if UTC

TEST_F(MeasureMerges, ThermalCsvWithSettingsMergesWithinHalfASecond) {
    // The last line starts as a good sample for 10:20:33 and is filled with 'x' up to 2047
    // characters, where text that looks like a sample for 10:20:40 follows. A reader taking lines
    // in pieces of that length would see the tail as a line of its own.
    const std::string head = "3/4/2021 10:20:33:000,1,2,3,4,";
    WriteBytes(Beside("_Thermal.csv"),
               "Time,Min,Max,Avg,Std\r\n"
               "Set,add=1.5,k=2\r\n"
               "3/4/2021 10:20:30:400,10,20,15,1\r\n"
               "Set,K=100,add,k=2=3\r\n"                    // ignored: upper-case name, malformed fields
               "3/4/2021 10:20:31:400,11,20,15,1,extra\r\n" // fields past the fifth are ignored
               "garbage,1,2,3,4\r\n"                        // a stamp that does not parse
               "0/0/0 10:20:32:000,1,2,3,4\r\n"             // year 0
               "3/4/2021 10:20:32:000,1,2\r\n"              // too few fields
                   + head + std::string(2047 - head.size(), 'x') + "3/4/2021 10:20:40:000,9,9,9,9\r\n");
    // Samples exist at 0, 1000 and 2600 ms after kStamp. 499 is nearest to 0 and merges. 500 is a
    // tie that goes to 1000, which is 500 away and too far. 1499 merges with 1000, and 1500 is
    // again too far. 2600 hits exactly, and 9600 is the false sample's time.
    AddRows("log", "tUtc",
            {std::to_string(kStamp), std::to_string(kStamp + 499), std::to_string(kStamp + 500),
             std::to_string(kStamp + 1000 + 499), std::to_string(kStamp + 1000 + 500),
             std::to_string(kStamp + 2600), std::to_string(kStamp + 9600), ""});
    AddRows("log_pre", "tUtc", {std::to_string(kStamp + 1000)});

    ThermalSeries thermal;
    // The series is loaded once and then merged into both logs. Loading reads the document just to
    // find the video.
    ASSERT_TRUE(thermal.LoadThermalCsv(result));
    EXPECT_TRUE(thermal.MergeThermalSeries(result, "log"));
    EXPECT_TRUE(thermal.MergeThermalSeries(result, "log_pre"));

    const ThermalSample first = thermal.FindNearestThermal(kStamp);
    EXPECT_EQ(first.time, kStamp);
    // The readings are scaled by k and shifted by add: 10 * 2 + 1.5 = 21.5 and 20 * 2 + 1.5 =
    // 41.5. The deviation is scaled but not shifted, since an offset does not change a spread: 1 *
    // 2 = 2. The second "Set" line leaves both settings as they were.
    EXPECT_DOUBLE_EQ(first.min, 21.5);
    EXPECT_DOUBLE_EQ(first.max, 41.5);
    EXPECT_DOUBLE_EQ(first.avg, 31.5);
    EXPECT_DOUBLE_EQ(first.std, 2.0);
    // FindNearestThermal applies no limit itself: it returns the sample 500 ms away, which the
    // merge then refuses.
    EXPECT_EQ(thermal.FindNearestThermal(kStamp + 500).time, kStamp + 1000) << "halfway takes the later";
    // 499 ms away merges, 500 does not; the long line is one line, so nothing lies at 10:20:40; a row
    // without a time merges nothing.
    EXPECT_EQ(Column("log", "thermal_Min"),
              (std::vector<std::string>{"21.5000000000000000", "21.5000000000000000", "(none)",
                                        "23.5000000000000000", "(none)", "3.5000000000000000", "(none)",
                                        "(none)"}));
    EXPECT_EQ(Column("log", "thermal_Std")[0], "2.0000000000000000");
    EXPECT_EQ(Column("log", "thermal_Avg")[0], "31.5000000000000000");
    EXPECT_EQ(Column("log", "thermal_Max")[0], "41.5000000000000000");
    EXPECT_EQ(Column("log_pre", "thermal_Min"), (std::vector<std::string>{"23.5000000000000000"}));
}

TEST_F(MeasureMerges, NoThermalCsvOrNoUsableLineMergesNothing) {
    AddRows("log", "tUtc", {std::to_string(kStamp)});
    ThermalSeries thermal;
    EXPECT_FALSE(thermal.LoadThermalCsv(result));
    EXPECT_FALSE(thermal.MergeThermalSeries(result, "log"));
    // Here the file exists but has no line that gives a sample: too few fields, a bad stamp, an
    // empty line, empty fields. That counts as a failed load, the same as no file.
    WriteBytes(Beside("_Thermal.csv"), "Time,Min\nbad\n\n,,,,\n");
    EXPECT_FALSE(thermal.LoadThermalCsv(result));
    // With no samples the search returns a sample of time 0 rather than failing, so a caller has
    // to check the time.
    EXPECT_EQ(thermal.FindNearestThermal(kStamp).time, 0);
    EXPECT_EQ(Column("log", "thermal_Min"), (std::vector<std::string>{"(none)"}));
}

// ---- AI log table ----

TEST_F(MeasureMerges, AiLogTableHasOneColumnPerValueOfTheFirstLineAndCrLf) {
    pugi::xml_document log;
    pugi::xml_node root = log.append_child("ailog");
    // The values are 10 * i + n, so 0 and 1 in the first line and 10 and 11 in the second. A value
    // in the wrong row or column would show in the text.
    for (int i = 0; i < 2; ++i) {
        pugi::xml_node line = root.append_child("line");
        line.append_attribute("doc") = "clip.avi";
        line.append_attribute("t") = i;
        line.append_attribute("tv") = "0.5";
        line.append_attribute("ai") = 42 + i;
        for (int n = 0; n < 2; ++n) {
            pugi::xml_node value = line.append_child("v");
            value.append_attribute("pos") = n;
            value.text() = 10 * i + n;
        }
    }
    const fs::path table = folder / "run1.txt";
    ASSERT_TRUE(WriteAiLogTable(root, Wide(table)));
    EXPECT_EQ(ReadBytes(table), "doc\tt\ttv\tai\tn0\tn1\r\n"
                                "clip.avi\t0\t0.5\t42\t0\t1\r\n"
                                "clip.avi\t1\t0.5\t43\t10\t11\r\n");
    // A second opinion from the system's own tool: it reports CRLF in its description when it
    // finds such line ends.
    const mx::test::ToolRun file = mx::test::RunTool({"/usr/bin/file", table.string()});
    EXPECT_NE(file.output.find("CRLF"), std::string::npos) << file.output;

    // A log that starts with something else: a header without columns, still ended.
    root.prepend_child("note");
    // The first child is now the note, which has no values, so the header stops after its four
    // fixed columns. The note itself gives no row: the text goes on with the first "clip.avi". 16
    // characters cover the 11 of the header, CR LF and "cli".
    ASSERT_TRUE(WriteAiLogTable(root, Wide(table)));
    EXPECT_EQ(ReadBytes(table).substr(0, 16), "doc\tt\ttv\tai\r\ncli");
    pugi::xml_document empty;
    ASSERT_TRUE(WriteAiLogTable(empty.append_child("ailog"), Wide(table)));
    EXPECT_EQ(ReadBytes(table), "doc\tt\ttv\tai\r\n");
    // The writer does not create folders: a target in a missing folder is reported as a failure.
    EXPECT_FALSE(WriteAiLogTable(root, Wide(folder / "no such folder" / "run1.txt")));
}

// ---- Physiological recording ----

constexpr long long kRecordingStart = 1577836799000LL; // 31.12.19 23.59.59 read as if UTC

class PhysioMerge : public MeasureMerges {
protected:
    // The recorder's export beside the video: samples of the six channels at rate per second, each channel
    // value from signal(j).
    template <typename Signal> void WriteExport(int count, double rate, Signal signal) {
        // The import asks for these four files to be there, but a content of "x" is enough for it.
        // The header and the data file alone carry real content.
        for (const char* suffix : {".xml", ".edf", "_annotations.txt", "_signals.txt"})
            WriteBytes(Beside(suffix), "x");
        WriteBytes(Beside("_header.txt"),
                   "Recording,Patient,Device,Date,Time\r\nrec,p1,dev,31.12.19,23.59.59\r\n");
        std::string data = "Time,C1,C2,C3,C4,C5,C6\r\n";
        for (int j = 0; j < count; ++j) {
            // One value is repeated for the six channels, so their intervals agree and the fused
            // one equals them. Six decimals keep the sample times exact to the millisecond at the
            // rates used here.
            const std::string value = mx::FormatC("%.6f", signal(j));
            data += mx::FormatC("%.6f", j / rate);
            for (int c = 0; c < 6; ++c)
                data += "," + value;
            data += "\r\n";
        }
        WriteBytes(Beside("_data.txt"), data);
    }
    // A narrow peak every period samples.
    void WriteBeats(int beats, int period, double rate) {
        // The peak is a bell curve centred at half the period: with 800 samples it is 1 at sample
        // 400 and has fallen to about 0.14 ten samples away. Neighbouring peaks are thus exactly
        // one period apart.
        WriteExport(beats * period, rate, [period](int j) {
            const double d = (j % period) - period / 2.0;
            return std::exp(-d * d / 50.0);
        });
    }
};

TEST_F(PhysioMerge, HeaderStartAndSampleTimesOnTheLocalCalendarClock) {
    // At 4 samples per second sample 5 lies at 1.25 s. From 23:59:59 that passes midnight and the
    // end of the year, so day, month and year all have to carry.
    WriteExport(12, 4.0, [](int) { return 0.0; });
    PhysioRecording recording;
    ASSERT_TRUE(recording.LoadPhysioData(Wide(Beside("_header.txt")), Wide(Beside("_data.txt"))));
    EXPECT_EQ(recording.Samples().count(kRecordingStart + 1250), 1u) << "2020-01-01 00:00:00.250";
    EXPECT_EQ(recording.Samples().size(), 12u);

    // Too few data lines, or a header without a start.
    WriteExport(8, 4.0, [](int) { return 0.0; });
    // Eight data lines are refused and twelve accepted. The good data is then written again, so
    // that in the next two cases the header alone is at fault: first without a time, then with a
    // date that has no year.
    EXPECT_FALSE(recording.LoadPhysioData(Wide(Beside("_header.txt")), Wide(Beside("_data.txt"))));
    WriteExport(12, 4.0, [](int) { return 0.0; });
    WriteBytes(Beside("_header.txt"), "Recording\r\nrec,p1,dev,31.12.19\r\n");
    EXPECT_FALSE(recording.LoadPhysioData(Wide(Beside("_header.txt")), Wide(Beside("_data.txt"))));
    WriteBytes(Beside("_header.txt"), "Recording\r\nrec,p1,dev,31.12,23.59.59\r\n");
    EXPECT_FALSE(recording.LoadPhysioData(Wide(Beside("_header.txt")), Wide(Beside("_data.txt"))));
}

TEST_F(PhysioMerge, FusionTakesTheUpperMiddleOfThePlausibleIntervals) {
    // 2.5 and 0.1 are dropped as implausible. 0.5, 0.55, 0.6 and 0.7 remain, and of an even count
    // the upper of the two middle values is taken, 0.6. It is a value that was measured, not a
    // mean.
    EXPECT_DOUBLE_EQ(PhysioRecording::FuseIntervals({0.5, 0.6, 2.5, 0.1, 0.7, 0.55}), 0.6);
    EXPECT_DOUBLE_EQ(PhysioRecording::FuseIntervals({0.9, 0.0, 0.0, 0.0, 0.0, 0.0}), 0.9);
    // 0.2 and 2.0 are themselves outside the plausible range, so nothing remains, and the result
    // is 0.
    EXPECT_DOUBLE_EQ(PhysioRecording::FuseIntervals({0.2, 2.0, 0.0, 3.0, 0.1, 0.0}), 0.0);
}

TEST_F(PhysioMerge, BeatIntervalsComeFromTheRecordingsOwnTimes) {
    struct Case {
        int period;
        double rate;
    };
    // 800 samples at 1000 per second and 400 at 500 per second are both 0.8 s. An interval counted
    // in samples, or with a fixed rate assumed, would fail one of the two.
    for (const Case& c : {Case{800, 1000.0}, Case{400, 500.0}}) {
        WriteBeats(10, c.period, c.rate);
        // The import of the previous pass left its cache beside the video, and the next import
        // would use that instead of detecting beats in the new data.
        fs::remove(Beside("_pulse.txt"));
        PhysioRecording recording;
        ASSERT_TRUE(recording.Import(Wide(video)));
        // Every sample must have the interval, including those before the first peak and after the
        // last, where no pair of peaks encloses them.
        for (const auto& [time, sample] : recording.Samples()) {
            ASSERT_NEAR(sample.fused, 0.8, 1e-9) << c.period << " at " << sample.t;
            ASSERT_NEAR(sample.interval[5], 0.8, 1e-9) << c.period << " at " << sample.t;
        }
    }
}

TEST_F(PhysioMerge, MergeSetsTheFusedIntervalOfTheNearestSampleWithinHalfASecond) {
    WriteBeats(10, 800, 1000.0);
    // The 8000 samples end at 7999 ms. A row 499 ms after that still takes the last sample, and
    // one 500 ms after it, like one an hour before the start or one without a time, gets 0. Unlike
    // the thermal merge, this one writes the child even when nothing is near.
    AddRows("log", "tUtc",
            {std::to_string(kRecordingStart + 4000), std::to_string(kRecordingStart + 7999 + 499),
             std::to_string(kRecordingStart + 7999 + 500), std::to_string(kRecordingStart - 3600000), ""});
    AddRows("log_pre", "tUtc", {std::to_string(kRecordingStart)});
    PhysioRecording recording;
    EXPECT_TRUE(recording.Merge(result));
    const auto numbers = [this](const char* series) {
        std::vector<double> values;
        // The times are divided and written as text, so 0.8 may come back with an error in its
        // last digits. Rounding to nine decimals lets the vectors be compared exactly. A row
        // without the child would make stod throw on "(none)" and fail the test.
        for (const std::string& text : Column(series, "EEG_tA"))
            values.push_back(std::round(std::stod(text) * 1e9) / 1e9);
        return values;
    };
    EXPECT_EQ(numbers("log"), (std::vector<double>{0.8, 0.8, 0.0, 0.0, 0.0}));
    EXPECT_EQ(numbers("log_pre"), (std::vector<double>{0.8}));

    // The cache was written whole: one line of nine fields per sample, CR LF.
    const std::string pulse = ReadBytes(Beside("_pulse.txt"));
    EXPECT_EQ(std::count(pulse.begin(), pulse.end(), '\n'), 8000);
    // The fields are the time in the recording, the absolute time in ms, the six channels'
    // intervals and the fused one.
    EXPECT_EQ(
        pulse.substr(0, pulse.find("\r\n")),
        "0.000000\t1577836799000\t0.800000\t0.800000\t0.800000\t0.800000\t0.800000\t0.800000\t0.800000");
}

TEST_F(PhysioMerge, NoWalkOfMoreThanAHundredSamplesGivesNoInterval) {
    // A pseudo-random signal crosses its thresholds far more often than every 100 samples.
    WriteExport(6000, 1000.0, [](int j) { return (j * 7919 % 101) / 100.0; });
    AddRows("log", "tUtc", {std::to_string(kRecordingStart + 1000), std::to_string(kRecordingStart + 3000)});
    PhysioRecording recording;
    // Finding no beat is not an error: the merge succeeds and the rows get 0.
    EXPECT_TRUE(recording.Merge(result));
    for (const auto& [time, sample] : recording.Samples()) {
        ASSERT_EQ(sample.fused, 0.0) << sample.t;
        for (double interval : sample.interval)
            ASSERT_EQ(interval, 0.0) << sample.t;
    }
    EXPECT_EQ(Column("log", "EEG_tA"),
              (std::vector<std::string>{"0.0000000000000000", "0.0000000000000000"}));
}

TEST_F(PhysioMerge, AValidPulseCacheIsUsedAndABadOneIsRewritten) {
    WriteBeats(10, 800, 1000.0);
    std::string cache;
    // The stored 0.33 can come from nowhere but the cache. Fusing 0.1 to 0.6 again would give 0.5,
    // and detecting the beats again 0.8.
    for (int j = 0; j < 5; ++j) // fewer lines than samples: accepted, the rest keep 0
        cache +=
            mx::FormatC("%f\t%lld\t0.1\t0.2\t0.3\t0.4\t0.5\t0.6\t0.33\r\n", j / 1000.0, kRecordingStart + j);
    WriteBytes(Beside("_pulse.txt"), cache);
    PhysioRecording recording;
    ASSERT_TRUE(recording.Import(Wide(video)));
    EXPECT_DOUBLE_EQ(recording.Samples().begin()->second.fused, 0.33) << "the cache was not used";
    EXPECT_DOUBLE_EQ(recording.Samples().rbegin()->second.fused, 0.0);
    EXPECT_EQ(ReadBytes(Beside("_pulse.txt")), cache) << "a valid cache stays as it is";

    // One bad line spoils the whole cache: a line of three fields, an empty line between good
    // ones, or more lines than the 8000 samples. The first sample must then have 0.8 and not the
    // 0.33 of the good lines before, and the file is written anew.
    for (const std::string& bad : {cache + "1\t2\t3\r\n", cache + "\r\n" + cache, std::string(8001, '\n')}) {
        WriteBytes(Beside("_pulse.txt"), bad);
        ASSERT_TRUE(recording.Import(Wide(video)));
        EXPECT_NEAR(recording.Samples().begin()->second.fused, 0.8, 1e-9);
        const std::string rewritten = ReadBytes(Beside("_pulse.txt"));
        EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'), 8000);
    }
}

TEST_F(PhysioMerge, AMissingFileOfTheExportImportsNothing) {
    WriteBeats(2, 800, 1000.0);
    AddRows("log", "tUtc", {std::to_string(kRecordingStart)});
    // Each pass takes one file away and puts it back at the end, so exactly one is missing at a
    // time.
    for (const char* suffix :
         {".xml", ".edf", "_annotations.txt", "_signals.txt", "_header.txt", "_data.txt"}) {
        const std::string kept = ReadBytes(Beside(suffix));
        fs::remove(Beside(suffix));
        PhysioRecording recording;
        EXPECT_FALSE(recording.Merge(result)) << suffix;
        EXPECT_TRUE(recording.Samples().empty()) << suffix;
        WriteBytes(Beside(suffix), kept);
    }
    EXPECT_EQ(Column("log", "EEG_tA"), (std::vector<std::string>{"(none)"}));
    // A failed import must not leave a cache, which a later import would read as this recording's
    // intervals.
    EXPECT_FALSE(fs::exists(Beside("_pulse.txt")));
}

} // namespace
