// Dialog boxes on the headless window system: typing into text fields, the OK button's state, Return, Escape
// and Tab, the modal loop with its owner held off, and a password field that never shows what was typed.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/tests/ManualClockScope.h"
#include "platform/window/Button.h"
#include "platform/window/Dialog.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"
#include "platform/window/tests/ProbeWindow.h"

namespace mx {
namespace {

// A box with a label, a name field, a password field and OK, which takes clicks only while the name is set.
class NameBox : public Dialog {
public:
    NameBox() : Dialog(L"Name", {300, 140}) {}

    Static label;
    Edit name, secret;
    Button ok, cancel;
    int changes = 0;
    std::wstring accepted;

protected:
    bool OnInitDialog() override {
        label.Create(this, L"Name:", {10, 10, 100, 30}, 100);
        name.Create(this, {110, 10, 290, 30}, 101);
        secret.Create(this, {110, 40, 290, 60}, 102, true);
        ok.Create(this, L"OK", {110, 100, 190, 130}, IDOK);
        cancel.Create(this, L"Cancel", {200, 100, 290, 130}, IDCANCEL);
        name.SetChangeHandler([this] {
            ++changes;
            ok.Enable(!name.Text().empty());
        });
        ok.Enable(false);
        return true;
    }
    void OnOK() override {
        accepted = name.Text();
        EndDialog(IDOK);
    }
};

class Dialogs : public ::testing::Test {
protected:
    Dialogs() {
        EXPECT_TRUE(StartWindowSystem(WindowSystemChoice::Headless));
        EXPECT_TRUE(owner.CreateTopLevel(L"owner", {0, 0, 640, 480}));
    }
    ~Dialogs() override {
        testing::SetModalDialogHook(nullptr);
        StopWindowSystem();
    }

    test::ManualClockScope clock;
    test::ProbeWindow owner{"owner"};
};

TEST_F(Dialogs, TypedTextReachesTheFocusedFieldAndBackspaceTakesItBack) {
    NameBox box;
    ASSERT_TRUE(box.CreateBox(&owner));
    EXPECT_TRUE(box.name.HasFocus()); // the first control that takes the focus
    testing::TypeText(box.name, L"Zo\u00EB\b\u00EB");
    EXPECT_EQ(box.name.Text(), L"Zo\u00EB");
    EXPECT_EQ(box.changes, 5);
    testing::TypeText(box.name, L"\x01\x7F"); // control characters are not text
    EXPECT_EQ(box.name.Text(), L"Zo\u00EB");
    box.name.SetLimit(4);
    testing::TypeText(box.name, L"xyz");
    EXPECT_EQ(box.name.Text(), L"Zo\u00EBx");
    testing::TypeText(box.name, L"\t");
    EXPECT_TRUE(box.secret.HasFocus());
    testing::TypeText(box.secret, L"\t\t\t");
    EXPECT_TRUE(box.name.HasFocus()) << "the disabled OK button is passed over";
}

TEST_F(Dialogs, ReturnAndClicksReachOkOnlyWhileItIsEnabled) {
    NameBox box;
    ASSERT_TRUE(box.CreateBox(&owner));
    testing::TypeText(box.name, L"\r");
    testing::Click(box.ok);
    EXPECT_FALSE(box.Ended());
    testing::TypeText(box.name, L"Ann\r");
    ASSERT_TRUE(box.Ended());
    EXPECT_EQ(box.Result(), IDOK);
    EXPECT_EQ(box.accepted, L"Ann");
    EXPECT_EQ(box.Handle(), nullptr);
}

TEST_F(Dialogs, EscapeCancelAndClosingTheWindowCancel) {
    for (int way = 0; way < 3; ++way) {
        NameBox box;
        ASSERT_TRUE(box.CreateBox(&owner));
        testing::TypeText(box.name, L"Ann");
        if (way == 0)
            testing::TypeText(box.secret, L"\x1B");
        else if (way == 1)
            testing::Click(box.cancel);
        else
            SendMessage(box.Handle(), WM_CLOSE);
        ASSERT_TRUE(box.Ended()) << way;
        EXPECT_EQ(box.Result(), IDCANCEL);
        EXPECT_TRUE(box.accepted.empty());
    }
}

TEST_F(Dialogs, TheModalLoopHoldsTheOwnerOffUntilTheBoxEnds) {
    bool ownerWasEnabled = true;
    testing::SetModalDialogHook([&](Dialog& shown) {
        auto& box = static_cast<NameBox&>(shown);
        ownerWasEnabled = owner.IsEnabled();
        testing::TypeText(box.name, L"Bo");
        testing::Click(box.ok);
    });
    NameBox box;
    EXPECT_EQ(box.DoModal(&owner), IDOK);
    EXPECT_FALSE(ownerWasEnabled);
    EXPECT_TRUE(owner.IsEnabled());
    EXPECT_EQ(box.accepted, L"Bo");
}

TEST_F(Dialogs, APasswordFieldShowsStarsAndKeepsItsTextToItself) {
    NameBox box;
    ASSERT_TRUE(box.CreateBox(&owner));
    box.cancel.SetFocus(); // both fields draw the same frame
    testing::TypeText(box.secret, L"ab");
    EXPECT_EQ(box.secret.Text(), L"ab");
    EXPECT_TRUE(box.secret.IsPassword());
    // The paint draws two stars, whatever the letters: the pictures of "ab" and "xy" are the same.
    ProcessPendingMessages();
    const Image first = box.secret.Picture();
    box.secret.SetText(L"xy");
    ProcessPendingMessages();
    const Image second = box.secret.Picture();
    ASSERT_FALSE(first.IsNull());
    ASSERT_EQ(first.Height(), second.Height());
    for (int y = 0; y < first.Height(); ++y)
        ASSERT_EQ(0, std::memcmp(first.Row(y), second.Row(y), static_cast<std::size_t>(first.Stride()))) << y;
    box.name.SetText(L"ab");
    ProcessPendingMessages();
    bool differs = false;
    for (int y = 0; y < first.Height() && !differs; ++y)
        differs = std::memcmp(first.Row(y), box.name.Picture().Row(y),
                              static_cast<std::size_t>(first.Stride())) != 0;
    EXPECT_TRUE(differs) << "a plain field shows its letters";
}

} // namespace
} // namespace mx
