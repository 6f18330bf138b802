// The question window on the headless window system, under a started framework instance on the manual
// clock: its controls, the layout of the scale buttons, answers by clicks, the name field and the drawing of
// a question with its reading progress.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/question/CMxExLD.h"
#include "MxEngineEx/question/CMxExLDWindow.h"
#include "MxEngineEx/tests/support/QuestionHub.h"
#include "platform/base/Text.h"
#include "platform/draw/tests/DrawTestSupport.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/WindowTesting.h"

namespace {

// A COLORREF keeps red in its low byte, green in the middle and blue above, so this is pure green
// at 192. The marking of No further down, 0x0000C0, is red at the same strength.
constexpr mx::COLORREF kGreen = 0x00C000;

enum class Ink { White, Green, Grey, Other };

// Text is smoothed over white: green text gives pixels between green and white (red = blue), black text
// grey ones.
Ink InkAt(const mx::Image& picture, int x, int y) {
    // The order of the checks matters, since near-white would also pass as grey. A green pixel at
    // half coverage is about (127, 223, 127): red equals blue and green lies above them. The
    // margin of 3 absorbs rounding, so (200, 203, 200) still counts as grey.
    const mx::COLORREF c = mx::test::ColourAt(picture, x, y);
    const int r = mx::GetRValue(c);
    const int g = mx::GetGValue(c);
    const int b = mx::GetBValue(c);
    if (r > 245 && g > 245 && b > 245)
        return Ink::White;
    if (std::abs(r - b) <= 3 && g > r + 3)
        return Ink::Green;
    if (std::abs(r - g) <= 3 && std::abs(g - b) <= 3)
        return Ink::Grey;
    return Ink::Other;
}

// exactGreen is a subset of green: it counts the pixels that text covers completely, while green
// also takes in the smoothed edges.
struct InkCount {
    int green = 0;
    int grey = 0;
    int other = 0;
    int exactGreen = 0;
};

InkCount CountInk(const mx::Image& picture, const mx::RECT& area) {
    InkCount count;
    // The right and bottom edges are exclusive, so areas that touch share no pixel. Each
    // comparison adds 0 or 1 to its counter.
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const Ink ink = InkAt(picture, x, y);
            count.green += ink == Ink::Green;
            count.grey += ink == Ink::Grey;
            count.other += ink == Ink::Other;
            count.exactGreen += mx::test::ColourAt(picture, x, y) == kGreen;
        }
    return count;
}

class QuestionWindow : public QuestionHub {
protected:
    // ASSERT macros cannot be used in a constructor, so view may stay null here and each test
    // begins by checking it.
    QuestionWindow() {
        Advance(1000); // the hub's clock past its first second, the window's first load done
        view = ld.window.View();
        if (view != nullptr) {
            // The tests rely on this size: the right edge at 1280, the upper half at 200 / 2 and
            // the drawing's height of 200.
            view->Move({0, 0, 1280, 200});
            view->Show(mx::SW_SHOW);
        }
    }

    // Loads the file, starts the test and makes its first question shown, read to progress.
    void Run(const std::string& xml, double progress = 0.5) {
        ld.TakeQuestionFile(mx::Utf8ToWide(QuestionFile("window.ldq", xml).string()));
        ld.SetTextSwitch(true);
        ASSERT_TRUE(ld.StartTest());
        mx::ProcessPendingMessages(); // the start hides the name field
        std::lock_guard guard(ld.window.lock);
        ASSERT_FALSE(ld.window.set.questions.empty());
        LDQuestion& q = ld.window.set.questions.front();
        q.shownTime = 0;
        q.progress = progress;
        // testLock is taken while window.lock is held. Code that needs both should keep this
        // order, because two threads taking them in opposite orders can block each other for good.
        std::lock_guard testGuard(ld.testLock);
        ld.questionText = q.text;
    }
    // A control's rectangle in the window's client coordinates.
    mx::RECT Rect(const mx::Window& control) {
        const mx::RECT r = control.WindowRect();
        const mx::POINT a = view->ScreenToClient({r.left, r.top});
        const mx::POINT b = view->ScreenToClient({r.right, r.bottom});
        return {a.x, a.y, b.x, b.y};
    }
    std::wstring ItemName() {
        // The buffer starts zeroed, so the result is an empty string if nothing is written to it.
        wchar_t name[1024] = {};
        hub.database.GetItemData(L"name", name, 1024);
        return name;
    }

    CMxExLDWindow* view = nullptr;
};

TEST_F(QuestionWindow, IsAHiddenChildOfTheMainWindowWithItsControls) {
    ASSERT_NE(view, nullptr);
    // The timers have to run before the checks: one of them moves the focus, and the absence of
    // timer 2 only means something once time has passed.
    Advance(2000);
    EXPECT_EQ(ld.GetWindow(), view->Handle());
    EXPECT_EQ(view->Parent(), hub.frame.get());
    EXPECT_EQ(view->StartButton().Text(), L">>");
    EXPECT_EQ(view->YesButton().Id(), 47001);
    EXPECT_EQ(view->NoButton().Id(), 47002);
    EXPECT_EQ(view->NameField().Id(), 47004);
    EXPECT_EQ(view->YesButton().Text(), Lang(L"BUTTON_YES"));
    EXPECT_EQ(view->NoButton().Text(), Lang(L"BUTTON_NO"));
    const std::map<mx::UINT_PTR, mx::UINT> timers = mx::testing::Timers(view->Handle());
    // Absence is checked with count because at throws for an unknown id. The lines below use at on
    // purpose, so a timer that is not running fails the test.
    EXPECT_EQ(timers.count(2), 0u) << "the first load ran once";
    EXPECT_EQ(timers.at(3), 50u);
    EXPECT_EQ(timers.at(101), 50u);
    EXPECT_EQ(timers.at(104), 250u) << "set twice, the second period stays";
    EXPECT_TRUE(view->NameField().HasFocus()) << "timer 103 gave it the focus";
}

TEST_F(QuestionWindow, AScaleGetsItsButtonsAndAClickAnswersWithItsValue) {
    ASSERT_NE(view, nullptr);
    // The range from -2 to 2 gives five buttons. Button j has the value j - 2 and the id 47050 +
    // j, so the hidden 0 button is j = 2; it exists and keeps its index although it cannot be
    // seen.
    Run("<ld><range>-2;2</range><Q>Wie sehr?</Q></ld>");
    view->LayoutControls();
    std::vector<std::wstring> captions;
    for (int j = 0; j < 5; ++j) {
        ASSERT_NE(view->ScaleButton(j), nullptr) << j;
        EXPECT_EQ(view->ScaleButton(j)->Id(), 47050 + j);
        captions.push_back(view->ScaleButton(j)->Text());
        EXPECT_EQ(view->ScaleButton(j)->IsVisible(), j != 2) << "the 0 button is hidden";
    }
    EXPECT_THAT(captions, ::testing::ElementsAre(L"-2", L"-1", L"0", L"1", L"2"));
    // An index past the last button gives null, which is also how the second half of this test
    // sees that the scale is gone.
    EXPECT_EQ(view->ScaleButton(5), nullptr);
    EXPECT_FALSE(view->YesButton().IsVisible()) << "a scale hides Yes and No";
    // The buttons stand in one row above the text, left to right.
    EXPECT_LT(Rect(*view->ScaleButton(0)).right, Rect(*view->ScaleButton(1)).left);
    EXPECT_LT(Rect(*view->ScaleButton(4)).bottom, 200 / 2);

    // Button 1 has the value 1 - 2 = -1. A negative value is stored together with code 7, the same
    // code a click on No gives, and the value is written to the current question as well.
    mx::testing::Click(*view->ScaleButton(1));
    {
        // The block ends the lock before End and the next Run, because Run takes the same lock
        // itself.
        std::lock_guard guard(ld.window.lock);
        EXPECT_EQ(ld.window.answerValue, -1);
        EXPECT_EQ(ld.window.answerCode, 7);
        EXPECT_EQ(ld.window.set.questions.front().answerValue, -1);
    }
    // The mark shows the choice, not its meaning: -1 carries the code of No but is marked green,
    // whereas the No button has its own colour.
    EXPECT_EQ(view->ScaleButton(1)->HatchColour(), kGreen) << "the chosen value is marked";
    EXPECT_EQ(view->ScaleButton(3)->HatchColour(), CMxExButton::kNoHatch);

    // A question file with Yes and No answers takes the scale buttons away again.
    End();
    // The slash separates the captions, Yes first. Two entries are needed, and with just one the
    // language's texts are used, as the next test shows.
    Run("<ld><buttons>Ja/Nein</buttons><Q>Wer?</Q></ld>");
    view->LayoutControls();
    EXPECT_EQ(view->ScaleButton(0), nullptr);
    EXPECT_EQ(view->YesButton().Text(), L"Ja");
    EXPECT_EQ(view->NoButton().Text(), L"Nein");
    EXPECT_TRUE(view->YesButton().IsVisible());
}

TEST_F(QuestionWindow, YesAndNoClicksAnswerAsTheirCommandsDo) {
    ASSERT_NE(view, nullptr);
    Run("<ld><buttons>Ja</buttons><Q>Wer?</Q></ld>");
    view->LayoutControls();
    EXPECT_EQ(view->YesButton().Text(), Lang(L"BUTTON_YES")) << "one entry: the language's texts";
    ASSERT_TRUE(view->YesButton().IsEnabled());
    // The result is dropped on purpose. This call empties the list, so the check at the end sees
    // the commands of the two clicks alone.
    ld.CommandsHanded();
    mx::testing::Click(view->YesButton());
    EXPECT_EQ(ld.window.answerCode, 6);
    EXPECT_EQ(view->YesButton().HatchColour(), kGreen);
    // A later click replaces the earlier answer, 6 by 7, and moves the mark from Yes to No.
    mx::testing::Click(view->NoButton());
    EXPECT_EQ(ld.window.answerCode, 7);
    EXPECT_EQ(view->NoButton().HatchColour(), 0x0000C0u);
    EXPECT_EQ(view->YesButton().HatchColour(), CMxExButton::kNoHatch);
    EXPECT_THAT(ld.CommandsHanded(), ::testing::ElementsAre(47001, 47002));
    // Yes and No sit side by side at the window's right edge.
    EXPECT_EQ(Rect(view->NoButton()).right, 1280);
    EXPECT_LT(Rect(view->YesButton()).right, Rect(view->NoButton()).left);
}

TEST_F(QuestionWindow, TheNameFieldGivesASafeItemNameOrNone) {
    ASSERT_NE(view, nullptr);
    // Trailing dots and spaces are cut first, and a text with nothing left gives no name.
    // Characters such as a colon, question mark or slash become underscores, so "../x" turns into
    // the single name ".._x" and cannot lead to another folder. Leading dots, umlauts and
    // characters beyond 16 bits are kept.
    const struct {
        const wchar_t* typed;
        std::optional<std::wstring> name;
    } cases[] = {
        {L"", std::nullopt},
        {L".", std::nullopt},
        {L"..", std::nullopt},
        {L" . .", std::nullopt},
        {L"Ann Smith. .", L"Ann Smith"},
        {L"a:b?c", L"a_b_c"},
        {L"../x", L".._x"},
        {L"M\u00fcller \U0001F600", L"M\u00fcller \U0001F600"},
    };
    for (const auto& c : cases) {
        view->NameField().SetText(c.typed);
        EXPECT_EQ(view->ItemNameFromField(), c.name) << mx::WideToUtf8(c.typed);
    }
    // The current item's name (the last part of its folder) reaches the field.
    ASSERT_GE(hub.database.NewItem(L"Eve Adams"), 0);
    const std::wstring current = VariantToText(hub.GetVar(MX_INFO_USER_CURRENT_STR, 0, mx::VT_BSTR, 1));
    ASSERT_FALSE(current.empty());
    // The event only posts a message. The field therefore still shows the text of the last case
    // above until the pending messages are processed.
    ld.window.OnInfoEvent(MX_INFO_USER_CURRENT_STR);
    EXPECT_EQ(view->NameField().Text(), L"M\u00fcller \U0001F600") << "posted to the window";
    mx::ProcessPendingMessages();
    EXPECT_EQ(view->NameField().Text(), current);
}

TEST_F(QuestionWindow, TheItemsNameServesTheTestAndReturnsAfterIt) {
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(hub.database.SetItemData(L"name", L"Bob Jones"));
    const int item = hub.database.GetCurrentItem();
    // ".." gives no usable item name, so the test runs on the current item. The raw text is still
    // written as that item's name, and the old name is kept aside to be put back.
    view->NameField().SetText(L"..");
    ld.TakeQuestionFile(mx::Utf8ToWide(QuestionFile("name.ldq", "<ld><Q>Wer?</Q></ld>").string()));
    ld.SetTextSwitch(true);
    // The start goes through the window here, unlike in Run, because this is the path that reads
    // the name field.
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    EXPECT_EQ(hub.database.GetCurrentItem(), item) << "\"..\" makes no new item";
    EXPECT_EQ(ItemName(), L"..") << "the field's text names the item during the test";
    EXPECT_EQ(view->SavedItemName(), L"Bob Jones");
    mx::ProcessPendingMessages();
    EXPECT_FALSE(view->NameField().IsVisible());
    End();
    view->UpdateQuestionView();
    EXPECT_EQ(ItemName(), L"Bob Jones") << "the saved name returns";
    EXPECT_TRUE(view->NameField().IsVisible());
    // The name is changed after the saved one has returned. If a further update restored again, it
    // would overwrite "Carl" with "Bob Jones".
    ASSERT_TRUE(hub.database.SetItemData(L"name", L"Carl"));
    view->UpdateQuestionView();
    EXPECT_EQ(ItemName(), L"Carl") << "once";

    // A typed name makes its item, whose own name returns after the test.
    view->NameField().SetText(L"Dana Lee.");
    ld.window.StartTest();
    ASSERT_TRUE(ld.IsRunning());
    EXPECT_NE(hub.database.GetCurrentItem(), item);
    EXPECT_EQ(ItemName(), L"Dana Lee.");
    EXPECT_EQ(view->SavedItemName(), L"Dana Lee") << "the name the new item was made with";
    End();
    view->UpdateQuestionView();
    EXPECT_EQ(ItemName(), L"Dana Lee");
}

// The text "Who?^Why?|Left" with the header "Intro" as question 3, read to 0.75: column A holds "3. Intro",
// "Who?" and "Why?" a quarter of its height apart in line height, column B (right of the centred Yes and No
// buttons) "Left".
TEST_F(QuestionWindow, AQuestionDrawsItsReadingProgressInGreen) {
    ASSERT_NE(view, nullptr);
    // In the question text ^ starts a new line and | a new column. The header has no share in the
    // progress, so 0.75 of the two lines Who? and Why? is 1.5 lines: all of the first and half of
    // the second.
    Run("<ld><Q hdr='Intro' divide='2'>Who?^Why?|Left</Q></ld>", 0.75);
    {
        std::lock_guard guard(ld.window.lock);
        ld.window.set.questions.front().number = 3;
    }
    view->LayoutControls();
    ASSERT_TRUE(view->YesButton().IsVisible());
    mx::Image picture;
    ASSERT_TRUE(picture.Create(1280, 200, 32));
    {
        // The context lives in its own block, so it is closed before the picture's pixels are
        // read.
        mx::DrawContext dc(picture);
        EXPECT_TRUE(view->DrawQuestion(dc, {0, 0, 1280, 200}));
    }
    const int H = 200;
    // The columns keep a margin of H / 8 = 25 pixels from the buttons. Column B has the width of
    // column A but is cut at the window's right edge.
    const mx::RECT A{Rect(view->StartButton()).right + H / 8, 0, Rect(view->YesButton()).left - H / 8, H};
    const int bLeft = Rect(view->NoButton()).right + H / 8;
    const mx::RECT B{bLeft, 0, std::min<mx::LONG>(1280, bLeft + (A.right - A.left)), H};
    ASSERT_GT(A.right, A.left);
    const int F = H / 4;
    // The rows that belong to line i alone: the middle half of its cell.
    auto band = [&](int i, int left, int right) {
        const int y = 3 * i * F / 4;
        return mx::RECT{left, y + F / 4, right, y + 3 * F / 4};
    };
    // The text is centred in its column, so half of Why? being read puts the change from green to
    // black on this line.
    const int centre = A.left + (A.right - A.left) / 2;

    const InkCount header = CountInk(picture, band(0, A.left, A.right));
    EXPECT_GT(header.grey, 50) << "3. Intro";
    EXPECT_EQ(header.green, 0) << "the header takes no part in the progress";
    const InkCount who = CountInk(picture, band(1, A.left, A.right));
    EXPECT_GT(who.exactGreen, 50);
    EXPECT_EQ(who.grey, 0) << "Who? is wholly read";
    const InkCount whyLeft = CountInk(picture, band(2, A.left, centre));
    const InkCount whyRight = CountInk(picture, band(2, centre, A.right));
    EXPECT_GT(whyLeft.exactGreen, 20) << "the left half of Why? is read";
    EXPECT_EQ(whyLeft.grey, 0);
    EXPECT_GT(whyRight.grey, 20);
    EXPECT_EQ(whyRight.green, 0);
    const InkCount left = CountInk(picture, B);
    EXPECT_GT(left.grey, 50) << "Left";
    EXPECT_EQ(left.green, 0) << "a column of the header's line alone has no share: black";
    // Any other colour would mean that something besides green and black text over white was drawn
    // in the measured areas.
    EXPECT_EQ(header.other + who.other + whyLeft.other + whyRight.other + left.other, 0)
        << header.other << " " << who.other << " " << whyLeft.other << " " << whyRight.other << " "
        << left.other;
}

TEST_F(QuestionWindow, APaintDuringAStepLeavesTheWindowToBeDrawnAgain) {
    ASSERT_NE(view, nullptr);
    Run("<ld><Q>Wer?</Q></ld>");
    // The flag is cleared first, so the 1 seen below can only come from the paint made while the
    // step counter was raised. That paint does not draw; it leaves a mark for the timer to pick
    // up.
    ld.window.dirty.store(0);
    CMxExLDW::stepCounter.fetch_add(1);
    view->RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
    EXPECT_EQ(ld.window.dirty.load(), 1);
    // The counter is static and outlives this test, so it has to be lowered again. While it stayed
    // raised, the tick below could not draw either.
    CMxExLDW::stepCounter.fetch_sub(1);
    // The window has timers with a period of 50 ms, so 60 ms contain at least one tick.
    Advance(60);
    EXPECT_EQ(ld.window.dirty.load(), 0) << "the next timer tick drew it";
    EXPECT_GT(CountInk(view->Picture(), {0, 0, 1280, 200}).grey, 50) << "1. Wer?";
}

} // namespace
