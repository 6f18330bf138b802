// The program's main frame and its document.
//
// PLACEHOLDER until the main frame's issue builds it whole (menus and toolbars from XML, the tab view, the
// panes, placement, the saved engine state, the CPU load): this frame is a top-level window that starts the
// cores one after the other, paused, finishes the start, sends the launcher its heartbeat, opens "/open" or
// "/measure" in every core, follows the framework's close request and closes the program in order. Every
// place the full frame adds to is marked "SEAM (main frame issue)".
#pragma once

#include <string>

#include "MurvexEx/CNewVarEventMX.h"
#include "platform/window/Window.h"

class CMurvexExApp;

class CMurvexExDoc {
public:
    // Empty while the document has no title: event-log lines then carry none.
    const std::wstring& GetTitle() const { return title_; }

private:
    std::wstring title_;
};

class CMurvexExFrame : public mx::Window, public CNewVarEventMX {
public:
    // Closes the program at once, saving nothing.
    static constexpr mx::UINT kForcedClose = mx::WM_USER + 4;

    explicit CMurvexExFrame(CMurvexExApp& app);
    ~CMurvexExFrame() override;

    // The window; making it starts the cores. False when it could not be made.
    bool CreateFrame();
    // The frame's part of the end of start-up.
    void FinishStartup();
    // After the settings lock changed.
    void RefreshAfterLockChange();
    // Non-zero while the frame saves or restores its layout.
    int BusyCount() const { return 0; }

protected:
    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnClose() override;
    void OnDestroy() override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;
    // Events of the current core, on the thread that announces them.
    void OnNewVar(int id, int index) override;

private:
    // The start sequence, every 200 ms until it reports completion.
    bool StartSequence();
    void LoadWorkspace();
    void OpenSources();
    void LayOutCores();

    CMurvexExApp& app_;
    int restoring_ = 1;
};
