/*
 * Moves pictures between files, encoded bytes and Image objects. Load reads a file whole and hands
 * it to Decode, which picks the codec by content; Save takes its bytes from Encode, which picks by
 * extension, and stores them through a partial file. CreateFor checks the size and sets up the
 * buffer for Create and for decoding. New pictures and encoded bytes are built in locals and moved
 * into place last, so a failure leaves the old ones alone. Create, Load, Decode and Encode turn a
 * failed allocation into false.
 */
#include "platform/image/Image.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/image/ImageCodecs.h"

namespace mx {
namespace {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Reads errno, so it has to run before another call changes it; a caller that cleans up first must
// put the value back.
std::string SystemError(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// Appends to data, which should come in empty and may hold part of the file after a failure.
// Reading until nothing comes needs no file size beforehand.
bool ReadWholeFile(const std::filesystem::path& path, ImageCodecs::Bytes& data, std::string& error) {
    FilePtr file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        error = SystemError("cannot open", path);
        return false;
    }
    // A picture file is never larger than its biggest pixel buffer plus headers and a palette.
    constexpr std::size_t kMaxFileBytes = Image::kMaxPixelBytes + (std::size_t{1} << 16);
    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        // Tested before the insert, so data never holds more than the limit of 1 GiB plus 64 KiB.
        if (data.size() + got > kMaxFileBytes) {
            error = "file too large: " + path.string();
            return false;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart.
    if (std::ferror(file.get())) {
        error = SystemError("cannot read", path);
        return false;
    }
    return true;
}

constexpr const char* kPartialMark = ".saving-";

// The partial files "<name>.saving-<pid>-<n>" of this file's name whose process no longer runs: a save that
// was killed left them, and nothing else would ever remove them. The folder is read with readdir, which keeps
// the look cheap in a folder of many pictures.
void RemoveDeadPartials(const std::filesystem::path& path) {
    // A bare file name has an empty parent path, which opendir cannot open, so the current folder
    // is named outright.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    struct CloseListing {
        void operator()(DIR* listing) const { closedir(listing); }
    };
    const std::unique_ptr<DIR, CloseListing> listing(opendir(folder.c_str()));
    // The clean-up is no condition for saving: if the folder cannot be listed, the save still goes
    // on.
    if (!listing)
        return;
    // For a.png the prefix is a.png.saving- and the name a.png.saving-812-3 gives process 812.
    const std::string prefix = path.filename().string() + kPartialMark;
    while (const dirent* entry = readdir(listing.get())) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char* number = entry->d_name + prefix.size();
        char* after = nullptr;
        const long pid = std::strtol(number, &after, 10);
        // Names without a number and a dash after it are not ours to remove. A pid of 0 or below
        // would make kill address a process group, and our own pid is skipped because another
        // thread may be saving right now.
        if (after == number || *after != '-' || pid <= 0 || pid == getpid())
            continue;
        // A process of another user that runs answers EPERM: only one that is gone answers ESRCH.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            unlinkat(dirfd(listing.get()), entry->d_name, 0);
    }
}

// The bytes go to a new file beside the old one, which takes the old one's place only once it is whole and
// on the disk: a process that dies while saving, or a disk that fills, leaves the old file as it was.
bool WriteWholeFile(const std::filesystem::path& path, const ImageCodecs::Bytes& data, std::string& error) {
    RemoveDeadPartials(path);
    // Shared by all threads, so that each attempt in this process gets a name of its own, even for
    // two saves to one path.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path partial;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        partial = path;
        partial += kPartialMark + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
        // O_EXCL refuses a name that exists, such as one left by a dead process that had our pid;
        // the loop then tries the next number. Any other error would only repeat, so it ends the
        // loop.
        fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = SystemError("cannot create", path);
        return false;
    }
    bool ok = true;
    // write may take fewer bytes than it was given, so the loop continues from done; a call
    // interrupted by a signal is simply repeated.
    for (std::size_t done = 0; ok && done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            ok = false;
    }
    // The bytes must reach the disk before the rename, or a power failure could leave the final
    // name on an incomplete file.
    ok = ok && fsync(fd) == 0;
    // Kept before close can change errno. close may itself be the first to report a failed write,
    // so its error counts when all went well until then.
    int failure = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    // The partial file lies in the target's folder, because rename cannot cross file systems;
    // there it replaces the old file in one step.
    if (ok && std::rename(partial.c_str(), path.c_str()) == 0)
        return true;
    if (ok)
        failure = errno;
    unlink(partial.c_str());
    // unlink may have changed errno, which SystemError reads.
    errno = failure;
    error = SystemError("cannot write", path);
    return false;
}

enum class FileFormat { Png, Jpeg, Bmp, Gif, Unknown };

FileFormat FormatFromExtension(std::wstring_view path) {
    // Separators are searched for along with the dot, so a dot in a folder name does not count: in
    // pics.old/photo the last hit is the slash, and the format is Unknown.
    const std::size_t dot = path.find_last_of(L"./\\");
    if (dot == std::wstring_view::npos || path[dot] != L'.')
        return FileFormat::Unknown;
    const std::wstring extension = LowerCase(path.substr(dot + 1));
    if (extension == L"png")
        return FileFormat::Png;
    if (extension == L"jpg" || extension == L"jpeg")
        return FileFormat::Jpeg;
    if (extension == L"bmp")
        return FileFormat::Bmp;
    if (extension == L"gif")
        return FileFormat::Gif;
    return FileFormat::Unknown;
}

} // namespace

bool Image::Create(int width, int height, int bitsPerPixel) {
    std::string ignored;
    try {
        return ImageCodecs::CreateFor(*this, width, height, bitsPerPixel, ignored);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Image::Destroy() {
    *this = Image();
}

// The default branch is the 32-bit one, since CreateFor admits no depth but 8, 24 and 32. Neither
// x nor y is checked.
RGBQUAD Image::PixelColor(int x, int y) const {
    const std::uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
    case 8:
        return palette_[row[x]];
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        return RGBQUAD{p[0], p[1], p[2], 0};
    }
    default: {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        return RGBQUAD{p[0], p[1], p[2], p[3]};
    }
    }
}

bool Image::Load(std::wstring_view path, std::string& error) {
    try {
        ImageCodecs::Bytes data;
        if (!ReadWholeFile(ToFsPath(path), data, error))
            return false;
        if (Decode(data, error))
            return true;
        // Decode knows only the bytes, so the path is added to its text here.
        error += " (" + WideToUtf8(path) + ")";
        return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory reading " + WideToUtf8(path);
        return false;
    }
}

bool Image::Decode(std::span<const std::uint8_t> data, std::string& error) {
    try {
        Image decoded;
        bool ok = false;
        // The bytes decide, not a name: a JPEG picture in a file called .png still loads.
        if (ImageCodecs::IsPng(data))
            ok = ImageCodecs::DecodePng(data, decoded, error);
        else if (ImageCodecs::IsJpeg(data))
            ok = ImageCodecs::DecodeJpeg(data, decoded, error);
        else if (ImageCodecs::IsBmp(data))
            ok = ImageCodecs::DecodeBmp(data, decoded, error);
        else if (ImageCodecs::IsGif(data))
            ok = ImageCodecs::DecodeGif(data, decoded, error);
        else
            error = "not a PNG, JPEG, BMP or GIF picture";
        if (ok)
            *this = std::move(decoded);
        return ok;
    } catch (const std::bad_alloc&) {
        error = "out of memory decoding a picture";
        return false;
    }
}

bool Image::Encode(std::wstring_view name, std::vector<std::uint8_t>& bytes, std::string& error) const {
    if (IsNull()) {
        error = "no picture to save";
        return false;
    }
    try {
        ImageCodecs::Bytes data;
        bool ok = false;
        switch (FormatFromExtension(name)) {
        case FileFormat::Png:
            ok = ImageCodecs::EncodePng(*this, data, error);
            break;
        case FileFormat::Jpeg:
            ok = ImageCodecs::EncodeJpeg(*this, data, error);
            break;
        case FileFormat::Bmp:
            ok = ImageCodecs::EncodeBmp(*this, data, error);
            break;
        case FileFormat::Gif:
            ok = ImageCodecs::EncodeGif(*this, data, error);
            break;
        case FileFormat::Unknown:
            error = "no image format for the extension of " + WideToUtf8(name);
            break;
        }
        if (ok)
            bytes = std::move(data);
        return ok;
    } catch (const std::bad_alloc&) {
        error = "out of memory encoding " + WideToUtf8(name);
        return false;
    }
}

bool Image::Save(std::wstring_view path, std::string& error) const {
    ImageCodecs::Bytes data;
    // The order matters: the disk is not touched until encoding has given the whole file.
    return Encode(path, data, error) && WriteWholeFile(ToFsPath(path), data, error);
}

// Width and height come as long long so that they can be checked before they are narrowed to int.
bool ImageCodecs::CreateFor(Image& image, long long width, long long height, int bitsPerPixel,
                            std::string& error, Pixels pixels) {
    if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) {
        error = "unsupported depth of " + std::to_string(bitsPerPixel) + " bits per pixel";
        return false;
    }
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) {
        error = "bad picture size " + size;
        return false;
    }
    constexpr long long kMaxBytes = static_cast<long long>(Image::kMaxPixelBytes);
    // Bounding each side first keeps width * bitsPerPixel far inside 64 bits.
    if (width > kMaxBytes || height > kMaxBytes) {
        error = "picture too large: " + size;
        return false;
    }
    // Five pixels at 24 bits are 120 bits, which round up to 4 groups of 32, so the stride is 16
    // bytes, of which 15 hold pixels.
    const long long stride = (width * bitsPerPixel + 31) / 32 * 4;
    // The same test as stride * height > kMaxBytes, written as a division. It also ensures that
    // the stride fits in an int.
    if (stride > kMaxBytes / height) {
        error = "picture too large: " + size;
        return false;
    }
    Image made;
    made.width_ = static_cast<int>(width);
    made.height_ = static_cast<int>(height);
    made.bitsPerPixel_ = bitsPerPixel;
    made.stride_ = static_cast<int>(stride);
    // The vector's allocator leaves these bytes unwritten, so the fills below are needed.
    made.pixels_.resize(static_cast<std::size_t>(stride * height));
    const std::size_t rowBytes = static_cast<std::size_t>((width * bitsPerPixel + 7) / 8);
    if (pixels == Pixels::Black) {
        std::fill(made.pixels_.begin(), made.pixels_.end(), 0);
    } else if (rowBytes < static_cast<std::size_t>(stride)) {
        // The caller writes pixels, not padding, which would otherwise keep whatever the memory
        // held.
        for (int y = 0; y < made.height_; ++y)
            std::fill(made.Row(y) + rowBytes, made.Row(y) + stride, 0);
    }
    if (bitsPerPixel == 8) {
        for (int i = 0; i < 256; ++i) {
            const auto grey = static_cast<BYTE>(i);
            made.palette_[i] = RGBQUAD{grey, grey, grey, 0};
        }
    }
    // The new picture has hasAlpha_ false, so MarkAlpha must be called after CreateFor, not
    // before.
    image = std::move(made);
    return true;
}

} // namespace mx
