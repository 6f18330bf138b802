// The capture library's exported capture window, through which its users reach the capture window object.
// Subclasses override OnError to hear of the window's failures.
#pragma once

#include <memory>

#define MX_AMCAP_API __attribute__((visibility("default")))

class CAMCapWndBase;

class MX_AMCAP_API CAMCapWnd {
public:
    CAMCapWnd();
    /* 0 */ virtual ~CAMCapWnd();
    // code -1 and kind 1 for the graph builders' reports; the text begins "[video]".
    /* 1 */ virtual void OnError(int code, unsigned short kind, const wchar_t* text);
    CAMCapWnd(const CAMCapWnd&) = delete;
    CAMCapWnd& operator=(const CAMCapWnd&) = delete;

    // Stops whatever source is open and frees its graph.
    void Stop();

    // Whether the library's own filters can be made in this process; registering them (reg true) makes them
    // available; unregistering leaves them in place. Both succeed without any rights: nothing outside the
    // process is written.
    static bool CheckRegisterDLL();
    static bool RegisterDLL(bool force, bool reg);

    CAMCapWndBase& Base() const { return *base_; }

private:
    std::unique_ptr<CAMCapWndBase> base_;
};
