// A started engine over the in-memory test host, with small windows and few workers, and synthetic frames.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace roadtest {

struct RoadSettings {
    bool synchronous = true;
    int threads = 3;
    int windows[3] = {3, 4, 2};
    // 0 lets the synchronous emission send out every frame once its start-up frames are counted.
    float emittedRateLimit = 0.0f;
};

class RoadEngine {
public:
    explicit RoadEngine(const RoadSettings& road = {}) : settings(road) {
        engine = host.CreateEngine();
        store = engine->GetConfig();
        Start();
    }

    // Start sets the defaults and the stored settings; the test's own follow.
    void Start() {
        engine->Start();
        store->PutI1(MX_VAR_THREADS_MAX, settings.threads, 0, false);
        store->PutI1(MX_VAR_N0_RQST, settings.windows[0], 0, false);
        store->PutI1(MX_VAR_N1_RQST, settings.windows[1], 0, false);
        store->PutI1(MX_VAR_N2_RQST, settings.windows[2], 0, false);
        store->PutI1(MX_FILTER_FPSDIV_RQST, settings.synchronous ? 1 : 0, 0, false);
        store->PutF1(MX_VAR_FPSMAXR, settings.emittedRateLimit, 0, false);
    }

    // The engine's threads write the store while the test reads it: read through the store's own reads.
    int I1(int id, int bank = 0) const {
        int v = 0;
        store->GetI(id, &v, nullptr, bank);
        return v;
    }
    int I2(int id, int bank = 0) const {
        int v = 0;
        store->GetI(id, nullptr, &v, bank);
        return v;
    }
    float F1(int id, int bank = 0) const {
        float v = 0.0f;
        store->GetF(id, &v, nullptr, bank);
        return v;
    }

    bool Feed(const std::vector<unsigned char>& pixels, int width, int height, int bits, double time) {
        return engine->AddImage(pixels.data(), width, height, bits, time, 0);
    }

    // Plane p (0 A sum, 1 B count, 2 A result, 3 B result) of source slot s, width x height values.
    const float* Plane(int s, int p) const {
        const MXSourceSlot& slot = (*engine->GetImagesMX())[static_cast<std::size_t>(s)];
        const int plane = slot.floatPlanes->Width() * slot.floatPlanes->Height() / 4;
        return slot.floatPlanes->GetImage()->data() + static_cast<std::size_t>(p) * plane;
    }
    // Image 0 (A) or 1 (B) of source slot s.
    const short* Image(int s, int i) const {
        const MXSourceSlot& slot = (*engine->GetImagesMX())[static_cast<std::size_t>(s)];
        const int plane = slot.shortPlanes->Width() * slot.shortPlanes->Height() / 4;
        return slot.shortPlanes->GetImage()->data() + static_cast<std::size_t>(i) * plane;
    }

    RoadSettings settings;
    TestHost host;
    CMXEngineBase* engine = nullptr;
    CMXEngineConfig* store = nullptr;
};

// An 8-bit frame of soft waves that move right by 0.8 pixels per frame: the steps see differences above
// their lower bound, and the local contrast is low enough not to silence them.
inline std::vector<unsigned char> MovingWaves(int width, int height, int frame) {
    std::vector<unsigned char> f(static_cast<std::size_t>(width * height));
    const double pi = 3.141592653589793;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = 110.0 + 60.0 * std::sin(2.0 * pi * (x - 0.8 * frame) / 10.0) *
                                         std::cos(2.0 * pi * y / (2.0 * height));
            f[static_cast<std::size_t>(y * width + x)] = static_cast<unsigned char>(std::lround(v));
        }
    return f;
}

} // namespace roadtest
