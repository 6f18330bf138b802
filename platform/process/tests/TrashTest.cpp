// The trash: a deleted file or folder lands in the user's trash with its restore record.
#include "platform/process/Trash.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"

namespace {

TEST(Trash, FilesAndFoldersGoToTheUsersTrash) {
    mx::test::TempFolder folder;
    // The desktop library reads the data folder once per process: this is the only test that asks for it.
    mx::test::EnvScope data("XDG_DATA_HOME", (folder / "data").string());
    std::filesystem::create_directories(folder / "data");
    std::ofstream(folder / "take 1.xml") << "<stat/>";
    std::filesystem::create_directories(folder / "item" / "inner");

    std::string error;
    ASSERT_TRUE(mx::MoveToTrash((folder / "take 1.xml").wstring(), &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "take 1.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder / "data/Trash/files/take 1.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder / "data/Trash/info/take 1.xml.trashinfo"));

    // Written with "\" as the system writes paths.
    std::wstring item = (folder / "item").wstring();
    for (wchar_t& c : item)
        c = c == L'/' ? L'\\' : c;
    ASSERT_TRUE(mx::MoveToTrash(item, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "item"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / "data/Trash/files/item/inner"));

    error.clear();
    EXPECT_FALSE(mx::MoveToTrash((folder / "missing").wstring(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(mx::MoveToTrash(L"", &error));
}

} // namespace
