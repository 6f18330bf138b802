// Preallocated files: made when missing, grown, never truncated, with a non-ASCII name; a folder refused. The
// free space of a disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "platform/base/FileSpace.h"
#include "platform/base/Path.h"
#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

TEST(FileSpace, AFileIsMadeAsLongAsAskedWithItsBlocksAndNeverShortened) {
    test::TempFolder folder;
    const std::filesystem::path file = folder / "Aufnahme-é.avi";
    const std::wstring name = FromFsPath(file);
    ASSERT_TRUE(PreallocateFile(name, 3 * 1048576));
    EXPECT_EQ(std::filesystem::file_size(file), 3u * 1048576);
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // st_blocks counts units of 512 bytes whatever the block size of the file system, so 3 MiB
    // needs at least 6144 of them. A sparse file would have the right length above and fall short
    // here.
    EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, 3u * 1048576)
        << "the disk space is given now";

    {
        // Opening with in and out together does not truncate, so only the first four bytes change
        // and the length stays at 3 MiB.
        std::fstream write(file, std::ios::in | std::ios::out | std::ios::binary);
        write << "head";
    }
    ASSERT_TRUE(PreallocateFile(name, 1048576));
    EXPECT_EQ(std::filesystem::file_size(file), 3u * 1048576) << "not truncated";
    std::ifstream read(file, std::ios::binary);
    std::string head(4, '\0');
    read.read(head.data(), 4);
    EXPECT_EQ(head, "head");

    EXPECT_FALSE(PreallocateFile(FromFsPath(folder.Path()), 1024)) << "a folder";
    // The folder above the file is missing here: the call makes files, not the folders they lie
    // in.
    EXPECT_FALSE(PreallocateFile(FromFsPath(folder / "missing" / "x.avi"), 1024));
}

TEST(FileSpace, TheFreeBytesOfADiskAreWhatStatReportsToTheUser) {
    test::TempFolder folder;
    // Asked before the folder is made. The answer is no value rather than 0, which would read as a
    // full disk.
    const std::optional<std::uint64_t> free = FreeDiskBytes(FromFsPath(folder / "\u00E9t\u00E9"));
    EXPECT_FALSE(free.has_value()) << "a path that does not exist";
    std::filesystem::create_directories(folder / "\u00E9t\u00E9");
    const std::optional<std::uint64_t> ours = FreeDiskBytes(FromFsPath(folder / "\u00E9t\u00E9"));
    ASSERT_TRUE(ours.has_value());
    // coreutils' own look at the same disk: blocks free to the user and their size.
    const std::string command = "stat -f -c '%a %S' '" + folder.Path().string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    unsigned long long blocks = 0;
    unsigned long long size = 0;
    const int read = fscanf(pipe, "%llu %llu", &blocks, &size);
    pclose(pipe);
    ASSERT_EQ(read, 2);
    // Subtracted as doubles, because an unsigned difference would wrap round whenever our figure
    // is the smaller one.
    const double difference = static_cast<double>(*ours) - static_cast<double>(blocks * size);
    EXPECT_LT(std::abs(difference), 256.0 * 1048576) << "others write to the disk meanwhile";
}

} // namespace
} // namespace mx
