// The panes that show a framework window of the current core: the graph, the static histogram, a statistics
// histogram, the question test window and the strip of captured faces. Each core's framework owns its
// window; the pane re-parents the current core's window into itself, stretches it over its client area and
// hides the other cores' windows. Graph and histogram panes also fill their window from the description.
#pragma once

#include <string>

#include "MurvexEx/CPropertiesWnd.h"

struct CoreRecord;

class CMurvexExHostPane : public CPropertiesWndBase {
public:
    using CPropertiesWndBase::CPropertiesWndBase;

    // Attaches the current core's window and hides every other core's; true.
    bool AttachCoreWindow() override;
    // The window hosted for the core, null when the core has none.
    virtual mx::HWND HostedWindow(CoreRecord& core) = 0;
    mx::HWND Hosted() const { return hosted_; }

protected:
    // Whether the current core's window may be attached now (else it is hidden too).
    virtual bool MayAttach() { return true; }
    void OnSize(int width, int height) override;
    // The pane shown or hidden takes the current core's window, or lets it go.
    void OnShowWindow(bool show) override;
    void OnPaint(mx::DrawContext& dc) override;
    // Keeps a copy of the description and builds its items, busy meanwhile when busy is set.
    bool LoadAndBuild(const pugi::xml_node& element, bool busy);
    // Reads the description's items, templates and pushes; each item goes to AddItem.
    bool BuildItems(const pugi::xml_node& element);
    virtual bool AddItem(const pugi::xml_node& /*element*/) { return true; }
    // The colour the pane shows while it hosts nothing.
    virtual mx::COLORREF EmptyColor() const { return 0xFFFFFF; }

private:
    mx::HWND hosted_ = nullptr;
    std::string template_;
};

class CMurvexExGraph : public CMurvexExHostPane {
public:
    static constexpr mx::UINT_PTR kImageReplaceTimer = 2;
    // The pane menu's entry that moves the graph into the main view and back.
    static constexpr int kToViewCommand = -202;

    using CMurvexExHostPane::CMurvexExHostPane;
    bool LoadConfig(const pugi::xml_node& element) override;
    mx::HWND HostedWindow(CoreRecord& core) override;
    // Hides the pane while image replacement is on and shows it again after; answers whether it changed.
    int CheckImageReplace();
    // Result -202 of the pane menu: into the main view as a tab, or back to its dock.
    void OnPaneMenuResult(int result);

protected:
    bool OnCreate() override;
    void OnTimer(mx::UINT_PTR id) override;
    bool MayAttach() override { return IsVisible(); }
    bool AddItem(const pugi::xml_node& element) override;

private:
    bool hiddenForImages_ = false;
};

class CMurvexExHist : public CMurvexExHostPane {
public:
    using CMurvexExHostPane::CMurvexExHostPane;
    bool LoadConfig(const pugi::xml_node& element) override;
    mx::HWND HostedWindow(CoreRecord& core) override;
    // The histogram's period in whole milliseconds, as the framework takes it.
    static int PeriodMs(float seconds);

protected:
    bool AddItem(const pugi::xml_node& element) override;
};

class CMurvexExHistStat : public CMurvexExHostPane {
public:
    using CMurvexExHostPane::CMurvexExHostPane;
    bool LoadConfig(const pugi::xml_node& element) override;
    mx::HWND HostedWindow(CoreRecord& core) override;

protected:
    // Only while its tab of the main view is the active one, once start-up is done.
    bool MayAttach() override;
    mx::COLORREF EmptyColor() const override { return 0x7FFFFF; }

private:
    std::wstring tag_;
};

class CMurvexExLD : public CMurvexExHostPane {
public:
    using CMurvexExHostPane::CMurvexExHostPane;
    bool LoadConfig(const pugi::xml_node& element) override;
    mx::HWND HostedWindow(CoreRecord& core) override;
};

class CMurvexExAI : public CMurvexExHostPane {
public:
    using CMurvexExHostPane::CMurvexExHostPane;
    mx::HWND HostedWindow(CoreRecord& core) override;
};
