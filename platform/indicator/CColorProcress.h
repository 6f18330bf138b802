// The value indicator: a small control that shows one measured value as a coloured bar with its number, or
// as a pair of signal lamps. The bar's colour follows the value through a table of thresholds; a second value
// can be drawn as a hatched column over the bar. The framework's windows and the program's panes use the same
// control. The owner changes the settings through Change or the segment setters, which mark the control for
// redraw; a 40 ms timer repaints a marked control, so owners may set values from any thread.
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
        // Where the further lines go. false (the framework's windows): in a bar higher than wide centred
        // across from the top, otherwise half a line in from the left and centred from top to bottom. true
        // (the program's panes): the other way round, so that a wide pane shows them centred under its top
        // edge.
        bool extraLinesAcrossWideBar = false;
    };

    // segments: 1 for a bar, 2 for a bar with the hatched second level.
    explicit CColorProcress(int segments = 1);

    // Runs change on the settings under the paint lock; marks the control for redraw when its window exists
    // and auto redraw is on. Any thread.
    void Change(const std::function<void(Settings&)>& change);
    Settings Current() const;
    // A segment's value, or its range; an index outside the segments is ignored, an unchanged range too. Both
    // mark the control for redraw as Change does.
    void SetSegmentValue(float value, int index);
    void SetSegmentRange(float minimum, float maximum, int index);
    // The fonts for a base size: main = size x font scale, second = |font scale x second factor| x size,
    // third two thirds of the second.
    void SetFontSize(int size);
    // The base size for a rectangle: min(h / 6, w / 4) when it is higher than wide, else min(w / 8, h).
    static int FontSizeFor(int width, int height);
    // The number text of the last draw.
    std::wstring LastValueText() const;
    const DrawFont& MainFont() const { return mainFont_; }

    // Draws the control into rect of dc: the overlay (record 1) when overlay is set, else the bar or the
    // lamps (Draw).
    virtual void DrawAny(mx::DrawContext& dc, const mx::RECT& rect, bool fitFonts, bool overlay);
    // The bar or the lamps. fitFonts is for drawing into another picture (a printout): the fonts are sized
    // for rect and dropped afterwards, so the window's own fonts come back at its next paint.
    virtual void Draw(mx::DrawContext& dc, const mx::RECT& rect, bool fitFonts);
    virtual void DrawOverlay(mx::DrawContext& dc, const mx::RECT& rect);

    bool OnCreate() override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnSize(int width, int height) override;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    bool OnMouse(const mx::MouseEvent& event) override;

private:
    static constexpr mx::UINT_PTR kRedrawTimer = 1;

    void MarkForRedraw();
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
