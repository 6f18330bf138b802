// ImageMagick for the image tests: it draws the files our decoders read and checks the files our encoders
// write. Only the real tools in /usr/bin count; elsewhere on PATH there may be a stand-in.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/base/tests/RunTool.h"

namespace mx::test {

inline constexpr const char* kConvert = "/usr/bin/convert";
inline constexpr const char* kIdentify = "/usr/bin/identify";

inline bool HaveImageMagick() {
    return access(kConvert, X_OK) == 0 && access(kIdentify, X_OK) == 0;
}

// Skips the calling test when the real tools are missing.
#define MX_REQUIRE_IMAGEMAGICK()                                                                             \
    do {                                                                                                     \
        if (!::mx::test::HaveImageMagick()) {                                                                \
            GTEST_SKIP() << "ImageMagick is not installed as /usr/bin/convert and /usr/bin/identify "        \
                            "(apt-get install imagemagick)";                                                 \
        }                                                                                                    \
    } while (false)

// A picture as ImageMagick sees it: 8-bit R, G, B, A per pixel, top row first.
struct MagickPixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const {
        return rgba.data() + 4 * (static_cast<std::size_t>(y) * width + x);
    }
};

// Draws a file from raw 8-bit pixels (top row first, "rgb" or "rgba" channels), with extra convert options
// placed before the output name (the name may carry a coder prefix such as "BMP3:").
inline bool MagickDraw(const std::filesystem::path& folder, const std::vector<unsigned char>& pixels,
                       int width, int height, const std::string& channels,
                       const std::vector<std::string>& options, const std::string& output) {
    const std::filesystem::path raw = folder / "drawn.raw";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    std::vector<std::string> arguments = {
        kConvert, "-size", std::to_string(width) + "x" + std::to_string(height),
        "-depth", "8",     channels + ":" + raw.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(output);
    return RunTool(arguments).exitCode == 0;
}

// Decodes a file with ImageMagick; width 0 when it cannot.
inline MagickPixels MagickRead(const std::filesystem::path& file) {
    MagickPixels pixels;
    const ToolRun size = RunTool({kIdentify, "-format", "%w %h\n", file.string()});
    if (size.exitCode != 0 || std::sscanf(size.output.c_str(), "%d %d", &pixels.width, &pixels.height) != 2)
        return MagickPixels{};
    // Only the first frame of a multi-frame file.
    const ToolRun raw = RunTool({kConvert, file.string() + "[0]", "-depth", "8", "rgba:-"});
    if (raw.exitCode != 0 || raw.output.size() != 4 * static_cast<std::size_t>(pixels.width) * pixels.height)
        return MagickPixels{};
    pixels.rgba.assign(raw.output.begin(), raw.output.end());
    return pixels;
}

// A folder of its own below the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(const std::string& name)
        : path_(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace mx::test
