// The hub's result images, a new-variable listener.
// Placeholder: the result images come with the window layer; until then the listener does nothing.
#pragma once

#include "MxEngineEx/core/CNewVarEvent.h"

class CMxExApp;

class CMxExImgResult : public CNewVarEvent {
public:
    explicit CMxExImgResult(CMxExApp* hub) : app(hub) {}
    ~CMxExImgResult() override { StopListening(); }
    int GetCoreId() override;

    CMxExApp* const app;
};
