// The time series of the measurement documents: the statistics-block rows "FT", the sample rows "log" and
// "log_pre" and the pulse spectra. The log document gets the full rows, the result document short ones.
#include <algorithm>
#include <cmath>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/sessions/MeasureMerges.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "MxEngineEx/views/CMxExStat.h"
#include "platform/base/Text.h"

namespace {

// Both ends are included, so up to 135 variables can become "i" columns.
constexpr int kFirstLogVariable = 169;
constexpr int kLastLogVariable = 303;
// Both ends are included: a pulse row has the 30 columns "f13" to "f42", named after the index in
// the spectrum.
constexpr int kFirstPulseBin = 13;
constexpr int kLastPulseBin = 42;

struct Column {
    const char* name;
    int id;
};
// The log row's named columns before "tSys" and after the "i" columns.
constexpr Column kLeadingColumns[] = {
    {"T01", 307}, {"T02", 306}, {"T03", 198},  {"T04", 236}, {"T05", 233}, {"T06", 234},  {"T07", 308},
    {"T08", 235}, {"T09", 200}, {"T10", 203},  {"T11", 246}, {"T12", 247}, {"CHQt", 250}, {"CHQv", 251},
    {"P31", 248}, {"P32", 249}, {"fpsIN", 67}, {"fpsF", 68}, {"fpsB", 69},
};
constexpr Column kThermalColumns[] = {
    {"thermal_Min", 261}, {"thermal_Avg", 260}, {"thermal_Max", 262}, {"thermal_Std", 263}};
// The ids 264 to 271 get names of their own here because their "i" columns are shared in pairs: of
// 264 and 265 only the later one keeps its value there, so HRA_128 can be read from this column
// alone.
constexpr Column kPulseColumns[] = {{"HRA_128", 264},  {"HRF_128", 265},  {"HRA_256", 266},
                                    {"HRF_256", 267},  {"HRA_512", 268},  {"HRF_512", 269},
                                    {"HRA_1024", 270}, {"HRF_1024", 271}, {"dP5", 303}};

// The "i" columns of the log row: "i" and the last part of each variable's tag, for 169 to 303. Tags that end
// alike (the pulse bands' 128 to 1024 pairs) share one column, which holds the later variable.
struct NamedColumn {
    std::string name;
    int id;
};
// Built on the first call and then shared unchanged; the language makes the initialization of a
// local static safe between threads.
const std::vector<NamedColumn>& VariableColumns() {
    static const std::vector<NamedColumn> columns = [] {
        std::vector<NamedColumn> made;
        for (int id = kFirstLogVariable; id <= kLastLogVariable; ++id) {
            const wchar_t* tag = CMxEngine21::Tag(id);
            const std::string text = mx::WideToUtf8(tag != nullptr ? tag : L"");
            // A variable without a tag gets no column, so the columns must be matched by name, not
            // counted from 169.
            if (text.empty())
                continue;
            // A tag ending in "_P31" gives "iP31". With no underscore, or only a leading one, the
            // whole tag is kept.
            const std::size_t underscore = text.rfind('_');
            const std::string name =
                "i" +
                (underscore == std::string::npos || underscore == 0 ? text : text.substr(underscore + 1));
            const auto same =
                std::find_if(made.begin(), made.end(), [&](const NamedColumn& c) { return c.name == name; });
            // The column keeps the place of the first variable and takes the value of the later
            // one, so no row has two elements of one name.
            if (same != made.end())
                same->id = id;
            else
                made.push_back({name, id});
        }
        return made;
    }();
    return columns;
}

// An id the sample has no value for reads as 0. This also covers a sample whose values are still
// empty.
float ValueOf(const MeasureSample& sample, int id) {
    return id >= 0 && static_cast<std::size_t>(id) < sample.values.size() ? sample.values[id] : 0.0f;
}

float PulseOf(const std::vector<float>& pulse, int bin) {
    return static_cast<std::size_t>(bin) < pulse.size() ? pulse[bin] : 0.0f;
}

void WritePulseRow(pugi::xml_node element, const MeasureSample& sample, const std::vector<float>& pulse) {
    pugi::xml_node item = element.append_child("item");
    // The sample's own time, not counted from the start of the measurement: it matches "tApp" in
    // the log rows, not "t".
    AppendNumber(item, "t", sample.time);
    AppendNumber(item, "tSys", sample.sampleTime);
    for (int bin = kFirstPulseBin; bin <= kLastPulseBin; ++bin)
        AppendNumber(item, ("f" + std::to_string(bin)).c_str(), PulseOf(pulse, bin));
}

// The row's question: the sample's, or the previous row's while the sample has none that has started.
int RowQuestion(const MeasureSample& sample, int previous) {
    // With samples whose started questions are 3, none and 4, the rows show 3, 3 and 4.
    return QuestionStarted(sample) ? sample.question : previous;
}

} // namespace

// Writes one "bt" row per kept engine record. Each record x is set against a partner record y from
// MatchNextQuestion; the differences between them give dE, dI and P. The sample nearest in time
// adds the question the measurement saw.
void CMxExMeasure::WriteBlockSeries(pugi::xml_document& result, pugi::xml_document& log, int step,
                                    bool sameDocument) {
    const std::vector<CMxStatHist::tagPE> records = app->Stat().adapters[0].GetPulsmark(true);
    // Without records no "FT" element is made here in either document.
    if (records.empty())
        return;
    pugi::xml_node full = XmlChildOrAppend(XmlChildOrAppend(log, "stat"), "FT");
    // Stays a null node when both documents are one, which the test in the loop uses to leave out
    // the short row.
    pugi::xml_node brief =
        sameDocument ? pugi::xml_node() : XmlChildOrAppend(XmlChildOrAppend(result, "stat"), "FT");
    const double t0 = records[0].t;
    // Matched over all records before any row is left out, so a partner may be a record whose own
    // row is not written.
    const std::vector<int> partners = MatchNextQuestion(records);
    std::map<int, std::pair<double, double>> firstRows; // question -> ("P", "dt2") of its first row
    int previousQuestion = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Skipped records also leave firstRows and previousQuestion untouched, so a question's
        // reference comes from its first written row, not necessarily its first record.
        if (step != 0 && i % static_cast<std::size_t>(step) != 0)
            continue;
        const CMxStatHist::tagPE& x = records[i];
        const CMxStatHist::tagPE& y = records[static_cast<std::size_t>(partners[i])];
        // The five columns common to the short and the full row. Times starting with "dt" count
        // from the first record.
        const auto head = [&](pugi::xml_node row) {
            AppendNumber(row, "E1", x.E);
            AppendNumber(row, "I1", x.I);
            AppendNumber(row, "dt1", x.t - t0);
            AppendInteger(row, "nq1", x.nq);
            AppendNumber(row, "t1", x.t);
        };
        if (brief)
            head(brief.append_child("bt"));
        pugi::xml_node row = full.append_child("bt");
        head(row);
        AppendInteger(row, "pos2", y.pos);
        AppendNumber(row, "E2", y.E);
        AppendNumber(row, "I2", y.I);
        AppendNumber(row, "dt2", y.t - t0);
        AppendInteger(row, "nq2", y.nq);
        AppendNumber(row, "t2", y.t);
        const float dE = x.E - y.E;
        const float dI = y.I - x.I;
        AppendNumber(row, "dE", dE);
        AppendNumber(row, "dI", dI);
        // No change at all has no direction: 0, not the quotient 0 / 0.
        const double p =
            dE == 0 && dI == 0
                ? 0.0
                : std::fabs(static_cast<double>(dE)) *
                          (dI / std::sqrt(static_cast<double>(dE) * dE + static_cast<double>(dI) * dI) * 2) +
                      dI;
        // With dE 3 and dI 4 the root is 5, so P is 3 * (4 / 5 * 2) + 4 = 8.8. The sign follows
        // dI, since dE enters by its size only.
        AppendNumber(row, "P", p);
        // emplace leaves an existing entry alone, so later rows of the question get the values of
        // its first row, and that row refers to itself.
        const auto first = firstRows.emplace(x.nq, std::pair{p, y.t - t0}).first->second;
        AppendNumber(row, "refP", first.first);
        AppendNumber(row, "refT", first.second);
        AppendNumber(row, "DP", x.DP);
        AppendNumber(row, "HP", x.HP);
        AppendNumber(row, "Eavg", x.Eavg);
        AppendNumber(row, "Iavg", x.Iavg);
        AppendNumber(row, "Emax", x.Emax);
        AppendNumber(row, "Emin", x.Emin);
        AppendNumber(row, "Imax", x.Imax);
        AppendNumber(row, "Imin", x.Imin);
        AppendNumber(row, "tSys", x.tSys);
        // Gives a default sample when the measurement has none. "nq1" is the record's question,
        // while "nq" below comes from this sample or is carried over from an earlier row.
        const MeasureSample nearest = FindNearestSample(x.tSys);
        previousQuestion = RowQuestion(nearest, previousQuestion);
        AppendInteger(row, "nq", previousQuestion);
        AppendNumber(row, "nqStarted", nearest.questionStart);
    }
}

// Copies both rings, writes the measured samples to "log" and the recent ones to "log_pre", then
// merges further recordings into the result document.
void CMxExMeasure::WriteSampleSeries(pugi::xml_document& result, pugi::xml_document& log, int step,
                                     bool sameDocument) {
    std::vector<MeasureSample> measured;
    std::vector<MeasureSample> recent;
    {
        // SampleFrame pushes into the rings under this lock, so it is held only for the copying
        // and frames do not wait for the XML work.
        std::lock_guard rings(ringLock_);
        // Leaves the whole method: without measured samples the recent ones are not written and
        // nothing is merged either.
        if (measurementRing_.Empty())
            return;
        measured.reserve(measurementRing_.Count());
        for (std::size_t i = 0; i < measurementRing_.Count(); ++i)
            measured.push_back(measurementRing_[i]);
        for (std::size_t i = 0; i < recentRing_.Count(); ++i)
            recent.push_back(recentRing_[i]);
    }
    for (std::vector<MeasureSample>* samples : {&measured, &recent}) {
        // Drops only the samples before the first one with a time; a zero further on stays. If
        // none has a time, the list becomes empty.
        const auto timed = std::find_if(samples->begin(), samples->end(),
                                        [](const MeasureSample& s) { return s.time != 0.0; });
        samples->erase(samples->begin(), timed);
    }
    // Both series count from the first measured sample, so earlier recent samples get negative
    // times: one taken at 10.0 with a start at 12.5 has "t" -2.5.
    const double t0 = measured.empty() ? 0.0 : measured.front().time;

    pugi::xml_node logStat = XmlChildOrAppend(log, "stat");
    pugi::xml_node fullLog = XmlChildOrAppend(logStat, "log");
    pugi::xml_node fullPre = XmlChildOrAppend(logStat, "log_pre");
    pugi::xml_node resultStat = XmlChildOrAppend(result, "stat");
    pugi::xml_node briefLog = XmlChildOrAppend(resultStat, "log");
    pugi::xml_node briefPre = XmlChildOrAppend(resultStat, "log_pre");
    // Looked up, not created: BuildResultXml must have made these elements, or the pulse rows are
    // silently dropped.
    pugi::xml_node amplitudes = resultStat.child("PulseHRA");
    pugi::xml_node frequencies = resultStat.child("PulseHRF");
    const bool withAmplitudes = !app->GetOptionText(L"/ffta", 1).empty();
    const bool withFrequencies = !app->GetOptionText(L"/fftf", 0).empty();
    const std::vector<NamedColumn>& columns = VariableColumns();

    // Runs on from the measured to the recent samples. With a step of 4 and 10 measured samples,
    // the first recent row written is that of the third recent sample, at count 12.
    std::size_t counter = 0;
    // Carried over as well, so recent rows without a started question show the last one of the
    // measured rows.
    int previousQuestion = 0;
    const auto writeRows = [&](const std::vector<MeasureSample>& samples, pugi::xml_node brief,
                               pugi::xml_node full, bool pulses) {
        for (const MeasureSample& sample : samples) {
            const bool written = step == 0 || counter % static_cast<std::size_t>(step) == 0;
            ++counter;
            if (!written)
                continue;
            // Pulse rows go to the result document only, for measured samples only, and are
            // thinned out by the same step as the log rows.
            if (pulses && withAmplitudes)
                WritePulseRow(amplitudes, sample, sample.pulseA);
            if (pulses && withFrequencies)
                WritePulseRow(frequencies, sample, sample.pulseB);
            const auto head = [&](pugi::xml_node row) {
                AppendNumber(row, "t", sample.time - t0);
                AppendNumber(row, "tVideo", sample.videoTime);
                AppendNumber(row, "I", ValueOf(sample, MX_VAR_STAT_RES_II2));
                AppendNumber(row, "E", ValueOf(sample, MX_VAR_STAT_RES_IE2));
                AppendNumber(row, "P", ValueOf(sample, MX_VAR_STAT_RES_IP));
            };
            if (!sameDocument)
                head(brief.append_child("item"));
            pugi::xml_node row = full.append_child("item");
            head(row);
            for (const Column& column : kLeadingColumns)
                AppendNumber(row, column.name, ValueOf(sample, column.id));
            AppendNumber(row, "tSys", sample.sampleTime);
            previousQuestion = RowQuestion(sample, previousQuestion);
            AppendInteger(row, "nq", previousQuestion);
            AppendNumber(row, "nqStarted", sample.questionStart);
            AppendNumber(row, "I1", ValueOf(sample, MX_VAR_STAT_RES_II1));
            AppendNumber(row, "E2", ValueOf(sample, MX_VAR_STAT_RES_IE1));
            AppendNumber(row, "tApp", sample.time);
            for (const NamedColumn& column : columns)
                AppendNumber(row, column.name.c_str(), ValueOf(sample, column.id));
            for (const Column& column : kThermalColumns)
                AppendNumber(row, column.name, ValueOf(sample, column.id));
            // A constant that holds the column's place between the thermal and the pulse columns.
            AppendNumber(row, "EEG_tA", 0);
            for (const Column& column : kPulseColumns)
                AppendNumber(row, column.name, ValueOf(sample, column.id));
        }
    };
    writeRows(measured, briefLog, fullLog, true);
    writeRows(recent, briefPre, fullPre, false);

    // What recordings beside the video add to the rows, aligned on the frames' wall-clock times.
    AddFrameUtcTimes(result, "log");
    AddFrameUtcTimes(result, "log_pre");
    // Runs after both AddFrameUtcTimes calls, because the alignment needs the frame times in the
    // rows. Only result is passed on; a separate log document is not merged.
    PhysioRecording().Merge(result);
    ThermalSeries thermal;
    if (thermal.LoadThermalCsv(result)) {
        thermal.MergeThermalSeries(result, "log");
        thermal.MergeThermalSeries(result, "log_pre");
    }
}

// Scans the whole ring on each call, and WriteBlockSeries calls it once per written row. The
// sample is returned as a copy, so it stays valid once the lock is released.
MeasureSample CMxExMeasure::FindNearestSample(double time) {
    std::lock_guard rings(ringLock_);
    if (measurementRing_.Empty())
        return MeasureSample();
    std::size_t best = 0;
    double bestDistance = std::fabs(measurementRing_[0].sampleTime - time);
    for (std::size_t i = 1; i < measurementRing_.Count(); ++i) {
        const double distance = std::fabs(measurementRing_[i].sampleTime - time);
        // The strict comparison keeps the earlier sample on a tie: of 1.0 and 2.0, the time 1.5
        // finds 1.0.
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return measurementRing_[best];
}

// The workbooks read the partners as this formula has always made them, so it stays; positions that point
// outside the records are clamped both ways.
std::vector<int> CMxExMeasure::MatchNextQuestion(const std::vector<CMxStatHist::tagPE>& records) {
    const int n = static_cast<int>(records.size());
    std::vector<int> partners(records.size(), 0);
    if (n == 0)
        return partners;
    std::map<int, int> first;
    std::map<int, int> last;
    int largest = 0;
    for (const CMxStatHist::tagPE& record : records) {
        // emplace keeps a question's first position, while the assignment below overwrites until
        // the last one is left.
        first.emplace(record.nq, record.pos);
        last[record.nq] = record.pos;
        largest = std::max(largest, record.nq);
    }
    const auto read = [](const std::map<int, int>& table, int question) {
        const auto found = table.find(question);
        // A question that does not occur reads as position 0, so posAt then looks at the first
        // record.
        return found != table.end() ? found->second : 0;
    };
    const int firstOfLargest = read(first, largest);
    const int lastOfLargest = read(last, largest);
    // Gives the largest question a successor with its own range. Its targets become x + (b - a),
    // which lies at or behind its last record and is clamped to the end of the list.
    first[largest + 1] = firstOfLargest;
    last[largest + 1] = lastOfLargest;
    // The early return for an empty list matters here: with n at 0 the upper bound would lie below
    // the lower one, which std::clamp does not allow.
    const auto clamp = [n](long long v) { return static_cast<int>(std::clamp<long long>(v, 0, n - 1)); };
    const auto posAt = [&](int index) {
        return static_cast<long long>(records[static_cast<std::size_t>(clamp(index))].pos);
    };
    for (int i = 0; i < n; ++i) {
        const long long x = records[static_cast<std::size_t>(i)].pos;
        const int q = records[static_cast<std::size_t>(i)].nq;
        const long long a = posAt(read(first, q));
        const long long b = posAt(read(last, q));
        const long long a2 = posAt(read(first, q + 1));
        const long long b2 = posAt(read(last, q + 1));
        long long target = x;
        // Stretches the question's range a to b onto the next one's, a2 to b2, in whole numbers.
        // With question 1 at positions 0 to 3 and question 2 at 4 to 9, x = 2 gives 2 + 3 + 2 * (5
        // - 3) / 3 = 6. A question with a single record would divide by zero, so it keeps x as its
        // target.
        if (a != b)
            target = x + (b - a) + ((x - a) * ((b2 - a2) - (b - a))) / (b - a);
        // Clamped because WriteBlockSeries uses the partner as an index into the records without a
        // further check.
        partners[static_cast<std::size_t>(i)] = clamp(target);
    }
    return partners;
}
