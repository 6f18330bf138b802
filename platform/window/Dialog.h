// A modal dialog of the window layer: a top-level window with its controls as children, run by DoModal until
// EndDialog is called or the user closes it (which answers IDCANCEL).
#pragma once

#include <functional>
#include <string_view>

#include "platform/window/Window.h"

namespace mx {

class Dialog : public Window {
public:
    // Creates the dialog with the caption and a client area of the size, centred over owner (the screen
    // without one), runs OnInitDialog, waits until the dialog is ended, destroys its window and answers the
    // code it was ended with; -1 when the window could not be created. Where nobody can answer (headless, no
    // script set) the dialog ends at once with IDCANCEL. GUI thread.
    int DoModal(Window* owner, std::wstring_view caption, SIZE clientSize);
    void EndDialog(int result);
    bool IsEnded() const { return ended_; }

protected:
    // Fills the controls; the window and its children exist.
    virtual void OnInitDialog() {}
    void OnClose() override { EndDialog(IDCANCEL); }

private:
    bool ended_ = false;
    int result_ = 0;
};

namespace testing {

// While set, the script stands for the user of every modal dialog, right after OnInitDialog; a dialog it
// leaves open ends with IDCANCEL. An empty script removes it.
void SetDialogScript(std::function<void(Dialog& dialog)> script);

} // namespace testing
} // namespace mx
