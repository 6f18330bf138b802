// The view of a statistics histogram window: one panel per shown block with each item's curve over the
// frequency axis and a legend (H), or one chart of every item as a point placed by its mean and spread, the
// points joined by arrows coloured by direction from the engine palette (T). It paints itself and draws
// into any picture; the window's data lock is held for a whole drawing pass.
#pragma once

#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/draw/DrawContext.h"
#include "platform/draw/DrawFont.h"
#include "platform/window/Window.h"

class CWndHistFrame;

class CWndHistView : public mx::Window {
public:
    explicit CWndHistView(CWndHistFrame& owner);
    ~CWndHistView() override;

    // A drawing pass over the client rectangle when the view is shown and drawing is not suspended.
    virtual void Draw(mx::DrawContext& dc);
    // The same pass without either test, over rect (the client rectangle when null).
    void Render(mx::DrawContext& dc, const mx::RECT* rect);
    void DrawBlock(mx::DrawContext& dc, const mx::RECT& panel, int block);
    void DrawVectors(mx::DrawContext& dc, const mx::RECT* rect);
    void DrawLegend(mx::DrawContext& dc, const mx::RECT& panel, int block);
    // One panel per shown block, stacked from the top.
    std::vector<mx::RECT> LayoutBlocks(const mx::RECT* rect) const;
    // The upper end of the frequency axis: the largest mFPS, rounded up when within half a unit.
    void UpdateRangeX();
    float RangeX() const { return rangeX_; }
    // An arrow from start to end with its head at end (beyond it unless reversed), an optional circle at
    // start; colour -1 takes the palette's colour of the direction.
    void DrawArrow(mx::DrawContext& dc, mx::POINT start, mx::POINT end, int width, mx::COLORREF colour,
                   mx::COLORREF fill, bool circle, bool forceHead, bool reversed);
    void DrawScaleX(mx::DrawContext& dc, const mx::RECT& box, float step, float maximum);
    void DrawScaleY(mx::DrawContext& dc, const mx::RECT& box, float step, float maximum);

    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    bool OnMouse(const mx::MouseEvent& event) override;

private:
    // The view's one font, made this high (a font of the same height is kept) and selected.
    void SelectFontOfHeight(mx::DrawContext& dc, int height);

    CWndHistFrame& frame_;
    DrawFont font_;
    float rangeX_ = 0.0f;
};
