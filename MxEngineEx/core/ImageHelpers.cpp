// Picture copies, crops and encodings, and the picture cache with its background loaders.
#include "MxEngineEx/include/ImageHelpers.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/Clock.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

// A null source empties the target, so that no earlier picture stays in it.
void ImageClone(const mx::Image& source, mx::Image& target) {
    if (source.IsNull()) {
        target.Destroy();
        return;
    }
    target = source;
}

// Crops and scales by taking the nearest source pixel, without blending. The caller's rectangle is
// clipped to the picture in place, and stays clipped when the call then fails; the target changes
// only on success.
bool ImageCropScaled(const mx::Image& source, mx::RECT& rectangle, mx::Image& target, double scale) {
    if (source.IsNull())
        return false;
    const auto clamp = [](mx::LONG value, int limit) { return std::clamp<mx::LONG>(value, 0, limit); };
    rectangle.left = clamp(rectangle.left, source.Width());
    rectangle.right = clamp(rectangle.right, source.Width());
    rectangle.top = clamp(rectangle.top, source.Height());
    rectangle.bottom = clamp(rectangle.bottom, source.Height());
    const int width = rectangle.right - rectangle.left;
    const int height = rectangle.bottom - rectangle.top;
    // Adding 0.5 rounds to the nearest pixel when the value is cut to int: width 5 at scale 0.5
    // gives 3, while width 3 at scale 0.1 gives 0.8 and is refused below.
    const double scaledWidth = width * scale + 0.5;
    const double scaledHeight = height * scale + 0.5;
    // The negated comparison also refuses a NaN scale, and the upper limit keeps the conversions
    // to int in range.
    if (width <= 0 || height <= 0 || !(scaledWidth >= 1 && scaledHeight >= 1) || scaledWidth > 1e6 ||
        scaledHeight > 1e6)
        return false;
    // Built apart from the target, so that source and target may be the same picture: every pixel
    // is read before the target is replaced.
    mx::Image scaled;
    if (!scaled.Create(static_cast<int>(scaledWidth), static_cast<int>(scaledHeight), source.BitsPerPixel()))
        return false;
    scaled.Palette() = source.Palette();
    const std::size_t bytesPerPixel = static_cast<std::size_t>(source.BitsPerPixel() / 8);
    for (int y = 0; y < scaled.Height(); ++y) {
        // The product is formed in 64 bits so that it cannot overflow. Since y is below the scaled
        // height, the quotient stays below height and the row inside the rectangle: 4 rows scaled
        // to 2 take rows 0 and 2.
        const int sourceY =
            rectangle.top + static_cast<int>(static_cast<long long>(y) * height / scaled.Height());
        const std::uint8_t* from = source.Row(sourceY);
        std::uint8_t* to = scaled.Row(y);
        for (int x = 0; x < scaled.Width(); ++x) {
            const int sourceX =
                rectangle.left + static_cast<int>(static_cast<long long>(x) * width / scaled.Width());
            std::memcpy(to + x * bytesPerPixel, from + sourceX * bytesPerPixel, bytesPerPixel);
        }
    }
    target = std::move(scaled);
    return true;
}

bool ImageSaveToMemory(const mx::Image& picture, std::vector<std::uint8_t>& bytes, int kind) {
    const wchar_t* format = kind == 1 ? L".jpg" : kind == 2 ? L".png" : kind == 3 ? L".gif" : L".bmp";
    std::string error;
    // An encoder that succeeds without giving bytes counts as a failure; the error text is
    // dropped.
    return picture.Encode(format, bytes, error) && !bytes.empty();
}

bool ImageSaveToMemoryByExt(const mx::Image& picture, std::vector<std::uint8_t>& bytes,
                            std::wstring_view name) {
    std::wstring extension;
    // A name of three characters is taken as the extension itself, such as "png". Otherwise the
    // extension follows the last dot, which must come after the last separator: "a.b/file" has
    // none and fails.
    if (name.size() == 3) {
        extension = name;
    } else {
        const std::size_t dot = name.find_last_of(L'.');
        const std::size_t separator = name.find_last_of(L"\\/");
        if (dot == std::wstring_view::npos || (separator != std::wstring_view::npos && dot < separator))
            return false;
        extension = name.substr(dot + 1);
    }
    extension = mx::LowerCase(extension);
    // An extension not listed here gives kind 0, which is encoded as a bitmap.
    const int kind = extension == L"png" ? 2 : extension == L"jpg" ? 1 : extension == L"gif" ? 3 : 0;
    return ImageSaveToMemory(picture, bytes, kind);
}

namespace {

// What a cached picture was decoded from, so that a changed file is seen.
struct FileStamp {
    std::filesystem::file_time_type written{};
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};

// The error_code overloads keep a missing or unreadable file from throwing; the caller gets no
// stamp instead.
std::optional<FileStamp> StampOf(const std::wstring& path) {
    std::error_code error;
    const std::filesystem::path file = mx::ToFsPath(path);
    const std::filesystem::file_time_type written = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    return FileStamp{written, size};
}

struct CachedImage {
    SharedImage picture;
    // Set when the picture is stored and not renewed by a cache hit, so ImageCacheTrim drops by
    // age of loading, not by last use.
    std::uint64_t loadTime = 0;
    FileStamp stamp;
};

struct PictureCache {
    std::mutex mutex; // guards both maps; loading, decoding and joining happen outside it
    std::map<std::wstring, CachedImage> pictures;
    // An entry stays after its thread has finished, until a waiting ImageCacheGet or
    // ImageCacheJoinLoaders takes it out and joins it. Erasing it unjoined would end the process,
    // as the destructor of a joinable std::thread does.
    std::map<std::wstring, std::shared_ptr<std::thread>> loaders;
};

// Never destroyed: a loader may still be running while the process exits.
PictureCache& TheCache() {
    static PictureCache* cache = new PictureCache;
    return *cache;
}

void JoinLoader(const std::shared_ptr<std::thread>& loader) {
    // A thread that joins itself would deadlock or throw, hence the comparison of ids.
    if (loader && loader->joinable() && loader->get_id() != std::this_thread::get_id())
        loader->join();
}

SharedImage LoadAndKeep(const std::wstring& path) {
    PictureCache& cache = TheCache();
    // The stamp is taken before the file is read. If the file changes during the load, the picture
    // is kept under the old stamp, and the next call sees the difference and loads again.
    const std::optional<FileStamp> stamp = StampOf(path);
    {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.pictures.find(path);
        // Without a stamp a cached picture is not handed out either: a file that is gone gives
        // null.
        if (found != cache.pictures.end() && stamp && found->second.stamp == *stamp)
            return found->second.picture;
    }
    auto picture = std::make_shared<mx::Image>();
    std::string error;
    if (!stamp || !picture->Load(path, error))
        return nullptr;
    // The lock was free during the load, so two threads may have loaded the same path; the later
    // one replaces the entry, and both callers hold a valid picture.
    std::lock_guard lock(cache.mutex);
    cache.pictures[path] = CachedImage{picture, mx::GetTickCount64(), *stamp};
    return picture;
}

} // namespace

SharedImage ImageCacheGet(std::wstring_view path, bool wait) {
    PictureCache& cache = TheCache();
    const std::wstring key(path);
    if (wait) {
        std::shared_ptr<std::thread> loader;
        {
            std::lock_guard lock(cache.mutex);
            const auto found = cache.loaders.find(key);
            // A call made on the loader's own thread leaves the entry alone, as that thread cannot
            // wait for itself. Taking the entry out under the lock also means that only one caller
            // joins the thread.
            if (found != cache.loaders.end() && found->second->get_id() != std::this_thread::get_id()) {
                loader = found->second;
                cache.loaders.erase(found);
            }
        }
        // Joined outside the lock, because the loader needs the same mutex in LoadAndKeep and
        // could never finish otherwise.
        JoinLoader(loader);
    }
    return LoadAndKeep(key);
}

void ImageCachePrefetch(std::wstring_view path) {
    PictureCache& cache = TheCache();
    const std::wstring key(path);
    std::lock_guard lock(cache.mutex);
    // A cached picture is enough here even if its file has changed since; ImageCacheGet compares
    // the stamps.
    if (cache.pictures.count(key) != 0 || cache.loaders.count(key) != 0)
        return;
    cache.loaders[key] = std::make_shared<std::thread>([key] { LoadAndKeep(key); });
}

bool ImageCacheHolds(std::wstring_view path) {
    PictureCache& cache = TheCache();
    const std::wstring key(path);
    std::lock_guard lock(cache.mutex);
    // A path whose loader has not been joined yet counts as held, whether or not its load
    // succeeds.
    return cache.pictures.count(key) != 0 || cache.loaders.count(key) != 0;
}

// Only finished pictures are counted; a loader still running may add another one afterwards. A
// dropped picture lives on for callers that hold it.
void ImageCacheTrim(std::size_t count) {
    PictureCache& cache = TheCache();
    std::lock_guard lock(cache.mutex);
    while (cache.pictures.size() > count) {
        // The first loaded; of equal times the path that sorts last.
        auto oldest = cache.pictures.begin();
        for (auto it = cache.pictures.begin(); it != cache.pictures.end(); ++it) {
            if (it->second.loadTime <= oldest->second.loadTime)
                oldest = it;
        }
        cache.pictures.erase(oldest);
    }
}

void ImageCacheJoinLoaders() {
    PictureCache& cache = TheCache();
    std::map<std::wstring, std::shared_ptr<std::thread>> loaders;
    {
        std::lock_guard lock(cache.mutex);
        // Swapping the map out lets the joins run without the lock. A loader started after the
        // swap is not waited for.
        loaders.swap(cache.loaders);
    }
    for (const auto& [path, loader] : loaders)
        JoinLoader(loader);
}
