// The thermal program's window: found by its title on the display, its picture copied and its temperature
// texts read once per video frame on the streaming thread; PNG encoding and writing stay on eight writer
// threads so that a slow disk does not hold up the camera.
#include "mxamcap/CThermalCoxGrabber.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/CaptureUtilities.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

std::shared_ptr<CThermalCoxGrabber> CThermalCoxGrabber::Create(CAMCapWndBase* window) {
    std::unique_ptr<mx::ForeignWindows> display = mx::ForeignWindows::Open();
    if (!display)
        return nullptr;
    CThermalCoxGrabber probe(window, std::move(display), {});
    const Controls controls = probe.FindThermalControls();
    if (!controls.Complete())
        return nullptr;
    return std::shared_ptr<CThermalCoxGrabber>(
        new CThermalCoxGrabber(window, std::move(probe.display_), controls));
}

CThermalCoxGrabber::CThermalCoxGrabber(CAMCapWndBase* window, std::unique_ptr<mx::ForeignWindows> display,
                                       Controls controls)
    : window_(window), display_(std::move(display)), controls_(controls) {}

CThermalCoxGrabber::~CThermalCoxGrabber() {
    for (Writer& writer : writers_) {
        {
            std::lock_guard lock(writer.lock);
            writer.stop = true;
        }
        writer.wake.notify_all();
    }
    for (Writer& writer : writers_)
        if (writer.thread.joinable())
            writer.thread.join();
}

CThermalCoxGrabber::Controls CThermalCoxGrabber::FindThermalControls() {
    Controls found;
    const mx::ForeignWindow top = display_ ? display_->FindByTitle(kWindowTitle) : 0;
    if (top == 0)
        return found;
    // A later window with the same number replaces an earlier one.
    for (const mx::ForeignWindow child : display_->Descendants(top)) {
        const std::optional<long> id = display_->ControlId(child);
        if (!id)
            continue;
        if (*id == kPictureControl)
            found.picture = child;
        else if (*id == kFirstTemperatureControl)
            found.first = child;
        else if (*id == kSecondTemperatureControl)
            found.second = child;
    }
    return found;
}

double CThermalCoxGrabber::ReadTemperature(mx::ForeignWindow control) {
    // Leading blanks skipped, the number up to the first character that does not fit, 0 when none does; in
    // the C locale whatever the user's decimal comma.
    return mx::ParseDoubleC(display_->Text(control));
}

std::shared_ptr<CThermalCoxGrabber::tagFRAME>
CThermalCoxGrabber::GrabFrame(const std::wstring& captureFile, double sampleTime, std::uint64_t localMs1970) {
    auto frame = std::make_shared<tagFRAME>();
    frame->time = sampleTime;
    frame->systemMs = localMs1970;
    std::lock_guard lock(grabLock_);
    // A restarted thermal program is picked up on the next frame.
    if (!controls_.Complete() || !display_->Exists(controls_.picture))
        controls_ = FindThermalControls();
    if (!controls_.Complete() || !display_->Grab(controls_.picture, frame->image) || frame->image.IsNull())
        return nullptr;
    if (!captureFile.empty()) {
        // Names come from the local wall time, which runs back at the autumn clock change and may repeat
        // within a millisecond: a name never comes twice, so no frame of a recording replaces another.
        const std::uint64_t nameMs = lastNameMs_ == 0 ? localMs1970 : std::max(localMs1970, lastNameMs_ + 1);
        lastNameMs_ = nameMs;
        frame->file = RemoveFileExtension(captureFile) + L"/" +
                      mx::FormatCW(L"%013llu.png", static_cast<unsigned long long>(nameMs));
    }
    frame->t1 = ReadTemperature(controls_.first);
    frame->t2 = ReadTemperature(controls_.second);
    if (!frame->file.empty() && window_ != nullptr && window_->Gcap().capturing != 0)
        Queue(frame);
    else
        frame->file.clear(); // not recording: the frame names no file
    return frame;
}

bool CThermalCoxGrabber::Queue(const std::shared_ptr<tagFRAME>& frame) {
    Writer& writer = writers_[nextWriter_++ % kWriters];
    {
        std::lock_guard lock(writer.lock);
        if (writer.queue.size() >= kWriterQueueLimit) {
            frame->file.clear();
            return false;
        }
        writer.queue.push_back(frame);
        if (!writer.thread.joinable())
            writer.thread = std::thread([this, &writer] { WriteFrames(writer); });
    }
    writer.wake.notify_one();
    return true;
}

void CThermalCoxGrabber::WriteFrames(Writer& writer) {
    std::unique_lock lock(writer.lock);
    while (true) {
        writer.wake.wait(lock, [&writer] { return !writer.queue.empty() || writer.stop; });
        if (writer.queue.empty())
            return; // stopped, and everything queued is written
        const std::shared_ptr<tagFRAME> frame = writer.queue.front();
        writer.queue.pop_front();
        const bool first = writer.written++ == 0;
        lock.unlock();
        std::error_code ignored;
        if (first)
            std::filesystem::create_directories(mx::ToFsPath(PathFolderPart(frame->file)), ignored);
        std::string error;
        if (!frame->image.Save(frame->file, error))
            mx::ReportEvent("mxamcap", mx::EventType::Warning,
                            "Cannot write the thermal frame " + mx::WideToUtf8(frame->file) + ": " + error);
        lock.lock();
    }
}
