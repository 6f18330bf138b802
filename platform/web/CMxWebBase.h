// The web page host: a browser control in a window of the window layer that opens the page its subclass
// names, runs scripts in it and hands their results back, and tells when the page is ready. On the display it
// is a WebKit view; on the headless window system the control's window exists but shows no page, so no page
// becomes ready and no script runs.
//
// Threads: everything, the notices included, on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/base/WinTypes.h"

class CMxWebBase {
public:
    CMxWebBase();
    virtual ~CMxWebBase();
    CMxWebBase(const CMxWebBase&) = delete;
    CMxWebBase& operator=(const CMxWebBase&) = delete;

    // The browser control over the whole client area of parent, opening the page of GetPageUrl; the
    // control's window, null when there is no such parent or a control exists already. The page keeps its
    // cookies and stores where the browser engine keeps them for this user; dataFolder names the folder of
    // the caller's own settings beside them.
    mx::HWND Create(mx::HWND parent, const std::wstring& dataFolder);
    // The control's window, null before Create and after the parent went.
    mx::HWND ControlWindow() const;

    // Milliseconds of the injectable clock.
    virtual std::uint64_t GetTickTime();
    // Asked each time a page has loaded, before it is reported ready.
    virtual int RestoreCookies();
    // 1 once a page has loaded; 0 when a new page starts loading.
    virtual void OnReady(int ready);
    // The page to open into buffer (capacity characters with the terminator); 0 leaves the control empty.
    virtual int GetPageUrl(wchar_t* buffer, int capacity);
    virtual int GetScriptConfigPath(wchar_t* buffer, int capacity);
    // The control follows its parent's client rectangle.
    virtual void OnSize(mx::RECT client);
    // Starts the script in the page; non-zero when it was started, its result coming to OnScriptResult.
    virtual int CallJS(const std::wstring& script);
    // A started script's result as text ("undefined", "null", a string's own characters, numbers as the
    // page writes them, other values as JSON); a script that failed gives an empty result.
    virtual void OnScriptResult(void* unused, const std::wstring& script, const std::wstring& result);

private:
    class Host;
    std::unique_ptr<Host> host_;
};
