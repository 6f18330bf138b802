// The hatch-marked button: the hatch lies between the border and the text.
#include "MxEngineEx/question/CMxExButton.h"

void CMxExButton::SetHatchColour(mx::COLORREF colour) {
    hatchColour_ = colour;
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
}

void CMxExButton::DrawItem(mx::DrawContext& dc, const mx::RECT& rect, mx::UINT state) {
    OnFillBackground(dc, rect);
    OnDrawBorder(dc, rect, state);
    if (hatchColour_ != kNoHatch) {
        // The face shows between the hatch lines.
        const int mode = dc.SetBkMode(mx::TRANSPARENT);
        const mx::Brush previous = dc.SelectBrush(mx::Brush::Hatched(mx::HS_DIAGCROSS, hatchColour_));
        dc.Rectangle(rect);
        dc.SelectBrush(previous);
        dc.SetBkMode(mode);
    }
    OnDraw(dc, rect, state);
    if ((state & ODS_FOCUS) != 0)
        OnDrawFocusRect(dc, rect);
}
