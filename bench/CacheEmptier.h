// Writes over a buffer larger than the last-level cache between a benchmark's rounds, so that the next round
// reads its data from memory, as a stage of the road does whose data other cores wrote.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

class CacheEmptier {
public:
    // Empties nothing when off.
    explicit CacheEmptier(bool on) : buffer_(on ? kBytes : 0) {}

    // Inside a pause of the timing the caller holds already.
    void Empty() {
        for (std::size_t i = 0; i < buffer_.size(); i += kLine)
            buffer_[i] = static_cast<char>(buffer_[i] + 1);
    }
    // Outside the timing.
    void EmptyUntimed(benchmark::State& state) {
        if (buffer_.empty())
            return;
        state.PauseTiming();
        Empty();
        state.ResumeTiming();
    }

private:
    static constexpr std::size_t kBytes = 96u << 20; // three times this machine's 32 MB last-level cache
    static constexpr std::size_t kLine = 64;
    std::vector<char> buffer_;
};
