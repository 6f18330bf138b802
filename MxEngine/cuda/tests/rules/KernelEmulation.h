// What the rules are compared on: the device core counts the launches are shaped for, small frames, and a
// walk over a grid for the tests' own thread bodies.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "MxEngine/cuda/CMXEngineThreadCudaKernel.h"

// Calls body(t, y, per) for every thread of the grid.
template <class Body> void RunGrid(const mxcuda::LaunchShape& shape, Body body) {
    for (int y = 0; y < shape.gridY; ++y)
        for (int t = 0; t < shape.gridX; ++t)
            body(t, y, shape.per);
}

// Device core counts the rules are run with: one thread for the whole row, a few, and about one per pixel.
inline const std::vector<int>& CoreCounts() {
    static const std::vector<int> counts{1, 7, 3840};
    return counts;
}

// Grey levels as frames hold them.
inline std::vector<float> GreyPlane(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 255);
    std::vector<float> plane(static_cast<std::size_t>(width) * height);
    for (float& v : plane)
        v = static_cast<float>(level(random));
    return plane;
}

inline std::vector<unsigned char> Bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<unsigned char> bytes(n);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(byte(random));
    return bytes;
}
