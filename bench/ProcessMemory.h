// The benchmarks' view of the process's memory: the resident size now and its peak since the last reset.
#pragma once

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace bench {

// Bytes of the status field: "VmRSS:" now, "VmHWM:" the peak since ResetPeakMemory.
inline std::size_t MemoryBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0)
            return std::strtoull(line.c_str() + std::strlen(field) + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// Freed heap goes back to the system first: a phase's peak then counts what the phase takes, not the memory
// earlier phases freed and the allocator kept for reuse.
inline void ResetPeakMemory() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace bench
