// A toolbar of command buttons that the program fills at run time: each button has a command, a caption
// (shown on the button or only as its tooltip), an image of the bar's image list and a font of its own when
// it asks for one. A click goes to the owning frame as any command does (RouteCommand), and the buttons ask
// the frame for their states (RouteUpdateCommand) while the program is idle. On the display the bar is a
// wxAuiToolBar that the frame's DockManager docks; without one the model is the whole bar.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Image.h"
#include "platform/window/DesktopMetrics.h"
#include "platform/window/Window.h"

class wxWindow;

namespace mx {

struct ToolButton {
    int id = 0; // 0: a separator
    std::wstring caption;
    int image = -1; // in the bar's image list; -1: none
    bool showText = false;
    std::optional<FontSpec> font;
    std::wstring toolTip;
    bool enabled = true;
    bool checked = false;
};

class ToolBar {
public:
    // A bar of frame (a top-level window) with the control id.
    ToolBar(Window& frame, int id);
    ~ToolBar();
    ToolBar(const ToolBar&) = delete;
    ToolBar& operator=(const ToolBar&) = delete;

    int Id() const { return id_; }
    // The bar's title, shown where it floats and in the list of bars.
    void SetWindowText(std::wstring text) { text_ = std::move(text); }
    const std::wstring& WindowText() const { return text_; }

    // The image list: every image is scaled to the list's size as it is added; the index is answered.
    void SetImageSize(SIZE size);
    SIZE ImageSize() const { return imageSize_; }
    int AddImage(const Image& picture);
    int ImageCount() const { return static_cast<int>(images_.size()); }
    const Image& ImageAt(int index) const { return images_.at(static_cast<std::size_t>(index)); }

    // Every button takes the button size, with its image at the image size; the user cannot rearrange them.
    void SetLockedSizes(SIZE button, SIZE image);
    SIZE ButtonSize() const { return buttonSize_; }
    SIZE LockedImageSize() const { return lockedImageSize_; }

    void RemoveAllButtons();
    void AddButton(ToolButton button);
    void AddSeparator();
    const std::vector<ToolButton>& Buttons() const { return buttons_; }
    // Lays the buttons out anew (on the display) after they changed.
    void Realize();

    // Each button's state, from the frame.
    void UpdateStates();
    // The user clicked the button: its command goes to the frame; false when nothing handled it.
    bool Click(int id);

    // The toolkit's bar for the frame's DockManager; null without a display.
    wxWindow* NativeBar() const;

    class Native;

private:
    Window& frame_;
    int id_;
    std::wstring text_;
    SIZE imageSize_{16, 16};
    SIZE buttonSize_{22, 22};
    SIZE lockedImageSize_{16, 16};
    std::vector<Image> images_;
    std::vector<ToolButton> buttons_;
    std::unique_ptr<Native> native_;
};

} // namespace mx
