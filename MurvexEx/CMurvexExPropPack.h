// The main frame's docking panes: the pane base of the shell and the pack that owns the panes.
//
// PLACEHOLDER until the panes' issue builds them (the description "frame.xml", the property panes, the
// window-hosting panes, the overview): a pane is a layer window with its description's id text, flags and
// remembered visibility; the pack keeps the panes it is given and answers the frame's questions about them.
// Every place the full panes add to is marked "SEAM (panes issue)".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MurvexEx/CNewVarEventMX.h"
#include "platform/window/Window.h"

class CMurvexExPropPack;

class CPropertiesWndBase : public mx::Window, public CNewVarEventMX {
public:
    CPropertiesWndBase(CMurvexExPropPack* pack, std::wstring id, std::wstring flags = {})
        : pack_(pack), id_(std::move(id)), flags_(std::move(flags)) {}

    const std::wstring& IdText() const { return id_; }
    // The description's flags ("|"-separated) hold the flag, compared without regard to case.
    bool HasFlag(const std::wstring& flag) const;
    // The pane's remembered visibility.
    bool IsVisibleFlag() const { return visible_; }
    void SetVisibleFlag(bool visible) { visible_ = visible; }

    // SEAM (panes issue): the pane re-applies its layout, re-reads its values, rebuilds from its description
    // in the current language and stores its settings (command 32772).
    virtual void RefreshLayout() {}
    virtual void UpdatePane() {}
    virtual void Rebuild() {}

protected:
    CMurvexExPropPack* pack_;

private:
    std::wstring id_;
    std::wstring flags_;
    bool visible_ = true;
};

class CMurvexExPropPack {
public:
    // The roles the frame asks for.
    enum class Role { None, Histogram, Graph, QuestionTest, Database, Measurement };

    // SEAM (panes issue): reads "frame.xml" of the program folder (file null) and makes its panes; nothing is
    // read yet.
    bool Load(const wchar_t* file);
    // Makes the panes' windows under the frame; the frame docks them.
    bool CreatePanes(mx::Window& frame);
    // A pane the pack owns from now on, with its role.
    CPropertiesWndBase& AddPane(std::unique_ptr<CPropertiesWndBase> pane, Role role = Role::None);

    bool UpdatePanes();
    void RefreshPanes();
    bool RebuildPanes();
    void DeletePanes();
    CPropertiesWndBase* FindPane(const std::wstring& id) const;
    CPropertiesWndBase* PaneWithRole(Role role) const;
    std::vector<CPropertiesWndBase*> Panes() const;
    // Whether the pane stays shown in simple mode.
    bool IsAlwaysShown(const CPropertiesWndBase& pane) const;

private:
    struct Entry {
        std::unique_ptr<CPropertiesWndBase> pane;
        Role role;
    };
    std::vector<Entry> panes_;
};
