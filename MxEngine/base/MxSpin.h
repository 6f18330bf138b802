// A short wait for threads that hand each other work many times a second: it looks at a condition again and
// again, first between pause instructions and then giving the processor to any other thread that is ready to
// run, so that a waiting worker never keeps the thread it waits for off the processor for long.
#pragma once

#include <thread>

#include <immintrin.h>

// Repeats while busy() holds, a few microseconds of pauses and then a few dozen yields at most; true when
// busy() ended in that time.
template <class Busy> bool SpinWhile(Busy&& busy) {
    constexpr int kPauses = 256;
    constexpr int kYields = 32;
    for (int i = 0; i < kPauses; ++i) {
        if (!busy())
            return true;
        _mm_pause();
    }
    for (int i = 0; i < kYields; ++i) {
        if (!busy())
            return true;
        std::this_thread::yield();
    }
    return !busy();
}

// Goes on giving the processor away while busy() and keep() both hold, at most yields times; true when busy()
// ended. For a wait that is likely to end soon for as long as keep() says so.
template <class Busy, class Keep> bool YieldWhile(Busy&& busy, Keep&& keep, int yields) {
    for (int i = 0; i < yields && keep(); ++i) {
        if (!busy())
            return true;
        std::this_thread::yield();
    }
    return !busy();
}
