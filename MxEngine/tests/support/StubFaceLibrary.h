// A face library for tests: detectors that report fixed top-down boxes and record how they were used.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MxEngine/modules/FaceLibrary.h"

namespace facetest {

struct Box {
    int x, y, w, h, key;
};

// What the detectors of one library were asked, for every detector it made.
struct DetectorLog {
    std::mutex lock;
    std::vector<std::wstring> paths;
    std::vector<int> minSizes;
    std::vector<int> maxSizes;
    std::vector<unsigned char> lastPicture;
    int lastWidth = 0;
    int lastHeight = 0;
    std::atomic<int> processed{0};
    std::atomic<int> made{0};
    // How long each Process takes, in milliseconds of real time.
    std::atomic<int> processMs{0};
    // Runs inside every Process, on the detecting thread, when set (set it while no detection runs).
    std::function<void()> duringProcess;
};

class StubDetector : public COCV_Face {
public:
    StubDetector(std::vector<Box> faces, DetectorLog& log) : faces_(std::move(faces)), log_(log) {}
    bool SetPath(const wchar_t* path) override {
        std::lock_guard hold(log_.lock);
        log_.paths.emplace_back(path);
        hasCascade_ = std::wstring(path).ends_with(L".xml");
        return hasCascade_;
    }
    bool Configure(float, int, int minSize, int maxSize) override {
        std::lock_guard hold(log_.lock);
        log_.minSizes.push_back(minSize);
        log_.maxSizes.push_back(maxSize);
        return true;
    }
    bool SetImage(const unsigned char* pixels, int width, int height, int bpp) override {
        if (pixels == nullptr || width <= 0 || height <= 0 || bpp != 8)
            return false;
        std::lock_guard hold(log_.lock);
        log_.lastPicture.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
        log_.lastWidth = width;
        log_.lastHeight = height;
        found_ = 0;
        hasPicture_ = true;
        return true;
    }
    int Process(int) override {
        if (const int ms = log_.processMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        if (log_.duringProcess)
            log_.duringProcess();
        ++log_.processed;
        found_ = hasPicture_ && hasCascade_ ? static_cast<int>(faces_.size()) : 0;
        return found_;
    }
    bool GetFace(int i, int& x, int& y, int& w, int& h, int& key) override {
        if (i < 0 || i >= found_)
            return false;
        const Box& f = faces_[static_cast<std::size_t>(i)];
        x = f.x, y = f.y, w = f.w, h = f.h, key = f.key;
        return true;
    }

private:
    std::vector<Box> faces_;
    DetectorLog& log_;
    int found_ = 0;
    bool hasPicture_ = false;
    // Only an accepted cascade finds faces.
    bool hasCascade_ = false;
};

class StubFaceLibrary : public CFaceLibrary {
public:
    std::vector<Box> faces;
    DetectorLog log;
    std::unique_ptr<COCV_Face> CreateDetector() override {
        ++log.made;
        return std::make_unique<StubDetector>(faces, log);
    }
};

// Puts a library in place of the face library for a scope.
class FaceLibraryScope {
public:
    explicit FaceLibraryScope(CFaceLibrary* library) { SetFaceLibrary(library); }
    ~FaceLibraryScope() { SetFaceLibrary(nullptr); }
    FaceLibraryScope(const FaceLibraryScope&) = delete;
    FaceLibraryScope& operator=(const FaceLibraryScope&) = delete;
};

} // namespace facetest
