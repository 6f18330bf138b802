// What ffprobe reports of a file's first video stream: codec, size, frame rate and the pictures it counts.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "platform/image/tests/support/ImageMagick.h"

inline std::map<std::string, std::string> ProbeVideo(const std::filesystem::path& file) {
    const mx::test::ToolRun run =
        mx::test::RunTool({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                           "-of", "default=noprint_wrappers=1", file.string()});
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}
