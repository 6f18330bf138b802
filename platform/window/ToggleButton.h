// A flat button that shows a picture (one for the checked state, when given) and changes between checked and
// not checked at every click, like a check box; the click reaches the parent as a Button's does.
#pragma once

#include <optional>

#include "platform/image/Image.h"
#include "platform/window/Button.h"

namespace mx {

class ToggleButton : public Button {
public:
    void SetImages(std::optional<Image> normal, std::optional<Image> checked);
    bool IsChecked() const { return checked_; }
    void SetChecked(bool checked);

protected:
    // No border: the picture is the face.
    void OnDrawBorder(DrawContext&, const RECT&, UINT) override {}
    // The picture scaled into the button, keeping its proportions; the text without one.
    void OnDraw(DrawContext& dc, const RECT& rect, UINT state) override;
    bool OnMouse(const MouseEvent& event) override;

private:
    std::optional<Image> normal_;
    std::optional<Image> checked_image_;
    bool checked_ = false;
};

} // namespace mx
