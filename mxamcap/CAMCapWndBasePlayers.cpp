// The capture window's frame sources that are not graphs: the players of the Test, FFMPEG and web channel
// devices and of frame archives, the frames they hand over, and the image-sequence recording.
#include "mxamcap/CAMCapWndBase.h"

#include "mxamcap/CFFMPEGPlayer.h"
#include "mxamcap/CRTCPlayer.h"
#include "mxamcap/CTestPlayer.h"
#include "mxamcap/FrameArchive.h"

bool CAMCapWndBase::AlternativePlayerExists() const {
    return testPlayer_ || ffmpegPlayer_ || rtcPlayer_;
}

bool CAMCapWndBase::ArchiveOrFfmpegPlayerExists() const {
    return zipPlayer_ || ffmpegPlayer_;
}

int CAMCapWndBase::PlayerDevice() const {
    if (testPlayer_)
        return testPlayer_->Device();
    if (ffmpegPlayer_)
        return ffmpegPlayer_->Device();
    if (rtcPlayer_)
        return rtcPlayer_->Device();
    return -1;
}

void CAMCapWndBase::ReleasePlayers() {
    // Each player's end stops its threads; the frame each delivers meanwhile still finds the window.
    testPlayer_.reset();
    ffmpegPlayer_.reset();
    rtcPlayer_.reset();
    zipPlayer_.reset();
}

bool CAMCapWndBase::StartTestPlayer(int device) {
    testPlayer_ = std::make_shared<CTestPlayer>(this, device);
    Gcap().previewState = 1;
    return testPlayer_->Start();
}

bool CAMCapWndBase::StartFfmpegPlayer(int device) {
    ffmpegPlayer_ = std::make_shared<CFFMPEGPlayer>(this, device);
    Gcap().previewState = 1;
    return ffmpegPlayer_->Start();
}

bool CAMCapWndBase::StartRtcPlayer(int device) {
    rtcPlayer_ = std::make_shared<CRTCPlayer>(this, device);
    Gcap().previewState = 1;
    return rtcPlayer_->OpenWindow();
}

mx::HWND CAMCapWndBase::RtcWindow() const {
    return rtcPlayer_ ? rtcPlayer_->FrameWindow() : nullptr;
}

bool CAMCapWndBase::PlayZip(const std::wstring& archive, double start) {
    tagAMCAP_GCAP& gcap = Gcap();
    gcap.previewState = 1;
    zipPlayer_.reset();
    zipPlayer_ = std::make_unique<CZipPlayer>(this);
    if (zipPlayer_->Start(archive, start))
        return true;
    // An archive without frames plays nothing, so nothing is said to run.
    zipPlayer_.reset();
    gcap.previewState = 0;
    FormatErrorText(L"No frame found in %ls", archive.c_str());
    return false;
}

void CAMCapWndBase::StopArchivePlayer() {
    zipPlayer_.reset();
}

void CAMCapWndBase::DeliverSourceFrame(double sampleTime, mx::BYTE* pixels,
                                       const mx::BITMAPINFOHEADER& header, MediaSubtype subtype) {
    const AMCapFrameCallback callback = videoGrabber_.Callback();
    if (callback == nullptr)
        return;
    videoGrabber_.SetSubtype(subtype);
    const long bytes = static_cast<long>(DibStride(header.biWidth, header.biBitCount)) *
                       (header.biHeight < 0 ? -header.biHeight : header.biHeight);
    callback(videoGrabber_.UserData(), sampleTime, pixels, bytes, &header);
}

void CAMCapWndBase::DeliverRgb24Frame(double sampleTime, mx::BYTE* pixels, int width, int height) {
    mx::BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    DeliverSourceFrame(sampleTime, pixels, header, MediaSubtype::RGB24);
}

void CAMCapWndBase::OnPlayerTimer(mx::UINT_PTR id) {
    if (id == 121 && ffmpegPlayer_)
        ffmpegPlayer_->CheckWatchdog();
    if (id == 122 && rtcPlayer_)
        rtcPlayer_->OnTick();
}

// ---- The image-sequence recording ----

void CAMCapWndBase::StartImageSequence() {
    std::lock_guard lock(archiveLock_);
    if (!archive_)
        archive_ = std::make_unique<FrameArchiveWriterState>();
    videoGrabber_.SetPngCallback(&FrameArchiveWriter, this);
}

void CAMCapWndBase::StopImageSequence() {
    videoGrabber_.SetPngCallback(nullptr, nullptr);
    // A frame still on its way finds no recording, so it cannot start the archive again from its first part.
    std::lock_guard lock(archiveLock_);
    archive_.reset();
}

int CAMCapWndBase::AddArchiveFrame(const mx::BYTE* bytes, unsigned length, double sampleTime,
                                   const wchar_t* extension) {
    std::lock_guard archive(archiveLock_);
    if (!archive_)
        return -1;
    std::lock_guard lock(lock_);
    return archive_->Add(Gcap().captureFile, bytes, length, sampleTime, extension);
}
