// The recordings beside a measured video are written by other programs (the capture side's frame information,
// an outside thermal recorder, an outside physiological recorder), so every field is read defensively: a line
// or file that does not parse is skipped or reported, never trusted.
#include "MxEngineEx/sessions/MeasureMerges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// A row is matched to a recording's sample only when the sample lies closer than this to the row's time.
constexpr std::int64_t kMatchLimitMs = 500;

bool IsFile(const std::wstring& path) {
    return !path.empty() && GetPathType(path) == 1;
}

// Lines of any length, with a CR before the LF dropped.
std::vector<std::string> ReadLines(const std::wstring& path) {
    std::vector<std::string> lines;
    // A file that cannot be opened yields no lines, which both loaders end up reporting as a
    // recording without data.
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// Keeps empty fields, so "a,,b" gives three and an empty line gives one empty field. The result
// therefore has at least one element, which lets ReadLine call front() unchecked.
std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at = line.find(separator); at != std::string::npos; at = line.find(separator, from)) {
        fields.push_back(line.substr(from, at - from));
        from = at + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

// Text without leading digits reads as 0, the value the merges take for a missing time.
std::int64_t ParseInt64(const char* text) {
    return std::strtoll(text, nullptr, 10);
}

// A calendar date and time read as if it were UTC (the recordings' time scale), in milliseconds.
std::int64_t CalendarMs(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm rather than mktime, as the latter would shift the result by the machine's time zone.
    return static_cast<std::int64_t>(timegm(&fields)) * 1000 + millisecond;
}

// The row's "tUtc" (created empty when missing, which reads as 0).
std::int64_t RowTime(pugi::xml_node row) {
    return ParseInt64(XmlChildOrAppend(row, "tUtc").text().as_string());
}

pugi::xml_node SeriesOf(pugi::xml_node result, const char* series) {
    return XmlChildOrAppend(XmlChildOrAppend(result, "stat"), series);
}

// The entry of a map by time nearest to time: of two equally near the later, past the end the last.
template <typename Map> typename Map::const_iterator Nearest(const Map& map, typename Map::key_type time) {
    // The map must not be empty, since std::prev(end()) would then be undefined; callers test for
    // that first. With keys 1000 and 1400, time 1200 gives 1400 (200 is not greater than 200) and
    // 1199 gives 1000.
    auto chosen = map.lower_bound(time);
    if (chosen == map.end())
        return std::prev(chosen);
    if (chosen != map.begin()) {
        const auto earlier = std::prev(chosen);
        if (chosen->first - time > time - earlier->first)
            return earlier;
    }
    return chosen;
}

} // namespace

// Takes the "doc" of the first entry under stat/FH_info. Without an entry the path is empty, which
// IsFile rejects, so the loaders built on it return false.
std::wstring MeasuredVideoOf(pugi::xml_node result) {
    const pugi::xml_node item = XmlChildOrAppend(XmlChildOrAppend(result, "stat"), "FH_info").first_child();
    if (!item)
        return {};
    return mx::Utf8ToWide(XmlChildOrAppend(item, "doc").text().as_string());
}

// Gives each row of the series the capture time of the video frame nearest to its "tVideo". The
// thermal and physiological merges match rows by the "tUtc" written here, so it has to be filled
// in before they run.
bool AddFrameUtcTimes(pugi::xml_node result, const char* series) {
    const std::wstring video = MeasuredVideoOf(result);
    pugi::xml_node rows = SeriesOf(result, series);
    // The capture side names its frame-information file by the same rule.
    const std::wstring frameFile = RemoveExtension(video) + L".xml";
    if (!IsFile(video) || !IsFile(frameFile))
        return false;
    pugi::xml_document frames;
    if (!frames.load_file(mx::ToFsPath(frameFile).c_str()) ||
        std::string_view(frames.first_child().name()) != "file_info")
        return false;
    // Capture time by video time; of two frames with one time the later counts.
    std::map<double, std::int64_t> times;
    for (pugi::xml_node item : frames.first_child().child("frame_info").children("item"))
        times[mx::ParseDoubleC(std::string_view(item.child("tFrame").text().as_string()))] =
            ParseInt64(item.child("tSys").text().as_string());
    for (pugi::xml_node row : rows.children("item")) {
        const double videoTime = mx::ParseDoubleC(std::string_view(row.child("tVideo").text().as_string()));
        // There is no distance limit: a row far from any frame still gets the nearest frame's
        // time. Without frames the row gets 0, which MergePhysioSeries treats as no time.
        const std::int64_t time = times.empty() ? 0 : Nearest(times, videoTime)->second;
        SetText(XmlChildOrAppend(row, "tUtc"), mx::FormatC("%llu", static_cast<unsigned long long>(time)));
    }
    return true;
}

bool ThermalSeries::LoadThermalCsv(pugi::xml_node result) {
    // Cleared before the file checks, so after a failed load MergeThermalSeries finds nothing and
    // cannot merge samples of an earlier video.
    samples_.clear();
    const std::wstring video = MeasuredVideoOf(result);
    const std::wstring csv = RemoveExtension(video) + L"_Thermal.csv";
    if (!IsFile(video) || !IsFile(csv))
        return false;
    // Back to the identity scale, or the settings of the previously loaded file would apply to
    // this one until its own "Set" line.
    add_ = 0.0;
    k_ = 1.0;
    for (const std::string& line : ReadLines(csv))
        ReadLine(line);
    return !samples_.empty();
}

// Handles one line by its kind: the heading is skipped, a "Set" line changes the scale, another
// line is a sample. The scale applies only to samples read after it, so lines must be fed in file
// order. After "Set,add=2,k=0.5" a minimum of 60 is stored as 32.
void ThermalSeries::ReadLine(const std::string& line) {
    if (line.rfind("Time,", 0) == 0)
        return;
    const std::vector<std::string> fields = Split(line, ',');
    if (fields.front() == "Set") {
        for (std::size_t i = 1; i < fields.size(); ++i) {
            const std::vector<std::string> setting = Split(fields[i], '=');
            if (setting.size() != 2)
                continue;
            if (setting[0] == "add")
                add_ = mx::ParseDoubleC(setting[1]);
            else if (setting[0] == "k")
                k_ = mx::ParseDoubleC(setting[1]);
        }
        return;
    }
    if (fields.size() < 5)
        return;
    // Fields that sscanf does not reach keep their 0, so a year of 0 marks a date that did not
    // parse, while missing milliseconds still leave a usable time in whole seconds.
    int month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::sscanf(fields[0].c_str(), "%d/%d/%d %d:%d:%d:%d", &month, &day, &year, &hour, &minute, &second,
                &millisecond);
    if (year == 0)
        return;
    const std::int64_t time = CalendarMs(year, month, day, hour, minute, second, millisecond);
    if (time == 0)
        return;
    // Keyed by time, so a second line with the same millisecond overwrites the first.
    ThermalSample& sample = samples_[time];
    sample.time = time;
    sample.min = mx::ParseDoubleC(fields[1]) * k_ + add_;
    sample.max = mx::ParseDoubleC(fields[2]) * k_ + add_;
    sample.avg = mx::ParseDoubleC(fields[3]) * k_ + add_;
    // The offset is left out because adding a constant to the readings does not change their
    // spread: with k 0.5 and add 2 a deviation of 4 becomes 2.
    sample.std = mx::ParseDoubleC(fields[4]) * k_;
}

ThermalSample ThermalSeries::FindNearestThermal(std::int64_t time) const {
    return samples_.empty() ? ThermalSample() : Nearest(samples_, time)->second;
}

// Copies the nearest sample into each row closer than the limit: 499 ms away matches, 500 does
// not. Rows without a match keep the thermal values they had. True means at least one row was
// filled.
bool ThermalSeries::MergeThermalSeries(pugi::xml_node result, const char* series) const {
    if (samples_.empty())
        return false;
    bool merged = false;
    for (pugi::xml_node row : SeriesOf(result, series).children("item")) {
        const std::int64_t time = RowTime(row);
        const ThermalSample sample = FindNearestThermal(time);
        if (std::llabs(sample.time - time) >= kMatchLimitMs)
            continue;
        SetNumber(XmlChildOrAppend(row, "thermal_Min"), sample.min);
        SetNumber(XmlChildOrAppend(row, "thermal_Avg"), sample.avg);
        SetNumber(XmlChildOrAppend(row, "thermal_Max"), sample.max);
        SetNumber(XmlChildOrAppend(row, "thermal_Std"), sample.std);
        merged = true;
    }
    return merged;
}

// Builds the whole tab-separated table in memory and writes it in one go. The heading is added
// when the first "line" element comes up, or after the loop when there is none, so the file has a
// heading row even for an empty log. Two values with pos 0 and 1 add the columns n0 and n1.
bool WriteAiLogTable(pugi::xml_node root, const std::wstring& path) {
    std::string table = "doc\tt\ttv\tai";
    bool headerEnded = false;
    for (pugi::xml_node line : root.children("line")) {
        if (!headerEnded) {
            // The columns are those of the first line; a log that starts with something else has none.
            if (line == root.first_child())
                for (pugi::xml_node value : line.children())
                    table += std::string("\tn") + value.attribute("pos").as_string();
            table += "\r\n";
            headerEnded = true;
        }
        table += std::string(line.attribute("doc").as_string()) + '\t' + line.attribute("t").as_string() +
                 '\t' + line.attribute("tv").as_string() + '\t' + line.attribute("ai").as_string();
        for (pugi::xml_node value : line.children())
            table += std::string("\t") + value.text().as_string();
        table += "\r\n";
    }
    if (!headerEnded)
        table += "\r\n";
    return ReplaceFileBytes(path, table);
}

bool PhysioRecording::Merge(pugi::xml_node result) {
    if (!Import(MeasuredVideoOf(result)))
        return false;
    // Two separate statements, because || directly between the calls would skip "log_pre" once
    // "log" had succeeded.
    const bool log = MergePhysioSeries(result, "log");
    const bool logPre = MergePhysioSeries(result, "log_pre");
    return log || logPre;
}

// Loads the samples beside the video and gets their beat intervals, either from the pulse file or
// by computing them. All six companion files must exist, though only the header and data texts are
// read here.
bool PhysioRecording::Import(const std::wstring& video) {
    samples_.clear();
    if (!IsFile(video))
        return false;
    const std::wstring base = RemoveExtension(video);
    for (const wchar_t* suffix :
         {L".xml", L".edf", L"_data.txt", L"_annotations.txt", L"_header.txt", L"_signals.txt"})
        if (!IsFile(base + suffix))
            return false;
    base_ = base;
    if (!LoadPhysioData(base + L"_header.txt", base + L"_data.txt"))
        return false;
    const std::wstring pulse = base + L"_pulse.txt";
    // Detection runs only when the pulse file is missing or refused. The write's result is
    // ignored: a failure loses only the cache, as the intervals are already in samples_.
    if (!IsFile(pulse) || !LoadPulseFile(pulse)) {
        FusePulseIntervals();
        WritePulseFile(pulse);
    }
    return true;
}

// Builds each sample's absolute time from the start in the header's second line plus the seconds
// in the data's first column. A start of 0 means the header did not parse, and without it no row
// could be matched.
bool PhysioRecording::LoadPhysioData(const std::wstring& header, const std::wstring& data) {
    samples_.clear();
    const std::vector<std::string> headerLines = ReadLines(header);
    std::int64_t start = 0;
    if (headerLines.size() >= 2) {
        const std::vector<std::string> fields = Split(headerLines[1], ',');
        int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
        if (fields.size() >= 5 && std::sscanf(fields[3].c_str(), "%d.%d.%d", &day, &month, &year) == 3 &&
            std::sscanf(fields[4].c_str(), "%d.%d.%d", &hour, &minute, &second) == 3)
            start = CalendarMs(year + 2000, month, day, hour, minute, second, 0);
    }
    const std::vector<std::string> lines = ReadLines(data);
    if (start == 0 || lines.size() <= 9)
        return false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Split(lines[i], ',');
        if (fields.size() != 7)
            continue;
        PhysioSample sample;
        sample.t = mx::ParseDoubleC(fields[0]);
        // llround has no defined result for infinity or NaN, so such a line is dropped before its
        // time is computed.
        if (!std::isfinite(sample.t))
            continue;
        // A t of 12.345 lands 12345 ms after the start. Samples that round to the same millisecond
        // share a key, and the later one stays.
        sample.time = start + std::llround(sample.t * 1000.0);
        for (std::size_t c = 0; c < 6; ++c)
            sample.channel[c] = mx::ParseDoubleC(fields[c + 1]);
        samples_[sample.time] = sample;
    }
    return !samples_.empty();
}

// Lines belong to samples by position, the n-th line to the n-th sample in time order, not by the
// time they carry.
bool PhysioRecording::LoadPulseFile(const std::wstring& path) {
    std::ifstream file(mx::ToFsPath(path), std::ios::binary);
    if (!file)
        return false;
    auto sample = samples_.begin();
    for (std::string line; std::getline(file, line); ++sample) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> fields = Split(line, '\t');
        // This test has to precede the dereference below. Returning here also keeps ++sample from
        // stepping past the end when the file has more lines than there are samples.
        if (fields.size() != 9 || sample == samples_.end())
            return false;
        PhysioSample& s = sample->second;
        s.t = mx::ParseDoubleC(fields[0]);
        s.time = ParseInt64(fields[1].c_str());
        for (std::size_t c = 0; c < 6; ++c)
            s.interval[c] = mx::ParseDoubleC(fields[c + 2]);
        s.fused = mx::ParseDoubleC(fields[8]);
    }
    return true;
}

bool PhysioRecording::WritePulseFile(const std::wstring& path) const {
    std::string text;
    // The order is the one LoadPulseFile reads back: t, time, six intervals, fused, nine fields in
    // all. A change here needs the same change there.
    for (const auto& [time, s] : samples_)
        text += mx::FormatC("%f\t%llu\t%f\t%f\t%f\t%f\t%f\t%f\t%f\r\n", s.t,
                            static_cast<unsigned long long>(s.time), s.interval[0], s.interval[1],
                            s.interval[2], s.interval[3], s.interval[4], s.interval[5], s.fused);
    // A reader (or a second build) finds the old cache or the whole new one, never a part.
    return ReplaceFileBytes(path, text);
}

void PhysioRecording::FusePulseIntervals() {
    // Fusing compares the channels of one sample, so all six have to be finished first.
    for (int c = 0; c < 6; ++c)
        DetectChannelIntervals(c);
    for (auto& [time, sample] : samples_)
        sample.fused = FuseIntervals(sample.interval);
}

// Takes the median of the intervals strictly between 0.2 and 2.0 seconds, that is 300 to 30 beats
// a minute, so a few wrong channels do not pull the result. An even count gives the upper middle:
// 0.79, 0.8, 0.82 and 1.6 give 0.82. 0 means no channel was plausible.
double PhysioRecording::FuseIntervals(const std::array<double, 6>& intervals) {
    std::vector<double> plausible;
    for (double interval : intervals)
        if (interval > 0.2 && interval < 2.0)
            plausible.push_back(interval);
    std::sort(plausible.begin(), plausible.end());
    return plausible.empty() ? 0.0 : plausible[plausible.size() / 2];
}

namespace {

// A window of nominal length w starting at j - offset, moved left to end at the last sample and clipped at
// the first: [first, last).
struct Window {
    std::size_t first;
    std::size_t last;
};

Window WindowAt(std::size_t j, std::size_t n, std::size_t w, std::size_t offset) {
    // Signed, because n - w and j - offset may fall below 0 and would wrap around as std::size_t.
    // With n 100, w 10 and offset 5, j 2 gives [0, 10), j 50 gives [45, 55) and j 98 gives [90,
    // 100).
    const std::ptrdiff_t latest = static_cast<std::ptrdiff_t>(n) - static_cast<std::ptrdiff_t>(w);
    const std::ptrdiff_t start = std::max<std::ptrdiff_t>(
        0, std::min(static_cast<std::ptrdiff_t>(j) - static_cast<std::ptrdiff_t>(offset), latest));
    return {static_cast<std::size_t>(start), std::min(n, static_cast<std::size_t>(start) + w)};
}

std::vector<double> WindowMeans(const std::vector<double>& x, std::size_t w, std::size_t offset) {
    // sums[i] is the total of the first i values, so a window's sum is one subtraction however
    // long the window is.
    std::vector<double> sums(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i)
        sums[i + 1] = sums[i] + x[i];
    std::vector<double> means(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
        const Window window = WindowAt(j, x.size(), w, offset);
        means[j] = (sums[window.last] - sums[window.first]) / static_cast<double>(window.last - window.first);
    }
    return means;
}

// The minimum and maximum of x over each sample's window. Both ends of the windows only move forward, so one
// pass with a queue of candidates per extreme does.
void WindowExtremes(const std::vector<double>& x, std::size_t w, std::size_t offset,
                    std::vector<double>& lows, std::vector<double>& highs) {
    const std::size_t n = x.size();
    lows.assign(n, 0.0);
    highs.assign(n, 0.0);
    std::deque<std::size_t> low;
    std::deque<std::size_t> high;
    std::size_t added = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const Window window = WindowAt(j, n, w, offset);
        for (; added < window.last; ++added) {
            // An older value not below the new one can no longer be a minimum, since the new one
            // stays in the windows longer. Values in low thus rise from front to back and the
            // front is the minimum; high mirrors this.
            while (!low.empty() && x[low.back()] >= x[added])
                low.pop_back();
            low.push_back(added);
            while (!high.empty() && x[high.back()] <= x[added])
                high.pop_back();
            high.push_back(added);
        }
        // No empty test is needed: the newest index, window.last - 1, is still queued and lies
        // inside the window.
        while (low.front() < window.first)
            low.pop_front();
        while (high.front() < window.first)
            high.pop_front();
        lows[j] = x[low.front()];
        highs[j] = x[high.front()];
    }
}

} // namespace

// Works in stages on one channel: filter the signal, find beats against a moving threshold, turn
// the gaps between beats into a value per sample, and replace outliers. Vectors are indexed by the
// sample's position in samples_, so the map must not change meanwhile.
void PhysioRecording::DetectChannelIntervals(int channel) {
    const std::size_t n = samples_.size();
    if (n == 0)
        return;
    std::vector<double> x;
    std::vector<double> t;
    x.reserve(n);
    t.reserve(n);
    for (const auto& [time, sample] : samples_) {
        x.push_back(sample.channel[static_cast<std::size_t>(channel)]);
        t.push_back(sample.t);
    }
    const std::vector<double> a = WindowMeans(x, 10, 5);
    const std::vector<double> b = WindowMeans(x, 50, 25);
    std::vector<double> s(n);
    // The 10-sample mean smooths the signal, and subtracting the 50-sample mean removes its slow
    // drift, leaving s swinging around 0.
    for (std::size_t j = 0; j < n; ++j)
        s[j] = a[j] - b[j];
    std::vector<double> lo, hi, spanLow, spanHigh;
    WindowExtremes(s, 4000, 2000, lo, hi);
    // The thresholds are 40 % of the local extremes, so they follow the signal's strength: a local
    // maximum of 50 puts the upper one at 20.
    for (std::size_t j = 0; j < n; ++j) {
        lo[j] *= 0.4;
        hi[j] *= 0.4;
    }
    WindowExtremes(s, 3000, 2500, spanLow, spanHigh);

    // Beat candidates: a crossing of the threshold followed by more than 100 samples on the other side of it.
    std::vector<std::size_t> candidates;
    for (std::size_t j = 0; j < n;) {
        // Beats are sought as troughs or peaks, whichever swing further from 0 nearby. The choice
        // is made at the run's start and kept to its end.
        const bool troughs = std::fabs(spanLow[j]) > std::fabs(spanHigh[j]);
        if (troughs ? s[j] > lo[j] : s[j] < hi[j]) {
            ++j;
            continue;
        }
        std::size_t best = j;
        std::size_t k = j + 1;
        for (; k < n && (troughs ? s[k] >= lo[k] : s[k] <= hi[k]); ++k)
            if (troughs ? s[k] < s[best] : s[k] > s[best])
                best = k;
        // A run from j 500 that ends at k 601 gives 100 and is dropped; one that ends at 602 gives
        // 101 and counts.
        if (k - j - 1 > 100)
            candidates.push_back(best);
        j = k;
    }

    // Each candidate moves to the smallest short-window mean around it.
    std::vector<std::size_t> beats;
    for (std::size_t p : candidates) {
        const Window window = WindowAt(p, n, 100, 50);
        std::size_t best = p;
        for (std::size_t i = window.first; i < window.last; ++i)
            if (a[i] < a[best])
                best = i;
        beats.push_back(best);
    }
    // Neighbouring candidates may move to the same sample, and a repeated beat would give an
    // interval of 0. unique removes only adjacent equals, hence the sort.
    std::sort(beats.begin(), beats.end());
    beats.erase(std::unique(beats.begin(), beats.end()), beats.end());

    // The interval between two beats, in seconds of the recording's own time column, holds from one beat to
    // the next (from the first sample for the first pair).
    std::vector<double> v(n, 0.0);
    // With fewer than two beats v stays 0. A shared beat is written twice and keeps the later
    // interval: beats at 0.2, 1.0 and 1.9 seconds give 0.8 before the middle beat and 0.9 from it
    // on. Samples after the last beat stay 0.
    for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
        const std::size_t from = k == 0 ? 0 : beats[k];
        for (std::size_t i = from; i <= beats[k + 1]; ++i)
            v[i] = t[beats[k + 1]] - t[beats[k]];
    }

    // Outliers are replaced by the median of every 100th interval around them.
    std::vector<double> subsample;
    std::size_t j = 0;
    for (auto& [time, sample] : samples_) {
        const Window window = WindowAt(j, n, 10000, 5000);
        subsample.clear();
        // A full window gives 100 values. One of 50 samples or fewer gives none, and the interval
        // is then kept as it is.
        for (std::size_t i = window.first + 50; i < window.last; i += 100)
            subsample.push_back(v[i]);
        double value = v[j];
        if (!subsample.empty()) {
            // The middle value (of an even count the mean of the two middle ones), without a full sort.
            const std::size_t middle = subsample.size() / 2;
            const auto at = subsample.begin() + static_cast<std::ptrdiff_t>(middle);
            // Afterwards nothing before at is greater than *at, so the largest value there is the
            // lower middle: 0.7, 0.8, 0.9 and 1.0 give 0.85.
            std::nth_element(subsample.begin(), at, subsample.end());
            const double median =
                subsample.size() % 2 == 1 ? *at : (*std::max_element(subsample.begin(), at) + *at) / 2.0;
            // Around a median of 0.8 values from 0.48 to 1.12 stay. The medians are taken from v,
            // which is not changed here, so a replacement does not influence later samples.
            if (value < 0.6 * median || value > 1.4 * median)
                value = median;
        }
        sample.interval[static_cast<std::size_t>(channel)] = value;
        ++j;
    }
}

// Unlike the thermal merge, this writes to each row: one without a time or without a sample closer
// than the limit gets 0, which replaces a value from an earlier merge.
bool PhysioRecording::MergePhysioSeries(pugi::xml_node result, const char* series) const {
    for (pugi::xml_node row : SeriesOf(result, series).children("item")) {
        const std::int64_t time = RowTime(row);
        double fused = 0.0;
        if (time != 0 && !samples_.empty()) {
            const auto nearest = Nearest(samples_, time);
            if (std::llabs(nearest->first - time) < kMatchLimitMs)
                fused = nearest->second.fused;
        }
        SetNumber(XmlChildOrAppend(row, "EEG_tA"), fused);
    }
    return true;
}
