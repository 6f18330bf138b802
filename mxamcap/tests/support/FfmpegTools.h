// What the tests of the video file tools share: ffmpeg's per-frame hashes of a file, output lines, and paths
// as the exported interfaces take them (UTF-16).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Path.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace mx::test {

constexpr const char* kFfmpegTool = "/usr/bin/ffmpeg";
constexpr const char* kFfprobeTool = "/usr/bin/ffprobe";

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// The hash column of ffmpeg's framemd5 of the first video stream, as 24-bit pixels, after the filter (when
// given), for the input the arguments name.
inline std::vector<std::string> FrameHashes(const std::vector<std::string>& inputArguments,
                                            const std::string& filter = "") {
    std::vector<std::string> arguments = {kFfmpegTool, "-v", "error"};
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    arguments.insert(arguments.end(), {"-map", "0:v"});
    if (!filter.empty())
        arguments.insert(arguments.end(), {"-vf", filter});
    arguments.insert(arguments.end(), {"-pix_fmt", "bgr24", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    for (const std::string& line : Lines(RunTool(arguments).output))
        if (line[0] != '#')
            hashes.push_back(line.substr(line.rfind(',') + 2));
    return hashes;
}

// The path as UTF-16 units with their terminator.
inline std::vector<unsigned short> Utf16(const std::filesystem::path& path) {
    std::vector<unsigned short> units;
    for (const wchar_t c : FromFsPath(path)) {
        if (c > 0xFFFF) {
            units.push_back(static_cast<unsigned short>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<unsigned short>(c));
        }
    }
    units.push_back(0);
    return units;
}

} // namespace mx::test
