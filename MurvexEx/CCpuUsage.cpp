#include "MurvexEx/CCpuUsage.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/base/Clock.h"

CCpuUsage::CCpuUsage(std::string statPath) : statPath_(std::move(statPath)) {}

int CCpuUsage::GetCpuUsage() {
    std::ifstream stat(statPath_);
    std::string line;
    if (!stat || !std::getline(stat, line) || line.rfind("cpu ", 0) != 0)
        return -1;
    std::istringstream fields(line.substr(4));
    // user nice system idle iowait irq softirq steal: waiting for the disk counts as idle, as it does for
    // the system's own load figure.
    std::int64_t value = 0, total = 0, idle = 0;
    for (int n = 0; n < 8 && fields >> value; ++n) {
        if (value < 0)
            return -1;
        total += value;
        if (n == 3 || n == 4)
            idle += value;
    }
    if (total <= 0)
        return -1;
    const std::int64_t elapsed = total - previousTotal_;
    const std::int64_t idled = idle - previousIdle_;
    const bool first = std::exchange(first_, false);
    if (first || elapsed <= 0 || idled < 0 || idled > elapsed) {
        // No time, or counters that went back (the machine was resumed, a counter wrapped): no new value.
        previousTotal_ = total;
        previousIdle_ = idle;
        return first ? 0 : previousLoad_;
    }
    const double busy = 1.0 - static_cast<double>(idled) / static_cast<double>(elapsed);
    const int load = static_cast<int>(std::trunc(busy * 100.0 + 0.5));
    previousTotal_ = total;
    previousIdle_ = idle;
    previousLoad_ = load < 0 ? 0 : load;
    return previousLoad_;
}

void RunCpuSampler(const std::atomic<bool>& running, std::atomic<long long>& load, CCpuUsage usage) {
    for (int step = 0; running; ++step) {
        if (step < 10 || step % 10 == 0)
            if (const int value = usage.GetCpuUsage(); value >= 0)
                load = value;
        mx::GetClock().SleepFor(std::chrono::milliseconds(100));
    }
}
