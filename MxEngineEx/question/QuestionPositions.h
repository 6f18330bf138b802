// The positions of a question test's questions in the measurement's samples: for every question its first
// and last sample row, the times and statistics values there and the change of "P" across it, with the
// value "DP" that the pair ranking combines.
#pragma once

#include <pugixml.hpp>

#include <map>
#include <string>
#include <vector>

#include "MxEngineEx/sessions/MeasureSample.h"

// Question number -> value name ("pos1", "pos2", "dPos", "DP", ...) -> value.
using QuestionPositionTable = std::map<int, std::map<std::string, double>>;

// One sample row of the scan.
using PositionRow = std::map<std::string, double>;

struct QuestionScan {
    QuestionPositionTable entries;
    // "DP" by question number - 1, one element per entry (0 for numbers beyond them).
    std::vector<double> dp;
};

// What the scan reads of one measurement sample: a copy of these is all the scan keeps of the ring.
struct PositionSample {
    double time = 0;
    double videoTime = 0;
    float E2 = 0, I2 = 0, P = 0; // engine variables 297, 295 and 300
    int question = 0;
    double questionStart = -100.0;
    std::wstring flags;
};

// The scan's part of the samples, oldest first.
std::vector<PositionSample> PositionSamples(const mxex::mmx_ring<MeasureSample>& samples);
// Scans the samples (oldest first): rows, question entries, the lag pass, the values at the rows each
// question's flags pick and the +2 shift of the positions (row 0 is sheet row 2).
QuestionScan ScanQuestionPositions(const std::vector<PositionSample>& samples);
// The first row with the smallest and the first with the largest "P" between the question's rows p1 and p2
// fill its values.
void PickExtremePositions(long p1, long p2, const std::vector<PositionRow>& rows,
                          std::map<std::string, double>& entry);
// The "logPV" block under root: an "item" per question in ascending number, a child per value in the
// names' byte order.
void WritePositionsBlock(pugi::xml_node root, const QuestionPositionTable& table);
