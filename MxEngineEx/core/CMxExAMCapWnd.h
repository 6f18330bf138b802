// The framework's capture window: the capture library's window, whose failure reports go on to the host's
// Base object marked with the hub's core.
#pragma once

#include "mxamcap/CAMCapWnd.h"

class CMxExApp;

class CMxExAMCapWnd : public CAMCapWnd {
public:
    explicit CMxExAMCapWnd(CMxExApp* hub) : app(hub) {}

    // A negative code (the library's own reports use -1) becomes the hub's core index.
    void OnError(int code, unsigned short kind, const wchar_t* text) override;

private:
    CMxExApp* const app;
};
