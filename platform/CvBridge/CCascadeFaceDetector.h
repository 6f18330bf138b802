// The face library's detector: COCV_Face over OpenCV's cascade classifier. The exports make it; the tests use
// it directly, with cascade folders of their own.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>

#include "platform/CvBridge/COCV_Face.h"
#include "platform/CvBridge/CascadePath.h"

namespace mx {

// In thread-sanitizer builds every OpenCV pass of the process runs on its calling thread from the first call
// on; elsewhere nothing changes. Each detector calls it when it is made; so does code that calls OpenCV
// beside one.
void PrepareOpenCvThreads();

class CCascadeFaceDetector final : public COCV_Face {
public:
    // The limit of SetImage: larger pictures are refused before a byte of them is read.
    static constexpr std::size_t kMaxPictureBytes = std::size_t{1} << 30;
    // Neighbouring window sizes of the search differ by this factor.
    static constexpr double kPyramidStep = 1.1;

    explicit CCascadeFaceDetector(CascadeFolders folders = InstalledCascadeFolders());

    bool SetPath(const wchar_t* cascadePath) override;
    bool Configure(float scale, int quality, int minSize, int maxSize) override;
    bool SetImage(const unsigned char* pixels, int width, int height, int bitsPerPixel) override;
    int Process(int mode) override;
    bool GetFace(int index, int& x, int& y, int& width, int& height, int& key) override;

private:
    std::vector<cv::Rect> Detect();

    CascadeFolders folders_;
    cv::CascadeClassifier classifier_; // empty while no cascade is loaded
    float scale_ = 1.0f;
    int quality_ = 4;
    int minSize_ = 50;
    int maxSize_ = 4000;
    cv::Mat picture_; // grey, rows top-down; empty while there is no picture
    std::vector<cv::Rect> faces_;
};

} // namespace mx
