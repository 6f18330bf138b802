// The key-input hook behind CMxEngineEx21::PreTranslateMessage.
// Placeholder: the hook comes with the window layer; until then it consumes nothing.
#pragma once

#include "platform/base/WinTypes.h"

class CMxExApp;

class CMxExKeyHook {
public:
    explicit CMxExKeyHook(CMxExApp* hub) : app(hub) {}
    int PreTranslateMessage(mx::MSG*) { return 0; }

private:
    CMxExApp* app;
};
