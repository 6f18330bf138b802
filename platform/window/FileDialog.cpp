// The open and save dialogs: wxFileDialog on the display, an answered record without one.
#include "platform/window/FileDialog.h"

#include <wx/filedlg.h>

#include <mutex>
#include <utility>

#include "platform/window/NativeOwner.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

struct DialogsShown {
    std::mutex lock;
    std::optional<std::wstring> answer;
    std::vector<testing::FileDialogShown> shown;
};

DialogsShown& Shown() {
    static DialogsShown dialogs;
    return dialogs;
}

std::wstring_view Trimmed(std::wstring_view text) {
    const std::size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::vector<std::wstring_view> Split(std::wstring_view text, wchar_t separator) {
    std::vector<std::wstring_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        parts.push_back(Trimmed(text.substr(0, at)));
        if (at == std::wstring_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<std::wstring> ShowOnDisplay(FileDialogKind kind, const std::vector<FileFilter>& filters,
                                          DWORD flags, Window* owner) {
    std::wstring wildcard;
    for (const FileFilter& filter : filters) {
        if (!wildcard.empty())
            wildcard += L'|';
        wildcard += filter.description + L'|';
        for (std::size_t n = 0; n < filter.patterns.size(); ++n)
            wildcard += (n == 0 ? L"" : L";") + filter.patterns[n];
    }
    long style = kind == FileDialogKind::Open ? wxFD_OPEN : wxFD_SAVE;
    if (kind == FileDialogKind::Open && (flags & OFN_FILEMUSTEXIST) != 0)
        style |= wxFD_FILE_MUST_EXIST;
    wxFileDialog dialog(NativeOwner(owner), wxFileSelectorPromptStr, wxEmptyString, wxEmptyString,
                        wildcard.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : wxString(wildcard),
                        style);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath().ToStdWstring();
}

} // namespace

std::vector<FileFilter> ParseFileFilter(std::wstring_view filter) {
    const std::vector<std::wstring_view> parts = Split(filter, L'|');
    std::vector<FileFilter> filters;
    for (std::size_t n = 0; n + 1 < parts.size(); n += 2) {
        FileFilter entry{std::wstring(parts[n]), {}};
        for (std::wstring_view pattern : Split(parts[n + 1], L';'))
            if (!pattern.empty())
                entry.patterns.emplace_back(pattern);
        if (!entry.patterns.empty())
            filters.push_back(std::move(entry));
    }
    return filters;
}

std::optional<std::wstring> ShowFileDialog(FileDialogKind kind, std::wstring_view filter, DWORD flags,
                                           Window* owner) {
    if (!IsGuiThread())
        return std::nullopt;
    std::vector<FileFilter> filters = ParseFileFilter(filter);
    if (CurrentWindowSystem() == WindowSystemKind::Display)
        return ShowOnDisplay(kind, filters, flags, owner);
    DialogsShown& dialogs = Shown();
    std::lock_guard guard(dialogs.lock);
    dialogs.shown.push_back({kind, std::move(filters), flags});
    return dialogs.answer;
}

namespace testing {

void SetFileDialogAnswer(std::optional<std::wstring> path) {
    std::lock_guard guard(Shown().lock);
    Shown().answer = std::move(path);
}

std::vector<FileDialogShown> TakeFileDialogsShown() {
    std::lock_guard guard(Shown().lock);
    return std::exchange(Shown().shown, {});
}

} // namespace testing
} // namespace mx
