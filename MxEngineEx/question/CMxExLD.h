// The question test of the hub.
// Placeholder: the question test comes with its own subsystem; until then no test runs.
#pragma once

#include "platform/base/WinTypes.h"

class CMxExApp;

class CMxExLD {
public:
    explicit CMxExLD(CMxExApp* hub) : app(hub) {}

    // The question test's reaction to every variable event the hub handles.
    void OnInfoEvent(int) {}
    bool IsMarker(int) { return false; }
    mx::HWND GetWindow() const { return nullptr; }

private:
    CMxExApp* app;
};
