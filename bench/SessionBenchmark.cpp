// The session database's end of a measurement: the time from StopSession to OnSessionStopped for the
// result, log and photo files of a measurement of 60 s and of 10 min at 30 frames/s, beside plain
// std::ofstream writes of the same bytes, and the peak memory the queued copies take. The result document's
// closing waits 200 ms by design before it copies its workbook template; that wait is part of the figure.
//
//   bench_sessions [runs]   runs per figure (default 3); the best run is printed
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "bench/ProcessMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sizes that follow the measurement's documents: one log row of 175 values a frame, a result document of a
// fixed part and a short time-series row a frame, and a photo every 10 s.
constexpr std::size_t kLogBytesPerFrame = 6000;
constexpr std::size_t kResultBytesPerFrame = 200;
constexpr std::size_t kResultFixedBytes = 500000;
constexpr std::size_t kPhotoBytes = 40000;
constexpr int kFramesPerSecond = 30;

class Host : public CMxEngineExNS::CMxEngineExDatabaseInterface {
public:
    ~Host() override { Connect(nullptr); }
    bool OnSessionStopped(const wchar_t* session) override {
        stoppedAt.store(Clock::now().time_since_epoch().count());
        return CMxEngineExDatabaseInterface::OnSessionStopped(session);
    }
    std::atomic<Clock::rep> stoppedAt{0};
};

std::string Text(std::size_t bytes, char seed) {
    std::string text(bytes, ' ');
    for (std::size_t i = 0; i < bytes; ++i)
        text[i] = static_cast<char>('0' + (i * 7 + seed) % 10);
    return text;
}

struct Figures {
    double stopToStoppedMs = 1e300;
    double ofstreamMs = 1e300;
    double peakQueueMb = 0;
};

Figures Measure(CMxEngineExNS::CMxEngineEx21& facade, Host& host, const std::filesystem::path& folder,
                int seconds, int runs) {
    const std::size_t frames = static_cast<std::size_t>(seconds) * kFramesPerSecond;
    const std::string log = Text(frames * kLogBytesPerFrame, 1);
    const std::string result = Text(kResultFixedBytes + frames * kResultBytesPerFrame, 2);
    const std::string photo = Text(static_cast<std::size_t>(seconds / 10) * kPhotoBytes, 3);
    CMxEngineExNS::CMxEngineExDatabaseInterface& db = *facade.GetDB();
    Figures best;
    for (int run = 0; run < runs; ++run) {
        host.stoppedAt.store(0);
        db.StartSession(nullptr, nullptr);
        bench::ResetPeakMemory();
        const std::size_t before = bench::MemoryBytes("VmRSS:");
        db.WriteFile(L"M_XML_LOG", log.data(), static_cast<unsigned>(log.size()), false);
        db.WriteFile(L"M_XML", result.data(), static_cast<unsigned>(result.size()), false);
        db.WriteFile(L"PHOTO_ZIP", photo.data(), static_cast<unsigned>(photo.size()), false);
        const Clock::time_point stop = Clock::now();
        db.StopSession(false);
        while (host.stoppedAt.load() == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        const Clock::time_point stopped{Clock::duration(host.stoppedAt.load())};
        while (db.IsBusy())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        best.stopToStoppedMs =
            std::min(best.stopToStoppedMs, std::chrono::duration<double, std::milli>(stopped - stop).count());
        best.peakQueueMb = std::max(best.peakQueueMb, (bench::MemoryBytes("VmHWM:") - before) / 1e6);

        const Clock::time_point start = Clock::now();
        for (const auto& [name, bytes] :
             {std::pair{"log.xml", &log}, {"result.xml", &result}, {"photo.zip", &photo}})
            std::ofstream(folder / name, std::ios::binary)
                .write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        best.ofstreamMs = std::min(best.ofstreamMs,
                                   std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::filesystem::remove_all(folder / "database");
    }
    std::printf("  %4d s: %7.1f MB   StopSession to OnSessionStopped %8.1f ms   std::ofstream %7.1f ms   "
                "peak of the queues %7.1f MB\n",
                seconds, (log.size() + result.size() + photo.size()) / 1e6, best.stopToStoppedMs,
                best.ofstreamMs, best.peakQueueMb);
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/bench_sessions_XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::filesystem::path folder = pattern;
    SetProgramFolderForTesting(folder.wstring());
    {
        CMxEngineExNS::CMxEngineEx21 facade(0, 0);
        Host host;
        host.Connect(&facade);
        facade.Hub()->started.store(true);
        std::printf("a measurement's result, log and photo files at %d frames/s (best of %d)\n",
                    kFramesPerSecond, runs);
        for (const int seconds : {60, 600})
            Measure(facade, host, folder, seconds, runs);
        facade.Hub()->started.store(false);
        facade.Hub()->stopping.store(true);
    }
    SetProgramFolderForTesting({});
    std::filesystem::remove_all(folder);
    return 0;
}
