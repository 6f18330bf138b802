// Frame archives: a capture recorded as an image sequence, each frame a PNG entry named by its milliseconds
// since the first frame ("%0.10u.png"), in ZIP parts of bounded size (scene.zip, scene.z01, scene.z02, ...);
// the writer the capture window's encoded-frame callback feeds, and the player that replays an archive into
// the capture window as if its frames came from a device, in real time and without end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mxamcap/CaptureUtilities.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CAMCapWndBase;

// The byte count of its entries after which a part takes no further entry.
constexpr std::uint64_t kFrameArchivePartLimit = 2097152000;
// Tests lower the limit (0 restores it).
void SetFrameArchivePartLimitForTesting(std::uint64_t bytes);

// The open part of a recording, kept by the capture window under its image-sequence lock.
class FrameArchiveWriterState {
public:
    FrameArchiveWriterState() = default;
    ~FrameArchiveWriterState(); // closes the part
    FrameArchiveWriterState(const FrameArchiveWriterState&) = delete;
    FrameArchiveWriterState& operator=(const FrameArchiveWriterState&) = delete;

    // Adds one encoded frame to the part of the capture file, opening the part (or the next one) as needed;
    // 0, or the zip library's error code, or -1 when a part cannot be created.
    int Add(std::wstring& captureFile, const std::uint8_t* bytes, unsigned length, double sampleTime,
            const wchar_t* extension);
    // Closes the open part; false when it could not be completed.
    bool Close();

private:
    void* part_ = nullptr; // zipFile
    std::uint64_t bytes_ = 0;
    double baseTime_ = 0.0;
    bool continues_ = false; // the next part carries on the recording of the one closed
};

// The capture window's encoded-frame callback (user: the window): one frame into the window's recording.
int FrameArchiveWriter(void* window, const mx::BYTE* bytes, unsigned length, double sampleTime,
                       const wchar_t* extension);

// The name of the part after the one named: its last two characters read as a number (0 when they are not
// digits), plus 1, in at least two digits.
std::wstring NextArchivePartName(const std::wstring& name);

class CZipPlayer {
public:
    explicit CZipPlayer(CAMCapWndBase* owner);
    virtual ~CZipPlayer();
    CZipPlayer(const CZipPlayer&) = delete;
    CZipPlayer& operator=(const CZipPlayer&) = delete;

    // Plays the archive from its first entry (indexing it when it is not the one indexed last); false when
    // it holds no frame.
    bool Start(const std::wstring& path, double offset);
    void Stop();
    // Indexes every part of the archive; the number of frame times.
    unsigned Open(const std::wstring& path);
    void Close();
    bool IsRunning() const { return thread_.joinable(); }
    double StartOffset() const { return startOffset_; }

    // One decoded frame to the owner's video callback.
    virtual void DeliverFrame(mx::Image& image, double time);

private:
    struct Entry {
        std::size_t part = 0;
        std::uint64_t position = 0; // of the entry's record in its part
        std::uint64_t directoryEntry = 0;
        std::uint64_t size = 0; // uncompressed
    };
    struct Part;

    void Run();
    bool Unzip(const Entry& entry, std::vector<std::uint8_t>& bytes);

    CAMCapWndBase* const owner_;
    double startOffset_ = 0.0;
    StopSignal stop_;
    std::thread thread_;
    std::wstring path_;
    std::vector<std::unique_ptr<Part>> parts_;
    std::map<double, Entry> index_; // by the entry's time in seconds
};
