/*
 * Keeps a time-limited ring of value pairs and works out their correlation afresh from the whole
 * ring, so no running sums can drift as old pairs leave. A refused pair still publishes the result
 * of those in the ring; an empty ring publishes nothing.
 */
#include "MxEngine/modules/CMXEngineCompatProc.h"

#include <cmath>

#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"

CMXEngineCompatProc::CMXEngineCompatProc(CMXEngineBaseRef* engine) : engine_(engine) {
    ring_.window = kWindowSeconds;
}

void CMXEngineCompatProc::AddPoint(float first, float second) {
    if (std::isfinite(first) && std::isfinite(second))
        ring_.Push(timer_.GetTime(), tagPNT{first, second});
    const std::size_t n = ring_.Count();
    if (n == 0)
        return;
    double m1 = 0.0;
    double m2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        m1 += ring_.At(i).value.first;
        m2 += ring_.At(i).value.second;
    }
    m1 /= static_cast<double>(n);
    m2 /= static_cast<double>(n);
    // Sums of deviations from the means; the s1 and s2 terms below take out what rounding leaves.
    // Pairs (1, 2) and (3, 6) give s11 = 2, s22 = 8, s12 = 4 and a correlation of 4 / 4 = 1.
    double s1 = 0.0, s11 = 0.0, s2 = 0.0, s22 = 0.0, s12 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d1 = ring_.At(i).value.first - m1;
        const double d2 = ring_.At(i).value.second - m2;
        s1 += d1;
        s11 += d1 * d1;
        s2 += d2;
        s22 += d2 * d2;
        s12 += d1 * d2;
    }
    const double count = static_cast<double>(n);
    const double spread = std::sqrt(s22 - s2 * s2 / count) * std::sqrt(s11 - s1 * s1 / count);
    // Without spread the correlation is 0/0; rounding can also leave a tiny negative under a root.
    const double c3 = spread > 0.0 ? (s12 - s2 * s1 / count) / spread : 0.0;
    engine_->GetConfig()->PutF1(MX_VAR_STAT_RES_C3, std::isfinite(c3) ? static_cast<float>(c3) : 0.0f, 0,
                                true);
}
