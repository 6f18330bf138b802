// The engine's whole frame road on the processor: synthetic moving 24-bit frames go in through AddImage in
// synchronous mode, every frame is processed and emitted through all worker stages with the default settings,
// and the program prints frames per second, wall and processor time per frame (user and system time of all
// threads), the memory of the road's buffers by kind, the peak resident memory, and, on the same frames in
// the same run, the rate of a plain OpenCV pipeline doing a part of the work (grey conversion, absolute
// difference, threshold, three running accumulations); then what each module of the result images and the
// frame geometry costs per frame when switched on.
//
// Each size runs twice: with the default settings, where the face module looks for faces in every frame and
// the road waits for it (its rate is the face library's), and with face detection switched off, which leaves
// the frame road and its statistics alone. Beside the face line, on the same frames: the face module's
// detection pass alone (what the road waits for), and a plain OpenCV detectMultiScale with the same cascades
// and parameters.
//
//   bench_engine_AVX [frames] [threads] [width] [road|faces]   frames per size (default 400); threads 0 =
//                                                        the default count; width 640 or 1280 runs that
//                                                        size only; "road" runs only the lines without
//                                                        faces, "faces" only those with them; either leaves
//                                                        out the module costs
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/FaceLibrary.h"
#include "MxEngine/modules/MxImageRoutines.h"
#include "bench/ModuleCosts.h"
#include "platform/CvBridge/CCascadeFaceDetector.h"
#include "platform/base/Path.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDistinctFrames = 16;
constexpr int kWarmUpFrames = 12;
constexpr double kMiB = 1024.0 * 1024.0;

double PeakResidentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0.0;
}

// User and system time of every thread of the process so far, in seconds.
double ProcessorSeconds() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

struct Timing {
    double wallSeconds = 0.0;
    double processorSeconds = 0.0;
};

template <class Work> Timing Measure(Work&& work) {
    const double cpu0 = ProcessorSeconds();
    const auto t0 = Clock::now();
    work();
    return {std::chrono::duration<double>(Clock::now() - t0).count(), ProcessorSeconds() - cpu0};
}

// The OpenCV pipeline: grey conversion, absolute difference with the previous frame, a threshold, and running
// averages over the engine's three default windows.
Timing RunOpenCv(const std::vector<std::vector<unsigned char>>& input, int width, int height, int frames) {
    cv::Mat grey, previous, delta, changed;
    cv::Mat sums[3] = {cv::Mat::zeros(height, width, CV_32F), cv::Mat::zeros(height, width, CV_32F),
                       cv::Mat::zeros(height, width, CV_32F)};
    const double rates[3] = {1.0 / 100.0, 1.0 / 10.0, 1.0 / 2.0};
    const auto step = [&](int i) {
        const cv::Mat bgr(
            height, width, CV_8UC3,
            const_cast<unsigned char*>(input[static_cast<std::size_t>(i % kDistinctFrames)].data()));
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        if (previous.empty())
            grey.copyTo(previous);
        cv::absdiff(grey, previous, delta);
        cv::threshold(delta, changed, 8, 255, cv::THRESH_TOZERO);
        for (int k = 0; k < 3; ++k)
            cv::accumulateWeighted(changed, sums[k], rates[k]);
        std::swap(grey, previous);
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        step(i);
    return Measure([&] {
        for (int i = 0; i < frames; ++i)
            step(i);
    });
}

// The face library as the engine loads it (the same detector code, linked in), keeping what the engine set
// each detector to and how many passes each ran, so that the detection runs beside the road take the same
// cascades and parameters for the same number of frames.
class RecordingFaceLibrary final : public CFaceLibrary {
public:
    struct Settings {
        std::wstring path;
        float scale = 1.0f;
        int quality = 0;
        int minSize = 0;
        int maxSize = 0;
        int passes = 0;
    };

    std::unique_ptr<COCV_Face> CreateDetector() override {
        std::lock_guard hold(lock_);
        settings_.emplace_back();
        return std::make_unique<Detector>(*this, settings_.size() - 1);
    }
    std::vector<Settings> Detectors() {
        std::lock_guard hold(lock_);
        return settings_;
    }

private:
    class Detector final : public COCV_Face {
    public:
        Detector(RecordingFaceLibrary& library, std::size_t index) : library_(library), index_(index) {}
        bool SetPath(const wchar_t* path) override {
            library_.Record(index_, [&](Settings& s) { s.path = path != nullptr ? path : L""; });
            return face_.SetPath(path);
        }
        bool Configure(float scale, int quality, int minSize, int maxSize) override {
            library_.Record(index_, [&](Settings& s) {
                s.scale = scale;
                s.quality = quality;
                s.minSize = minSize;
                s.maxSize = maxSize;
            });
            return face_.Configure(scale, quality, minSize, maxSize);
        }
        bool SetImage(const unsigned char* pixels, int width, int height, int bitsPerPixel) override {
            return face_.SetImage(pixels, width, height, bitsPerPixel);
        }
        int Process(int mode) override {
            library_.Record(index_, [](Settings& s) { ++s.passes; });
            return face_.Process(mode);
        }
        bool GetFace(int i, int& x, int& y, int& w, int& h, int& key) override {
            return face_.GetFace(i, x, y, w, h, key);
        }

    private:
        RecordingFaceLibrary& library_;
        std::size_t index_;
        mx::CCascadeFaceDetector face_;
    };

    template <class Change> void Record(std::size_t index, Change&& change) {
        std::lock_guard hold(lock_);
        if (index < settings_.size())
            change(settings_[index]);
    }

    std::mutex lock_;
    std::vector<Settings> settings_;
};

// What the road's detectors did on the measured frames: each one's settings and its passes.
std::vector<RecordingFaceLibrary::Settings>
PassesSince(const std::vector<RecordingFaceLibrary::Settings>& before,
            const std::vector<RecordingFaceLibrary::Settings>& after) {
    std::vector<RecordingFaceLibrary::Settings> ran = after;
    for (std::size_t k = 0; k < ran.size() && k < before.size(); ++k)
        ran[k].passes -= before[k].passes;
    std::erase_if(ran, [](const RecordingFaceLibrary::Settings& d) { return d.passes <= 0; });
    return ran;
}

// The face library's detectors alone, on this thread, on the grey pictures the road hands them (8 bits,
// stored rows bottom-up): detector k runs on the first passes of the frames, as many as the road ran it on.
Timing RunFaceDetection(const std::vector<RecordingFaceLibrary::Settings>& detectors,
                        const std::vector<std::vector<unsigned char>>& input, int width, int height,
                        int frames) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::vector<unsigned char>> grey(input.size(), std::vector<unsigned char>(pixels));
    for (std::size_t i = 0; i < input.size(); ++i)
        cvt_gs24_to_gs8(input[i].data(), grey[i].data(), pixels);
    std::vector<std::unique_ptr<mx::CCascadeFaceDetector>> faces;
    for (const RecordingFaceLibrary::Settings& d : detectors) {
        faces.push_back(std::make_unique<mx::CCascadeFaceDetector>());
        faces.back()->SetPath(d.path.c_str());
        faces.back()->Configure(d.scale, d.quality, d.minSize, d.maxSize);
    }
    const auto pass = [&](int i, bool warmUp) {
        for (std::size_t k = 0; k < faces.size(); ++k)
            if (warmUp || i < detectors[k].passes) {
                faces[k]->SetImage(grey[static_cast<std::size_t>(i % kDistinctFrames)].data(), width, height,
                                   8);
                faces[k]->Process(0);
            }
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        pass(i, true);
    return Measure([&] {
        for (int i = 0; i < frames; ++i)
            pass(i, false);
    });
}

// A plain OpenCV detection of the same frames: grey conversion, the picture turned top-down, and
// detectMultiScale with each cascade of the engine's detectors, one after the other, with their scale,
// neighbour count and size limits, each on as many frames as the road ran it on.
Timing RunOpenCvDetection(const std::vector<RecordingFaceLibrary::Settings>& detectors,
                          const std::vector<std::vector<unsigned char>>& input, int width, int height,
                          int frames) {
    std::vector<cv::CascadeClassifier> cascades(detectors.size());
    for (std::size_t k = 0; k < detectors.size(); ++k) {
        const std::filesystem::path file =
            mx::ResolveCascadePath(mx::NormalizePath(detectors[k].path), mx::InstalledCascadeFolders());
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error) || !cascades[k].load(file.string()))
            std::printf("          no cascade for %ls\n", detectors[k].path.c_str());
    }
    cv::Mat grey, upright, searched;
    std::vector<cv::Rect> found;
    const auto step = [&](int i, bool warmUp) {
        const cv::Mat bgr(
            height, width, CV_8UC3,
            const_cast<unsigned char*>(input[static_cast<std::size_t>(i % kDistinctFrames)].data()));
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        cv::flip(grey, upright, 0);
        for (std::size_t k = 0; k < cascades.size(); ++k) {
            const RecordingFaceLibrary::Settings& d = detectors[k];
            if (cascades[k].empty() || (!warmUp && i >= d.passes))
                continue;
            const double scale = d.scale;
            const auto scaled = [&](int length) { return static_cast<int>(std::lround(length * scale)); };
            if (scale < 1.0)
                cv::resize(upright, searched, cv::Size(scaled(width), scaled(height)), 0.0, 0.0,
                           cv::INTER_AREA);
            else
                searched = upright;
            cascades[k].detectMultiScale(searched, found, mx::CCascadeFaceDetector::kPyramidStep, d.quality,
                                         0, cv::Size(scaled(d.minSize), scaled(d.minSize)),
                                         cv::Size(scaled(d.maxSize), scaled(d.maxSize)));
        }
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        step(i, true);
    return Measure([&] {
        for (int i = 0; i < frames; ++i)
            step(i, false);
    });
}

bool Run(int width, int height, int frames, int threads, bool faces) {
    // Made before the engine and let go after it.
    RecordingFaceLibrary faceLibrary;
    SetFaceLibrary(&faceLibrary);
    TestHost host;
    auto* engine = static_cast<CMXEngineBaseCPU*>(host.CreateEngine());
    if (engine == nullptr)
        return false;
    engine->Start();
    CMXEngineConfig& store = *engine->GetConfig();
    store.PutI1(MX_VAR_THREADS_MAX, threads, 0, false);
    store.PutI1(MX_FILTER_FPSDIV_RQST, 1, 0, false); // synchronous: the caller's thread runs the road
    store.PutF1(MX_VAR_FPSMAXR, 0.0f, 0, false);     // emit every frame
    store.PutF1(MX_VAR_FPSMAXF, 0.0f, 0, false);
    store.PutI1(MX_FACE_ENABLE, faces ? 1 : 0, 0, false);

    std::vector<std::vector<unsigned char>> input;
    for (int i = 0; i < kDistinctFrames; ++i)
        input.push_back(roadtest::MovingFrame(width, height, i));
    double time = 0.0;
    const auto feed = [&](int i) {
        time += 1.0 / 30.0;
        return engine->AddImage(input[static_cast<std::size_t>(i % kDistinctFrames)].data(), width, height,
                                24, time, 0);
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        feed(i);
    const int emittedBefore = store.I1(MX_VAR_NFRAME);
    const std::vector<RecordingFaceLibrary::Settings> detectorsBefore = faceLibrary.Detectors();
    const Timing road = Measure([&] {
        for (int i = 0; i < frames; ++i)
            feed(i);
    });
    const int emitted = store.I1(MX_VAR_NFRAME) - emittedBefore;
    const std::vector<RecordingFaceLibrary::Settings> detectors =
        PassesSince(detectorsBefore, faceLibrary.Detectors());
    const CMXEngineBaseCPU::BufferBytes buffers = engine->BufferUse();
    const Timing opencv = RunOpenCv(input, width, height, frames);

    const double fps = frames / road.wallSeconds;
    const double cvFps = frames / opencv.wallSeconds;
    std::printf(
        "%4dx%-4d %-8s workers %2d  %7.1f frames/s  %6.3f ms/frame  cpu %6.3f ms/frame  emitted %d of "
        "%d\n",
        width, height, faces ? "faces" : "no faces", engine->GetThreadCount(), fps,
        road.wallSeconds * 1e3 / frames, road.processorSeconds * 1e3 / frames, emitted, frames);
    std::printf(
        "          every stage on %d of the %d workers (%d beside a face pass the frame waits for); the "
        "quit stage on all\n",
        engine->StageWorkers(false), engine->GetThreadCount(), engine->StageWorkers(true));
    std::printf(
        "          buffers: rings %.1f MiB, planes %.1f MiB, change counts %.1f MiB, statistic sets %.1f "
        "MiB; peak resident %.1f MiB\n",
        buffers.rings / kMiB, buffers.planes / kMiB, buffers.changeCounts / kMiB, buffers.statSets / kMiB,
        PeakResidentMiB());
    std::printf(
        "          OpenCV pipeline %7.1f frames/s  %6.3f ms/frame  cpu %6.3f ms/frame: %.1f times the "
        "engine's rate\n",
        cvFps, opencv.wallSeconds * 1e3 / frames, opencv.processorSeconds * 1e3 / frames, cvFps / fps);
    if (faces) {
        std::printf("          the road's detectors:");
        for (const RecordingFaceLibrary::Settings& d : detectors)
            std::printf(" %ls (scale %.2f, step %.2f, neighbours %d, sizes %d-%d) on %d frames",
                        d.path.c_str(), static_cast<double>(d.scale), mx::CCascadeFaceDetector::kPyramidStep,
                        d.quality, d.minSize, d.maxSize, d.passes);
        std::printf("\n");
        const Timing alone = RunFaceDetection(detectors, input, width, height, frames);
        std::printf("          face detection alone %7.1f frames/s  %6.3f ms/frame  cpu %6.3f ms/frame: the "
                    "road's cpu is %.2f times it\n",
                    frames / alone.wallSeconds, alone.wallSeconds * 1e3 / frames,
                    alone.processorSeconds * 1e3 / frames, road.processorSeconds / alone.processorSeconds);
        const Timing plain = RunOpenCvDetection(detectors, input, width, height, frames);
        std::printf(
            "          OpenCV detectMultiScale %7.1f frames/s  %6.3f ms/frame  cpu %6.3f ms/frame: the "
            "engine's rate is %.2f times it\n",
            frames / plain.wallSeconds, plain.wallSeconds * 1e3 / frames,
            plain.processorSeconds * 1e3 / frames, plain.wallSeconds / road.wallSeconds);
    }
    host.DestroyEngine();
    SetFaceLibrary(nullptr);
    return emitted == frames;
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 400;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 0;
    std::printf("engine build with %d-bit vectors, %d frames per size, synchronous mode, default settings\n",
                MX_VECTOR_BITS, frames);
    const int only = argc > 3 ? std::atoi(argv[3]) : 0;
    const bool roadOnly = argc > 4 && std::strcmp(argv[4], "road") == 0;
    const bool facesOnly = argc > 4 && std::strcmp(argv[4], "faces") == 0;
    bool ok = true;
    for (const bool faces : {true, false}) {
        if ((faces && roadOnly) || (!faces && facesOnly))
            continue;
        if (only == 0 || only == 640)
            ok = Run(640, 480, frames, threads, faces) && ok;
        if (only == 0 || only == 1280)
            ok = Run(1280, 720, frames, threads, faces) && ok;
    }
    if (!roadOnly && !facesOnly)
        ok = PrintModuleCosts(640, 480, frames / 4 + 1) && ok;
    return ok ? 0 : 1;
}
