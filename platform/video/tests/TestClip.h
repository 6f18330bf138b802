// Short videos for tests, made with gst-launch-1.0: a ball that moves over a black ground, so that every
// frame differs from the one before, 64 x 48 pixels at 25 frames a second.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/process/Process.h"

namespace mx::test {

enum class ClipKind { MotionJpegAvi, H264Mp4 };

// True when the file holds the frames.
inline bool MakeClip(const std::filesystem::path& file, int frames, ClipKind kind) {
    std::vector<std::string> argv = {"gst-launch-1.0",
                                     "-q",
                                     "videotestsrc",
                                     "num-buffers=" + std::to_string(frames),
                                     "pattern=ball",
                                     "!",
                                     "video/x-raw,width=64,height=48,framerate=25/1",
                                     "!"};
    const std::vector<std::string> encoding = kind == ClipKind::MotionJpegAvi
                                                  ? std::vector<std::string>{"jpegenc", "!", "avimux"}
                                                  : std::vector<std::string>{"x264enc", "!", "mp4mux"};
    argv.insert(argv.end(), encoding.begin(), encoding.end());
    argv.insert(argv.end(), {"!", "filesink", "location=" + file.string()});
    const std::optional<pid_t> child = SpawnProcess(argv);
    return child && WaitProcess(*child) == 0 && std::filesystem::file_size(file) > 0;
}

// FNV-1a over the pixels, row by row.
inline std::uint64_t PictureFingerprint(const Image& picture) {
    std::uint64_t sum = 1469598103934665603ull;
    const int rowBytes = picture.Width() * picture.BitsPerPixel() / 8;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < rowBytes; ++x)
            sum = (sum ^ picture.Row(y)[x]) * 1099511628211ull;
    return sum;
}

} // namespace mx::test
