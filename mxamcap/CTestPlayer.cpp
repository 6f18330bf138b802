// The Test device's frame thread on an absolute schedule.
#include "mxamcap/CTestPlayer.h"

#include <cmath>
#include <limits>
#include <vector>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CaptureUtilities.h"
#include "platform/base/Clock.h"
#include "platform/base/Thread.h"

CTestPlayer::CTestPlayer(CAMCapWndBase* window, int device) : window_(window), device_(device) {}

CTestPlayer::~CTestPlayer() {
    Stop();
}

bool CTestPlayer::Start() {
    std::lock_guard lock(lock_);
    if (!worker_)
        worker_ = std::make_shared<std::thread>([this] { Run(); });
    return true;
}

bool CTestPlayer::IsRunning() const {
    std::lock_guard lock(lock_);
    return worker_ != nullptr;
}

void CTestPlayer::Stop() {
    std::lock_guard lock(lock_);
    if (!worker_)
        return;
    stop_.Request();
    worker_->join();
    worker_.reset();
    stop_.Clear();
}

void CTestPlayer::Run() {
    mx::Thread::SetCurrentPriority(mx::ThreadPriority::AboveNormal);
    const tagAMCAP_DEVICE record = window_->DeviceRecord(device_);
    const double fps = record.fps;
    const int width = std::max(record.w, 0), height = std::max(record.h, 0);
    // A black bitmap, its rows padded to 4 bytes as the header's bitmap layout has them.
    std::vector<mx::BYTE> frame(
        width > 0 && height > 0 ? static_cast<std::size_t>(DibStride(width, 24)) * height : 0);
    CaptureTimer timer;
    for (long long k = 0; !stop_.Requested(); ++k) {
        // Frame k is due k / fps seconds after the start, however late the frame before it came; without a
        // rate only frame 0 is.
        const double due = k == 0      ? 0.0
                           : fps > 0.0 ? static_cast<double>(k) / fps
                                       : std::numeric_limits<double>::infinity();
        for (double left = due - timer.Seconds(); left > 0.0; left = due - timer.Seconds()) {
            const double ms = std::ceil(left * 1000.0);
            if (stop_.SleepFor(ms > 1e6 ? mx::INFINITE : static_cast<std::uint32_t>(ms)))
                return;
        }
        if (stop_.Requested())
            break;
        OnFrame(due, frame.empty() ? nullptr : frame.data(), frame.empty() ? 0 : width,
                frame.empty() ? 0 : height);
    }
}

void CTestPlayer::OnFrame(double sampleTime, mx::BYTE* pixels, int width, int height) {
    window_->DeliverRgb24Frame(sampleTime, pixels, width, height);
}
