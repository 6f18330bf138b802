// A result image window of the framework main window: shows one of the engine's result images whenever the
// engine has made a new one (it asks the engine's result version every 20 ms), optionally with a caption
// burnt into the picture (the image's name and, while a file plays or a recording runs, the video time) and a
// tooltip naming the image. The host may draw before and after the picture.
#pragma once

#include <string>

#include "MxEngineEx/views/CDirectShowWnd.h"
#include "platform/draw/DrawFont.h"
#include "platform/image/Image.h"

class CMxExApp;
struct CMxExResultSlot;

class CMxExWndResult : public CDirectShowWnd {
public:
    // kind: an MX_RESULT_ flag; its lowest set bit chooses the hub's result image.
    CMxExWndResult(CMxExApp* hub, unsigned kind);

    unsigned Kind() const { return kind_; }
    // Copies the newest result into the window when the engine made one or the window changed.
    void Poll();
    // The image's name in the current language, its frame count filled in for the murvex images.
    std::wstring HintText();
    // What Poll burns into the picture: empty while the main window's captions are off.
    std::wstring CaptionText();
    // The caption's font height for a result of resultHeight rows in a window windowHeight high.
    static int CaptionFontHeight(int resultHeight, int windowHeight);

protected:
    bool OnCreate() override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnSize(int width, int height) override;
    void OnShowWindow(bool show) override;
    void DrawFrame(mx::DrawContext& dc) override;
    mx::ToolHit OnToolHitTest(mx::POINT point) override;

private:
    static constexpr mx::UINT_PTR kPollTimer = 1;

    int DisplayMode() const;

    CMxExApp* const app_;
    const unsigned kind_;
    CMxExResultSlot* slot_ = nullptr;
    int redrawCount_ = 0;
    unsigned lastVersion_ = 0;
    mx::Image overlay_;
    DrawFont font_;
    mx::POINT lastTipPoint_{-1, -1};
};
