// The layer's popup menus and file dialogs on the headless window system: answered as a test says, the
// chosen command reaching the owner as a command, and filter texts read as the system writes them.
#include <gtest/gtest.h>

#include <thread>

#include "platform/window/FileDialog.h"
#include "platform/window/PopupMenu.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

// Drives popup menus and file dialogs without a user: a test stores the answer first, then calls
// Track or ShowFileDialog, which returns that answer and records what was shown. The Take
// functions hand the records over for checking. A chosen command also travels to the owner window,
// but arrives there once ProcessPendingMessages runs. Filter parsing is checked on its own through
// ParseFileFilter.
class MenusAndFileDialogs : public ::testing::Test {
protected:
    MenusAndFileDialogs() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        EXPECT_TRUE(owner.CreateTopLevel(L"owner", {0, 0, 200, 100}));
        // Records left by an earlier test are dropped here, since the tests check exact counts and
        // positions in these lists.
        testing::TakePopupMenusShown();
        testing::TakeFileDialogsShown();
    }
    ~MenusAndFileDialogs() override {
        // The stored answers outlive a test, so both go back to their neutral values: 0 chooses
        // nothing and nullopt cancels.
        testing::SetPopupMenuChoice(0);
        testing::SetFileDialogAnswer(std::nullopt);
        StopWindowSystem();
    }

    // Constructed before the constructor body starts the window system and destroyed after the
    // destructor body has stopped it.
    test::ProbeWindow owner{"owner"};
};

TEST_F(MenusAndFileDialogs, TheChosenItemReachesTheOwnerAsACommand) {
    PopupMenu menu;
    menu.AppendItem(44361, L"R", true);
    menu.AppendItem(44362, L"G");
    testing::SetPopupMenuChoice(44362);
    EXPECT_EQ(menu.Track(TPM_RIGHTBUTTON, {30, 40}, &owner), 44362);
    EXPECT_EQ(owner.Count("owner command 44362"), 0) << "posted, not sent";
    // Delivers the posted command; until this runs the owner's log has no entry for it.
    ProcessPendingMessages();
    EXPECT_EQ(owner.Count("owner command 44362"), 1);

    const std::vector<testing::PopupMenuShown> shown = testing::TakePopupMenusShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].flags, TPM_RIGHTBUTTON);
    EXPECT_EQ(shown[0].point.x, 30);
    EXPECT_EQ(shown[0].point.y, 40);
    EXPECT_EQ(shown[0].owner, owner.Handle());
    ASSERT_EQ(shown[0].items.size(), 2u);
    EXPECT_EQ(shown[0].items[0].text, L"R");
    EXPECT_TRUE(shown[0].items[0].checked);
    EXPECT_FALSE(shown[0].items[1].checked);
}

TEST_F(MenusAndFileDialogs, NothingIsChosenFromAnEmptyMenuOrBesideTheItemsOrOffTheGuiThread) {
    PopupMenu empty;
    // This choice stays set for the second menu below, where 5 matches no item either.
    testing::SetPopupMenuChoice(5);
    EXPECT_EQ(empty.Track(TPM_LEFTBUTTON, {0, 0}, &owner), 0);
    EXPECT_TRUE(testing::TakePopupMenusShown().empty()) << "an empty menu is not shown";

    PopupMenu menu;
    menu.AppendItem(7, L"seven");
    EXPECT_EQ(menu.Track(TPM_LEFTBUTTON, {0, 0}, &owner), 0) << "5 is not an item";
    // Starts at -1 so that the 0 checked below can only have come from Track.
    int elsewhere = -1;
    testing::SetPopupMenuChoice(7);
    // 7 is a valid item, so the calling thread is what makes the answer 0. The join ends the
    // thread before elsewhere is read.
    std::thread([&] { elsewhere = menu.Track(TPM_LEFTBUTTON, {0, 0}, &owner); }).join();
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(menu.Track(TPM_LEFTBUTTON, {0, 0}, nullptr), 7) << "no owner: only answered";
    ProcessPendingMessages();
    // Covers both calls made with choice 7: neither the one from the other thread nor the one
    // without an owner left a command for this window.
    EXPECT_EQ(owner.Count("owner command 7"), 0);
}

TEST_F(MenusAndFileDialogs, FilterTextsGiveTheirEntriesWhateverTheBlanks) {
    // Six pieces between the bars make three pairs of description and patterns; the closing bar
    // starts no fourth. The semicolon inside the first description does not split it.
    const std::vector<FileFilter> spaced = ParseFileFilter(
        L"All formats(*.png; *.bmp) | *.png; *.bmp | PNG files(*.png) | *.png | All files(*.*) | *.* |");
    ASSERT_EQ(spaced.size(), 3u);
    EXPECT_EQ(spaced[0].description, L"All formats(*.png; *.bmp)");
    EXPECT_EQ(spaced[0].patterns, (std::vector<std::wstring>{L"*.png", L"*.bmp"}));
    EXPECT_EQ(spaced[2].patterns, std::vector<std::wstring>{L"*.*"});

    const std::vector<FileFilter> tight = ParseFileFilter(L"AVI files(*.avi)|*.avi|All files(*.*)|*.*|");
    ASSERT_EQ(tight.size(), 2u);
    EXPECT_EQ(tight[0].description, L"AVI files(*.avi)");
    EXPECT_EQ(tight[1].patterns, std::vector<std::wstring>{L"*.*"});

    EXPECT_TRUE(ParseFileFilter(L"").empty());
    EXPECT_TRUE(ParseFileFilter(L"only a description").empty());
    // The first pair has an empty pattern piece and is dropped, which leaves the Text entry.
    EXPECT_EQ(ParseFileFilter(L"no patterns||Text|*.txt").size(), 1u) << "an entry without patterns goes";
}

TEST_F(MenusAndFileDialogs, ADialogAnswersThePathATestGaveOrCancel) {
    // No answer is set yet, so the dialog counts as cancelled, yet it is still recorded as
    // shown[0].
    EXPECT_FALSE(ShowFileDialog(FileDialogKind::Open, L"A|*.a|", OFN_FILEMUSTEXIST, &owner).has_value());
    testing::SetFileDialogAnswer(L"/tmp/Gesicht \u00e4.png");
    // The path comes back as given, umlaut included, even though .png matches neither *.b nor *.c.
    EXPECT_EQ(ShowFileDialog(FileDialogKind::Save, L"B|*.b;*.c|", OFN_PATHMUSTEXIST, &owner),
              std::optional<std::wstring>(L"/tmp/Gesicht \u00e4.png"));
    const std::vector<testing::FileDialogShown> shown = testing::TakeFileDialogsShown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].kind, FileDialogKind::Open);
    EXPECT_EQ(shown[0].flags, OFN_FILEMUSTEXIST);
    EXPECT_EQ(shown[1].kind, FileDialogKind::Save);
    ASSERT_EQ(shown[1].filters.size(), 1u);
    EXPECT_EQ(shown[1].filters[0].patterns, (std::vector<std::wstring>{L"*.b", L"*.c"}));
}

} // namespace
} // namespace mx
