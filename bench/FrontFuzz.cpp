// The front's bad-input and racing-call harness, run at length: one seed after another until the time is up,
// printing each seed's figures. A crash or a hang ends the program; an exception out of the front, or an
// engine that no longer processes good frames afterwards, is printed and counted.
//
//   bench_front_fuzz [seconds] [first seed] [operations per seed]   defaults 60, 1, 20000
//
// A seed may set up rings of gigabytes (the default ring memory limit is half the machine's), and the
// allocator keeps much of it after the seed: long runs go one seed per process (tools/front_fuzz.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "MxEngine/front/tests/support/FrontFuzz.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    const std::uint64_t first = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const long operations = argc > 3 ? std::atol(argv[3]) : 20000;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    int faults = 0;
    std::uint64_t seed = first;
    // At least one seed, so that 0 seconds runs exactly one (tools/front_fuzz.sh runs one per process).
    do {
        const FuzzReport r = RunFrontFuzz(seed, operations);
        const bool fault = r.escapedExceptions != 0 || !r.recovered;
        faults += fault;
        std::printf("seed %llu: %ld calls, %ld frames (%ld taken), %ld controls, %ld exceptions%s%s%s\n",
                    static_cast<unsigned long long>(seed), r.operations, r.frames, r.framesTaken, r.controls,
                    r.escapedExceptions, r.recovered ? "" : ", engine did not recover",
                    r.firstFailure.empty() ? "" : ", first: ", r.firstFailure.c_str());
        std::fflush(stdout);
        ++seed;
    } while (elapsed() < seconds);
    std::printf("%llu seeds in %.0f s, %d with faults\n", static_cast<unsigned long long>(seed - first),
                elapsed(), faults);
    return faults == 0 ? 0 : 1;
}
