/*
 * Reduces recorded measurement samples to one entry of named values per question number, each with
 * a "DP" value. PositionSamples flattens the ring, ScanQuestionPositions turns the samples into
 * numbered rows, marks each question's first and last row and derives its values from them, and
 * WritePositionsBlock stores such a table as XML. The scan's passes depend on their order: the
 * mean question length is known only once all rows are in, and the entries read the rows after the
 * lagged columns are filled.
 */
#include "MxEngineEx/question/QuestionPositions.h"

#include <cmath>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/question/LDQuestion.h"
#include "MxEngineEx/sessions/MeasureXml.h"

namespace {

float EngineValue(const MeasureSample& sample, int id) {
    const auto index = static_cast<std::size_t>(id);
    // A negative id turns into a huge index and so also gives 0.
    return index < sample.values.size() ? sample.values[index] : 0.0f;
}

// A question's row as read from "pos1"/"pos2": rounded, halves away from zero, and kept inside the rows.
std::size_t RowAt(long position, const std::vector<PositionRow>& rows) {
    if (position < 0)
        return 0;
    const auto row = static_cast<std::size_t>(position);
    // The rows must not be empty, or size() - 1 would wrap around.
    return row < rows.size() ? row : rows.size() - 1;
}

double Value(const PositionRow& row, const char* key) {
    const auto found = row.find(key);
    return found != row.end() ? found->second : 0.0;
}

} // namespace

void PickExtremePositions(long p1, long p2, const std::vector<PositionRow>& rows,
                          std::map<std::string, double>& entry) {
    if (p2 < p1)
        p2 = p1;
    // Both searches start at the first row and move only on a strict difference, so the earliest
    // row wins a tie. P values 5, 2, 9, 2 pick the second and third row and give a "DP" of 7.
    std::size_t low = RowAt(p1, rows);
    std::size_t high = low;
    for (long p = p1; p <= p2; ++p) {
        const std::size_t row = RowAt(p, rows);
        if (Value(rows[row], "P") < Value(rows[low], "P"))
            low = row;
        if (Value(rows[row], "P") > Value(rows[high], "P"))
            high = row;
    }
    entry["dt1"] = Value(rows[low], "t");
    entry["dt2"] = Value(rows[high], "t");
    // Both pairs come from the rows' own "E2" and "I2"; the lagged "E1" and "I1" columns play no
    // part here.
    entry["E1"] = Value(rows[low], "E2");
    entry["E2"] = Value(rows[high], "E2");
    entry["I1"] = Value(rows[low], "I2");
    entry["I2"] = Value(rows[high], "I2");
    entry["P1"] = Value(rows[low], "P");
    entry["P2"] = Value(rows[high], "P");
    entry["DP"] = entry["P2"] - entry["P1"];
}

std::vector<PositionSample> PositionSamples(const mxex::mmx_ring<MeasureSample>& samples) {
    std::vector<PositionSample> copy(samples.Count());
    for (std::size_t i = 0; i < samples.Count(); ++i) {
        const MeasureSample& s = samples[i];
        PositionSample& c = copy[i];
        c.time = s.time;
        c.videoTime = s.videoTime;
        c.E2 = EngineValue(s, MX_VAR_STAT_RES_IE2);
        c.I2 = EngineValue(s, MX_VAR_STAT_RES_II2);
        c.P = EngineValue(s, MX_VAR_STAT_RES_IP);
        c.question = s.question;
        c.questionStart = s.questionStart;
        c.flags = s.questionFlags;
    }
    return copy;
}

QuestionScan ScanQuestionPositions(const std::vector<PositionSample>& samples) {
    QuestionScan scan;
    std::vector<PositionRow> rows;
    rows.reserve(samples.size());
    std::map<int, const PositionSample*> lastOfNumber;
    const double origin = samples.empty() ? 0.0 : samples.front().time;
    for (const PositionSample& sample : samples) {
        const bool inQuestion = sample.questionStart >= 0;
        const auto index = static_cast<double>(rows.size());
        rows.push_back({{"row", index},
                        {"t", sample.time - origin},
                        {"nq", inQuestion ? sample.question : -1},
                        {"t1", sample.videoTime},
                        {"E2", sample.E2},
                        {"I2", sample.I2},
                        {"P", sample.P}});
        if (sample.question > 0 && inQuestion) {
            std::map<std::string, double>& entry = scan.entries[sample.question];
            // The first row of a number fixes "pos1" and each later one moves "pos2", so a number
            // that returns after a gap spans the gap as well.
            if (entry.count("pos1") == 0)
                entry["pos1"] = index;
            entry["pos2"] = index;
            entry["nq"] = sample.question;
            entry["dPos"] = entry["pos2"] - entry["pos1"];
        }
        // Samples outside a question are noted too, so an entry's flags come from the last sample
        // bearing its number. The pointers lead into the caller's vector.
        lastOfNumber[sample.question] = &sample;
    }

    // The lag: the mean question length in rows, rounded.
    long lag = 0;
    if (!scan.entries.empty()) {
        long sum = 0;
        for (const auto& [number, entry] : scan.entries)
            sum = static_cast<long>(sum + entry.at("dPos"));
        const auto n = static_cast<long>(scan.entries.size());
        // Adding n / 2 rounds the integer division: lengths 10, 11 and 11 give (32 + 1) / 3 = 11.
        lag = (sum + n / 2) / n;
    }
    for (PositionRow& row : rows) {
        const long w = std::lround(row["row"]);
        row.emplace("E1", 0.0);
        row.emplace("I1", 0.0);
        // With a lag of 11, row 20 takes its values from row 9, while rows 0 to 10 keep the zeros.
        if (w >= lag) {
            const PositionRow& earlier = rows[static_cast<std::size_t>(w - lag)];
            row["E1"] = Value(earlier, "E2");
            row["I1"] = Value(earlier, "I2");
        }
        // Every comparison with NaN is false, so one left in a question's first row would block
        // the search for extremes.
        if (std::isnan(row["P"]))
            row["P"] = 0;
    }

    // One slot per entry, not per highest number: numbers 1, 2 and 4 give three slots, the third
    // stays 0, and the value of 4 is kept only in its entry.
    scan.dp.assign(scan.entries.size(), 0.0);
    for (auto& [number, entry] : scan.entries) {
        const long p1 = std::lround(entry["pos1"]);
        const long p2 = std::lround(entry["pos2"]);
        const std::wstring& flags = lastOfNumber.at(number)->flags;
        if (HasFlagText(flags, "ap3")) {
            PickExtremePositions(p1, p2, rows, entry);
        } else {
            const PositionRow& first = rows[RowAt(p1, rows)];
            const PositionRow& last = rows[RowAt(p2, rows)];
            entry["dt1"] = Value(first, "t");
            entry["dt2"] = Value(last, "t");
            // All four come from the question's first row, where "E1" and "I1" hold the values of
            // one lag earlier; only time and P also use the last row.
            for (const char* key : {"E1", "E2", "I1", "I2"})
                entry[key] = Value(first, key);
            entry["P1"] = Value(first, "P");
            entry["P2"] = Value(last, "P");
        }
        const bool absolute = HasFlagText(flags, "abs");
        if (absolute) {
            entry["P1"] = std::fabs(entry["P1"]);
            entry["P2"] = std::fabs(entry["P2"]);
        }
        // For P1 = 3 and P2 = -5, no flag gives -8, "abp" 8 and "abs" 4. With both flags the signs
        // are already gone, so the result is |5 - 3| = 2.
        if (HasFlagText(flags, "abp"))
            entry["DP"] = std::fabs(entry["P2"] - entry["P1"]);
        else if (absolute)
            entry["DP"] = (entry["P1"] + entry["P2"]) * 0.5;
        else
            entry["DP"] = entry["P2"] - entry["P1"];
        if (number >= 1 && static_cast<std::size_t>(number) <= scan.dp.size())
            scan.dp[static_cast<std::size_t>(number - 1)] = entry["DP"];
    }
    for (auto& [number, entry] : scan.entries) {
        // The shift waits until all row lookups are done, since those need 0-based positions. Row
        // 0 is reported as 2, and "dPos" is unaffected.
        entry["pos1"] += 2;
        entry["pos2"] += 2;
    }
    return scan;
}

void WritePositionsBlock(pugi::xml_node root, const QuestionPositionTable& table) {
    // An existing block is reused and its items stay, so a second call with the same table adds
    // them again.
    pugi::xml_node block = root.child("logPV");
    if (!block)
        block = root.append_child("logPV");
    for (const auto& [number, values] : table) {
        pugi::xml_node item = block.append_child("item");
        for (const auto& [name, value] : values)
            AppendNumber(item, name.c_str(), value);
    }
}
