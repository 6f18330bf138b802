// The page window: a wxDialog holding a wxWebView (WebKitGTK) on the display, a record headless.
#include "platform/window/HtmlDialog.h"

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <mutex>
#include <utility>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// The lock guards the list of headless pages, because TakeHtmlPagesShown makes no check of the
// calling thread.
struct PagesShown {
    std::mutex lock;
    std::vector<testing::HtmlPageShown> shown;
};

PagesShown& Shown() {
    static PagesShown pages;
    return pages;
}

} // namespace

bool ShowHtmlPage(Window* owner, std::wstring_view caption, std::wstring_view url, SIZE size) {
    if (!IsGuiThread())
        return false;
    if (CurrentWindowSystem() != WindowSystemKind::Display) {
        std::lock_guard guard(Shown().lock);
        Shown().shown.push_back({std::wstring(caption), std::wstring(url)});
        return true;
    }
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault))
        return false;
    wxDialog dialog(NativeOwner(owner), wxID_ANY, wxString(std::wstring(caption)), wxDefaultPosition,
                    wxSize(size.cx, size.cy), wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX);
    wxWebView* view = wxWebView::New(&dialog, wxID_ANY, wxString(std::wstring(url)));
    // Leaving here destroys the dialog, which lives on the stack and was not shown yet.
    if (view == nullptr)
        return false;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Proportion 1 with wxEXPAND makes the view fill the dialog and follow its resizing.
    sizer->Add(view, 1, wxEXPAND);
    dialog.SetSizer(sizer);
    // This runs a nested event loop until the dialog closes, so the caller's code waits here. The
    // view is a child of the dialog and goes with it on return.
    dialog.ShowModal();
    return true;
}

namespace testing {

std::vector<HtmlPageShown> TakeHtmlPagesShown() {
    std::lock_guard guard(Shown().lock);
    // The exchange empties the record under the lock, so a second call returns just the pages
    // added since.
    return std::exchange(Shown().shown, {});
}

} // namespace testing
} // namespace mx
