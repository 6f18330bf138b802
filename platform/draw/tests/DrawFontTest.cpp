// The draw fonts: one registration of the private font file for all holders, the fallback faces, and a
// font per height.
#include "platform/draw/DrawFont.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/tests/TempFolder.h"
#include "platform/draw/FontLookup.h"
#include "platform/draw/PrivateFont.h"
#include "platform/draw/tests/TestFonts.h"

namespace {

TEST(TextFonts, ThePrivateFontIsRegisteredOnceForAllHoldersAndRemovedWithTheLast) {
    mx::test::TempFolder folder;
    const std::filesystem::path file = folder / "ARIALUNI.TTF";
    // A serif font is copied under another font's file name. The face expected below is DejaVu
    // Serif, so the name must come from the file's contents.
    std::filesystem::copy_file(mx::test::TestFonts::SerifFile(), file);
    const std::wstring path = file.wstring();
    DrawFont::SetFontFileForTesting(path);
    // Counts the entries instead of looking for one, so a file listed more than once fails the
    // check as well.
    const auto registered = [&] {
        const std::vector<std::wstring> files = mx::RegisteredPrivateFontFiles();
        return std::count(files.begin(), files.end(), path);
    };
    {
        auto first = std::make_unique<DrawFont>();
        DrawFont second;
        EXPECT_EQ(registered(), 1);
        EXPECT_EQ(DrawFont::PrivateFace(), L"DejaVu Serif");
        second.CreateDrawFont(20, mx::FW_BOLD);
        ASSERT_NE(second.Get(), nullptr);
        EXPECT_EQ(second.Get()->Request().faceName, L"DejaVu Serif");
        // Destroying the first holder must not take the font from the second, which still uses it;
        // the end of the block then removes the last holder.
        first.reset();
        EXPECT_EQ(registered(), 1) << "one holder is left";
    }
    EXPECT_EQ(registered(), 0);
    EXPECT_EQ(DrawFont::PrivateFace(), L"");

    // Without the file the installed faces stand in.
    DrawFont::SetFontFileForTesting((folder / "missing.ttf").wstring());
    // A missing file doesn't stop a font from being made. The request just names another face, and
    // which installed font is drawn for it isn't checked here.
    DrawFont fallback;
    fallback.CreateDrawFont(12, mx::FW_NORMAL);
    EXPECT_EQ(fallback.Get()->Request().faceName, L"Arial Unicode MS");
    DrawFont::SetFontFileForTesting(L"");
}

// Fonts are reused by height alone: a second request for 20 returns the bold font already made,
// whatever weight it asks for. Only a release, or another height, leads to a new one.
TEST(TextFonts, AHeightKeepsItsFirstWeightAndAReleasedFontIsMadeAgain) {
    DrawFont font;
    EXPECT_EQ(font.Get(), nullptr);
    EXPECT_EQ(font.Height(), -1);
    font.CreateDrawFont(20, mx::FW_BOLD);
    // Copies of a font share this state, so its address tells whether the same font came back. It
    // is not used after the release, which may free the state.
    const mx::Font::Impl* bold = &font.Get()->Internals();
    font.CreateDrawFont(20, mx::FW_NORMAL);
    EXPECT_EQ(font.Get()->Request().weight, mx::FW_BOLD);
    EXPECT_EQ(&font.Get()->Internals(), bold) << "the same font object";
    font.ReleaseDrawFont();
    EXPECT_EQ(font.Get(), nullptr);
    font.CreateDrawFont(20, mx::FW_NORMAL);
    ASSERT_NE(font.Get(), nullptr);
    EXPECT_EQ(font.Get()->Request().weight, mx::FW_NORMAL);
    font.CreateDrawFont(14, mx::FW_BOLD);
    EXPECT_EQ(font.Height(), 14);
}

} // namespace
