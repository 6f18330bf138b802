// A reader's callback that keeps what it is handed: the count, the sizes and the last picture.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "IpCamSource/CIPCameraBase.h"

class PictureLog : public CIPCameraCallback {
public:
    explicit PictureLog(mx::SIZE requested = {0, 0}) : requested_(requested) {}

    mx::SIZE GetRequestedSize() override { return requested_; }
    bool OnFrame(const unsigned char* pixels, int width, int height) override {
        if (beforeKeeping)
            beforeKeeping();
        std::lock_guard hold(lock_);
        sizes_.emplace_back(width, height);
        last_.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
        firstBytes_.push_back(pixels[0]);
        arrived_.notify_all();
        return true;
    }

    // Waits (at most timeoutMs of real time, a guard against a hang) until n pictures have come.
    bool WaitFor(std::size_t n, int timeoutMs = 10000) {
        std::unique_lock hold(lock_);
        return arrived_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                 [&] { return sizes_.size() >= n; });
    }
    std::size_t Count() {
        std::lock_guard hold(lock_);
        return sizes_.size();
    }
    std::pair<int, int> LastSize() {
        std::lock_guard hold(lock_);
        return sizes_.empty() ? std::make_pair(0, 0) : sizes_.back();
    }
    // The first byte of every picture (blue of its first pixel).
    std::vector<unsigned char> FirstBytes() {
        std::lock_guard hold(lock_);
        return firstBytes_;
    }
    std::vector<unsigned char> Last() {
        std::lock_guard hold(lock_);
        return last_;
    }

    // Runs on the reader's thread before each picture is kept (a test may block there).
    std::function<void()> beforeKeeping;

private:
    const mx::SIZE requested_;
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::pair<int, int>> sizes_;
    std::vector<unsigned char> firstBytes_;
    std::vector<unsigned char> last_;
};
