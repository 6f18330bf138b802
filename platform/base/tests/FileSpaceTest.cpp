// Preallocated files: made when missing, grown, never truncated, with a non-ASCII name; a folder refused.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, 3u * 1048576)
        << "the disk space is given now";

    {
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
    EXPECT_FALSE(PreallocateFile(FromFsPath(folder / "missing" / "x.avi"), 1024));
}

} // namespace
} // namespace mx
