// A slider (track bar) drawn by the layer: a range of positions, tick marks, and a thumb the user drags or
// moves with a click beside it. Every change the user makes is sent to the parent as WM_HSCROLL (WM_VSCROLL
// for a vertical slider): TB_THUMBTRACK while the thumb is dragged, TB_PAGEUP or TB_PAGEDOWN for a click
// beside it, then TB_ENDTRACK when the mouse button is let go. Changes the program makes send nothing.
#pragma once

#include "platform/window/Window.h"

namespace mx {

// Scroll codes in the low word of WM_HSCROLL's and WM_VSCROLL's wParam.
constexpr WORD TB_PAGEUP = 2;
constexpr WORD TB_PAGEDOWN = 3;
constexpr WORD TB_THUMBPOSITION = 4;
constexpr WORD TB_THUMBTRACK = 5;
constexpr WORD TB_ENDTRACK = 8;

class Slider : public Window {
public:
    bool Create(Window* parent, const RECT& rect, int id, bool vertical = false,
                DWORD style = WS_CHILD | WS_VISIBLE);

    void SetVertical(bool vertical);
    bool IsVertical() const { return vertical_; }
    // The position is kept inside the range.
    void SetRange(int minimum, int maximum, bool redraw = true);
    int RangeMin() const { return min_; }
    int RangeMax() const { return max_; }
    void SetPos(int position);
    int GetPos() const { return pos_; }
    // A tick every frequency positions; 0 draws none.
    void SetTicFreq(int frequency);
    bool IsDragging() const { return dragging_; }

    std::wstring ClassName() const override { return L"msctls_trackbar32"; }

protected:
    void OnPaint(DrawContext& dc) override;
    bool OnMouse(const MouseEvent& event) override;

private:
    // The channel the thumb runs in, in client coordinates.
    RECT Channel() const;
    RECT Thumb() const;
    int PositionAt(POINT point) const;
    void Notify(WORD code);

    bool vertical_ = false;
    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int ticFrequency_ = 0;
    bool dragging_ = false;
    bool pressed_ = false; // from a press on the slider to its release
};

} // namespace mx
