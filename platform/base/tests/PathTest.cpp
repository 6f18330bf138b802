/*
 * Checks how Windows-style wide paths are turned into the ones Linux uses, and back. The first
 * three tests compare strings: separators, UTF-8 file system paths and the null device. The last
 * one makes a real file through a backslash path and finds it under its slash name.
 */
#include "platform/base/Path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace mx {
namespace {

TEST(PathTest, NormalizesSeparatorsOnly) {
    // Both kinds of separator become a slash and a run of them becomes one, even at the start, so
    // a server name loses its double lead. Dots, drive letters and a trailing separator stay.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L""},
        {L"file.txt", L"file.txt"},
        {L"a\\b/c", L"a/b/c"},
        {L".\\ocv\\ms_face.xml", L"./ocv/ms_face.xml"},
        {L"C:\\x\\", L"C:/x/"},
        {L"a//b\\\\c/\\d", L"a/b/c/d"},
        {L"\\\\server\\share", L"/server/share"},
        {L"//", L"/"},
        {L"a/./b/../c", L"a/./b/../c"},
        {L"\u00E9t\u00E9\\\U0001F600", L"\u00E9t\u00E9/\U0001F600"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(NormalizePath(path), expected) << path;
    }
}

TEST(PathTest, FileSystemPathsAreUtf8AndRoundTrip) {
    EXPECT_EQ(ToFsPath(L"dir\\\u00E9.txt").native(), "dir/\xC3\xA9.txt");
    EXPECT_EQ(FromFsPath(std::filesystem::path("dir/\xC3\xA9.txt")), L"dir/\u00E9.txt");
}

TEST(PathTest, TheNullDeviceHasItsOwnName) {
    for (const wchar_t* name : {L"nul", L"NUL", L"Nul"}) {
        EXPECT_TRUE(IsNullDevice(name)) << name;
        EXPECT_EQ(ToFsPath(name).native(), "/dev/null") << name;
    }
    for (const wchar_t* name : {L"nul.avi", L"dir\\nul", L"null", L""})
        EXPECT_FALSE(IsNullDevice(name)) << name;
    EXPECT_EQ(ToFsPath(L"dir\\nul").native(), "dir/nul") << "only the bare name is the device";
}

TEST(PathTest, BackslashPathsReachRealFiles) {
    // The process id keeps test programs that run side by side out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("mx_path_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "sub");
    const std::wstring windowsStyle = FromFsPath(folder) + L"\\sub\\\u00E9t\u00E9.txt";
    {
        std::ofstream out(ToFsPath(windowsStyle));
        out << "data";
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / "\xC3\xA9t\xC3\xA9.txt"));
    // The folder holds just the one file, so the iterator's first entry is it.
    const auto entry = std::filesystem::directory_iterator(folder / "sub")->path();
    EXPECT_EQ(FromFsPath(entry), NormalizePath(windowsStyle));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace mx
