// Synthetic 24-bit video that keeps every stage of the road busy: soft waves drifting right and a bright disc
// travelling down and across. The results reference was recorded from these frames; the benchmark feeds them
// too.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace roadtest {

inline std::vector<unsigned char> MovingFrame(int width, int height, int index) {
    std::vector<unsigned char> f(static_cast<std::size_t>(width) * height * 3);
    const double pi = 3.141592653589793;
    const double cx = width * 0.5 + width * 0.2 * std::sin(index * 0.4);
    const double cy = height * 0.3 + std::fmod(index * 2.0, height * 0.5);
    const double r2 = (height * 0.08) * (height * 0.08);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v =
                100.0 + 50.0 * std::sin(2.0 * pi * (x - 1.5 * index) / 40.0) * std::cos(2.0 * pi * y / 60.0);
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r2)
                v = 230.0;
            unsigned char* p = &f[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = static_cast<unsigned char>(std::lround(v * 0.9)); // blue
            p[1] = static_cast<unsigned char>(std::lround(v));       // green
            p[2] = static_cast<unsigned char>(std::lround(v * 0.8)); // red
        }
    return f;
}

} // namespace roadtest
