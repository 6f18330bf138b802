// Bad input and racing calls through the engine front: random ids, banks, nulls, frame sizes, settings the
// host answers with garbage, formula texts, and Start, Stop, NewSource, Pause and Reset from a thread of
// their own while frames come in. Every call must return (no exception, no crash); afterwards the engine must
// still take and process a good frame. Buffers are always as large as the calls' contracts ask: what is
// fuzzed is what a caller may legitimately pass.
//
// The test suite runs a short form; bench/FrontFuzz runs it for as long as it is asked to.
#pragma once

#include <cstdint>
#include <string>

struct FuzzReport {
    long operations = 0;
    long frames = 0;
    long framesTaken = 0;
    long controls = 0;
    // Exceptions that came out of a front member: each one is a fault.
    long escapedExceptions = 0;
    // The engine took and processed a good frame at the end.
    bool recovered = false;
    std::string firstFailure;
};

// operations random calls on the test's thread, with the frame and control threads running meanwhile.
FuzzReport RunFrontFuzz(std::uint64_t seed, long operations);
