/*
 * Tests processor count, memory figures, mapped blocks, module paths and the loading of libraries
 * under Windows names. Figures that differ between machines are compared with what Linux itself
 * reports through sysconf, /proc/self and mincore. The loading tests build on the name mapping
 * tested before them: a request for Name.dll opens libName.so. The processor override is shared by
 * the process, so the test that sets it also takes it back.
 */
#include "platform/base/System.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/base/Path.h"

namespace mx {
namespace {

// Only its address matters: it lies inside the test program, so a module lookup by address must
// name the executable.
const int g_symbolInTestProgram = 0;

TEST(SystemTest, ProcessorCountCanBeOverridden) {
    const int machine = GetProcessorCount();
    EXPECT_EQ(machine, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    SetProcessorCountForTesting(3);
    EXPECT_EQ(GetProcessorCount(), 3);
    // Zero takes the override away and brings the machine's own count back.
    SetProcessorCountForTesting(0);
    EXPECT_EQ(GetProcessorCount(), machine);
}

TEST(SystemTest, ProcessMemoryGrowsWithTouchedMemory) {
    const std::uint64_t before = GetProcessMemoryBytes();
    EXPECT_GT(before, 0u);
    constexpr std::size_t kBytes = std::size_t(64) << 20;
    // Filling the 64 MiB with ones touches each page, so the memory is really in use and not just
    // reserved. Only half of it is demanded below, as other pages of the process may go meanwhile.
    std::vector<char> block(kBytes, 1);
    EXPECT_GE(GetProcessMemoryBytes(), before + kBytes / 2);
    EXPECT_EQ(block[kBytes - 1], 1);
}

TEST(SystemTest, PhysicalMemoryHoldsTheProcess) {
    EXPECT_GT(GetPhysicalMemoryBytes(), GetProcessMemoryBytes());
    EXPECT_EQ(GetPhysicalMemoryBytes() % static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)), 0u);
}

// Whether the page at address is mapped: mincore fails with ENOMEM on an unmapped page.
bool PageMapped(std::uintptr_t address) {
    // The address has to be the start of a page: mincore also fails on an unaligned one, and that
    // would read here as unmapped. A length of 1 is rounded up to the whole page.
    unsigned char resident = 0;
    return mincore(reinterpret_cast<void*>(address), 1, &resident) == 0;
}

// The process's mapped address space in bytes.
std::uint64_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // The first number in statm is the size of the whole address space, counted in pages.
    unsigned long long pages = 0;
    const bool read = statm != nullptr && std::fscanf(statm, "%llu", &pages) == 1;
    if (statm != nullptr)
        std::fclose(statm);
    return read ? pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

TEST(SystemTest, MappedBlocksAreZeroedAndGoBackWhole) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // Below the huge-page size, exactly it, and a size that ends inside a page past several huge pages.
    for (const std::size_t bytes : {std::size_t{3} * page + 5, kHugePageBytes, 3 * kHugePageBytes + 123}) {
        SCOPED_TRACE(bytes);
        const std::uint64_t before = MappedBytes();
        auto* block = static_cast<unsigned char*>(MapMemory(bytes));
        const std::uint64_t after = MappedBytes();
        ASSERT_NE(block, nullptr);
        const auto first = reinterpret_cast<std::uintptr_t>(block);
        // The size is rounded up to whole pages. With pages of 4096 bytes, three pages and 5 bytes
        // take up four, so end - page is the start of the last page, the one that holds those 5
        // bytes.
        const std::uintptr_t end = first + (bytes + page - 1) / page * page;
        if (bytes >= kHugePageBytes) {
            EXPECT_EQ(first % kHugePageBytes, 0u);
        }
        // What was mapped beside the block for its alignment went back at once.
        EXPECT_LT(after - before, bytes + kHugePageBytes / 2);
        bool zero = true;
        // Looks at one byte in 512, which meets each full page several times. The last byte is
        // checked apart, since the steps may miss it.
        for (std::size_t i = 0; i < bytes; i += 512)
            zero = zero && block[i] == 0;
        EXPECT_TRUE(zero && block[bytes - 1] == 0);
        block[0] = 1;
        block[bytes - 1] = 2;
        UnmapMemory(block, bytes);
        // Both ends are checked, because a size rounded down on unmapping would leave the last,
        // partly used page behind.
        EXPECT_FALSE(PageMapped(first));
        EXPECT_FALSE(PageMapped(end - page));
    }
    EXPECT_EQ(MapMemory(0), nullptr);
    // So near the top of the range, adding room for alignment could wrap round to a small size.
    // The call has to fail rather than give a block that is too short.
    EXPECT_EQ(MapMemory(static_cast<std::size_t>(-1) - page), nullptr);
}

TEST(SystemTest, ExecutableAndItsFolder) {
    const std::wstring executable = GetExecutablePath();
    EXPECT_EQ(executable, FromFsPath(std::filesystem::read_symlink("/proc/self/exe")));
    EXPECT_EQ(GetModulePath(&g_symbolInTestProgram), executable);
    const std::wstring folder = GetModuleFolder(&g_symbolInTestProgram);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), L'/');
    EXPECT_EQ(folder + FromFsPath(ToFsPath(executable).filename()), executable);
    EXPECT_EQ(GetModulePath(nullptr), L"");
    EXPECT_EQ(GetModuleFolder(nullptr), L"");
}

TEST(MapLibraryNameTest, MapsTheWindowsNameOfTheLastComponent) {
    // Only a last component with a name before its .dll ending, in upper or lower case, gains the
    // lib prefix and the .so ending. So dir.dll\plugin just gets its slash, and a bare .dll stays
    // as it is.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"MxEngineAVX.dll", L"libMxEngineAVX.so"},
        {L"C:\\x\\Foo.DLL", L"C:/x/libFoo.so"},
        {L"/opt/app/MxSTF.Dll", L"/opt/app/libMxSTF.so"},
        {L"bar", L"bar"},
        {L"libm.so.6", L"libm.so.6"},
        {L"dir.dll\\plugin", L"dir.dll/plugin"},
        {L".dll", L".dll"},
        {L"a\\.dll", L"a/.dll"},
        {L"", L""},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(MapLibraryName(name), expected) << name;
    }
}

TEST(LoadLibraryTest, MissingLibraryGivesNullAndTheReason) {
    EXPECT_EQ(LoadLibraryW(L"/nonexistent/Nothing.dll"), nullptr);
    // The reason names the mapped file, not the one asked for, which shows what the loader really
    // looked for.
    EXPECT_NE(GetLastLoadError().find("/nonexistent/libNothing.so"), std::string::npos) << GetLastLoadError();
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryW(L""), nullptr);
    EXPECT_FALSE(GetLastLoadError().empty());
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetProcAddress(nullptr, "cos"), nullptr);
}

TEST(LoadLibraryTest, ErrorsBelongToTheirThread) {
    EXPECT_EQ(LoadLibraryW(L"Nothing.dll"), nullptr);
    // Starts with a text of its own, so the empty string below proves that the thread ran and
    // found no error of its own.
    std::string otherThreadError = "unset";
    std::thread other([&] { otherThreadError = GetLastLoadError(); });
    other.join();
    EXPECT_EQ(otherThreadError, "");
    EXPECT_FALSE(GetLastLoadError().empty());
}

// Loads a real library under a Windows name: a "Name.dll" request in a temporary folder reaches "libName.so",
// which links to the system's maths library.
TEST(LoadLibraryTest, LoadsByWindowsNameAndFindsSymbols) {
    // The name does not end in .dll, so it reaches the loader unchanged and is found by its usual
    // search.
    HMODULE libm = LoadLibraryW(L"libm.so.6");
    ASSERT_NE(libm, nullptr) << GetLastLoadError();
    void* cosine = GetProcAddress(libm, "cos");
    ASSERT_NE(cosine, nullptr);
    // The address of a function tells which file the loader picked, so the test needs no fixed
    // system path for the link it makes below.
    const std::filesystem::path libmPath = ToFsPath(GetModulePath(cosine));
    EXPECT_EQ(libmPath.filename().string().rfind("libm", 0), 0u) << libmPath;
    EXPECT_EQ(GetProcAddress(libm, "no_such_symbol_here"), nullptr);
    EXPECT_NE(GetLastLoadError().find("no_such_symbol_here"), std::string::npos) << GetLastLoadError();
    EXPECT_TRUE(FreeLibrary(libm));

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mx_load_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The link carries the name that MxMaths.DLL is mapped to, so loading succeeds only if folder
    // and file name are both translated.
    std::filesystem::create_symlink(libmPath, folder / "libMxMaths.so");
    const std::wstring windowsName = NormalizePath(FromFsPath(folder)) + L"\\MxMaths.DLL";
    HMODULE maths = LoadLibraryW(windowsName.c_str());
    ASSERT_NE(maths, nullptr) << GetLastLoadError();
    auto* mathsCosine = reinterpret_cast<double (*)(double)>(GetProcAddress(maths, "cos"));
    ASSERT_NE(mathsCosine, nullptr);
    EXPECT_EQ(mathsCosine(0.0), 1.0);
    EXPECT_TRUE(FreeLibrary(maths));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace mx
