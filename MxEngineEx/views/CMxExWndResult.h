// A result image window of the framework main window: shows one of the engine's result images whenever the
// engine has made a new one, polling the engine's result version every 20 ms.
// Placeholder: the caption burnt into the picture, the tooltip with the image's name and the host's custom
// drawing come with the framework's views; until then the window shows the bare result.
#pragma once

#include "MxEngineEx/views/CDirectShowWnd.h"

class CMxExHub;
struct CMxExResultSlot;

class CMxExWndResult : public CDirectShowWnd {
public:
    // kind: an MX_RESULT_ flag; its lowest set bit chooses the hub's result image.
    CMxExWndResult(CMxExHub* hub, unsigned kind);

    unsigned Kind() const { return kind_; }
    // Copies the newest result into the window when the engine made one or the window changed.
    void Poll();

protected:
    bool OnCreate() override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnSize(int width, int height) override;

private:
    static constexpr mx::UINT_PTR kPollTimer = 1;

    CMxExHub* const app_;
    const unsigned kind_;
    CMxExResultSlot* slot_ = nullptr;
    int redrawCount_ = 0;
    unsigned lastVersion_ = 0;
};
