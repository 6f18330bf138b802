// The stand-in rule for the cascade files the settings name, over folders of the test's own.
#include "platform/CvBridge/CascadePath.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/image/tests/support/ImageMagick.h"

namespace mx {
namespace {

namespace fs = std::filesystem;

class CascadePathTest : public ::testing::Test {
protected:
    CascadePathTest() : root_("mx_cascade_path") {
        folders_ = {root_.Path() / "program", root_.Path() / "library", root_.Path() / "system"};
        for (const fs::path& folder : {folders_.program, folders_.library, folders_.system})
            fs::create_directories(folder);
    }

    fs::path Put(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "cascade";
        return file;
    }

    test::TempFolder root_;
    CascadeFolders folders_;
};

TEST_F(CascadePathTest, NamedFilesComeFirst) {
    const fs::path named = Put(folders_.program / "ocv" / "ms_face.xml");
    Put(folders_.library / "ocv" / "haarcascade_frontalface_default.xml");
    EXPECT_EQ(ResolveCascadePath(L".\\ocv\\ms_face.xml", folders_), named);
    EXPECT_EQ(ResolveCascadePath(named.wstring(), folders_), named);
}

TEST_F(CascadePathTest, MissingSettingsFilesFindTheirStandIns) {
    const fs::path frontalBeside = folders_.library / "ocv" / "haarcascade_frontalface_default.xml";
    const fs::path frontalSystem = folders_.system / "haarcascade_frontalface_default.xml";
    const fs::path profileSystem = folders_.system / "haarcascade_profileface.xml";
    Put(frontalSystem);
    Put(profileSystem);

    EXPECT_EQ(ResolveCascadePath(L".\\ocv\\ms_face.xml", folders_), frontalSystem);
    EXPECT_EQ(ResolveCascadePath(L".\\ocv\\haarcascade_profileface.xml", folders_), profileSystem);
    // The engine hands over absolute paths; only the file name matters.
    EXPECT_EQ(ResolveCascadePath(L"/nowhere/ms_face.xml", folders_), frontalSystem);

    // The folder beside the library is searched before the system's.
    Put(frontalBeside);
    EXPECT_EQ(ResolveCascadePath(L".\\ocv\\ms_face.xml", folders_), frontalBeside);
    EXPECT_EQ(ResolveCascadePath(L".\\ocv\\haarcascade_profileface.xml", folders_), profileSystem);
}

TEST_F(CascadePathTest, WithoutStandInTheNamedPathStays) {
    Put(folders_.system / "haarcascade_frontalface_default.xml");
    const struct {
        const wchar_t* named;
        fs::path expected;
    } cases[] = {
        // Not a name of the settings.
        {L".\\ocv\\other.xml", folders_.program / "ocv" / "other.xml"},
        {L"ocv/MS_FACE.XML", folders_.program / "ocv" / "MS_FACE.XML"},
        // A stand-in exists only for the frontal cascade here.
        {L".\\ocv\\haarcascade_profileface.xml", folders_.program / "ocv" / "haarcascade_profileface.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveCascadePath(c.named, folders_), c.expected) << fs::path(c.named);
}

TEST_F(CascadePathTest, SomethingAtTheNamedPathIsNeverReplaced) {
    Put(folders_.system / "haarcascade_frontalface_default.xml");
    // A folder is no cascade, but it is not missing either: the detector refuses it rather than read another
    // file.
    fs::create_directories(folders_.program / "ocv" / "ms_face.xml");
    EXPECT_EQ(ResolveCascadePath(L".\\ocv\\ms_face.xml", folders_), folders_.program / "ocv" / "ms_face.xml");
}

TEST(CascadePathInstalledTest, FoldersOfThisProcess) {
    const CascadeFolders folders = InstalledCascadeFolders();
    EXPECT_EQ(folders.program, fs::read_symlink("/proc/self/exe").parent_path());
    // Linked into the test program, the library's code lies in the program itself.
    EXPECT_EQ(folders.library, folders.program / "");
    EXPECT_TRUE(fs::exists(folders.system / "haarcascade_frontalface_default.xml")) << folders.system;
    EXPECT_TRUE(fs::exists(folders.system / "haarcascade_profileface.xml")) << folders.system;
}

} // namespace
} // namespace mx
