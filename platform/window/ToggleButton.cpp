/*
 * Keeps a checked flag that a click inside the button flips, and draws the picture for that state
 * centred in the button, leaving the drawing to Button when there is no usable picture.
 */
#include "platform/window/ToggleButton.h"

#include <algorithm>

#include "platform/draw/DrawContext.h"

namespace mx {

void ToggleButton::SetImages(std::optional<Image> normal, std::optional<Image> checked) {
    normal_ = std::move(normal);
    checked_image_ = std::move(checked);
    Invalidate(false);
}

void ToggleButton::SetChecked(bool checked) {
    checked_ = checked;
    Invalidate(false);
}

void ToggleButton::OnDraw(DrawContext& dc, const RECT& rect, UINT state) {
    const std::optional<Image>& shown = checked_ && checked_image_ ? checked_image_ : normal_;
    if (!shown || shown->Width() <= 0 || shown->Height() <= 0) {
        Button::OnDraw(dc, rect, state);
        return;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // The smaller ratio lets the whole picture fit: 32 x 32 in a button of 100 x 50 gives 1.5625,
    // so it is drawn 50 x 50 with 25 pixels free on either side.
    const double scale =
        std::min(static_cast<double>(width) / shown->Width(), static_cast<double>(height) / shown->Height());
    const int w = static_cast<int>(shown->Width() * scale);
    const int h = static_cast<int>(shown->Height() * scale);
    const int left = rect.left + (width - w) / 2;
    const int top = rect.top + (height - h) / 2;
    dc.DrawImage({left, top, left + w, top + h}, *shown);
}

bool ToggleButton::OnMouse(const MouseEvent& event) {
    // Flipped before Button handles the release, so whoever receives the click already reads the
    // new state. A release outside the button leaves the state alone.
    if (event.action == MouseAction::LeftUp && IsPressed()) {
        const RECT client = ClientRect();
        if (event.point.x >= 0 && event.point.y >= 0 && event.point.x < client.right &&
            event.point.y < client.bottom)
            checked_ = !checked_;
    }
    return Button::OnMouse(event);
}

} // namespace mx
