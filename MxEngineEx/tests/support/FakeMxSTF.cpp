// A stand-in for the workbook engine's library, built under another name and copied into a test's program
// folder as the engine: each call appends to the file that MX_FAKE_STF_RECORD names how many calls were
// inside it at once and the command line it was given. Its count lives in the loaded library, so only calls
// that overlap while it is loaded can see each other.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" __attribute__((visibility("default"))) void processXLS2XML_fn(void*, void*,
                                                                         const char* commandLine, int) {
    static std::atomic<int> inside{0};
    const int together = inside.fetch_add(1) + 1;
    // Long enough for an unserialised second call to arrive meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (const char* record = std::getenv("MX_FAKE_STF_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            std::fprintf(file, "%d %s\n", together, commandLine != nullptr ? commandLine : "");
            std::fclose(file);
        }
    }
    inside.fetch_sub(1);
}
