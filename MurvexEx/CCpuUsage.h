// The processor load of the whole system, from the kernel's counters of busy and idle time (the first line
// of /proc/stat), and the sampler thread that keeps the latest value for the main frame's menu item.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class CCpuUsage {
public:
    // statPath: where the counters are read (the kernel's file unless a test names another).
    explicit CCpuUsage(std::string statPath = "/proc/stat");

    // The load in percent (0-100) since the previous call; 0 at the first call; the previous value when no
    // time passed; -1 when the counters cannot be read.
    int GetCpuUsage();

private:
    std::string statPath_;
    bool first_ = true;
    std::int64_t previousIdle_ = 0;
    std::int64_t previousTotal_ = 0;
    int previousLoad_ = 0;
};

// The sampler: while running is set, a value every 100 ms during the first second and every second after,
// stored into load (which stays as it was while the counters cannot be read).
void RunCpuSampler(const std::atomic<bool>& running, std::atomic<long long>& load,
                   CCpuUsage usage = CCpuUsage());
