/*
 * Answers questions about the machine and process through sysconf, /proc and the dynamic linker,
 * maps memory blocks with mmap, and wraps the dlopen family. A library name travels from
 * LoadLibraryW through MapLibraryName, which rewrites its last component, to dlopen as UTF-8. The
 * loader calls share one error text per thread: a failing call overwrites it, a successful one
 * leaves it alone, so it means something only right after a failure. The processor override is the
 * one piece of state shared between threads.
 */
#include "platform/base/System.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace mx {

namespace {

// Zero means no override. Relaxed ordering is enough because no other data is published along with
// this number.
std::atomic<int> g_processorCountOverride{0};

// Per thread, as the state behind dlerror is, so a failure on one thread does not replace the text
// another is about to read.
thread_local std::string t_lastLoadError;

constexpr std::wstring_view kDllExtension = L".dll";

// dlerror hands out its text once and may reuse the buffer on a later call, so the text is copied
// here. It returns null when nothing was recorded, and then the fallback stands in.
void RecordLoadError(const char* fallback) {
    const char* text = dlerror();
    t_lastLoadError = text != nullptr ? text : fallback;
}

bool EndsWithDllExtension(std::wstring_view name) {
    // A name that is nothing but the extension does not count, so ".dll" is never turned into
    // "lib.so".
    if (name.size() <= kDllExtension.size()) {
        return false;
    }
    const std::wstring_view tail = name.substr(name.size() - kDllExtension.size());
    // ASCII folding only: the extension must not depend on the process locale.
    return std::equal(tail.begin(), tail.end(), kDllExtension.begin(), [](wchar_t a, wchar_t b) {
        return (a >= L'A' && a <= L'Z' ? a - L'A' + L'a' : a) == b;
    });
}

} // namespace

int GetProcessorCount() {
    const int override = g_processorCountOverride.load(std::memory_order_relaxed);
    if (override > 0) {
        return override;
    }
    // sysconf answers -1 when it cannot tell; the result is then 1, so callers can divide by it or
    // size a pool with it.
    return static_cast<int>(std::max(sysconf(_SC_NPROCESSORS_ONLN), 1L));
}

void SetProcessorCountForTesting(int count) {
    // Negative counts are stored as 0 and so restore the machine's own number.
    g_processorCountOverride.store(std::max(count, 0), std::memory_order_relaxed);
}

std::uint64_t GetPhysicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    // Both values are checked before the casts, since a -1 from sysconf would become a huge
    // unsigned factor. The product is formed in 64 bits.
    return pages > 0 && pageBytes > 0
               ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageBytes)
               : 0;
}

namespace {

void* MapPages(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, which is not a null pointer; callers test for null.
    return block == MAP_FAILED ? nullptr : block;
}

} // namespace

void* MapMemory(std::size_t bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    if (bytes < kHugePageBytes) {
        return MapPages(bytes);
    }
    // One huge page more is mapped, and what lies before the first huge-page boundary and after the block
    // goes back at once, so that the mapping is the block alone, as UnmapMemory gives it back.
    if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePageBytes) {
        return nullptr;
    }
    const std::size_t span = bytes + kHugePageBytes;
    void* mapped = MapPages(span);
    if (mapped == nullptr) {
        return nullptr;
    }
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Rounds up to the next huge-page boundary; the mask works because kHugePageBytes is a power
    // of two. For 3 MiB, 5 MiB are mapped. If they start 1 MiB before a boundary, that first 1 MiB
    // is returned, the block takes the next 3 MiB, and the last 1 MiB is returned too.
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    // The end is rounded up to a whole small page, because munmap accepts only page-aligned
    // addresses and the block's last page must stay mapped.
    const std::uintptr_t end = first + (bytes + page - 1) / page * page;
    if (first > start) {
        munmap(mapped, first - start);
    }
    if (start + span > end) {
        munmap(reinterpret_cast<void*>(end), start + span - end);
    }
    // Only a hint: where the system has no huge pages to give, the block works the same on small ones.
    madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(first);
}

void UnmapMemory(void* block, std::size_t bytes) {
    if (block != nullptr && bytes != 0) {
        // munmap rounds the length up to whole pages itself, so the unrounded size given to
        // MapMemory releases the whole block.
        munmap(block, bytes);
    }
}

std::uint64_t GetProcessMemoryBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) {
        return 0;
    }
    unsigned long long totalPages = 0;
    unsigned long long residentPages = 0;
    // The first two fields of statm are the total and the resident size, both in pages; the first
    // is read just to reach the second.
    const bool read = std::fscanf(statm, "%llu %llu", &totalPages, &residentPages) == 2;
    std::fclose(statm);
    if (!read) {
        return 0;
    }
    return residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

std::wstring GetExecutablePath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::wstring() : FromFsPath(path);
}

std::wstring GetModulePath(const void* addressInModule) {
    Dl_info info{};
    link_map* module = nullptr;
    // dladdr1 returns 0 when no loaded object contains the address; the link map it fills in tells
    // the executable from a library.
    if (dladdr1(addressInModule, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        module == nullptr) {
        return {};
    }
    // The executable's entry carries no file name (dladdr offers argv[0] instead, which need not be a path).
    if (module->l_name == nullptr || module->l_name[0] == '\0') {
        return GetExecutablePath();
    }
    std::error_code error;
    // The linker keeps the name a library was loaded by, which may be relative; it is then
    // completed with the current directory.
    const std::filesystem::path path = std::filesystem::absolute(module->l_name, error);
    return error ? std::wstring() : FromFsPath(path);
}

std::wstring GetModuleFolder(const void* addressInModule) {
    const std::wstring path = GetModulePath(addressInModule);
    const std::size_t lastSeparator = path.rfind(L'/');
    return lastSeparator == std::wstring::npos ? std::wstring() : path.substr(0, lastSeparator + 1);
}

std::wstring MapLibraryName(std::wstring_view path) {
    std::wstring mapped = NormalizePath(path);
    const std::size_t lastSeparator = mapped.rfind(L'/');
    const std::size_t nameStart = lastSeparator == std::wstring::npos ? 0 : lastSeparator + 1;
    const std::wstring_view name = std::wstring_view(mapped).substr(nameStart);
    if (!EndsWithDllExtension(name)) {
        return mapped;
    }
    // The stem is copied out first because name is a view into mapped, which the next line
    // changes. "bin/Foo.DLL" becomes "bin/libFoo.so".
    const std::wstring stem(name.substr(0, name.size() - kDllExtension.size()));
    mapped.replace(nameStart, std::wstring::npos, L"lib" + stem + L".so");
    return mapped;
}

HMODULE LoadLibraryW(const wchar_t* path) {
    // dlopen takes an empty name for the program itself, which no caller of a library loader means.
    if (path == nullptr || path[0] == L'\0') {
        t_lastLoadError = "no library name given";
        return nullptr;
    }
    const std::string file = WideToUtf8(MapLibraryName(path));
    // Drops any earlier error of this thread, so that the text recorded below belongs to this
    // call.
    dlerror();
    HMODULE module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        RecordLoadError("cannot load library");
    }
    return module;
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (module == nullptr || name == nullptr) {
        t_lastLoadError = "no library or no symbol name given";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, name);
    // A symbol whose value really is null counts as not found too; dlerror then has no text and
    // the fallback is recorded.
    if (symbol == nullptr) {
        RecordLoadError("symbol not found");
    }
    return symbol;
}

bool FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        t_lastLoadError = "no library given";
        return false;
    }
    dlerror();
    if (dlclose(module) != 0) {
        RecordLoadError("cannot unload library");
        return false;
    }
    return true;
}

std::string GetLastLoadError() {
    return t_lastLoadError;
}

} // namespace mx
