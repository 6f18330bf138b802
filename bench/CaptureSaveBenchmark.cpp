// What one face capture's save costs beside plain encoding of its fourteen pictures: a manual capture of
// fourteen 640x480 result pictures into a running session (encoding, the session files, the strip entry and
// the description), and the same fourteen pictures only encoded as PNG. Run by hand: bench_capture_save
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/tests/TempFolder.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A picture with some detail, so that the encoder has work like a camera frame gives it.
std::vector<std::uint32_t> Pixels(int seed) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xff000000u | static_cast<std::uint32_t>((i * 2654435761u + seed) >> 8 & 0x3f3f3f);
    return pixels;
}

void BM_SaveCapture(benchmark::State& state) {
    mx::test::TempFolder folder;
    SetProgramFolderForTesting(folder.Path().wstring());
    {
        CMxEngineExNS::CMxEngineEx21 facade(0, 0);
        CMxExApp& hub = *facade.Hub();
        hub.started.store(true);
        facade.PutVar(MX_INFO_IMAGE_FORMAT, 0, mx::Variant::Int(mx::VT_I4, facade.Tag2Id(L"png", true)), 1);
        for (int i = 0; i < 32; ++i) {
            CMxExResultSlot& slot = hub.ResultSlot(i);
            slot.width = kWidth;
            slot.height = kHeight;
            slot.pixels = Pixels(i);
        }
        facade.GetDB()->StartSession(nullptr, nullptr);
        for (auto _ : state)
            hub.capture.OnImageSave(false, -1.0f);
        facade.GetDB()->StopSession(true);
        hub.stopping.store(true);
    }
    SetProgramFolderForTesting({});
}
BENCHMARK(BM_SaveCapture)->Unit(benchmark::kMillisecond);

void BM_EncodeFourteenPictures(benchmark::State& state) {
    std::vector<mx::Image> pictures(14);
    for (int i = 0; i < 14; ++i) {
        pictures[i].Create(kWidth, kHeight, 32);
        const std::vector<std::uint32_t> pixels = Pixels(i);
        std::memcpy(pictures[i].Bits(), pixels.data(), pixels.size() * 4);
    }
    for (auto _ : state) {
        for (const mx::Image& picture : pictures) {
            std::vector<std::uint8_t> bytes;
            std::string error;
            picture.Encode(L"capture.png", bytes, error);
            benchmark::DoNotOptimize(bytes.data());
        }
    }
}
BENCHMARK(BM_EncodeFourteenPictures)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
