#include "MurvexEx/CMurvexExPropPack.h"

#include <algorithm>

#include "platform/base/Text.h"

bool CPropertiesWndBase::HasFlag(const std::wstring& flag) const {
    return (L"|" + mx::LowerCase(flags_) + L"|").find(L"|" + mx::LowerCase(flag) + L"|") !=
           std::wstring::npos;
}

bool CMurvexExPropPack::Load(const wchar_t*) {
    return false;
}

bool CMurvexExPropPack::CreatePanes(mx::Window& frame) {
    bool made = true;
    for (Entry& entry : panes_)
        if (entry.pane->Handle() == nullptr)
            made = entry.pane->Create(&frame, {0, 0, 200, 200}, mx::WS_CHILD) && made;
    return made;
}

CPropertiesWndBase& CMurvexExPropPack::AddPane(std::unique_ptr<CPropertiesWndBase> pane, Role role) {
    panes_.push_back({std::move(pane), role});
    return *panes_.back().pane;
}

bool CMurvexExPropPack::UpdatePanes() {
    for (Entry& entry : panes_)
        entry.pane->UpdatePane();
    return !panes_.empty();
}

void CMurvexExPropPack::RefreshPanes() {
    for (Entry& entry : panes_)
        entry.pane->RefreshLayout();
}

bool CMurvexExPropPack::RebuildPanes() {
    for (Entry& entry : panes_)
        entry.pane->Rebuild();
    return !panes_.empty();
}

void CMurvexExPropPack::DeletePanes() {
    for (Entry& entry : panes_)
        entry.pane->Destroy();
    panes_.clear();
}

CPropertiesWndBase* CMurvexExPropPack::FindPane(const std::wstring& id) const {
    const auto found =
        std::find_if(panes_.begin(), panes_.end(), [&](const Entry& e) { return e.pane->IdText() == id; });
    return found != panes_.end() ? found->pane.get() : nullptr;
}

CPropertiesWndBase* CMurvexExPropPack::PaneWithRole(Role role) const {
    const auto found =
        std::find_if(panes_.begin(), panes_.end(), [&](const Entry& e) { return e.role == role; });
    return found != panes_.end() ? found->pane.get() : nullptr;
}

std::vector<CPropertiesWndBase*> CMurvexExPropPack::Panes() const {
    std::vector<CPropertiesWndBase*> panes;
    for (const Entry& entry : panes_)
        panes.push_back(entry.pane.get());
    return panes;
}

bool CMurvexExPropPack::IsAlwaysShown(const CPropertiesWndBase& pane) const {
    return pane.HasFlag(L"always");
}
