// The value indicator: a small control that shows one measured value as a coloured bar with its number, or
// as a pair of signal lamps. The bar's colour follows the value through a table of thresholds; a second value
// can be drawn as a hatched column over the bar. The owner changes the settings through Change, which marks
// the control for redraw; a 40 ms timer repaints a marked control.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/draw/DrawFont.h"
#include "platform/draw/DrawTypes.h"
#include "platform/window/Window.h"

class CColorProcress : public mx::Window {
public:
    struct ValueRecord {
        float minimum = 0.0f;
        float maximum = 1.0f;
        float value = 0.0f;
    };

    // What the owner sets.
    struct Settings {
        // Record 0 is the shown value; record 1, when there is one, the hatched overlay value.
        std::vector<ValueRecord> values{ValueRecord{}};
        float fontScale = 1.0f;
        float secondFontFactor = 0.7f;
        // A printf format with one floating-point conversion; empty, or a format of another kind, shows the
        // number in the usual way.
        std::wstring valueFormat;
        // The bar shows maximum - value + minimum.
        bool reversed = false;
        bool lampMode = false;
        // Values at or above it light the red lamp.
        float lampThreshold = 0.0f;
        // Colours by steps (the greatest threshold not above the value) instead of the nearest threshold.
        bool stepColours = false;
        // While it points to a non-zero int (the owner's), size changes are ignored.
        const int* lockFlag = nullptr;
        // 0 left, 1 centred, 2 right.
        int textAlignment = 1;
        bool autoRedraw = true;
        mx::COLORREF backgroundColour = 0xFFFFFF;
        mx::COLORREF barColour = 0x00E000;
        mx::COLORREF textColour = 0x000000;
        mx::COLORREF hatchColour = 0x00E000;
        bool showValue = true;
        std::map<float, mx::COLORREF> thresholds;
        // Tick time (ms) after which pending redraws are no longer carried out; 0 runs on.
        std::uint64_t timerEnd = 0;
        // Shown instead of the number when not empty.
        std::wstring fixedText;
        // Further lines, separated by "\n", in the smaller fonts.
        std::wstring extraText;
    };

    // Runs change on the settings under the paint lock; marks the control for redraw when its window exists
    // and auto redraw is on. Any thread.
    void Change(const std::function<void(Settings&)>& change);
    Settings Current() const;
    // The number text of the last draw.
    std::wstring LastValueText() const;
    const DrawFont& MainFont() const { return mainFont_; }

    // Draws the control into rect of dc: the overlay (record 1) when overlay is set, else the bar or the
    // lamps. releaseFonts is for drawing into another picture (a printout): the fonts are made for rect and
    // dropped afterwards, so the window's own fonts come back at its next paint.
    virtual void Draw(mx::DrawContext& dc, const mx::RECT& rect, bool releaseFonts, bool overlay);
    virtual void DrawMain(mx::DrawContext& dc, const mx::RECT& rect, bool releaseFonts);
    virtual void DrawOverlay(mx::DrawContext& dc, const mx::RECT& rect);

    bool OnCreate() override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnSize(int width, int height) override;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    bool OnMouse(const mx::MouseEvent& event) override;

private:
    static constexpr mx::UINT_PTR kRedrawTimer = 1;

    void RebuildFonts(int width, int height);
    void DrawBar(mx::DrawContext& dc, const mx::RECT& rect);
    void DrawLamps(mx::DrawContext& dc, const mx::RECT& rect);
    std::wstring NumberText(float value, float maximum) const;
    mx::COLORREF FillColour(float value, float minimum) const;

    mutable std::recursive_mutex paintLock_;
    Settings settings_;
    DrawFont mainFont_;
    DrawFont secondFont_;
    DrawFont thirdFont_;
    bool redrawPending_ = false;
    // The fonts were made smaller to fit the fixed text and are made afresh for the next draw.
    bool fontsShrunk_ = false;
    std::wstring lastValueText_;
};
