// The push button of the question window: a button that can carry a coloured diagonal cross-hatch over its
// face, with which the question window marks the current answer.
#pragma once

#include "platform/draw/DrawTypes.h"
#include "platform/window/Button.h"

class CMxExButton : public mx::Button {
public:
    static constexpr mx::COLORREF kNoHatch = static_cast<mx::COLORREF>(-1);

    // kNoHatch removes the hatch; the button is drawn again at once.
    virtual void SetHatchColour(mx::COLORREF colour);
    mx::COLORREF HatchColour() const { return hatchColour_; }

protected:
    void DrawItem(mx::DrawContext& dc, const mx::RECT& rect, mx::UINT state) override;

private:
    mx::COLORREF hatchColour_ = kNoHatch;
};
