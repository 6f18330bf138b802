// Private font files: registered with fontconfig once for any number of holders, seen by the text of every
// thread, gone after the last holder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/base/tests/TempFolder.h"
#include "platform/draw/DrawContext.h"
#include "platform/draw/PrivateFont.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/draw/tests/TestFonts.h"

namespace mx {
namespace {

int Registrations(const std::filesystem::path& file) {
    const auto files = RegisteredPrivateFontFiles();
    return static_cast<int>(std::count(files.begin(), files.end(), file.wstring()));
}

// A picture of a word in the face, so that two faces can be told apart by their pixels.
Image Word(const wchar_t* face) {
    Image picture = test::Canvas(160, 40, RGB(255, 255, 255));
    DrawContext dc(picture);
    dc.SelectFont(Font(FontRequest{24, FW_NORMAL, face}));
    dc.TextOut(4, 4, L"Hamburg");
    return picture;
}

bool Same(const Image& a, const Image& b) {
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (test::ColourAt(a, x, y) != test::ColourAt(b, x, y))
                return false;
    return true;
}

class PrivateFont : public ::testing::Test {
protected:
    PrivateFont() {
        std::filesystem::copy_file(test::TestFonts::SerifFile(), file);
        std::filesystem::copy_file(test::TestFonts::SerifFile(), other);
    }

    test::TempFolder folder;
    const std::filesystem::path file = folder / "ARIALUNI.TTF";
    const std::filesystem::path other = folder / "other.ttf";
};

TEST_F(PrivateFont, TwoHoldersRegisterTheFileOnceAndTheLastOneRemovesIt) {
    EXPECT_EQ(AddPrivateFont(file.wstring()), L"DejaVu Serif");
    // The second holder names the same file through another spelling of its path.
    const std::wstring sameFile = (folder.Path() / "." / "ARIALUNI.TTF").wstring();
    EXPECT_EQ(AddPrivateFont(sameFile), L"DejaVu Serif");
    EXPECT_EQ(Registrations(file), 1);
    RemovePrivateFont(file.wstring());
    EXPECT_EQ(Registrations(file), 1);
    RemovePrivateFont(sameFile);
    EXPECT_EQ(Registrations(file), 0);
    RemovePrivateFont(file.wstring()); // one removal too many changes nothing
    EXPECT_EQ(Registrations(file), 0);
}

TEST_F(PrivateFont, MissingFilesAndFilesWithoutAFontRegisterNothing) {
    const std::filesystem::path text = folder / "notes.ttf";
    std::ofstream(text) << "not a font";
    EXPECT_EQ(AddPrivateFont((folder / "missing.ttf").wstring()), L"");
    EXPECT_EQ(AddPrivateFont(text.wstring()), L"");
    EXPECT_EQ(AddPrivateFont(folder.Path().wstring()), L"");
    EXPECT_TRUE(RegisteredPrivateFontFiles().empty());
}

TEST_F(PrivateFont, RemovingOneFileKeepsTheOthers) {
    ASSERT_FALSE(AddPrivateFont(file.wstring()).empty());
    ASSERT_FALSE(AddPrivateFont(other.wstring()).empty());
    RemovePrivateFont(file.wstring());
    EXPECT_EQ(Registrations(file), 0);
    EXPECT_EQ(Registrations(other), 1);
    RemovePrivateFont(other.wstring());
    EXPECT_TRUE(RegisteredPrivateFontFiles().empty());
}

TEST_F(PrivateFont, TextUsesTheFaceWhileItIsRegisteredOnEveryThread) {
    const Image fallback = Word(L"DejaVu Sans");
    EXPECT_TRUE(Same(Word(L"DejaVu Serif"), fallback)) << "the serif face is not installed";

    // A thread that drew before the registration draws in the new face after it.
    std::promise<void> registered;
    std::promise<Image> before;
    std::future<Image> beforeDrawn = before.get_future();
    Image afterOnThread;
    std::thread other([&] {
        before.set_value(Word(L"DejaVu Serif"));
        registered.get_future().wait();
        afterOnThread = Word(L"DejaVu Serif");
    });
    EXPECT_TRUE(Same(beforeDrawn.get(), fallback));
    ASSERT_EQ(AddPrivateFont(file.wstring()), L"DejaVu Serif");
    registered.set_value();
    other.join();

    const Image serif = Word(L"DejaVu Serif");
    EXPECT_FALSE(Same(serif, fallback));
    EXPECT_TRUE(Same(afterOnThread, serif));

    RemovePrivateFont(file.wstring());
    EXPECT_TRUE(Same(Word(L"DejaVu Serif"), fallback));
}

} // namespace
} // namespace mx
