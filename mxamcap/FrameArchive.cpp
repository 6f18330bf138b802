// The frame archive over minizip: the writer of a recording's parts and the player of an archive.
#include "mxamcap/FrameArchive.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwctype>
#include <filesystem>

#include "mxamcap/CAMCapWndBase.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/image/ImageBuffer.h"

namespace {

// Stores already encoded frames as ZIP entries named by their time, and plays such parts back from
// a thread of its own. On the way in, Add opens a part on demand and moves to the next one at the
// size limit. On the way out, Start has the parts indexed into one map ordered by time, and Run
// walks that map against a clock, unpacking, decoding and delivering. Run reads the index and the
// open parts without a lock, so the thread must be stopped before either changes.
std::atomic<std::uint64_t> g_partLimit{kFrameArchivePartLimit};

std::string NativeName(const std::wstring& path) {
    return mx::ToFsPath(path).string();
}

// A bitmap header followed by the colour table an 8-bit frame needs.
struct FrameFormat {
    // The colours must stay directly behind the header: DeliverFrame passes on the header alone,
    // and in a Windows bitmap the colour table follows it.
    mx::BITMAPINFOHEADER header;
    mx::RGBQUAD colours[256];
};

} // namespace

void SetFrameArchivePartLimitForTesting(std::uint64_t bytes) {
    g_partLimit = bytes == 0 ? kFrameArchivePartLimit : bytes;
}

// "scene.zip" ends in no digits, so the counter stays 0 and the result is "scene.z01"; "scene.z09"
// gives "scene.z10". The rest of the name is kept, which lets Open find the parts by their common
// prefix.
std::wstring NextArchivePartName(const std::wstring& name) {
    unsigned counter = 0;
    std::wstring stem = name;
    if (name.size() > 3) {
        const wchar_t tens = name[name.size() - 2], ones = name[name.size() - 1];
        if (std::iswdigit(tens) && std::iswdigit(ones))
            counter = static_cast<unsigned>((tens - L'0') * 10 + (ones - L'0'));
        stem.resize(name.size() - 2);
    }
    // A name too short to give up two characters keeps them, so the next part never writes over this one.
    return stem + mx::FormatCW(L"%0.2u", counter + 1);
}

// ---- The writer ----

FrameArchiveWriterState::~FrameArchiveWriterState() {
    Close();
}

bool FrameArchiveWriterState::Close() {
    if (part_ == nullptr)
        return true;
    // zipClose writes the ZIP's central directory, which readers need to find the entries.
    // baseTime_ and continues_ are left alone, so that times can run on in the next part.
    const int result = zipClose(static_cast<zipFile>(part_), nullptr);
    part_ = nullptr;
    bytes_ = 0;
    return result == ZIP_OK;
}

int FrameArchiveWriterState::Add(std::wstring& captureFile, const std::uint8_t* bytes, unsigned length,
                                 double sampleTime, const wchar_t* extension) {
    // Only an open part is tested, so a frame larger than the whole limit still goes into a fresh
    // part.
    if (part_ != nullptr && bytes_ + length > g_partLimit) {
        Close();
        // The caller's own string moves on with the part, so the next change counts up from this
        // name.
        captureFile = NextArchivePartName(captureFile);
        continues_ = true;
    }
    if (part_ == nullptr) {
        // Only the first part sets the zero time; later parts keep it, so entry times continue
        // across the recording.
        if (!continues_)
            baseTime_ = sampleTime;
        part_ = zipOpen64(NativeName(captureFile).c_str(), APPEND_STATUS_CREATE);
        if (part_ == nullptr)
            return -1;
    }
    // The added half makes the cut to an integer round: 2.3456 s after the base gives 2346.1 and
    // the name "0000002346.png". A negative result becomes 0, because converting it to unsigned
    // would be undefined.
    const double ms = (sampleTime - baseTime_) * 1000.0 + 0.5;
    const auto name = mx::FormatC("%.10u.%s", static_cast<unsigned>(ms > 0.0 ? ms : 0.0),
                                  mx::WideToUtf8(extension != nullptr ? extension : L"png").c_str());
    zip_fileinfo info{};
    // PNG bytes are compressed already: they are stored as they are.
    int result = zipOpenNewFileInZip64(static_cast<zipFile>(part_), name.c_str(), &info, nullptr, 0, nullptr,
                                       0, nullptr, 0, 0, 0);
    if (result == ZIP_OK) {
        result = zipWriteInFileInZip(static_cast<zipFile>(part_), bytes, length);
        // The entry is closed even after a failed write, and the write's error is the one
        // reported.
        const int closed = zipCloseFileInZip(static_cast<zipFile>(part_));
        if (result == ZIP_OK)
            result = closed;
    }
    // Counts the frame bytes of completed entries, not the ZIP's own headers, so the file is
    // somewhat larger than bytes_.
    if (result == ZIP_OK)
        bytes_ += length;
    return result;
}

int FrameArchiveWriter(void* window, const mx::BYTE* bytes, unsigned length, double sampleTime,
                       const wchar_t* extension) {
    // The pointer must have become void* from a CAMCapWndBase pointer; one made from a derived
    // class's pointer need not convert back correctly.
    return static_cast<CAMCapWndBase*>(window)->AddArchiveFrame(bytes, length, sampleTime, extension);
}

// ---- The player ----

struct CZipPlayer::Part {
    std::wstring path;
    unzFile file = nullptr;
    ~Part() {
        if (file != nullptr)
            unzClose(file);
    }
};

CZipPlayer::CZipPlayer(CAMCapWndBase* owner) : owner_(owner) {}

CZipPlayer::~CZipPlayer() {
    // The thread has to end before Close releases the parts it reads from.
    Stop();
    Close();
}

// Must not be called on the player's own thread, for instance from within DeliverFrame, as a
// thread cannot join itself. The signal is cleared after the join: earlier, the old thread could
// miss it; left set, it would end the next Run at once.
void CZipPlayer::Stop() {
    if (!thread_.joinable())
        return;
    stop_.Request();
    thread_.join();
    stop_.Clear();
}

bool CZipPlayer::Start(const std::wstring& path, double offset) {
    Stop();
    // The offset is only kept for StartOffset and does not move the first frame played.
    startOffset_ = offset > 0.0 ? offset : 0.0;
    // The same path reuses the index, so parts that appeared on disk since then are not seen.
    if (path != path_)
        Open(path);
    if (index_.empty())
        return false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void CZipPlayer::Close() {
    index_.clear();
    parts_.clear();
}

unsigned CZipPlayer::Open(const std::wstring& path) {
    Close();
    path_ = path;
    if (path.size() < 2)
        return 0;
    // Every part shares the name but its last two characters.
    const std::filesystem::path pattern = mx::ToFsPath(path.substr(0, path.size() - 2));
    // "scene.zip" gives the prefix "scene.z", which matches "scene.zip" as well as "scene.z01".
    const std::string prefix = pattern.filename().string();
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator
             it(pattern.parent_path().empty() ? "." : pattern.parent_path(), error),
         end;
         !error && it != end; it.increment(error))
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            files.push_back(it->path());
    // The sorting fixes the part numbers only. Playing order comes from the map, so it does not
    // matter that "scene.zip" sorts after "scene.z01".
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        auto part = std::make_unique<Part>();
        part->path = mx::FromFsPath(file);
        part->file = unzOpen64(file.c_str());
        if (part->file == nullptr)
            continue;
        // Taken after the file has opened, so a file that cannot be opened leaves no gap and the
        // number matches the place in parts_.
        const std::size_t number = parts_.size();
        for (int at = unzGoToFirstFile(part->file); at == UNZ_OK; at = unzGoToNextFile(part->file)) {
            unz_file_info64 info{};
            char name[256] = {};
            unz64_file_pos position{};
            if (unzGetCurrentFileInfo64(part->file, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
                    UNZ_OK ||
                unzGetFilePos64(part->file, &position) != UNZ_OK)
                continue;
            unsigned long long ms = 0;
            const char* digit = name;
            for (; *digit >= '0' && *digit <= '9'; ++digit)
                ms = ms * 10 + static_cast<unsigned long long>(*digit - '0');
            if (digit == name)
                continue; // no frame's name
            // "0000002346.png" gives the key 2.346. Entries with the same millisecond share a key,
            // and the one indexed last replaces the others. The stored position lets Unzip go
            // straight to the entry.
            index_[static_cast<double>(ms) / 1000.0] =
                Entry{number, position.pos_in_zip_directory, position.num_of_file, info.uncompressed_size};
        }
        parts_.push_back(std::move(part));
    }
    return static_cast<unsigned>(index_.size());
}

bool CZipPlayer::Unzip(const Entry& entry, std::vector<std::uint8_t>& bytes) {
    // An entry that claims more than a picture may hold is damaged.
    if (entry.size == 0 || entry.size > mx::Image::kMaxPixelBytes)
        return false;
    unzFile file = parts_[entry.part]->file;
    unz64_file_pos position{entry.position, entry.directoryEntry};
    if (unzGoToFilePos64(file, &position) != UNZ_OK || unzOpenCurrentFile(file) != UNZ_OK)
        return false;
    bytes.resize(entry.size);
    std::size_t got = 0;
    int read = 0;
    // Reads at most 1 MiB at a time until the buffer is full. Data that ends early gives 0 and an
    // error a negative number; both fail the test at the end.
    while (got < bytes.size() && (read = unzReadCurrentFile(file, bytes.data() + got,
                                                            static_cast<unsigned>(std::min<std::size_t>(
                                                                bytes.size() - got, 1u << 20)))) > 0)
        got += static_cast<std::size_t>(read);
    // The check of the entry's CRC comes with the close.
    const int closed = unzCloseCurrentFile(file);
    return read >= 0 && got == bytes.size() && closed == UNZ_OK;
}

void CZipPlayer::Run() {
    CaptureTimer clock;
    std::vector<std::uint8_t> bytes;
    mx::Image image;
    // Start makes sure that the index is not empty; the loop dereferences entry without a test.
    auto entry = index_.begin();
    while (!stop_.Requested()) {
        const double now = clock.Seconds();
        if (entry->first > now) {
            // Waits in steps of about a fifth of the remaining time, at most 5: 0.018 s gives 3.6,
            // rounded up to 4, while 0.1 s gives 20, cut to 5. Short steps keep the timing close
            // and let Stop take effect soon.
            const double ms = (entry->first - now) * 200.0;
            stop_.SleepFor(ms < 5.0 ? static_cast<std::uint32_t>(std::ceil(ms)) : 5);
            continue;
        }
        if (Unzip(entry->second, bytes) && ImageFromBytes(image, bytes.data(), bytes.size()))
            DeliverFrame(image, entry->first);
        // Reached for unreadable entries too, so a damaged one is skipped. After the last entry
        // clock and map start over together, and the delivered times jump back.
        if (++entry == index_.end()) {
            clock.Reset();
            entry = index_.begin();
        }
    }
}

void CZipPlayer::DeliverFrame(mx::Image& image, double time) {
    const int depth = image.BitsPerPixel();
    // The subtype lookup below relies on this test: 8, 16, 24 and 32 give the indices 0 to 3
    // through depth / 8 - 1.
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return;
    static const MediaSubtype kSubtypes[] = {MediaSubtype::RGB8, MediaSubtype::RGB565, MediaSubtype::RGB24,
                                             MediaSubtype::RGB32};
    FrameFormat format{};
    format.header.biSize = sizeof(mx::BITMAPINFOHEADER);
    format.header.biWidth = image.Width();
    format.header.biHeight = image.Height();
    format.header.biPlanes = 1;
    format.header.biBitCount = static_cast<mx::WORD>(depth);
    if (depth == 8) {
        format.header.biClrUsed = 256;
        std::copy(image.Palette().begin(), image.Palette().end(), format.colours);
    }
    mx::BYTE* pixels = mx::PrepareImageBuffer(image, image.Width(), image.Height(), depth);
    owner_->DeliverSourceFrame(time, pixels, format.header, kSubtypes[depth / 8 - 1]);
}
