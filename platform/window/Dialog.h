// Dialog boxes of the window layer: a top-level window that holds labels, text fields, lists and buttons.
// Shown modally, the box keeps its owner from mouse input and its caller waits in a message loop of its own
// until the box ends; for tests it can also be made without the wait, typed into and clicked like any window.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/draw/Font.h"
#include "platform/window/Window.h"

namespace mx {

class Dialog : public Window {
public:
    Dialog(std::wstring caption, SIZE clientSize);
    ~Dialog() override;

    // Makes the box, centred over its owner (the screen without one), runs OnInitDialog and shows the box;
    // false off the GUI thread, when the window could not be made or OnInitDialog refused (the window is then
    // gone again).
    bool CreateBox(Window* owner);
    // CreateBox, then the box's message loop until EndDialog or the window's end; answers the result given to
    // EndDialog (IDCANCEL when the window went without it), or -1 when the box could not be made. The owner
    // takes no mouse input meanwhile. Where nobody can answer (the headless window system), and after the
    // test hook has run, a box still open ends at once with IDCANCEL. GUI thread.
    int DoModal(Window* owner);
    // Ends the box with the result: its window goes. The values the box kept stay readable.
    void EndDialog(int result);
    bool Ended() const { return ended_; }
    int Result() const { return result_; }

    void SetCaption(std::wstring_view caption) { caption_ = caption; }
    void SetClientSize(SIZE clientSize) { clientSize_ = clientSize; }
    const std::wstring& Caption() const { return caption_; }
    // The child window with the control id, null when there is none.
    Window* Control(int id) const;
    // The next control after the focused one that takes the focus (text fields and enabled buttons), in the
    // order they were made, round to the first.
    void FocusNextControl();

protected:
    // Makes the controls; false refuses the box.
    virtual bool OnInitDialog() { return true; }
    // IDOK and IDCANCEL, from their buttons, from Return and Escape in a text field and from the window's
    // close: the defaults end the box with that result.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Any other command (a button's id).
    virtual bool OnDialogCommand(int) { return false; }

    bool OnCommand(int id) final;
    void OnClose() override { OnCancel(); }

private:
    std::wstring caption_;
    SIZE clientSize_;
    bool ended_ = false;
    int result_ = IDCANCEL;
};

// A line of text, left-aligned and centred in its height.
class Static : public Window {
public:
    bool Create(Window* parent, std::wstring_view text, const RECT& rect, int id = 0);
    void SetText(std::wstring_view text);
    const std::wstring& Text() const { return text_; }
    std::wstring ClassName() const override { return L"Static"; }

protected:
    void OnPaint(DrawContext& dc) override;

private:
    std::wstring text_;
    Font font_;
};

// A one-line text field. A password field shows one "*" for each character and wipes its text when it is
// replaced or the field goes, so the typed text lives nowhere else. Typed characters (WM_CHAR) are added at
// the end, VK_BACK takes the last one away, VK_TAB moves the focus on in a dialog box, VK_RETURN and
// VK_ESCAPE stand for the box's IDOK and IDCANCEL.
class Edit : public Window {
public:
    ~Edit() override;
    bool Create(Window* parent, const RECT& rect, int id, bool password = false);
    // Replaces the text (cut to the limit) and calls the change handler.
    void SetText(std::wstring_view text);
    const std::wstring& Text() const { return text_; }
    bool IsPassword() const { return password_; }
    // Characters the field takes at most (1024 unless set).
    void SetLimit(std::size_t characters) { limit_ = characters; }
    // Called after every change of the text, typed or set.
    void SetChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

    std::wstring ClassName() const override { return L"Edit"; }

protected:
    void OnPaint(DrawContext& dc) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool OnMouse(const MouseEvent& event) override;

private:
    void Changed();
    void Wipe();

    std::wstring text_;
    bool password_ = false;
    std::size_t limit_ = 1024;
    std::function<void()> onChange_;
    Font font_;
};

// A text field's background over its client area (the window colour, the face colour when disabled) and its
// one-pixel frame (the highlight colour while it has the focus); the text is the field's own.
void PaintFieldFrame(DrawContext& dc, const Window& field);

} // namespace mx
