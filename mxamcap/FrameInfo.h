// The frame-information records of a recording and their side-car XML file beside the video: one record per
// delivered frame (number, size, sample time, wall-clock time and the thermal image of the frame), written
// when a capture stops and read back when the video is played, so that each played frame finds its record.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct tagFRAME_INFO {
    std::int64_t nFrame = 0; // frames handled before this one (the file holds nFrame + 1)
    std::int32_t w = 0;
    std::int32_t h = 0;
    std::int32_t bpp = 0;
    std::uint64_t tSys = 0; // local time in ms since 1970-01-01 00:00, the local calendar time taken as UTC
    double tFrame = 0.0;    // sample time in seconds
    std::wstring thermal;   // thermal image: a full path in memory, only the file name in the file
    double tL = 0.0;
    double tS = 0.0;
};

// Records by sample time; the first record of a time is kept.
using FrameInfoMap = std::map<double, tagFRAME_INFO>;

// The side-car of a video: its name without the extension (a last "." after the last "\" or "/"), then
// ".xml". The same rule serves writing and reading, so "take1.wmv" and "take1.avi" both have "take1.xml".
std::wstring SideCarName(const std::wstring& videoFile);
// The folder of a recording's thermal images: the video's name without its extension.
std::wstring ThermalFolderOf(const std::wstring& videoFile);

// Writes the records (nothing when there are none); false when the file cannot be written. src: the capture
// file's full path, stored in the root element.
bool WriteFrameInfoFile(const std::wstring& sideCar, const std::wstring& src, const FrameInfoMap& records);
// The records of a side-car, thermal file names joined to thermalFolder; null when the file is missing,
// is no XML or has another root than "file_info".
std::shared_ptr<FrameInfoMap> ReadFrameInfoFile(const std::wstring& sideCar,
                                                const std::wstring& thermalFolder);

// The record nearest to time (of two equally near ones the later; beyond the last record the last one); a
// record of zeros for an empty map.
tagFRAME_INFO FrameInfoNearest(const FrameInfoMap& records, double time);

// Milliseconds since 1970-01-01 00:00 of the local calendar time, as tSys holds it.
std::uint64_t LocalTimeMs1970();
