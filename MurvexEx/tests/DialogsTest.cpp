// The password, ID and About boxes on the headless window system: the framework judges what was typed, a
// wrong password keeps the box open, a new password needs the current one and the same text twice, an ID
// cannot be empty, and nothing typed reaches a log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MurvexEx/CMurvexExDialogs.h"
#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/LogLines.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace {

using murvex::test::AppEnvironment;

// Drives the boxes against the real framework of one core, without a screen. A modal box is
// operated from inside a hook that receives the dialog; the others are made with CreateBox, so
// that a test can look at their fields between keystrokes. Passwords live in framework variables:
// one holds the stored text, another the typed one, and an OK variable gives the verdict that box
// and test both read.
class Dialogs : public ::testing::Test {
protected:
    Dialogs() {
        EXPECT_TRUE(mx::StartWindowSystem(mx::WindowSystemChoice::Headless));
        app.m_cores.reserve(kMaxCores);
        app.CreateCores(1);
    }
    ~Dialogs() override {
        // Hooks capture locals of a test that has ended, so they go first; the cores follow while
        // the window system is still running.
        mx::testing::SetModalDialogHook(nullptr);
        app.m_cores.clear();
        mx::StopWindowSystem();
    }

    CMxEngineExNS::CMxEngineEx21& Framework() { return app.m_cores[0]->framework; }
    // For a password, MX_INFO_LOCK_PWD takes the stored text and MX_INFO_LOCK_PWD1 the typed one.
    void Put(int id, const std::wstring& text) { Framework().PutVar(id, 0, mx::Variant::Text(text), 1); }
    bool Accepted(int ok) { return Framework().GetVar(ok, 0, mx::VT_INT, 1).intVal() != 0; }
    // Every line the program logged, the text logs' and the event log's.
    std::vector<std::wstring> Logged() {
        std::vector<std::wstring> lines = murvex::test::LogLines(*app.m_cores[0]->Log());
        for (const std::string& entry : events.Take())
            lines.push_back(mx::Utf8ToWide(entry));
        return lines;
    }

    // Declared first, so it also catches events logged while the application is made or destroyed.
    mx::test::EventLogCapture events;
    AppEnvironment environment;
    CMurvexExApp app;
};

TEST_F(Dialogs, NoStoredPasswordNeedsNoBox) {
    int shown = 0;
    // The hook would count a box if one appeared; without a stored password the check passes by
    // itself.
    mx::testing::SetModalDialogHook([&](mx::Dialog&) { ++shown; });
    EXPECT_TRUE(CheckPassword(MX_INFO_START_PWD_OK));
    EXPECT_EQ(shown, 0);
}

TEST_F(Dialogs, AWrongPasswordKeepsTheBoxOpenWithItsText) {
    Put(MX_INFO_LOCK_PWD, L"s\u00E9cret");
    ASSERT_FALSE(Accepted(MX_INFO_LOCK_PWD_OK));
    std::int64_t activityWhileOpen = 0;
    mx::testing::SetModalDialogHook([&](mx::Dialog& shown) {
        auto& box = static_cast<CPwdDlg&>(shown);
        // Read inside the hook because -1 stands there just while the box is open; after the
        // return it has changed again.
        activityWhileOpen = app.m_tLockActivity;
        mx::testing::TypeText(box.password, L"guess");
        mx::testing::Click(box.okButton);
        EXPECT_FALSE(box.Ended());
        EXPECT_EQ(box.password.Text(), L"guess");
        // Escape ends the box. The wrong guess left it open, and without an end the modal call
        // would not return.
        mx::testing::TypeText(box.password, L"\x1B");
    });
    EXPECT_FALSE(CheckPassword(MX_INFO_LOCK_PWD_OK));
    EXPECT_EQ(activityWhileOpen, -1) << "no automatic lock while the box is open";
    EXPECT_NE(app.m_tLockActivity, -1);

    mx::testing::SetModalDialogHook([&](mx::Dialog& shown) {
        // The final \r is Enter, which confirms like a click on OK. The accented letter makes the
        // text pass through the character conversions as well.
        mx::testing::TypeText(static_cast<CPwdDlg&>(shown).password, L"s\u00E9cret\r");
    });
    EXPECT_TRUE(CheckPassword(MX_INFO_LOCK_PWD_OK));
    EXPECT_TRUE(Accepted(MX_INFO_LOCK_PWD_OK));
    // Both the rejected guess and the accepted password are searched for, in the text log and in
    // the event log.
    for (const std::wstring& line : Logged()) {
        EXPECT_EQ(line.find(L"guess"), std::wstring::npos) << "typed texts reach no log";
        EXPECT_EQ(line.find(L"s\u00E9cret"), std::wstring::npos);
    }
}

TEST_F(Dialogs, ANewPasswordNeedsTheCurrentOneAndTheSameTextTwice) {
    Put(MX_INFO_LOCK_PWD, L"old");
    CPwdDlg2 box(MX_INFO_LOCK_PWD_OK);
    ASSERT_TRUE(box.CreateBox(nullptr));
    EXPECT_EQ(box.currentLabel.Text(), L"Password:");
    EXPECT_EQ(box.repeatLabel.Text(), L"Retype password:");
    EXPECT_FALSE(box.okButton.IsEnabled());
    // Both new texts agree here, so the missing current password is all that keeps OK disabled.
    mx::testing::TypeText(box.fresh, L"New");
    mx::testing::TypeText(box.repeat, L"New");
    EXPECT_FALSE(box.okButton.IsEnabled()) << "the current password is still wrong";
    mx::testing::TypeText(box.current, L"old");
    EXPECT_TRUE(box.okButton.IsEnabled());
    // Typing goes on at the end of the text: two backspaces leave "N", and "EW" makes it "NEW",
    // which is not "New".
    mx::testing::TypeText(box.repeat, L"\b\bEW");
    EXPECT_FALSE(box.okButton.IsEnabled()) << "the repeat differs by case";
    mx::testing::TypeText(box.repeat, L"\b\bew");
    mx::testing::Click(box.okButton);
    ASSERT_TRUE(box.Ended());
    EXPECT_EQ(box.Result(), mx::IDOK);
    // Enters the new password as a user would, to see whether the framework accepts it; the old
    // one, tried next, has to fail.
    Put(MX_INFO_LOCK_PWD1, L"New");
    EXPECT_TRUE(Accepted(MX_INFO_LOCK_PWD_OK)) << "the new password is the stored one now";
    Put(MX_INFO_LOCK_PWD1, L"old");
    EXPECT_FALSE(Accepted(MX_INFO_LOCK_PWD_OK));
}

TEST_F(Dialogs, AnIdCannotBeConfirmedEmpty) {
    CUserIdDlg box;
    ASSERT_TRUE(box.CreateBox(nullptr));
    EXPECT_FALSE(box.okButton.IsEnabled());
    // Enter in the empty field must do nothing; the same key after "P-17" ends the box.
    mx::testing::TypeText(box.id, L"\r");
    EXPECT_FALSE(box.Ended());
    mx::testing::TypeText(box.id, L"P-17\r");
    ASSERT_TRUE(box.Ended());
    EXPECT_EQ(box.m_strID, L"P-17");

    CUserIdDlg again;
    // Set before CreateBox, which fills the field and decides from it whether OK is enabled.
    again.m_strID = L"P-17";
    ASSERT_TRUE(again.CreateBox(nullptr));
    EXPECT_EQ(again.id.Text(), L"P-17") << "the field starts with the ID given";
    EXPECT_TRUE(again.okButton.IsEnabled());
}

TEST_F(Dialogs, TheAboutBoxShowsTheVersions) {
    CAboutDlg box;
    ASSERT_TRUE(box.CreateBox(nullptr));
    // An exact text, so a new version number has to be entered here too.
    EXPECT_EQ(box.version.Text(), L"Version 10.0");
    EXPECT_THAT(box.product.Text(), ::testing::HasSubstr(L"ver. 3.0/(01.08.2025)"));
    mx::testing::Click(box.okButton);
    EXPECT_TRUE(box.Ended());
}

} // namespace
