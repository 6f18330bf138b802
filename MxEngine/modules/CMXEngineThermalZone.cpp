/*
 * Measures a rectangle of a 32-bit thermal frame and marks it in place. The zone is worked out
 * from settings and the frame size remembered by the last accepted call, so that size is stored
 * before the zone is asked for. Green bytes are gathered and sorted, then the extremes and the
 * middle third are converted with the scale and put into bank 0.
 */
#include "MxEngine/modules/CMXEngineThermalZone.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "MxEngine/base/MxSort.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/MxRounding.h"

namespace {

// Each edge below 1 becomes 0, then at most the side.
int ZoneEdge(int v, int side) {
    // Each edge is cut on its own, so a zone partly outside is trimmed, not moved: centre 10 and
    // size 100 give -40 to 60, which becomes 0 to 60.
    return std::min(v < 1 ? 0 : v, side);
}

} // namespace

CMXEngineThermalZone::CMXEngineThermalZone(CMXEngineBaseRef* engine) : engine_(engine) {}

mx::RECT CMXEngineThermalZone::GetZone() const {
    CMXEngineConfig& store = *engine_->GetConfig();
    const double w = width_;
    const double h = height_;
    const int zw = RoundClamped(w * store.F1(MX_VAR_THERMAL_SIZE));
    const int zh = RoundClamped(h * store.F2(MX_VAR_THERMAL_SIZE));
    const int cx = RoundClamped(w * store.F1(MX_VAR_THERMAL_POS));
    const int cy = RoundClamped(h * store.F2(MX_VAR_THERMAL_POS));
    const int left = cx - zw / 2;
    const int top = cy - zh / 2;
    return {ZoneEdge(left, width_), ZoneEdge(top, height_), ZoneEdge(left + zw, width_),
            ZoneEdge(top + zh, height_)};
}

bool CMXEngineThermalZone::CalcThermalZoneStat(std::uint32_t* pixels, int width, int height, int bitsPerPixel,
                                               double level, double span) {
    if (bitsPerPixel != 32 || pixels == nullptr || width <= 0 || height <= 0 || !std::isfinite(level) ||
        !std::isfinite(span))
        return false;
    // The buffer holds a whole frame, so whatever zone the settings give fits without another size
    // check.
    if (width != width_ || height != height_) {
        samples_.SetSize(width, height);
        width_ = width;
        height_ = height;
    }
    const mx::RECT zone = GetZone();
    unsigned char* samples = samples_.data();
    std::size_t n = 0;
    for (int y = zone.top; y < zone.bottom; ++y) {
        std::uint32_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = zone.left; x < zone.right; ++x)
            samples[n++] = static_cast<unsigned char>(row[x] >> 8);
        // Marking leaves the green byte alone, so it cannot disturb the samples. The xor inverts
        // blue and the mask clears red.
        for (int x = zone.left + y % 2; x < zone.right; x += 2)
            row[x] = (row[x] ^ 0xFFu) & 0xFF00FFFFu;
    }
    // Without samples, the reads of the first and last sorted sample below would have nothing
    // valid to read.
    if (n == 0)
        return true;
    SortBytes(samples, n);

    // Ten samples use indices 3 to 5; two use index 0 alone; one gives an empty range.
    const std::size_t first = n / 3;
    const std::size_t end = 2 * n / 3;
    const std::size_t count = end - first;
    std::int64_t sum = 0;
    for (std::size_t i = first; i < end; ++i)
        sum += samples[i];
    const double mean = count > 0 ? static_cast<double>(sum) / static_cast<double>(count) : 0.0;
    double squares = 0.0;
    for (std::size_t i = first; i < end; ++i)
        squares += (mean - samples[i]) * (mean - samples[i]);
    const double spread = count > 1 ? std::sqrt(squares / static_cast<double>(count - 1)) : 0.0;

    // Sample 0 maps to level - span / 2 and 255 to level + span / 2: with level 30 and span 20, 51
    // becomes 24.
    const double offset = level - span * 0.5;
    const auto temperature = [&](double v) { return static_cast<float>(v * span / 255.0 + offset); };
    CMXEngineConfig& store = *engine_->GetConfig();
    // A float too small for the temperatures would turn them into infinities.
    const auto put = [&](int id, float t) {
        if (std::isfinite(t))
            store.PutF1(id, t, 0, true);
    };
    if (count > 0)
        put(MX_VAR_STAT_RES_P43, temperature(mean));
    put(MX_VAR_STAT_RES_P44, temperature(samples[0]));
    put(MX_VAR_STAT_RES_P45, temperature(samples[n - 1]));
    put(MX_VAR_STAT_RES_P46, temperature(spread));
    return true;
}
