// The framework main window on a real display (CTest runs this program under xvfb-run): one core shows the
// engine's result images in tiles while frames reach the engine, and the screen shows, pixel for pixel, what
// the result buffers registered with the engine hold.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "platform/base/Clock.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace {

using namespace CMxEngineExNS;

// Square frames make the 2 x 2 grid's tiles exactly as large as the results: 164-pixel cells less 2 pixels
// on each side.
constexpr int kFrameSize = 160;
constexpr int kClientSize = 2 * (kFrameSize + 4);
constexpr int kResults = MX_RESULT_SRC_A | MX_RESULT_MX0_A | MX_RESULT_DELTA_A;
constexpr std::uint32_t kPatienceMs = 20000;

// A moving pattern, 24-bit, so that the murvex and delta images have something to show.
std::vector<unsigned char> Frame(int number) {
    std::vector<unsigned char> pixels(kFrameSize * kFrameSize * 3);
    for (int y = 0; y < kFrameSize; ++y) {
        for (int x = 0; x < kFrameSize; ++x) {
            const double wave = std::sin((x + 3 * number) * 0.15) * std::cos((y - 2 * number) * 0.1);
            unsigned char* p = &pixels[(y * kFrameSize + x) * 3];
            p[0] = static_cast<unsigned char>(128 + 100 * wave);
            p[1] = static_cast<unsigned char>((x * 3 + number * 5) & 0xFF);
            p[2] = static_cast<unsigned char>((y * 2) & 0xFF);
        }
    }
    return pixels;
}

class ResultTiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* reason = std::getenv("MX_NO_DISPLAY_REASON"))
            GTEST_SKIP() << reason;
        std::string error;
        if (!mx::StartWindowSystem(mx::WindowSystemChoice::Display, &error))
            GTEST_SKIP() << "no display to open windows on: " << error;
        ASSERT_TRUE(host.CreateTopLevel(L"Murvex tiles", {20, 20, 20 + kClientSize, 20 + kClientSize}));
    }
    void TearDown() override { mx::StopWindowSystem(); }

    mx::test::ProbeWindow host{"host"};
};

TEST_F(ResultTiles, TheScreenShowsTheEnginesResultBuffersTiled) {
    CMxEngineEx21 facade(0, 0);
    facade.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 0), 1);
    const mx::HWND handle = facade.Start(host.Handle());
    ASSERT_NE(handle, nullptr);
    CMxExApp& hub = *facade.Hub();
    mx::Window* frame = mx::Window::FromHandle(handle);
    frame->Move({0, 0, kClientSize, kClientSize});
    frame->Show(mx::SW_SHOW);
    facade.PutVar(MX_MODE_RESULT, 0, mx::Variant::Int(mx::VT_INT, kResults), 1);
    facade.PutVar(MX_FILTER_PAUSE, 0, mx::Variant::Int(mx::VT_INT, 0), 1);

    // Frames at 25 per second from a thread of their own, as a capture delivers them.
    std::atomic<bool> feeding{true};
    std::atomic<int> fed{0};
    std::thread feeder([&] {
        for (int number = 0; feeding.load(); ++number) {
            std::vector<unsigned char> pixels = Frame(number);
            if (hub.engine.AddImage(pixels.data(), kFrameSize, kFrameSize, 24, number / 25.0))
                fed.fetch_add(1);
            mx::Sleep(40);
        }
    });
    const bool tiled = mx::RunMessageLoopUntil(
        [&] {
            for (const int bit : {0, 1, 4}) {
                CMxExWndResult* result = hub.frame->ResultWindow(bit);
                if (result == nullptr || result->FrameWidth() != kFrameSize)
                    return false;
            }
            return fed.load() > 25;
        },
        kPatienceMs);
    feeding.store(false);
    feeder.join();
    ASSERT_TRUE(tiled) << "frames fed: " << fed.load();

    // A picture of its own in each buffer, where the engine draws its results (a pattern that no result
    // image can be mistaken for), then one more frame, after which the windows show the buffers again.
    hub.engine.Sync(0);
    {
        void* token = hub.engine.LockResult(true, nullptr);
        for (const int bit : {0, 1, 4}) {
            CMxExImgResult::Slot& slot = hub.imgResult.SlotAt(bit);
            std::lock_guard guard(slot.mutex);
            for (std::size_t i = 0; i < slot.pixels.size(); ++i)
                slot.pixels[i] = static_cast<std::uint32_t>((i * 2654435761u) >> 8) ^ (bit * 0x404040u);
        }
        hub.engine.LockResult(false, token);
    }
    std::vector<unsigned char> last = Frame(1000);
    const unsigned version = hub.engine.GetResultVer();
    ASSERT_TRUE(mx::RunMessageLoopUntil(
        [&] {
            hub.engine.AddImage(last.data(), kFrameSize, kFrameSize, 24, 100.0);
            return hub.engine.GetResultVer() != version;
        },
        kPatienceMs));
    hub.engine.Sync(0);
    mx::RunMessageLoopUntil([] { return false; }, 500);
    mx::Image screen;
    ASSERT_TRUE(mx::CaptureWindow(handle, screen));
    ASSERT_EQ(screen.Width(), kClientSize);
    void* token = hub.engine.LockResult(true, nullptr);
    for (const int bit : {0, 1, 4}) {
        const int flag = 1 << bit;
        const mx::RECT tile = hub.frame->GetTileRect(flag);
        ASSERT_EQ(tile.right - tile.left, kFrameSize) << flag;
        ASSERT_EQ(tile.bottom - tile.top, kFrameSize) << flag;
        CMxExImgResult::Slot& slot = hub.imgResult.SlotAt(bit);
        ASSERT_EQ(slot.pixels.size(), static_cast<std::size_t>(kFrameSize * kFrameSize));
        int mismatches = 0;
        for (int y = 0; y < kFrameSize; ++y) {
            for (int x = 0; x < kFrameSize; ++x) {
                // The engine's images are stored bottom-up.
                const std::uint32_t value =
                    slot.pixels[static_cast<std::size_t>(kFrameSize - 1 - y) * kFrameSize + x];
                const mx::RGBQUAD shown = screen.PixelColor(tile.left + x, tile.top + y);
                const std::uint32_t onScreen = shown.rgbBlue | (shown.rgbGreen << 8) | (shown.rgbRed << 16);
                mismatches += onScreen != (value & 0xFFFFFF);
            }
        }
        EXPECT_EQ(mismatches, 0) << "result " << flag;
    }
    hub.engine.LockResult(false, token);
    facade.Stop();
}

} // namespace
