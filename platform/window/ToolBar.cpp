// The toolbar: its model, and a wxAuiToolBar that mirrors it on the display, drawn by an art provider that
// gives each button its own font.
#include "platform/window/ToolBar.h"

#include <wx/aui/auibar.h>
#include <wx/dc.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <algorithm>
#include <map>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

// Nearest-pixel copy at another size, alpha bytes included.
Image Scaled(const Image& picture, SIZE size) {
    Image scaled;
    // An empty picture or size gives back a null image, which AddImage answers with -1.
    if (picture.IsNull() || size.cx <= 0 || size.cy <= 0 || !scaled.Create(size.cx, size.cy, 32))
        return scaled;
    for (int y = 0; y < size.cy; ++y) {
        std::uint8_t* out = scaled.Row(y);
        // Widened before multiplying, so that large pictures do not overflow an int. Rounding down
        // keeps the source row inside the picture: from 16 rows to 24, row 23 reads 23 * 16 / 24 =
        // 15, the last one.
        const int sy = static_cast<int>(static_cast<long long>(y) * picture.Height() / size.cy);
        for (int x = 0; x < size.cx; ++x, out += 4) {
            const int sx = static_cast<int>(static_cast<long long>(x) * picture.Width() / size.cx);
            const RGBQUAD colour = picture.PixelColor(sx, sy);
            out[0] = colour.rgbBlue;
            out[1] = colour.rgbGreen;
            out[2] = colour.rgbRed;
            // The copy has an alpha byte even when the picture has no alpha; 255 makes such a
            // pixel opaque.
            out[3] = picture.BitsPerPixel() == 32 && picture.HasAlpha() ? colour.rgbReserved : 255;
        }
    }
    return scaled;
}

wxFont ToFont(const FontSpec& wanted, const wxFont& base) {
    wxFont font = base.IsOk() ? base : wxFont(wxFontInfo());
    // The sign of the height is dropped, so 12 and -12 both give 12 pixels, and 0 becomes 1.
    font.SetPixelSize(wxSize(0, std::max(1, std::abs(wanted.height))));
    font.SetNumericWeight(std::clamp(wanted.weight, 1, 1000));
    font.SetStyle(wanted.italic ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
    font.SetUnderlined(wanted.underline);
    return font;
}

// Draws and measures each button with its own font when it has one (the button's index + 1 is its item's
// user data).
class ButtonFontArt final : public wxAuiGenericToolBarArt {
public:
    // Holds a reference to the bar's own vector and not a copy, so the vector must outlive the art
    // provider and its clones.
    explicit ButtonFontArt(const std::vector<ToolButton>& buttons) : buttons_(buttons) {}
    wxAuiToolBarArt* Clone() override { return new ButtonFontArt(buttons_); }
    void DrawButton(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item, const wxRect& rect) override {
        With(item, [&] { wxAuiGenericToolBarArt::DrawButton(dc, wnd, item, rect); });
    }
    void DrawLabel(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item, const wxRect& rect) override {
        With(item, [&] { wxAuiGenericToolBarArt::DrawLabel(dc, wnd, item, rect); });
    }
    // Measured with the same font the button is drawn with; otherwise the space laid out would not
    // match the caption.
    wxSize GetToolSize(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item) override {
        wxSize size;
        With(item, [&] { size = wxAuiGenericToolBarArt::GetToolSize(dc, wnd, item); });
        return size;
    }
    wxSize GetLabelSize(wxDC& dc, wxWindow* wnd, const wxAuiToolBarItem& item) override {
        wxSize size;
        With(item, [&] { size = wxAuiGenericToolBarArt::GetLabelSize(dc, wnd, item); });
        return size;
    }

private:
    template <typename Draw> void With(const wxAuiToolBarItem& item, Draw draw) {
        // An item without user data gives -1 and keeps the bar's font. The upper bound matters
        // because buttons_ may shrink before the next Rebuild while the toolkit still shows the
        // old items.
        const long index = item.GetUserData() - 1;
        if (index < 0 || index >= static_cast<long>(buttons_.size()) ||
            !buttons_[static_cast<std::size_t>(index)].font) {
            draw();
            return;
        }
        // The base class draws and measures with m_font, so it is exchanged for this one call and
        // put back before the next item.
        const wxFont saved = m_font;
        m_font = ToFont(*buttons_[static_cast<std::size_t>(index)].font, saved);
        draw();
        m_font = saved;
    }

    const std::vector<ToolButton>& buttons_;
};

} // namespace

// The display's copy of the model. Rebuild discards the toolkit's items and makes them again from
// the owner's buttons; bar_ is null once the toolkit has destroyed the bar.
class ToolBar::Native {
public:
    Native(ToolBar& owner, wxWindow* frame)
        : owner_(owner),
          bar_(new wxAuiToolBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_GRIPPER | wxAUI_TB_HORZ_TEXT)) {
        // The bar takes ownership of the art provider and deletes it.
        bar_->SetArtProvider(new ButtonFontArt(owner.buttons_));
        // The frame's window may take the bar with it first.
        bar_->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
            event.Skip();
            // Destroy events of windows inside the bar arrive here too and must not clear the
            // pointer.
            if (event.GetEventObject() == bar_)
                bar_ = nullptr;
        });
        bar_->Bind(wxEVT_TOOL, [this](wxCommandEvent& event) {
            if (!owner_.Click(event.GetId()))
                event.Skip();
        });
        bar_->Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) {
            const auto found =
                std::find_if(owner_.buttons_.begin(), owner_.buttons_.end(),
                             [&](const ToolButton& button) { return button.id == event.GetId(); });
            if (found == owner_.buttons_.end() || found->id == 0)
                return;
            CommandUI state(found->id);
            if (!RouteUpdateCommand(owner_.frame_, state))
                return;
            found->enabled = state.enabled;
            found->checked = state.checked;
            event.Enable(state.enabled);
            event.Check(state.checked);
        });
    }
    // native_ is the last member of ToolBar and so is destroyed first: the buttons that the art
    // provider refers to still exist while the bar goes.
    ~Native() {
        if (bar_ != nullptr)
            bar_->Destroy();
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    wxAuiToolBar* Bar() const { return bar_; }

    void Rebuild() {
        if (bar_ == nullptr)
            return;
        bar_->ClearTools();
        bar_->SetToolBitmapSize(wxSize(owner_.lockedImageSize_.cx, owner_.lockedImageSize_.cy));
        // The default sizes, 22 and 16, give 6. An image wider than its button gives 0 and not a
        // negative padding.
        const int padding = std::max(0, static_cast<int>(owner_.buttonSize_.cx - owner_.lockedImageSize_.cx));
        bar_->SetToolPacking(padding);
        long index = 0;
        for (const ToolButton& button : owner_.buttons_) {
            // Separators are counted too, so the number stays the place in buttons_ plus one: in a
            // button, a separator and a button, the last one gets user data 3 and finds its font
            // at index 2.
            ++index;
            if (button.id == 0) {
                bar_->AddSeparator();
                continue;
            }
            // The range is tested first because ImageAt throws for an index outside the list; such
            // a button is added without a picture.
            const wxBitmap bitmap = button.image >= 0 && button.image < owner_.ImageCount()
                                        ? ToBitmap(owner_.ImageAt(button.image))
                                        : wxNullBitmap;
            // The toolkit takes ids below 32767 only: a button's is its place in the bar.
            wxAuiToolBarItem* item =
                bar_->AddTool(kFirstNativeId + static_cast<int>(index) - 1,
                              button.showText ? wxString(button.caption) : wxString(), bitmap,
                              wxString(button.toolTip), button.checked ? wxITEM_CHECK : wxITEM_NORMAL);
            if (item != nullptr)
                item->SetUserData(index);
        }
        // The toolkit lays out added items only when it is told to, so this must follow the last
        // AddTool.
        bar_->Realize();
        bar_->Refresh();
    }

private:
    // Starts above the toolkit's standard ids, so that a button does not take one of theirs.
    static constexpr int kFirstNativeId = wxID_HIGHEST + 1;

    ToolButton* ButtonOf(int nativeId) {
        const int index = nativeId - kFirstNativeId;
        return index >= 0 && index < static_cast<int>(owner_.buttons_.size())
                   ? &owner_.buttons_[static_cast<std::size_t>(index)]
                   : nullptr;
    }

    ToolBar& owner_;
    wxAuiToolBar* bar_;
};

// The native bar is made here or not at all, so on the display the frame's native window must
// exist before its toolbar is constructed.
ToolBar::ToolBar(Window& frame, int id) : frame_(frame), id_(id) {
    if (wxWindow* native = NativeWindow(frame))
        native_ = std::make_unique<Native>(*this, native);
}

// Defined here because native_ can be deleted only where Native is a complete type.
ToolBar::~ToolBar() = default;

// Applies to images added from now on; those already in the list keep their size.
void ToolBar::SetImageSize(SIZE size) {
    imageSize_ = size;
}

int ToolBar::AddImage(const Image& picture) {
    Image scaled = Scaled(picture, imageSize_);
    if (scaled.IsNull())
        return -1;
    images_.push_back(std::move(scaled));
    return static_cast<int>(images_.size()) - 1;
}

// Stored only; the display takes the sizes over at the next Realize.
void ToolBar::SetLockedSizes(SIZE button, SIZE image) {
    buttonSize_ = button;
    lockedImageSize_ = image;
}

void ToolBar::RemoveAllButtons() {
    buttons_.clear();
}

// An id of 0 marks a separator, so a button with that id is dropped. The display shows the new
// button only after Realize.
void ToolBar::AddButton(ToolButton button) {
    if (button.id != 0)
        buttons_.push_back(std::move(button));
}

void ToolBar::AddSeparator() {
    buttons_.push_back(ToolButton{});
}

void ToolBar::Realize() {
    if (native_)
        native_->Rebuild();
}

void ToolBar::UpdateStates() {
    for (ToolButton& button : buttons_) {
        if (button.id == 0)
            continue;
        CommandUI state(button.id);
        // Starting from the present state lets a handler set only one of the two and leave the
        // other as it was.
        state.enabled = button.enabled;
        state.checked = button.checked;
        if (RouteUpdateCommand(frame_, state)) {
            button.enabled = state.enabled;
            button.checked = state.checked;
        }
    }
    if (wxAuiToolBar* bar = native_ ? native_->Bar() : nullptr)
        bar->UpdateWindowUI();
}

bool ToolBar::Click(int id) {
    const auto found = std::find_if(buttons_.begin(), buttons_.end(),
                                    [id](const ToolButton& button) { return button.id == id; });
    // Separators are stored with id 0, so Click(0) could find one; the id test refuses it. A
    // disabled button is refused by the state last stored for it.
    if (found == buttons_.end() || id == 0 || !found->enabled)
        return false;
    return RouteCommand(frame_, id);
}

// Also null after the toolkit has destroyed the bar, so a caller should ask again and not keep the
// pointer.
wxWindow* ToolBar::NativeBar() const {
    return native_ ? native_->Bar() : nullptr;
}

} // namespace mx
