// The window's arithmetic as the trained thresholds expect it: the running result averages the entries before
// the current one, and the window result the first entries - 1 of them.
#include "MxEngineEx/sessions/AiWindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint64_t kCounterWrap = 1000000;
// Restarting at 1000 keeps the counter at or above the size for windows of up to 1000 entries, so
// a finished window does not complete again after the wrap.
constexpr std::uint64_t kCounterRestart = 1000;

// An unset rate of 0 counts as 10 frames per second, which also keeps the divisions by the rate
// from dividing by zero.
float RateOrTen(float fps) {
    return fps == 0.0f ? 10.0f : fps;
}

} // namespace

int AiWindowFrames(int tenths, float fpsMaxR, float* fps) {
    // A length of 1 stands for 50 tenths, so at 10 frames per second it gives 50 frames. Other
    // lengths are taken as they are: 30 tenths at 12.5 give 37.5, rounded to 38.
    if (tenths == 1)
        tenths = 50;
    const float rate = RateOrTen(fpsMaxR);
    if (fps != nullptr)
        *fps = rate;
    return std::max(1, static_cast<int>(std::lround(tenths * rate / 10.0)));
}

double AiBufferedSeconds(std::size_t entries, float fpsMaxR) {
    return static_cast<double>(entries) / RateOrTen(fpsMaxR);
}

double AiAggregate(const std::vector<double>& outputs, int mode) {
    if (outputs.empty())
        return 0.0;
    if (outputs.size() == 1)
        return outputs.front();
    // Bit 8 wins over bit 2, and with neither the largest output is taken. For 0.2, 0.9, 0.4, 0.6
    // the median is 0.5, the mean 0.525 and the maximum 0.9.
    if ((mode & 8) != 0) {
        std::vector<double> sorted = outputs;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
    }
    if ((mode & 2) != 0) {
        double sum = 0.0;
        for (double y : outputs)
            sum += y;
        return sum / static_cast<double>(outputs.size());
    }
    return *std::max_element(outputs.begin(), outputs.end());
}

void AiWindow::Restart(std::size_t entries) {
    // At least one entry is kept because Add takes the counter modulo the size. Old samples may
    // remain in the slots, but the averages read only slots filled since the counter went back to
    // 0.
    entries_.resize(std::max<std::size_t>(entries, 1));
    counter_ = 0;
    realtimeIndex_ = 0;
    realtimeRing_.clear();
}

std::vector<double> AiWindow::AverageOutputs(std::size_t n) const {
    n = std::min(n, entries_.size());
    if (n == 0)
        return {};
    std::size_t longest = 0;
    for (std::size_t i = 0; i < n; ++i)
        longest = std::max(longest, entries_[i].outputs.size());
    std::vector<double> sums(longest, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < entries_[i].outputs.size(); ++k)
            sums[k] += entries_[i].outputs[k];
    // Each sum is divided by n even if some entries have fewer outputs, so a missing output counts
    // as 0.
    for (double& sum : sums)
        sum /= static_cast<double>(n);
    return sums;
}

AiWindow::Step AiWindow::Add(AiSample sample, const AiPackSettings& settings, int aggregateMode,
                             double windowResultSoFar, float fpsMaxR) {
    Step step;
    const std::size_t size = entries_.size();
    AiSample& entry = entries_[counter_ % size];
    entry = std::move(sample);
    if (settings.realtime < 1) {
        // A negative result so far means that none exists yet; once there is one, or the window is
        // full, no running result is given.
        if (counter_ < size && windowResultSoFar < 0.0) {
            step.running = true;
            step.runningOutputs =
                AverageOutputs(static_cast<std::size_t>(std::min<std::uint64_t>(size, counter_)));
            step.runningResult = AiAggregate(step.runningOutputs, aggregateMode);
            const double p0 = settings.powers[0];
            if (p0 != 0.0 && p0 != 1.0)
                step.runningResult = PowerTransform(step.runningResult, p0);
        }
        // True for one entry per filling: with size 50 it is the one stored at counter 49, and
        // slots 0 to 48 are averaged. With size 1 there is nothing to average and the result is 0.
        // The power transform is not applied to this result.
        if (counter_ + 1 == size) {
            step.complete = true;
            step.windowOutputs = AverageOutputs(static_cast<std::size_t>(counter_));
            step.windowResult = AiAggregate(step.windowOutputs, aggregateMode);
        }
    } else {
        step.realtime = true;
        double m = AiAggregate(entry.outputs, aggregateMode);
        if (settings.realtime > 1) {
            const std::size_t length = static_cast<std::size_t>(settings.realtime);
            if (realtimeRing_.size() != length)
                realtimeRing_.assign(length, 0.0);
            realtimeRing_[realtimeIndex_ % length] = m;
            ++realtimeIndex_;
            // The index is advanced first so that the current value counts. With a length of 3,
            // the values 0.2 and 0.4 give 0.3, not a mean with an unfilled slot.
            const std::size_t filled =
                static_cast<std::size_t>(std::min<std::uint64_t>(length, realtimeIndex_));
            double sum = 0.0;
            for (std::size_t i = 0; i < filled; ++i)
                sum += realtimeRing_[i];
            m = sum / static_cast<double>(filled);
        }
        step.realtimeResult = m;
    }
    // Realtime mode reports a fixed 1000 seconds. Otherwise the current entry is not counted yet:
    // counter 20 at 10 frames per second gives 2.0.
    step.filledSeconds =
        settings.realtime >= 1
            ? 1000.0
            : static_cast<double>(std::min<std::uint64_t>(counter_, size)) / RateOrTen(fpsMaxR);
    // Must stay last, as the slot, the averages and the filled time above all use the counter from
    // before this entry.
    if (++counter_ == kCounterWrap)
        counter_ = kCounterRestart;
    return step;
}
