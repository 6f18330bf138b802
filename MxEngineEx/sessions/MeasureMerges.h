// What recordings beside a measured video add to the rows of a result document's series ("log", "log_pre"):
// the wall-clock time of each row's frame from the video's frame-information file, the thermal recorder's CSV
// and a physiological recorder's export. The thermal and physiological data are matched on those wall-clock
// times. All wall-clock times here are milliseconds since 1970-01-01 00:00 of the local calendar clock read
// as if it were UTC, as the capture side writes them: no time zone is applied anywhere. Also the
// tab-separated table of the live neural-model client's log document.
#pragma once

#include <pugixml.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>

// The video of a result document ("stat"/"FH_info"/first item/"doc"); empty when there is none.
std::wstring MeasuredVideoOf(pugi::xml_node result);

// Every row of "stat"/series gets "tUtc", the capture time of the frame nearest to its "tVideo" (of two
// equally near frames the later; before the first frame the first, after the last the last; 0 without
// frames). False, with the rows unchanged, when the video or its frame-information file is missing or that
// file is no frame information.
bool AddFrameUtcTimes(pugi::xml_node result, const char* series);

struct ThermalSample {
    std::int64_t time = 0;
    double min = 0.0;
    double avg = 0.0;
    double max = 0.0;
    double std = 0.0;
};

// The samples of the thermal recorder's CSV beside the measured video (its name without the extension, then
// "_Thermal.csv"), for one build of a result document.
class ThermalSeries {
public:
    // Reads the CSV of the document's video; true when it gave at least one sample.
    bool LoadThermalCsv(pugi::xml_node result);
    // Sets the four thermal values of each row of "stat"/series whose "tUtc" lies less than 500 ms from a
    // sample; true when a row was set.
    bool MergeThermalSeries(pugi::xml_node result, const char* series) const;
    // The nearest sample (of two equally near ones the later); zeros when there are none.
    ThermalSample FindNearestThermal(std::int64_t time) const;

private:
    void ReadLine(const std::string& line);

    std::map<std::int64_t, ThermalSample> samples_;
    double add_ = 0.0; // calibration offset of the lines that follow
    double k_ = 1.0;   // calibration factor of the lines that follow
};

// Writes the log document's lines (children "line" of root) as a tab-separated table, CR LF line ends; the
// header names one column per child of the first line. False when the file cannot be written.
bool WriteAiLogTable(pugi::xml_node root, const std::wstring& path);

struct PhysioSample {
    double t = 0.0;        // seconds from the recording's start
    std::int64_t time = 0; // wall-clock milliseconds
    std::array<double, 6> channel{};
    std::array<double, 6> interval{}; // beat interval of each channel here, seconds
    double fused = 0.0;               // the channels' plausible intervals fused, seconds
};

// A physiological recorder's export beside the measured video: header, samples and the beat intervals
// detected in its six channels, cached as "_pulse.txt".
class PhysioRecording {
public:
    // Imports the export of the document's video and sets "EEG_tA" of every row of "log" and "log_pre";
    // false when there is no export to import.
    bool Merge(pugi::xml_node result);
    // Reads the export of the video (every file of it must exist) and its intervals, computing and caching
    // them when "_pulse.txt" is missing or unreadable.
    bool Import(const std::wstring& video);
    // Sets "EEG_tA" of each row of "stat"/series to the fused interval of the nearest sample when one lies
    // less than 500 ms from the row's "tUtc", else 0.
    bool MergePhysioSeries(pugi::xml_node result, const char* series) const;

    // The steps of an import, open for tests.
    bool LoadPhysioData(const std::wstring& header, const std::wstring& data);
    bool LoadPulseFile(const std::wstring& path);
    bool WritePulseFile(const std::wstring& path) const;
    void FusePulseIntervals();
    // The median of a sample's plausible channel intervals (over 0.2 s and under 2 s; of an even count the
    // upper middle one), 0 when none is plausible.
    static double FuseIntervals(const std::array<double, 6>& intervals);
    void DetectChannelIntervals(int channel);

    const std::map<std::int64_t, PhysioSample>& Samples() const { return samples_; }

private:
    std::wstring base_; // the video's path without its extension
    std::map<std::int64_t, PhysioSample> samples_;
};
