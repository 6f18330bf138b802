// The main frame's client: a notebook with one tab per engine core, each the framework's own window of that
// core, and further tabs for the shell's windows. Choosing a tab makes its core the current core; mouse
// actions on the framework's result images become framework commands.
#pragma once

#include <string>

#include "MurvexEx/CNewVarEventMX.h"
#include "platform/window/Notebook.h"

class CMurvexExApp;

class CMurvexExView : public mx::Window, public CNewVarEventMX {
public:
    // The tab control: its four buttons switch the active tab (back, forward, first, last).
    class TAB : public mx::Notebook {
    public:
        explicit TAB(CMurvexExView& view) : view_(view) {}

    protected:
        void OnNavigate(Navigate which) override;
        void OnActivePageChanged(int index) override;
        void OnPageRenamed(int index, const std::wstring& label) override;

    private:
        CMurvexExView& view_;
    };

    explicit CMurvexExView(CMurvexExApp& app);
    ~CMurvexExView() override;

    // "MX" with one core, else "MX <index + 1>".
    static std::wstring DefaultLabel(int core, int cores);

    // The tab control, with one tab per core whose framework window exists, on first use; then the window
    // (when given) as a further tab with the label.
    void AddTabWindow(mx::Window* window, const std::wstring& label = {});
    // The tab control over the whole view and each core tab's label (a stored "tabName%d" or the default).
    void UpdateTabs();
    // -1: the last tab. Shown, the tab becomes active; hidden while active, tab 0 does. False for an index
    // outside the tabs.
    bool ActivateTab(int index, bool activate);
    // The tab that holds the window, -1 when none does.
    int FindTab(const mx::Window& window) const;
    void OnInitialUpdate();
    void RemoveAllTabs();
    TAB* Tabs() { return tabs_.Handle() != nullptr ? &tabs_ : nullptr; }

protected:
    void OnSize(int width, int height) override;
    bool OnMouse(const mx::MouseEvent& event) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

private:
    friend class TAB;
    void OnTabActivated(int index);
    void OnTabRenamed(int index, const std::wstring& label);
    void ShowResultMenu(mx::POINT screen);
    void OnThermalDoubleClick(mx::POINT screen);

    CMurvexExApp& app_;
    TAB tabs_{*this};
    int updating_ = 0;
};
