// The web page host over wxWebView (WebKitGTK), placed inside the native window of a layer window.
#include "platform/web/CMxWebBase.h"

#include <wx/webview.h>

#include <map>

#include "platform/base/Clock.h"
#include "platform/window/NativeWindow.h"
#include "platform/window/Window.h"

class CMxWebBase::Host final : public mx::Window {
public:
    explicit Host(CMxWebBase& owner) : owner_(owner) {}
    // Destroy is called here while the object is still a Host, so that a virtual OnDestroy reached
    // from it runs the override below. From the base destructor it would no longer do so.
    ~Host() override { Destroy(); }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    int Run(const std::wstring& script) {
        if (view_ == nullptr)
            return 0;
        // Numbers start at 1, so a result that carries a null pointer matches no started script.
        const std::uintptr_t id = ++lastScript_;
        scripts_[id] = script;
        // The client data is the number itself dressed as a pointer and is never dereferenced. The
        // script is stored first, so the result handler can find it by that number.
        view_->RunScriptAsync(wxString(script), reinterpret_cast<void*>(id));
        return 1;
    }

protected:
    bool OnCreate() override {
        auto* native = static_cast<wxWindow*>(mx::NativeWindowOf(*this));
        if (native == nullptr)
            return true; // headless: the window stands where the page would be
        wchar_t url[4096] = {};
        // A page counts as given only when the owner returns non-zero and the buffer is not empty;
        // otherwise the view opens its default page, and that page may then be reported ready.
        const bool hasPage = owner_.GetPageUrl(url, static_cast<int>(std::size(url))) != 0 && url[0] != 0;
        view_ = wxWebView::New(native, wxID_ANY, hasPage ? wxString(url) : wxString(wxWebViewDefaultURLStr),
                               wxPoint(0, 0), native->GetClientSize());
        // Creation still succeeds without a view: the window exists, and Run returns 0 because
        // view_ is null.
        if (view_ == nullptr)
            return true;
        view_->Bind(wxEVT_WEBVIEW_NAVIGATING, [this](wxWebViewEvent& event) {
            // An event with a target name changes nothing here. Without one a new page begins, so
            // the failure of the page before is forgotten and the owner hears 0.
            if (event.GetTarget().empty()) {
                failed_ = false;
                owner_.OnReady(0);
            }
            event.Skip();
        });
        view_->Bind(wxEVT_WEBVIEW_ERROR, [this](wxWebViewEvent& event) {
            // The mark stays until the next navigation without a target, so a loaded event that
            // follows the error is not taken for the page.
            if (event.GetTarget().empty())
                failed_ = true;
            event.Skip();
        });
        view_->Bind(wxEVT_WEBVIEW_LOADED, [this, hasPage](wxWebViewEvent& event) {
            // Skip comes before the early return, so other handlers get the event even when it is
            // not reported.
            event.Skip();
            // Neither the engine's empty start page nor the error page of a page that did not load is ours.
            if (failed_ || (hasPage && event.GetURL() == wxWebViewDefaultURLStr))
                return;
            owner_.RestoreCookies();
            owner_.OnReady(1);
        });
        view_->Bind(wxEVT_WEBVIEW_SCRIPT_RESULT, [this](wxWebViewEvent& event) {
            const auto id = reinterpret_cast<std::uintptr_t>(event.GetClientData());
            const auto found = scripts_.find(id);
            if (found == scripts_.end())
                return;
            // The entry leaves the map before the owner is told, so OnScriptResult may call
            // CallJS, which adds to the same map. A result whose number is not found is dropped.
            const std::wstring script = std::move(found->second);
            scripts_.erase(found);
            const std::wstring result = event.IsError() ? std::wstring() : event.GetString().ToStdWstring();
            owner_.OnScriptResult(nullptr, script, result);
        });
        return true;
    }

    void OnDestroy() override {
        // The view goes before the native window that holds it, with the results it still owes.
        if (view_ != nullptr)
            view_->Destroy();
        // With the pointer null, a later Run starts nothing and OnSize does nothing.
        view_ = nullptr;
        scripts_.clear();
    }

    void OnSize(int width, int height) override {
        if (view_ != nullptr)
            view_->SetSize(0, 0, width, height);
    }

private:
    CMxWebBase& owner_;
    wxWebView* view_ = nullptr;
    bool failed_ = false; // the page being loaded did not load
    std::uintptr_t lastScript_ = 0;
    std::map<std::uintptr_t, std::wstring> scripts_; // started scripts by the number their result carries
};

CMxWebBase::CMxWebBase() = default;

// Defaulted here and not in the header, because destroying the unique_ptr needs the complete Host
// type.
CMxWebBase::~CMxWebBase() = default;

mx::HWND CMxWebBase::Create(mx::HWND parent, const std::wstring&) {
    mx::Window* parentWindow = mx::Window::FromHandle(parent);
    // A host whose window has gone does not block a new Create; it is replaced below.
    if (parentWindow == nullptr || (host_ && host_->Handle() != nullptr))
        return nullptr;
    // The host asks its owner for the page while its window is created, so Create has to be called
    // on a finished object: inside a base class constructor the subclass's GetPageUrl would not be
    // reached.
    host_ = std::make_unique<Host>(*this);
    if (!host_->Create(parentWindow, parentWindow->ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE)) {
        host_.reset();
        return nullptr;
    }
    return host_->Handle();
}

mx::HWND CMxWebBase::ControlWindow() const {
    return host_ ? host_->Handle() : nullptr;
}

std::uint64_t CMxWebBase::GetTickTime() {
    return mx::GetTickCount64();
}

int CMxWebBase::RestoreCookies() {
    return 0;
}

void CMxWebBase::OnReady(int) {}

int CMxWebBase::GetPageUrl(wchar_t* buffer, int capacity) {
    if (buffer != nullptr && capacity > 0)
        buffer[0] = 0;
    return 0;
}

int CMxWebBase::GetScriptConfigPath(wchar_t* buffer, int capacity) {
    if (buffer != nullptr && capacity > 0)
        buffer[0] = 0;
    return 0;
}

void CMxWebBase::OnSize(mx::RECT client) {
    if (host_ && host_->Handle() != nullptr)
        host_->Move(client);
}

int CMxWebBase::CallJS(const std::wstring& script) {
    // The Host object can outlive its window, as when the parent is destroyed, so both the pointer
    // and the handle are checked.
    return host_ && host_->Handle() != nullptr ? host_->Run(script) : 0;
}

void CMxWebBase::OnScriptResult(void*, const std::wstring&, const std::wstring&) {}
