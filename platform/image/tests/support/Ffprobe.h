// What ffprobe reports of a file: for the first stream of a kind ("v:0", "a:0") its codec, size, pixel
// format, frame rate, the pictures it counts, the sound's rate and channels, and the container's format.
#pragma once

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <unistd.h>

#include "platform/base/tests/RunTool.h"

namespace mx::test {

inline constexpr const char* kFfprobe = "/usr/bin/ffprobe";
inline constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

inline bool HaveFfmpeg() {
    return access(kFfprobe, X_OK) == 0 && access(kFfmpeg, X_OK) == 0;
}

// "key=value" lines; an empty map when the file is no media file.
inline std::map<std::string, std::string> Probe(const std::filesystem::path& file,
                                                const char* stream = "v:0") {
    const ToolRun run =
        RunTool({kFfprobe, "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries",
                 "stream=codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate,sample_rate,channels:"
                 "format=format_name",
                 "-of", "default=noprint_wrappers=1", file.string()});
    std::map<std::string, std::string> values;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (const std::size_t equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    return values;
}

} // namespace mx::test
