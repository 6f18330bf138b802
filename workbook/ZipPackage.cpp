#include "workbook/ZipPackage.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include "platform/base/Path.h"
#include "workbook/WorkbookBuild.h"
#include "workbook/WorkbookText.h"

namespace xl {

namespace {

constexpr std::uint64_t kRatioCheckedFromBytes = std::uint64_t(1) << 20;

// Whether the bytes that an item, or the archive as a whole, claims to expand to stay within the limits.
// Items just below the size from which a single item's expansion counts can still add up to a bomb: the
// archive's whole expansion counts as well.
bool WithinLimits(std::uint64_t expanded, std::uint64_t compressed) {
    if (expanded < kRatioCheckedFromBytes) {
        return true;
    }
    return expanded / std::max<std::uint64_t>(compressed, 1) <= kMaxExpansionRatio;
}

// The current item whole, or false when it does not unzip to exactly its declared size with a good checksum.
bool ReadCurrentItem(unzFile zip, std::uint64_t size, std::string& bytes) {
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const int read = unzReadCurrentFile(zip, bytes.data() + done, chunk);
        ok = read > 0;
        done += ok ? static_cast<std::size_t>(read) : 0;
    }
    char probe = 0;
    ok = ok && unzReadCurrentFile(zip, &probe, 1) == 0;
    ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
    return ok;
}

bool StoredUncompressed(std::string_view name) {
    static constexpr std::array<std::string_view, 8> kCompressed = {".z",   ".zip", ".zoo", ".arc",
                                                                    ".lzh", ".arj", ".gz",  ".tgz"};
    const std::string lower = AsciiLower(name);
    return std::any_of(kCompressed.begin(), kCompressed.end(),
                       [&](std::string_view extension) { return lower.ends_with(extension); });
}

zip_fileinfo DatedNow() {
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return info;
}

bool AddPart(zipFile zip, const PackagePart& part, const zip_fileinfo& date) {
    const int method = StoredUncompressed(part.name) ? 0 : Z_DEFLATED;
    const int zip64 = part.bytes.size() >= 0xFFFFFFFFu ? 1 : 0;
    if (zipOpenNewFileInZip64(zip, part.name.c_str(), &date, nullptr, 0, nullptr, 0, nullptr, method,
                              Z_DEFAULT_COMPRESSION, zip64) != ZIP_OK) {
        return false;
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < part.bytes.size();) {
        const unsigned chunk =
            static_cast<unsigned>(std::min<std::size_t>(part.bytes.size() - done, 1u << 20));
        ok = zipWriteInFileInZip(zip, part.bytes.data() + done, chunk) == ZIP_OK;
        done += chunk;
    }
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// A new file beside the target, created exclusively so that nothing else is overwritten.
std::string CreateSiblingFile(const std::string& target, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate =
            target + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// The file that the path names in the end, links followed (the last target need not exist yet).
std::filesystem::path FinalTarget(std::filesystem::path path) {
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            break;
        }
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) {
            break;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    return path;
}

// The new archive takes the owner and the mode of the file it replaces (a new file keeps the mode the
// process creates files with), and its bytes reach the disk before it takes the old one's place. False
// when the owner cannot be kept: replacing the file would hand it to this process's user.
bool SettleNewFile(const std::string& file, const struct stat* replaced) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    if (replaced != nullptr) {
        struct stat made {};
        if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
            ok = ::fstat(fd, &made) == 0 && made.st_uid == replaced->st_uid;
        }
        // After the owner, which may clear the set-id bits.
        ok = ok && ::fchmod(fd, replaced->st_mode & 07777) == 0;
    }
    ok = ok && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

} // namespace

PackageRead ReadPackage(std::wstring_view path, PackageParts& parts) {
    const std::filesystem::path file = mx::ToFsPath(path);
    unzFile zip = unzOpen64(file.c_str());
    if (zip == nullptr) {
        return PackageRead::NotAnArchive;
    }
    // Every item's declared size is weighed before the first is inflated: the reader never holds more than
    // the limits allow, whatever the items claim.
    std::error_code error;
    const std::uint64_t archiveBytes = std::filesystem::file_size(file, error);
    std::uint64_t declared = 0;
    std::size_t items = 0;
    bool fits = !error;
    for (int rc = unzGoToFirstFile(zip); fits && rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        declared += info.uncompressed_size;
        fits = ++items <= kMaxPackageItems && info.uncompressed_size <= kMaxPartBytes &&
               declared <= kMaxPackageBytes && WithinLimits(info.uncompressed_size, info.compressed_size);
    }
    if (!fits || !WithinLimits(declared, archiveBytes)) {
        unzClose(zip);
        return PackageRead::TooLarge;
    }
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            break;
        }
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), static_cast<uLong>(name.size()), nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            break;
        }
        if (info.uncompressed_size == 0) {
            continue;
        }
        PackagePart part{name, {}};
        if (ReadCurrentItem(zip, info.uncompressed_size, part.bytes)) {
            parts[AsciiLower(name)] = std::move(part);
        }
    }
    unzClose(zip);
    return PackageRead::Read;
}

bool WritePackage(std::wstring_view path, const PackageParts& parts) {
    // A link keeps pointing where it did: its target is what is replaced, from within the target's folder.
    const std::filesystem::path target = FinalTarget(mx::ToFsPath(path));
    struct stat replaced {};
    const bool replaces = ::stat(target.c_str(), &replaced) == 0;
    // Readable by this user alone until it takes the mode of the file it replaces.
    const std::string temporary = CreateSiblingFile(target.string(), replaces ? 0600 : 0666);
    if (temporary.empty()) {
        return false;
    }
    bool ok = false;
    if (zipFile zip = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE); zip != nullptr) {
        ok = true;
        const zip_fileinfo date = DatedNow();
        for (const auto& [key, part] : parts) {
            ok = ok && AddPart(zip, part, date);
        }
        ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    }
    ok = ok && SettleNewFile(temporary, replaces ? &replaced : nullptr);
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        std::remove(temporary.c_str());
        return false;
    }
    // Only a rename that has reached the disk has replaced the file for good.
    const int folder = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = folder >= 0 && ::fsync(folder) == 0;
    if (folder >= 0) {
        ::close(folder);
    }
    return ok;
}

} // namespace xl
