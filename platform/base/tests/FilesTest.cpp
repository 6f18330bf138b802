// Access rights, programs on the search path, the facts of a path that is not followed, and whole reads of a
// file of the user's own, on real files with names beyond ASCII.
#include "platform/base/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Path.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"

namespace mx {
namespace {

using test::TempFolder;

std::wstring Wide(const std::filesystem::path& path) {
    return FromFsPath(path);
}

void Write(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    // The stream is a temporary, so the text is flushed and the file closed before the mode
    // changes. The mode is set by chmod and not at creation, where the umask would take bits away.
    std::ofstream(file, std::ios::binary) << text;
    chmod(file.c_str(), mode);
}

TEST(FilesTest, WritableFoldersAndExecutableFiles) {
    TempFolder folder;
    const std::filesystem::path locked = folder / "Gesperrt-\xC3\xA4";
    std::filesystem::create_directory(locked);
    chmod(locked.c_str(), 0500);
    EXPECT_TRUE(CanWriteFolder(Wide(folder.Path())));
    if (geteuid() != 0) {
        EXPECT_FALSE(CanWriteFolder(Wide(locked))) << "only root writes where the rights say no";
    }
    EXPECT_FALSE(CanWriteFolder(Wide(folder / "missing")));
    chmod(locked.c_str(), 0700);

    Write(folder / "Werkzeug-\xC3\xA9", "#!/bin/sh\n", 0700);
    Write(folder / "notes", "text", 0600);
    EXPECT_TRUE(IsExecutableFile(Wide(folder / "Werkzeug-\xC3\xA9")));
    EXPECT_FALSE(IsExecutableFile(Wide(folder / "notes")));
    // The folder has mode 0700 and so carries an execute bit; a look at the rights alone would
    // take it for a program.
    EXPECT_FALSE(IsExecutableFile(Wide(folder.Path()))) << "a folder is searchable, not runnable";
    EXPECT_FALSE(IsExecutableFile(L""));
}

TEST(FilesTest, AProgramIsFoundInTheFirstFolderOfThePathThatHasIt) {
    TempFolder folder;
    for (const char* name : {"first", "second", "third"})
        std::filesystem::create_directory(folder / name);
    Write(folder / "first" / "werkzeug", "not runnable", 0600);
    std::filesystem::create_directory(folder / "second" / "werkzeug"); // a folder of that name
    Write(folder / "third" / "werkzeug", "#!/bin/sh\n", 0700);
    // The search has to get past a relative entry, a missing folder, an empty entry, a file
    // without the execute right and a folder with the program's name before it comes to the real
    // one. None of them may end the search or be returned.
    test::EnvScope path("PATH", "relative:" + (folder / "missing").string() +
                                    "::" + (folder / "first").string() + ":" + (folder / "second").string() +
                                    ":" + (folder / "third").string());
    EXPECT_EQ(FindProgramOnPath(L"werkzeug"), Wide(folder / "third" / "werkzeug"));
    EXPECT_EQ(FindProgramOnPath(L"nirgends"), L"");
    // This scope is destroyed before the one above, so it puts the long PATH back first and the
    // outer scope then restores the original.
    test::EnvScope none("PATH", "");
    EXPECT_EQ(FindProgramOnPath(L"werkzeug"), L"");
}

TEST(FilesTest, TheFactsOfAPathAreItsOwnNotThoseOfWhatALinkNames) {
    TempFolder folder;
    Write(folder / "Datei-\xC3\xB6", "x", 0600);
    // Mode 0640 lets the group read, and that alone counts as others having rights.
    Write(folder / "shared", "x", 0640);
    std::filesystem::create_symlink(folder / "Datei-\xC3\xB6", folder / "link");
    const struct {
        const char* name;
        PathKind kind;
        bool others;
    } cases[] = {
        {"Datei-\xC3\xB6", PathKind::File, false},
        {"shared", PathKind::File, true},
        {"link", PathKind::Other, true}, // a link's own mode is 0777
        {"missing", PathKind::Missing, false},
    };
    for (const auto& c : cases) {
        const PathFacts facts = LookAtPath(Wide(folder / c.name));
        EXPECT_EQ(facts.kind, c.kind) << c.name;
        // The link belongs to the user who made it, so it is owned although its kind is Other;
        // only the missing path has no owner to match.
        EXPECT_EQ(facts.ownedByUser, c.kind != PathKind::Missing) << c.name;
        EXPECT_EQ(facts.othersHaveRights, c.others) << c.name;
    }
    EXPECT_EQ(LookAtPath(Wide(folder.Path())).kind, PathKind::Folder);
    EXPECT_FALSE(LookAtPath(Wide(folder.Path())).othersHaveRights) << "made with mode 0700";
}

TEST(FilesTest, AFileOfTheUsersOwnIsReadWholeAndNoLinkIsFollowed) {
    TempFolder folder;
    Write(folder / "Steuerung-\xC3\xBC.xml", "<mx_set/>", 0600);
    std::filesystem::create_symlink(folder / "Steuerung-\xC3\xBC.xml", folder / "link.xml");
    std::vector<char> bytes;
    // The text is nine bytes long and the limit is inclusive: 9 is just enough, while 8 gives
    // TooLarge instead of a shortened read.
    EXPECT_EQ(ReadOwnFile(Wide(folder / "Steuerung-\xC3\xBC.xml"), 9, bytes), OwnFileRead::Read);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<mx_set/>");
    EXPECT_EQ(ReadOwnFile(Wide(folder / "Steuerung-\xC3\xBC.xml"), 8, bytes), OwnFileRead::TooLarge);
    // The link names a file that was just read without trouble, so it is the link itself that is
    // refused. It gives the same result as a missing file, whereas a folder is told apart as
    // NotOwnRegularFile.
    EXPECT_EQ(ReadOwnFile(Wide(folder / "link.xml"), 100, bytes), OwnFileRead::Unreadable);
    EXPECT_EQ(ReadOwnFile(Wide(folder / "missing.xml"), 100, bytes), OwnFileRead::Unreadable);
    EXPECT_EQ(ReadOwnFile(Wide(folder.Path()), 100, bytes), OwnFileRead::NotOwnRegularFile);
    // Root may read a file whoever owns it, so the refusal checked here has to come from comparing
    // the owner and not from the file's rights.
    if (geteuid() == 0) {
        // A file of another user (only root can make one).
        ASSERT_EQ(chown((folder / "Steuerung-\xC3\xBC.xml").c_str(), 65534, 65534), 0);
        EXPECT_EQ(ReadOwnFile(Wide(folder / "Steuerung-\xC3\xBC.xml"), 100, bytes),
                  OwnFileRead::NotOwnRegularFile);
    }
}

} // namespace
} // namespace mx
