// What the recordings beside a measured video cost the result build: a 10 min result (30 rows a second)
// merged with its frame-information file, a thermal CSV at 10 samples a second and a 10 min physiological
// recording at 1 kHz (detection over six channels and the "_pulse.txt" cache; then the same merge again, from
// the cache). Time and peak memory of each phase. Run by hand: bench_measure_merges [minutes]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "MxEngineEx/sessions/MeasureMerges.h"
#include "bench/ProcessMemory.h"
#include "platform/base/Text.h"
#include "platform/base/tests/TempFolder.h"

namespace {

namespace fs = std::filesystem;
// Milliseconds since the Unix epoch, 2023-11-14 22:13:20 UTC. The frame file, the thermal rows and
// the recording's header all count from this instant, so a change here needs the same change in
// the header text.
constexpr long long kStart = 1700000000000LL;

// The peak is the high-water mark after the phase less the resident memory before it, in units of
// 1e6 bytes. Both are made double before the subtraction, so a lower mark gives a negative number
// instead of wrapping around.
template <typename Phase> void Measure(const char* name, Phase phase) {
    bench::ResetPeakMemory();
    const std::size_t before = bench::MemoryBytes("VmRSS:");
    const auto begin = std::chrono::steady_clock::now();
    phase();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const double peak =
        (static_cast<double>(bench::MemoryBytes("VmHWM:")) - static_cast<double>(before)) / 1e6;
    std::printf("%-44s %8.3f s  peak +%7.1f MB\n", name, seconds, peak);
}

} // namespace

int main(int argc, char** argv) {
    // Text that is no number reads as 0 and is raised to one minute. The default of 10 gives 18000
    // rows and 600000 samples.
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rows = minutes * 60 * 30;
    const int samples = minutes * 60 * 1000;
    mx::test::TempFolder folder;
    const fs::path video = folder / "clip.avi";
    std::ofstream(video) << "video";

    std::string frames = "<file_info><frame_info>";
    // Row 1 has tFrame 0.0333 and tSys kStart + 33, the system time being rounded to whole
    // milliseconds.
    for (int i = 0; i < rows; ++i)
        frames += mx::FormatC("<item><tFrame>%.16f</tFrame><tSys>%lld</tSys></item>", i / 30.0,
                              kStart + std::llround(i * 1000.0 / 30.0));
    std::ofstream(folder / "clip.xml") << frames << "</frame_info></file_info>";
    std::ofstream thermal(folder / "clip_Thermal.csv");
    thermal << "Time,Min,Max,Avg,Std\nSet,add=0.5,k=1\n";
    for (int i = 0; i < minutes * 600; ++i) {
        const long long ms = kStart + 100LL * i;
        const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
        std::tm utc{};
        gmtime_r(&seconds, &utc);
        // Month comes before day and the milliseconds follow a colon without padding: i = 1 gives
        // 11/14/2023 22:13:20:100.
        thermal << mx::FormatC("%d/%d/%d %d:%d:%d:%lld,30,37,34,1\n", utc.tm_mon + 1, utc.tm_mday,
                               utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec, ms % 1000);
    }
    // Closing writes out the buffered rows; the stream lives until main ends, so the merges could
    // otherwise read a short file.
    thermal.close();
    for (const char* suffix : {"_annotations.txt", "_signals.txt", ".edf"})
        std::ofstream(folder / (std::string("clip") + suffix)) << "x";
    std::ofstream(folder / "clip_header.txt") << "Recording\nrec,p,dev,14.11.23,22.13.20\n";
    std::ofstream data(folder / "clip_data.txt");
    data << "Time,C1,C2,C3,C4,C5,C6\n";
    for (int j = 0; j < samples; ++j) {
        // One bell-shaped beat every 800 samples, 75 a minute at 1 kHz: it reaches 1 at j % 800 =
        // 400 and falls to about 0.14 ten samples to either side.
        const double d = (j % 800) - 400.0;
        const double beat = std::exp(-d * d / 50.0);
        data << mx::FormatC("%.3f,%.6f,%.6f,%.6f,%.6f,%.6f,%.6f\n", j / 1000.0, beat, beat, beat, beat, beat,
                            beat);
    }
    data.close();

    pugi::xml_document result;
    pugi::xml_node stat = result.append_child("stat");
    stat.append_child("FH_info").append_child("item").append_child("doc").text() = video.string().c_str();
    pugi::xml_node log = stat.append_child("log");
    // The times are printed just as tFrame is in the frame file, so row i has the same text in
    // both.
    for (int i = 0; i < rows; ++i)
        log.append_child("item").append_child("tVideo").text() = mx::FormatC("%.16f", i / 30.0).c_str();
    std::printf("%d rows, %d recording samples\n", rows, samples);

    // The phases share one document, so each starts from what the earlier ones left in it.
    Measure("frame times (AddFrameUtcTimes)", [&] { AddFrameUtcTimes(result, "log"); });
    Measure("thermal (LoadThermalCsv + MergeThermalSeries)", [&] {
        ThermalSeries series;
        if (series.LoadThermalCsv(result))
            series.MergeThermalSeries(result, "log");
    });
    Measure("physiological, detection and cache", [&] { PhysioRecording().Merge(result); });
    Measure("physiological, from the cache", [&] { PhysioRecording().Merge(result); });
    return 0;
}
