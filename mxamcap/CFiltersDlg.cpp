// The compressor dialog.
#include "mxamcap/CFiltersDlg.h"

#include "mxamcap/CAMCapWndBase.h"
#include "mxamcap/ElementProperties.h"
#include "mxamcap/VideoCompressors.h"
#include "platform/base/Text.h"
#include "platform/window/PropertyFrame.h"

namespace {

// The dialog's layout in dialog units of its 8-point font, and their pixels.
mx::LONG X(int units) {
    // Both scales multiply before dividing and drop the fraction, so 7 units across become 10
    // pixels (21 / 2) and 259 become 388.
    return units * 3 / 2;
}
mx::LONG Y(int units) {
    // Here 7 units down become 11 pixels (91 / 8), and a 14-unit button is 22 pixels high.
    return units * 13 / 8;
}

} // namespace

CFiltersDlg::CFiltersDlg(CAMCapWndBase& owner, std::vector<std::wstring> compressorNames)
    : mx::Dialog(L"", {X(259), Y(186)}), owner_(owner), compressorNames_(std::move(compressorNames)) {}

int CFiltersDlg::DoModal() {
    SetCaption(titleText);
    return mx::Dialog::DoModal(&owner_);
}

bool CFiltersDlg::OnInitDialog() {
    list_.Create(this, {X(7), Y(7), X(7 + 245), Y(7 + 134)}, kListId);
    ok_.Create(this, okText, {X(73), Y(165), X(73 + 50), Y(165 + 14)}, mx::IDOK);
    configure_.Create(this, configureText, {X(135), Y(165), X(135 + 50), Y(165 + 14)}, kConfigureId);
    list_.InsertItem(0, kUncompressed);
    for (const std::wstring& name : compressorNames_)
        list_.InsertItem(list_.GetItemCount(), name);
    // With no stored encoder the default matches row 0. A stored name that is no longer in the
    // list matches nothing and leaves the list without a selection.
    const std::wstring current = owner_.ReadText(owner_.Section(), L"encoder", kUncompressed);
    // Showing the stored choice is no new choice: nothing is bound until the operator selects.
    initialising_ = true;
    for (int item = 0; item < list_.GetItemCount(); ++item)
        if (list_.GetItemText(item) == current) {
            list_.SetSelection(item);
            if (item > 0)
                list_.EnsureVisible(item);
            break;
        }
    initialising_ = false;
    // Nothing has been bound yet, so Configure starts disabled even when a stored compressor is
    // shown; selecting a row enables it.
    UpdateConfigure();
    return true;
}

void CFiltersDlg::UpdateConfigure() {
    configure_.Enable(list_.GetSelection() > 0 && compressorMoniker_ && compressorFilter_);
}

// Releases the old element and factory first, then binds the selected row. Without a selection it
// returns before the write, so the stored encoder stays as it is.
void CFiltersDlg::Rebind() {
    compressorFilter_.reset();
    compressorMoniker_.reset();
    const int selected = list_.GetSelection();
    if (selected < 0)
        return;
    const std::wstring name = list_.GetItemText(selected);
    owner_.WriteText(owner_.Section(), L"encoder", name);
    // Row 0 is the uncompressed entry: it is stored like the others but has no factory or element.
    if (selected > 0) {
        compressorMoniker_ = FindVideoCompressor(name);
        if (compressorMoniker_)
            compressorFilter_ =
                amcap::ElementRef::Share(gst_element_factory_create(compressorMoniker_.get(), nullptr));
    }
    UpdateConfigure();
}

void CFiltersDlg::Configure() {
    if (!compressorFilter_)
        return;
    std::vector<mx::PropertyPage> pages{{L"", ElementProperties(compressorFilter_.get())}};
    const gchar* name =
        gst_element_factory_get_metadata(compressorMoniker_.get(), GST_ELEMENT_METADATA_LONGNAME);
    // The edits reach the live element only on OK. Selecting a row again creates a new element,
    // which does not carry them over.
    if (!pages[0].properties.empty() &&
        mx::ShowPropertyFrame(&owner_, {0, 0}, mx::Utf8ToWide(name != nullptr ? name : ""), pages) ==
            mx::IDOK)
        ApplyElementProperties(compressorFilter_.get(), pages[0].properties);
}

void CFiltersDlg::Close() {
    // The choice was stored when it was made; the dialog lets go of the compressor and closes.
    list_.DeleteAllItems();
    // The list must be empty by now: with a row still selected, Rebind would store the name again
    // and create a new element instead of only releasing the old one.
    Rebind();
    // OK and Cancel both end here with the same result, so the result does not tell them apart.
    EndDialog(mx::IDCANCEL);
}

bool CFiltersDlg::OnDialogCommand(int id) {
    if (id != kConfigureId)
        return false;
    Configure();
    return true;
}

mx::LRESULT CFiltersDlg::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    // lParam is compared as the notification code itself, not read as a pointer to a notification
    // structure.
    if (message == mx::WM_NOTIFY && wParam == kListId && lParam == mx::LVN_ITEMCHANGED && !initialising_)
        Rebind();
    return 0;
}
