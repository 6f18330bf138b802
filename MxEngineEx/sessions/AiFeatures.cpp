// The feature row keeps the arithmetic the trained models were trained on: the "window statistic" M is the
// newest value summed and divided again, and S measures the spread around it. Only what would read or write
// outside the fixed ring and row, or give no number, is defined here (a clamped "len", S of a single row 0).
#include "MxEngineEx/sessions/AiFeatures.h"

#include <algorithm>
#include <cmath>

namespace {

// The engine variable of each ring column; 0 for the column that is always 0.
constexpr std::array<int, AiFeatures::kColumns> kColumnVariables = {
    307, 306, 198, 236, 233, 234, 308, 235, 200, 203, 246, 247, 295, 297, 300, 0,
    182, 183, 186, 187, 188, 189, 190, 191, 192, 195, 196, 197, 177, 180, 181};
constexpr std::size_t kAlwaysSampled = 16;
// The extended columns of the feature row.
constexpr std::array<std::size_t, 9> kExtended = {16, 17, 18, 19, 22, 23, 24, 25, 26};
constexpr std::uint64_t kCounterWrap = 1000000;
// Going on at 1000 and not at 0 keeps ModelOutputs past its first rows of zeros and, for a "len"
// of up to 1000, lets the statistics go on using the whole ring.
constexpr std::uint64_t kCounterRestart = 1000;

struct Appender {
    AiFeatureRow& row;
    void operator()(double value, std::string name) {
        // A full row drops further values silently, so the arrays are never written past their
        // end.
        if (row.count >= AiFeatureRow::kEntries)
            return;
        row.values[row.count] = value;
        row.names[row.count] = std::move(name);
        ++row.count;
    }
};

} // namespace

std::vector<double> AiMovingMean::Add(const std::vector<double>& values, std::size_t n) {
    if (sums_.size() != values.size()) {
        // A vector of another length cannot be averaged with the earlier ones: they are dropped.
        history_.clear();
        sums_.assign(values.size(), 0.0);
    }
    history_.push_back(values);
    for (std::size_t i = 0; i < values.size(); ++i)
        sums_[i] += values[i];
    // sums_ is kept equal to the sum of history_, so each call only adds the new vector and
    // subtracts those that leave. With n = 3, adding 6 to 1, 2, 3 gives 12 - 1 = 11 and a mean of
    // 3.67. It loops because n may be smaller than on the last call; an n of 0 counts as 1, so the
    // division below is never by zero.
    while (history_.size() > std::max<std::size_t>(n, 1)) {
        for (std::size_t i = 0; i < sums_.size(); ++i)
            sums_[i] -= history_.front()[i];
        history_.pop_front();
    }
    std::vector<double> means(sums_.size());
    for (std::size_t i = 0; i < sums_.size(); ++i)
        means[i] = sums_[i] / static_cast<double>(history_.size());
    return means;
}

void AiMovingMean::Clear() {
    history_.clear();
    sums_.clear();
}

void AiFeatures::ClearRing() {
    for (auto& row : ring_)
        row.fill(0.0);
}

void AiFeatures::Restart() {
    ClearRing();
    rowCounter_ = 0;
    // Until the next SampleColumns, BuildRow returns an empty row and does not compute statistics
    // from the zeroed ring. Names and scales stay, as they do not depend on the video position.
    sampled_ = false;
    featureMean_.Clear();
    outputMean_.Clear();
}

void AiFeatures::CountRow() {
    if (++rowCounter_ == kCounterWrap)
        rowCounter_ = kCounterRestart;
}

// Writes the slot of the current counter without advancing it. BuildRow and ModelOutputs have to
// run before CountRow, since age 0 is looked up by the same counter. Sampling twice without
// CountRow overwrites the row.
void AiFeatures::SampleColumns(const AiPackSettings& settings, const Reader& read) {
    const std::size_t len = static_cast<std::size_t>(settings.len);
    std::array<double, kColumns>& row = ring_[rowCounter_ % len];
    const bool extended = settings.ver >= 46;
    // The divisor of column 18 starts at 1 and so doubles as the mark that the scales are not set
    // yet. Extended columns not listed here, such as 16 and 17, keep divisor 1 and addend 0.
    if (extended && scales_[18].divisor != 100.0) {
        scales_[18] = {100, 0};
        scales_[19] = {100, 0};
        scales_[21] = {10, 0.5};
        scales_[22] = {0.1, 0};
        scales_[23] = {1, 0.5};
        scales_[24] = {0.1, 0};
        scales_[25] = {100, 0};
        scales_[26] = {100, 0};
        scales_[27] = {200, 0};
    }
    for (std::size_t c = 0; c < (extended ? kColumns : kAlwaysSampled); ++c) {
        const int id = kColumnVariables[c];
        if (id == 0) {
            row[c] = 0.0;
            continue;
        }
        row[c] = read.value(id);
        // The tag is asked for only until a non-empty one has come, and is then kept for later
        // rows.
        if (names_[c].empty())
            names_[c] = read.tag(id);
    }
    sampled_ = true;
}

double AiFeatures::AtAge(std::size_t column, std::size_t age, const AiPackSettings& settings) const {
    const std::uint64_t len = static_cast<std::uint64_t>(settings.len);
    // Adding len keeps the unsigned subtraction from wrapping below zero: with len 50, counter 3
    // and age 5 the slot is 48. Slots not written since the last clearing read as 0.
    return ring_[(rowCounter_ + len - age % len) % len][column];
}

double AiFeatures::Newest(std::size_t column, const AiPackSettings& settings) const {
    return AtAge(column, 0, settings);
}

AiFeatures::Stats AiFeatures::ColumnStats(std::size_t column, const AiPackSettings& settings) const {
    const std::uint64_t len = static_cast<std::uint64_t>(settings.len);
    const double newest = Newest(column, settings);
    Stats stats;
    // nM counts the current row and nS does not. At counter 3 with len 50, nM is 4 but S covers
    // only ages 0 to 2. If those hold 4, 2 and 1, then M is 4, the squares are 0 + 4 + 9 = 13, S
    // is sqrt(13 / 2) = 2.55 and V is 0.64. From counter = len on, both cover the whole ring.
    const std::uint64_t nM = std::min(len, rowCounter_ + 1);
    for (std::uint64_t i = 0; i < nM; ++i)
        stats.m += newest;
    stats.m /= static_cast<double>(nM);
    const std::uint64_t nS = std::min(len, rowCounter_);
    if (nS > 1) {
        double squares = 0.0;
        for (std::uint64_t i = 0; i < nS; ++i) {
            const double d = AtAge(column, static_cast<std::size_t>(i), settings) - stats.m;
            squares += d * d;
        }
        stats.s = std::sqrt(squares / static_cast<double>(nS - 1));
    }
    stats.v = stats.m != 0.0 ? stats.s / stats.m : 0.0;
    // The value used for the "/M" entries: M or the plain newest value, as the pack asks. S and V
    // are always taken around M.
    stats.a = settings.averageM != 0 ? stats.m : newest;
    return stats;
}

float AiFeatures::PearsonCorrelation(const float* a, const float* b, std::size_t count) {
    if (count <= 2)
        return 0.0f;
    float meanA = 0.0f;
    float meanB = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= static_cast<float>(count);
    meanB /= static_cast<float>(count);
    float product = 0.0f;
    float squaresA = 0.0f;
    float squaresB = 0.0f;
    for (std::size_t i = 0; i < count; ++i) {
        product += (a[i] - meanA) * (b[i] - meanB);
        squaresA += (a[i] - meanA) * (a[i] - meanA);
        squaresB += (b[i] - meanB) * (b[i] - meanB);
    }
    const float under = squaresA * squaresB;
    // The limit applies to the product of both sums of squares, so one nearly flat series is
    // enough to give 0 and the division never meets a zero. For 1, 2, 3 against 2, 4, 6 it is 4 /
    // sqrt(2 * 8) = 1.
    return under > 1e-8f ? product / std::sqrt(under) : 0.0f;
}

float AiFeatures::ColumnCorrelation(const AiPackSettings& settings) const {
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(settings.len), rowCounter_ + 1));
    std::array<float, kRows> a{};
    std::array<float, kRows> b{};
    // Both columns are read at the same age, so each pair comes from one row. The arrays hold
    // kRows values, which len must not exceed.
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = static_cast<float>(AtAge(12, i, settings));
        b[i] = static_cast<float>(AtAge(13, i, settings));
    }
    return PearsonCorrelation(a.data(), b.data(), n);
}

// Call it once per counted row: with "navg" set, each call adds a vector to the averaging history.
// Entry positions follow from the order of the add calls. Before averaging, a row has 40 entries
// below "ver" 46, 67 from 46, 69 from 71 and 60 for 80.
AiFeatureRow AiFeatures::BuildRow(const AiPackSettings& settings) {
    AiFeatureRow row;
    if (!sampled_)
        return row;
    const bool extended = settings.ver >= 46;
    const std::size_t size = settings.ver == 80 ? 10 : 12;
    std::array<Stats, kColumns> stats{};
    for (std::size_t c = 0; c < 12; ++c)
        stats[c] = ColumnStats(c, settings);
    if (extended)
        for (std::size_t c : kExtended)
            stats[c] = ColumnStats(c, settings);

    Appender add{row};
    const auto name = [this](std::size_t c, const char* suffix) { return names_[c] + suffix; };
    for (std::size_t c = 0; c < size; ++c)
        add(stats[c].a, name(c, "/M"));
    if (extended)
        for (std::size_t c : kExtended)
            add(stats[c].a / scales_[c].divisor + scales_[c].addend, name(c, "/M"));
    for (std::size_t c = 0; c < size; ++c)
        add(stats[c].s, name(c, "/S"));
    for (std::size_t c = 0; c < size; ++c)
        add(stats[c].v, name(c, "/V"));
    if (extended) {
        for (std::size_t c : kExtended)
            add(stats[c].s / scales_[c].divisor, name(c, "/S"));
        for (std::size_t c : kExtended) {
            // V is worked out again because the addend changes the ratio. For column 23 (divisor
            // 1, addend 0.5), M = 1.5 and S = 0.5 give 0.5 / 2 = 0.25, where the unscaled V is
            // 0.33. The "/S" entries take no addend, since a shift does not change a spread.
            const double d = stats[c].m / scales_[c].divisor + scales_[c].addend;
            add(d == 0.0 ? 0.0 : (stats[c].s / scales_[c].divisor) / d, name(c, "/V"));
        }
    }
    if (settings.ver != 80) {
        const Stats i = ColumnStats(12, settings);
        const Stats e = ColumnStats(13, settings);
        add(settings.averageI != 0 ? i.m : Newest(12, settings), name(12, "/M"));
        add(settings.averageE != 0 ? e.m : Newest(13, settings), name(13, "/M"));
        if (settings.modeP == 1)
            add(i.m / (e.m + 1.0), "I/(E+1)");
        else
            add(0.0, "");
        // Moves the correlation from [-1, 1] to [0, 1]; a flat or too short series therefore gives
        // 0.5.
        add((ColumnCorrelation(settings) + 1.0) * 0.5, "correl");
    }
    if (settings.ver >= 71) {
        add(Newest(28, settings) / 10.0, "Ia");
        add(Newest(29, settings) / 10.0, "If");
    }
    if (settings.ver == 80)
        add(Newest(30, settings) / 10.0, "Is");
    const std::size_t averaged = static_cast<std::size_t>(settings.navgAdd);
    // The means of the leading entries are added behind the row and do not replace them. If the
    // row has fewer entries than are to be averaged, the step is skipped and the history stays
    // unchanged.
    if (settings.navg != 0 && averaged <= row.count) {
        const std::vector<double> leading(row.values.begin(),
                                          row.values.begin() + static_cast<std::ptrdiff_t>(averaged));
        for (double mean : featureMean_.Add(leading, static_cast<std::size_t>(settings.navg)))
            add(mean, "");
    }
    return row;
}

std::vector<double> AiFeatures::ModelOutputs(const CMxAIPack& pack, const AiFeatureRow& row,
                                             const AiPackSettings& settings, bool aiTest) const {
    // Rows with counter 0, 1 and 2 give zeros, one per pack output, so callers get a vector of the
    // usual length.
    if (rowCounter_ <= 2 || aiTest)
        return std::vector<double>(pack.Outputs(), 0.0);
    return pack.Calculate(row.values.data(), row.count, settings.powers.data());
}

double AiFeatures::MapThreshold(double y, double th1) {
    const double d = y - th1;
    // Returning here also avoids 0 / 0 when th1 is 0 or 1. Otherwise each side of th1 is stretched
    // on its own: with th1 = 0.3, 0.65 becomes 0.5 + 0.5 * 0.35 / 0.7 = 0.75 and 0.15 becomes
    // 0.25.
    if (d == 0.0)
        return 0.5;
    const double mapped = d > 0.0 ? 0.5 + 0.5 * d / (1.0 - th1) : 0.5 + 0.5 * d / th1;
    return std::clamp(mapped, 0.0, 1.0);
}

std::vector<double> AiFeatures::PostProcess(std::vector<double> outputs, const AiPackSettings& settings,
                                            bool playingFile) {
    // The averaging comes first, so its history holds unmapped outputs, and it runs for video
    // files too. Like BuildRow, this must be called once per row.
    if (settings.ravg != 0)
        outputs = outputMean_.Add(outputs, static_cast<std::size_t>(settings.ravg));
    if (settings.th1 != 0.5 && !playingFile)
        for (double& y : outputs)
            y = MapThreshold(y, settings.th1);
    // Dividing after the clamp means a result can leave [0, 1]: 0.8 with div1 = 0.5 gives 1.6.
    if (settings.div1 != 1.0 && !playingFile)
        for (double& y : outputs)
            y /= settings.div1;
    return outputs;
}
