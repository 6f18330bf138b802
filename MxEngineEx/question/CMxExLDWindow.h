// The question window on the screen: the current question's text with its reading progress, the question
// file's name, the start button, the Yes and No buttons, up to 31 scale buttons and the name field. It is a
// child of the framework main window; the test state it shows and answers into is the question window's
// (CMxExLDW), which runs without it on the thread that delivers the frames.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "MxEngineEx/question/CMxExButton.h"
#include "platform/draw/DrawFont.h"
#include "platform/window/TextField.h"
#include "platform/window/Window.h"

class CMxExHub;
class CMxExLD;
class CMxExLDW;
struct LDQuestion;

class CMxExLDWindow : public mx::Window {
public:
    static constexpr int kYes = 47001;
    static constexpr int kNo = 47002;
    static constexpr int kStart = 47003;
    static constexpr int kNameField = 47004;
    static constexpr int kFirstScale = 47050;
    static constexpr int kScaleButtons = 31;

    CMxExLDWindow(CMxExHub* hub, CMxExLDW& state, CMxExLD& test);
    ~CMxExLDWindow() override;

    // Places every control for the window's size.
    void LayoutControls();
    // The question with its reading progress into rect of dc; true.
    bool DrawQuestion(mx::DrawContext& dc, const mx::RECT& rect);
    // The current question's text as it may be shown now (empty while it may not), and the question.
    std::wstring GetQuestionText(LDQuestion* question = nullptr);
    // The captions of the Yes and No buttons: the question file's, else the language's.
    void UpdateButtonTexts();
    // Colours, enabled state and visibility of the buttons and the name field for the current question.
    // On the GUI thread; elsewhere it only asks for a redraw.
    void UpdateQuestionView();
    // now: redraws at once and updates the view; otherwise asks for a redraw.
    void Refresh(bool now);
    // Drops the picture cache when the question file's path changed.
    void WatchQuestionFile();

    // ---- the name field, from any thread ----
    // The name the field asks for a new item with: its text with the characters a file name may not hold
    // replaced and its trailing dots and blanks cut; none when nothing is left (".", ".." and "" are
    // refused) or there is no field.
    std::optional<std::wstring> ItemNameFromField();
    // The test's start: the item's "name" is kept and replaced by the field's text; the field hides.
    void TakeItemNameForTest();
    // The host's current user text (framework variable 10058) into the field.
    void SetNameFieldText(std::wstring text);
    std::wstring SavedItemName();

    // ---- for the framework's tests ----
    CMxExButton& YesButton() { return yes_; }
    CMxExButton& NoButton() { return no_; }
    CMxExButton& StartButton() { return start_; }
    // Null where the scale has no button j.
    CMxExButton* ScaleButton(int j);
    mx::TextField& NameField() { return name_; }
    int CaptureVideo() const { return captureVideo_; }

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    bool OnCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

private:
    void OnCmdStart();
    // The rectangle of a child in this window's client coordinates.
    mx::RECT ChildRect(const mx::Window& child) const;
    int ReadInt(const wchar_t* group, const wchar_t* entry, int fallback);
    void WriteInt(const wchar_t* group, const wchar_t* entry, int value);

    CMxExHub* const app;
    CMxExLDW& state_;
    CMxExLD& test_;
    CMxExButton yes_;
    CMxExButton no_;
    CMxExButton start_;
    std::array<std::unique_ptr<CMxExButton>, kScaleButtons> scale_;
    mx::TextField name_;
    DrawFont nameFont_;
    DrawFont textFont_;
    DrawFont fileNameFont_;
    DrawFont buttonFont_;
    std::wstring loadedFile_;
    int captureVideo_ = 0;
    std::atomic<int> viewCounter_{0};

    // What other threads read and give of the name field.
    std::mutex nameLock_;
    bool nameFieldExists_ = false;
    std::wstring nameText_;
    std::optional<std::wstring> pendingNameText_;
    std::wstring savedItemName_;
};
