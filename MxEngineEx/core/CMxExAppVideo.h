// The hub's video source, which owns the capture window once Start makes it.
// Placeholder: the video source comes with the capture window; until then there is no capture window.
#pragma once

#include "MxEngineEx/sessions/CMxExTestImage.h"

class CAMCapWnd;
class CMxExApp;

class CMxExAppVideo {
public:
    explicit CMxExAppVideo(CMxExApp* hub) : app(hub) {}
    CAMCapWnd* GetCapWnd() const { return nullptr; }

    CMxExTestImage testImage;

private:
    CMxExApp* app;
};
