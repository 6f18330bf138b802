// The folder picker: wxDirDialog on the display, an answered record without one.
#include "platform/window/FolderDialog.h"

#include <wx/dirdlg.h>

#include <mutex>
#include <utility>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

struct PickersShown {
    std::mutex lock;
    std::optional<std::wstring> answer;
    std::vector<testing::FolderDialogShown> shown;
};

PickersShown& Shown() {
    static PickersShown pickers;
    return pickers;
}

} // namespace

std::optional<std::wstring> ShowFolderDialog(std::wstring_view title, std::wstring_view initialFolder,
                                             Window* owner) {
    if (!IsGuiThread())
        return std::nullopt;
    if (CurrentWindowSystem() == WindowSystemKind::Display) {
        wxDirDialog dialog(NativeOwner(owner), wxString(std::wstring(title)),
                           wxString(std::wstring(initialFolder)), wxDD_DEFAULT_STYLE);
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return dialog.GetPath().ToStdWstring();
    }
    PickersShown& pickers = Shown();
    std::lock_guard guard(pickers.lock);
    pickers.shown.push_back({std::wstring(title), std::wstring(initialFolder)});
    return pickers.answer;
}

namespace testing {

void SetFolderDialogAnswer(std::optional<std::wstring> folder) {
    std::lock_guard guard(Shown().lock);
    Shown().answer = std::move(folder);
}

std::vector<FolderDialogShown> TakeFolderDialogsShown() {
    std::lock_guard guard(Shown().lock);
    return std::exchange(Shown().shown, {});
}

} // namespace testing
} // namespace mx
