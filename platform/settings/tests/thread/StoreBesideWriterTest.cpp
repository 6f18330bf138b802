// The user's store beside another process that writes to it all the time: every open, read and write of this
// process succeeds.
#include "platform/settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

// The child is the writer and the parent does the opens. Two pipes order them: the child's byte
// says that its first write is over, the parent's byte ends the child's loop, and the exit status
// carries the child's result back.
TEST(StoreBesideAWriter, OpensReadsAndWritesWhileAnotherProcessCommitsAllTheTime) {
    test::TempFolder folder;
    const std::filesystem::path file = folder / "conf" / "registry.db";
    {
        std::string error;
        auto store = SettingsStore::Open(file, StoreAccess::ReadWrite, &error);
        ASSERT_NE(store, nullptr) << error;
        ASSERT_TRUE(store->SetDword(L"SOFTWARE\\Murvex", L"kept", 7));
    }
    int started[2];
    int stop[2];
    ASSERT_EQ(pipe(started), 0);
    ASSERT_EQ(pipe(stop), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        close(started[0]);
        close(stop[1]);
        fcntl(stop[0], F_SETFL, O_NONBLOCK);
        auto store = SettingsStore::Open(file, StoreAccess::ReadWrite);
        bool ok = store != nullptr;
        char signal = 0;
        // The non-blocking read fails with EAGAIN as long as the parent has sent nothing. A byte,
        // or end of file once the parent is gone, ends the loop, so it does not outlive the
        // parent.
        for (DWORD n = 0; ok && read(stop[0], &signal, 1) < 0 && errno == EAGAIN; ++n) {
            ok = store->SetDword(L"SOFTWARE\\Writer", L"count", n);
            if (n == 0 && write(started[1], "s", 1) != 1)
                ok = false;
        }
        // _exit runs no destructors and no exit handlers, so the clean-up of the folder and the
        // test report stay with the parent.
        _exit(ok ? 0 : 1);
    }
    // With this copy closed, a child that ends without sending its byte makes the read below
    // return 0 instead of blocking for good.
    close(started[1]);
    close(stop[0]);
    char signal = 0;
    ASSERT_EQ(read(started[0], &signal, 1), 1) << "the writer commits";

    constexpr int kOpens = 40;
    int opened = 0;
    for (int i = 0; i < kOpens; ++i) {
        std::string error;
        auto store = SettingsStore::Open(file, StoreAccess::ReadWrite, &error);
        // An ASSERT here would return with the writer still running; going on leads to the stop
        // byte and waitpid.
        if (store == nullptr) {
            ADD_FAILURE() << "open " << i << ": " << error;
            continue;
        }
        ++opened;
        EXPECT_FALSE(store->IsReadOnly());
        EXPECT_EQ(store->GetDword(L"SOFTWARE\\Murvex", L"kept"), 7u);
        EXPECT_TRUE(store->SetDword(L"SOFTWARE\\Murvex\\Opens", std::to_wstring(i), static_cast<DWORD>(i)))
            << SettingsStore::LastError();
    }
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer's own commits succeeded";
    close(started[0]);
    close(stop[1]);

    EXPECT_EQ(opened, kOpens);
    auto store = SettingsStore::Open(file, StoreAccess::ReadOnly);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->EnumValues(L"SOFTWARE\\Murvex\\Opens").size(), std::size_t{kOpens});
    // How far the count got depends on timing, so only its presence is tested.
    EXPECT_TRUE(store->GetDword(L"SOFTWARE\\Writer", L"count").has_value());
}

} // namespace
} // namespace mx
