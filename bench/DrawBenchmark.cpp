// Drawing as the result windows and the value indicators do it on every frame: a 32-bit result picture
// stretched into its tile with each stretch mode, a bar with its number, and a hatched overlay. Google
// Benchmark prints the time per drawing; at 25 frames a second each window draws one picture per 40 ms.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/draw/DrawContext.h"

namespace {

mx::Image Picture(int width, int height) {
    mx::Image picture;
    picture.Create(width, height, 32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = picture.Row(y);
        for (int x = 0; x < width * 4; ++x)
            row[x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
    }
    return picture;
}

// args: source width, source height, tile width, tile height, stretch mode.
void StretchIntoTile(benchmark::State& state) {
    const mx::Image source = Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    mx::Image tile = Picture(static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
    mx::DrawContext dc(tile);
    dc.SetStretchBltMode(static_cast<int>(state.range(4)));
    for (auto _ : state) {
        dc.DrawImage({0, 0, tile.Width(), tile.Height()}, source);
        dc.Flush();
        benchmark::DoNotOptimize(tile.Bits());
    }
}
BENCHMARK(StretchIntoTile)
    ->ArgNames({"w", "h", "tile_w", "tile_h", "mode"})
    ->Args({640, 480, 316, 236, mx::COLORONCOLOR})
    ->Args({640, 480, 316, 236, mx::HALFTONE})
    ->Args({640, 480, 640, 480, mx::COLORONCOLOR})
    ->Args({1280, 720, 632, 356, mx::COLORONCOLOR})
    ->Args({1280, 720, 632, 356, mx::HALFTONE})
    ->Args({4000, 3000, 640, 480, mx::HALFTONE});

// A value indicator of 200 x 40: background, bar, number text, hatched overlay.
void IndicatorBar(benchmark::State& state) {
    mx::Image picture = Picture(200, 40);
    const mx::Font font(mx::FontRequest{25, mx::FW_NORMAL, L"Arial Unicode MS"});
    for (auto _ : state) {
        mx::DrawContext dc(picture);
        dc.SelectFont(font);
        dc.SetBkMode(mx::TRANSPARENT);
        dc.FillSolidRect({0, 0, 120, 40}, mx::RGB(0, 224, 0));
        dc.FillSolidRect({120, 0, 200, 40}, mx::RGB(255, 255, 255));
        const mx::SIZE size = dc.GetTextExtent(L"0.25");
        dc.TextOut((200 - size.cx) / 2, (40 - size.cy) / 2, L"0.25");
        dc.SelectBrush(mx::Brush::Hatched(mx::HS_DIAGCROSS, mx::RGB(0, 224, 0)));
        dc.Rectangle({2, 10, 198, 40});
        dc.Flush();
        benchmark::DoNotOptimize(picture.Bits());
    }
}
BENCHMARK(IndicatorBar);

} // namespace

BENCHMARK_MAIN();
