// The face library's cost per frame: copying a 640 x 480 frame in (grey and colour) and one detection pass
// over it with the settings' defaults, at full and half search size, with OpenCV's worker threads and on the
// calling thread alone (Threads 1). The frame is the test portrait cut to 640 x 480.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/CvBridge/CCascadeFaceDetector.h"
#include "platform/CvBridge/tests/support/Portrait.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The portrait's top 480 rows, centred on a grey 640-pixel row; bottom-up like the portrait. Empty when the
// portrait cannot be read.
const mx::test::Picture& ColourFrame() {
    static const mx::test::Picture frame = [] {
        const mx::test::Picture portrait = mx::test::LoadPortrait();
        if (portrait.pixels.empty())
            return mx::test::Picture{};
        mx::test::Picture f{kWidth, kHeight, 24, std::vector<unsigned char>(kWidth * kHeight * 3, 128)};
        const int copyWidth = std::min(portrait.width, kWidth);
        const int left = (kWidth - copyWidth) / 2;
        for (int top = 0; top < kHeight && top < portrait.height; ++top) {
            const unsigned char* from =
                portrait.pixels.data() + 3 * std::size_t(portrait.height - 1 - top) * portrait.width;
            unsigned char* to = f.pixels.data() + 3 * (std::size_t(kHeight - 1 - top) * kWidth + left);
            std::memcpy(to, from, 3 * std::size_t(copyWidth));
        }
        return f;
    }();
    return frame;
}

const mx::test::Picture& GreyFrame() {
    static const mx::test::Picture frame = [] {
        const mx::test::Picture& colour = ColourFrame();
        if (colour.pixels.empty())
            return mx::test::Picture{};
        mx::test::Picture f{kWidth, kHeight, 8, std::vector<unsigned char>(kWidth * kHeight)};
        cv::Mat in(kHeight, kWidth, CV_8UC3, const_cast<unsigned char*>(colour.pixels.data()));
        cv::Mat out(kHeight, kWidth, CV_8UC1, f.pixels.data());
        cv::cvtColor(in, out, cv::COLOR_BGR2GRAY);
        return f;
    }();
    return frame;
}

void SetImage(benchmark::State& state, const mx::test::Picture& frame) {
    if (frame.pixels.empty()) {
        state.SkipWithError("the portrait cannot be read");
        return;
    }
    mx::CCascadeFaceDetector detector;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            detector.SetImage(frame.pixels.data(), frame.width, frame.height, frame.bitsPerPixel));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.pixels.size()));
}

// Arguments: search size in percent, OpenCV threads (0: OpenCV's own choice).
void Process(benchmark::State& state) {
    const int threadsBefore = cv::getNumThreads();
    if (state.range(1) > 0)
        cv::setNumThreads(int(state.range(1)));
    mx::CCascadeFaceDetector detector;
    if (GreyFrame().pixels.empty() || !detector.SetPath(L".\\ocv\\ms_face.xml") ||
        !detector.Configure(float(state.range(0)) / 100.0f, 4, 50, 4000) ||
        !detector.SetImage(GreyFrame().pixels.data(), kWidth, kHeight, 8)) {
        state.SkipWithError("no detector");
        return;
    }
    int faces = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(faces = detector.Process(0));
    state.counters["faces"] = faces;
    cv::setNumThreads(threadsBefore);
}

BENCHMARK_CAPTURE(SetImage, grey, GreyFrame())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SetImage, colour, ColourFrame())->Unit(benchmark::kMicrosecond);
BENCHMARK(Process)
    ->ArgsProduct({{100, 50}, {0, 1}})
    ->ArgNames({"ScalePercent", "Threads"})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
