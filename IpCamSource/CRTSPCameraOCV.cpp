// The OpenCV reader: opening, the read loop with its recording step, and the delivery thread.
#include "IpCamSource/CRTSPCameraOCV.h"

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Captures through OpenCV on a reader thread, records the pictures on request and passes them to
// the callback on a second thread. One Worker holds everything tied to an open capture: OpenStream
// makes it, and CloseStream destroys it together with its delivery thread. ReadPictures puts
// copies into a bounded queue that DeliveryLoop empties, so a slow callback loses pictures instead
// of delaying reading and recording. StartRecord only leaves a file name, under readerLock_, and
// Record opens and feeds the writer on the reader thread.
constexpr std::uint32_t kReopenMs = 500;
// A silent stream ends its read after this long, so that Stop is never kept waiting longer.
constexpr int kStreamTimeoutMs = 5000;

// Decides between a device index and a stream address: "0" opens capture device 0, while an empty
// text does not count as digits.
bool IsDigits(const std::wstring& text) {
    return !text.empty() && text.find_first_not_of(L"0123456789") == std::wstring::npos;
}

} // namespace

struct CRTSPCameraOCV::Worker {
    explicit Worker(CIPCameraCallback* callback) : callback(callback) {
        delivery.Start([this] { DeliveryLoop(); }, 0, mx::ThreadPriority::Highest);
    }
    // Pictures still queued are dropped; a callback already running is waited for.
    ~Worker() {
        stop.store(true);
        delivery.Join();
    }

    void DeliveryLoop() {
        while (!stop.load()) {
            cv::Mat picture;
            {
                std::lock_guard lock(queueLock);
                if (!queue.empty()) {
                    // Taken out under the lock but delivered after it is released, so that Queue
                    // never waits for the callback.
                    picture = std::move(queue.front());
                    queue.pop_front();
                }
            }
            if (!picture.empty() && callback != nullptr)
                callback->OnFrame(picture.data, picture.cols, picture.rows);
            mx::Sleep(1);
        }
    }

    // A copy of the picture joins the queue unless it is full.
    void Queue(const cv::Mat& picture) {
        std::lock_guard lock(queueLock);
        // When the queue is full the new picture is dropped and the waiting ones stay. The clone
        // is needed because copying a cv::Mat shares its pixels, which the next read may
        // overwrite.
        if (queue.size() < kQueueLimit)
            queue.push_back(picture.clone());
    }

    CIPCameraCallback* const callback;
    std::atomic<bool> stop{false};
    cv::VideoCapture capture;
    double fps = 0.0;
    std::unique_ptr<cv::VideoWriter> writer; // under the reader lock
    std::string fileName;                    // under the reader lock; empty while not recording
    std::mutex queueLock;
    std::deque<cv::Mat> queue;
    mx::Thread delivery; // last: it starts once the rest exists and stops first
};

CRTSPCameraOCV::CRTSPCameraOCV(CIPCameraCallback* callback) : callback_(callback) {}

CRTSPCameraOCV::~CRTSPCameraOCV() {
    Stop();
    CloseStream();
}

// A null path ends recording. The name lives in the Worker, so a reopened stream records nothing
// until this is called again. Dropping the writer closes the current file, and the next picture
// opens the new one.
bool CRTSPCameraOCV::StartRecord(const wchar_t* path) {
    std::lock_guard lock(readerLock_);
    if (!worker_)
        return false;
    worker_->fileName = path != nullptr ? mx::ToFsPath(path).string() : std::string();
    worker_->writer.reset();
    return true;
}

void CRTSPCameraOCV::CloseStream() {
    opened_.store(false);
    std::unique_ptr<Worker> worker;
    {
        std::lock_guard lock(readerLock_);
        // Only moved out here and destroyed after this block: the join may wait for a callback
        // that itself calls a method needing the lock, such as Queued.
        worker = std::move(worker_);
    }
    // Its destruction joins the delivery thread, then lets the writer, the capture and the queue go.
}

// True as soon as a Worker exists, which includes one that a failed Open has left.
bool CRTSPCameraOCV::IsOpen() {
    std::lock_guard lock(readerLock_);
    return worker_ != nullptr;
}

bool CRTSPCameraOCV::Start(const wchar_t* address, const wchar_t* options) {
    Stop();
    // Works on copies, so a refused text leaves both stored ones unchanged, though the previous
    // reader has already been stopped.
    std::wstring newAddress = address_;
    std::wstring newOptions = options_;
    if ((address != nullptr && !ipcam::StoreReaderText(address, newAddress)) ||
        (options != nullptr && !ipcam::StoreReaderText(options, newOptions)))
        return false;
    address_ = std::move(newAddress);
    options_ = std::move(newOptions);
    return StartThread([this] { ReadLoop(); });
}

void CRTSPCameraOCV::Stop() {
    EndThread();
    stop_.store(false);
}

bool CRTSPCameraOCV::Open(const wchar_t* address, const wchar_t* options) {
    if (IsRunning())
        return false;
    if (options != nullptr && !ipcam::StoreReaderText(options, options_))
        return false;
    return OpenStream(address);
}

std::size_t CRTSPCameraOCV::Queued() {
    std::lock_guard lock(readerLock_);
    if (!worker_)
        return 0;
    // The reader lock keeps the Worker in place while its queue is counted.
    std::lock_guard queueLock(worker_->queueLock);
    return worker_->queue.size();
}

bool CRTSPCameraOCV::OpenStream(const wchar_t* address) {
    std::lock_guard lock(readerLock_);
    CloseStream();
    if (address != nullptr && !ipcam::StoreReaderText(address, address_))
        return false;
    worker_ = std::make_unique<Worker>(callback_);
    cv::VideoCapture& capture = worker_->capture;
    bool opened = false;
    if (IsDigits(address_)) {
        opened = capture.open(static_cast<int>(mx::ParseLongC(address_)), cv::CAP_ANY);
    } else {
        const std::vector<int> parameters = {cv::CAP_PROP_HW_ACCELERATION,   cv::VIDEO_ACCELERATION_ANY,
                                             cv::CAP_PROP_OPEN_TIMEOUT_MSEC, kStreamTimeoutMs,
                                             cv::CAP_PROP_READ_TIMEOUT_MSEC, kStreamTimeoutMs};
        opened = capture.open(ipcam::AddressForFfmpeg(address_), cv::CAP_FFMPEG, parameters);
    }
    if (!opened || !capture.isOpened()) {
        // The record stays until the next Close.
        capture.release();
        return false;
    }
    worker_->fps = capture.get(cv::CAP_PROP_FPS);
    lastPicture_.store(mx::GetTickCount64());
    opened_.store(true);
    return true;
}

void CRTSPCameraOCV::ReadLoop() {
    while (!stop_.load()) {
        if (OpenStream(nullptr))
            ReadPictures();
        CloseStream();
        if (stop_.load())
            break;
        mx::Sleep(kReopenMs);
    }
    CloseStream();
}

void CRTSPCameraOCV::ReadPictures() {
    mx::Thread::SetCurrentPriority(mx::ThreadPriority::Highest);
    Worker& worker = *worker_;
    cv::Mat picture;
    while (!stop_.load() && opened_.load()) {
        if (!worker.capture.read(picture) || picture.empty())
            break;
        // Recording comes before the type check, so a picture of another type can reach the file
        // but not the callback, which is told only the size.
        Record(picture);
        if (picture.type() == CV_8UC3)
            worker.Queue(picture);
        lastPicture_.store(mx::GetTickCount64());
    }
    std::lock_guard lock(readerLock_);
    // Closes the file as soon as reading ends.
    worker.writer.reset();
    mx::Thread::SetCurrentPriority(mx::ThreadPriority::Normal);
}

void CRTSPCameraOCV::Record(const cv::Mat& picture) {
    std::lock_guard lock(readerLock_);
    Worker& worker = *worker_;
    if (worker.fileName.empty()) {
        worker.writer.reset();
        return;
    }
    // Opened only with the first picture, because the writer needs its size. A capture that
    // reports no rate is recorded at 30 frames per second.
    if (!worker.writer) {
        const double fps = worker.fps > 0.0 ? worker.fps : 30.0;
        // The first codec that opens is kept. If none does, this picture is not recorded and the
        // next one tries all three again.
        for (const char* code : {"avc1", "MP4V", "MJPG"}) {
            auto writer = std::make_unique<cv::VideoWriter>(
                worker.fileName, cv::VideoWriter::fourcc(code[0], code[1], code[2], code[3]), fps,
                picture.size(), true);
            if (writer->isOpened()) {
                worker.writer = std::move(writer);
                break;
            }
        }
    }
    if (worker.writer)
        worker.writer->write(picture);
}
