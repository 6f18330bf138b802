// Detection over OpenCV. OpenCV reports failures by throwing; every entry point catches everything, because
// nothing may leave the library that way.
#include "platform/CvBridge/CCascadeFaceDetector.h"

#include <cmath>
#include <utility>

#include <opencv2/imgproc.hpp>

namespace mx {

void PrepareOpenCvThreads() {
#if defined(__SANITIZE_THREAD__)
    // Debian's OpenCV runs its parallel passes on TBB, whose synchronisation the thread sanitizer cannot see,
    // so every pass would be reported as a race. Set once, before the first pass.
    [[maybe_unused]] static const bool sequential = (cv::setNumThreads(0), true);
#endif
}

CCascadeFaceDetector::CCascadeFaceDetector(CascadeFolders folders) : folders_(std::move(folders)) {
    PrepareOpenCvThreads();
}

bool CCascadeFaceDetector::SetPath(const wchar_t* cascadePath) {
    classifier_ = cv::CascadeClassifier();
    faces_.clear();
    if (cascadePath == nullptr || cascadePath[0] == L'\0')
        return false;
    try {
        const std::filesystem::path file = ResolveCascadePath(cascadePath, folders_);
        // Only regular files reach OpenCV, which would log a missing one on the standard error.
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error))
            return false;
        cv::CascadeClassifier loaded;
        if (!loaded.load(file.string()) || loaded.empty())
            return false;
        classifier_ = std::move(loaded);
        return true;
    } catch (...) {
        return false;
    }
}

bool CCascadeFaceDetector::Configure(float scale, int quality, int minSize, int maxSize) {
    if (!(scale > 0.0f && scale <= 1.0f) || quality < 0 || minSize < 0 || maxSize < 0 ||
        (maxSize > 0 && minSize > maxSize))
        return false;
    scale_ = scale;
    quality_ = quality;
    minSize_ = minSize;
    maxSize_ = maxSize;
    return true;
}

bool CCascadeFaceDetector::SetImage(const unsigned char* pixels, int width, int height, int bitsPerPixel) {
    picture_.release();
    faces_.clear();
    if (pixels == nullptr || width < 1 || height < 1 || (bitsPerPixel != 8 && bitsPerPixel != 24))
        return false;
    const std::size_t bytesPerPixel = static_cast<std::size_t>(bitsPerPixel / 8);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    if (rowBytes > kMaxPictureBytes / static_cast<std::size_t>(height))
        return false;
    try {
        // OpenCV only reads through this header.
        const cv::Mat given(height, width, bitsPerPixel == 8 ? CV_8UC1 : CV_8UC3,
                            const_cast<unsigned char*>(pixels), rowBytes);
        cv::Mat grey;
        if (bitsPerPixel == 24)
            cv::cvtColor(given, grey, cv::COLOR_BGR2GRAY);
        else
            grey = given;
        cv::flip(grey, picture_, 0);
        return true;
    } catch (...) {
        picture_.release();
        return false;
    }
}

int CCascadeFaceDetector::Process(int mode) {
    faces_.clear();
    if (mode != 0 || classifier_.empty() || picture_.empty())
        return 0;
    try {
        faces_ = Detect();
    } catch (...) {
        return 0; // faces_ is still empty
    }
    return static_cast<int>(faces_.size());
}

bool CCascadeFaceDetector::GetFace(int index, int& x, int& y, int& width, int& height, int& key) {
    if (index < 0 || static_cast<std::size_t>(index) >= faces_.size())
        return false;
    const cv::Rect& face = faces_[static_cast<std::size_t>(index)];
    x = face.x;
    y = face.y;
    width = face.width;
    height = face.height;
    key = 0;
    return true;
}

// Searches the picture at scale_ of its size and gives the faces in the picture's own pixels.
std::vector<cv::Rect> CCascadeFaceDetector::Detect() {
    const auto scaled = [this](int length) { return static_cast<int>(std::lround(length * double{scale_})); };
    cv::Mat searched = picture_;
    if (scale_ < 1.0f) {
        const cv::Size size(scaled(picture_.cols), scaled(picture_.rows));
        if (size.width < 1 || size.height < 1)
            return {};
        cv::resize(picture_, searched, size, 0.0, 0.0, cv::INTER_AREA);
    }
    std::vector<cv::Rect> found;
    classifier_.detectMultiScale(searched, found, kPyramidStep, quality_, 0,
                                 cv::Size(scaled(minSize_), scaled(minSize_)),
                                 cv::Size(scaled(maxSize_), scaled(maxSize_)));
    if (searched.data == picture_.data)
        return found;
    const double toPictureX = double(picture_.cols) / searched.cols;
    const double toPictureY = double(picture_.rows) / searched.rows;
    const cv::Rect whole(0, 0, picture_.cols, picture_.rows);
    for (cv::Rect& face : found) {
        const int left = static_cast<int>(std::lround(face.x * toPictureX));
        const int top = static_cast<int>(std::lround(face.y * toPictureY));
        const int right = static_cast<int>(std::lround((face.x + face.width) * toPictureX));
        const int bottom = static_cast<int>(std::lround((face.y + face.height) * toPictureY));
        face = cv::Rect(left, top, right - left, bottom - top) & whole;
    }
    return found;
}

} // namespace mx
