// A look at a file's advisory lock: free, held by another descriptor, or not to be told.
#include "platform/base/FileLock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "platform/base/tests/TempFolder.h"

namespace {

TEST(FileLock, FreeHeldOrNotToBeTold) {
    mx::test::TempFolder folder;
    const std::filesystem::path file = folder / "take.xml";
    std::ofstream(file) << "<stat/>";
    EXPECT_EQ(mx::ProbeFileLock(file.wstring()), mx::FileLockState::Free);
    // A flock lock belongs to the open file description, not to the process, so a lock taken here
    // can stand in the way of another descriptor of this same process.
    const int writer = ::open(file.c_str(), O_WRONLY);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    EXPECT_EQ(mx::ProbeFileLock(file.wstring()), mx::FileLockState::Held);
    EXPECT_EQ(mx::ProbeFileLock(file.wstring()), mx::FileLockState::Held) << "a look takes nothing away";
    ::close(writer);
    // Closing the only descriptor of that description released the lock, with no LOCK_UN needed.
    EXPECT_EQ(mx::ProbeFileLock(file.wstring()), mx::FileLockState::Free);
    EXPECT_EQ(mx::ProbeFileLock((folder / "missing.xml").wstring()), mx::FileLockState::Unknown);
}

} // namespace
