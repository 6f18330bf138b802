// The program's main frame: it starts the engine cores, owns the menu bar, the toolbars, the panes and the
// tab view, runs the shell's periodic work on its timers, routes the commands of its menus and bars, follows
// the framework's window and menu events, remembers its placement and docking layout, and ends every run
// through its close.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MurvexEx/CMurvexExMenu.h"
#include "MurvexEx/CMurvexExPropPack.h"
#include "MurvexEx/CMurvexExToolBar.h"
#include "MurvexEx/CNewVarEventMX.h"
#include "platform/window/DockManager.h"
#include "platform/window/Window.h"

class CMurvexExApp;
class CMurvexExView;
struct CoreRecord;

class CMurvexExFrame : public mx::Window, public CNewVarEventMX {
public:
    // Closes the program at once, saving nothing (posted by the program itself only).
    static constexpr mx::UINT kForcedClose = mx::WM_USER + 4;
    // The desktop session ends (SIGTERM or SIGHUP from outside the launcher): the start counts as clean and
    // the program closes at once.
    static constexpr mx::UINT kEndOfSession = mx::WM_USER + 8;
    // The frame's timers.
    enum Timer : mx::UINT_PTR {
        kStartTimer = 1,
        kTitleTimer = 2,
        kHousekeepingTimer = 3,
        kOpenSourcesTimer = 4,
        kCloseKeysTimer = 7,
        kLdPaneTimer = 8,
        kMaximizeTimer = 9,
        kNormalTimer = 10,
        kCloseRequestTimer = 11,
        kMeasureTestTimer = 12,
        kMeasurePaneTimer = 13,
        // The launcher's heartbeat, apart from timer 3 so that no box the housekeeping shows stops it.
        kHeartbeatTimer = 14,
    };
    // Control ids of the two toolbars.
    static constexpr int kStandardToolBar = 41002;
    static constexpr int kSecondToolBar = 41001;

    explicit CMurvexExFrame(CMurvexExApp& app);
    ~CMurvexExFrame() override;

    // The window at its saved placement; making it starts the cores. False when it could not be made.
    bool CreateFrame();
    // The frame's part of the end of start-up: the menu bar and the caption.
    void FinishStartup();
    // After the settings lock changed.
    void RefreshAfterLockChange();
    // Non-zero while the frame starts or restores its placement.
    int BusyCount() const { return restoring_; }
    // "<caption> [<version>]", with the document's title in front when it has one.
    void UpdateCaption();

    // ---- placement and docking ----
    // A stored placement (x, y, cx, cy) that may be used on a virtual screen of that size.
    static bool IsPlacementValid(int x, int y, int cx, int cy, int screenWidth, int screenHeight);
    void SavePlacement(bool force);
    void RestorePlacement();
    void ReloadDockingLayout();
    // ReloadDockingLayout on the GUI thread (now when called there).
    void RequestDockingReload();
    // The pane follows the tab view: shown or hidden only when the view has it in a tab or in none. The
    // frame is laid out again at once, or with delay after the messages that wait now.
    virtual bool ShowPane(CPropertiesWndBase* pane, bool show, bool delay, bool activate);

    // ---- settings bundle and saved engine state ----
    // The settings of every core as one text (also written to file when it is not empty).
    std::string SaveSettingsBundle(const std::wstring& file);
    void LoadWorkspace();
    void LoadSavedEngineState();

    // ---- framework events ----
    virtual void OnFrameworkMenu(int command, int phase);
    // The operator's person ID for the current core's database: 1 when a new item was made of it.
    int AskPersonId();

    // ---- parts ----
    CMurvexExMenu& Menu() { return menu_; }
    CMurvexExPropPack& Panes() { return panes_; }
    CMurvexExView* View() const { return view_.get(); }
    CMurvexExToolBar* StandardToolBar() const { return standard_.get(); }
    CMurvexExToolBar* SecondToolBar() const { return second_.get(); }
    mx::DockManager* Docking() const { return dock_.get(); }
    int MenuRebuildRequests() const { return menuRequests_; }
    int DatabaseReloadRequests() const { return databaseRequests_; }

protected:
    // CMxEngineEx21::Start of the core with this window as parent: its framework window, null when it failed.
    virtual mx::HWND StartCore(CoreRecord& core);
    // The framework's state of a command: false when it does not know it.
    virtual bool FrameworkMenuState(CoreRecord& core, int id, int& enable, int& check, std::wstring& text);

    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnClose() override;
    void OnDestroy() override;
    bool OnCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;
    // Events of the current core; what makes window work runs on the GUI thread.
    void OnNewVar(int id, int index) override;

private:
    // A framework event handed from the announcing thread to the GUI thread: id in wParam, index in lParam.
    static constexpr mx::UINT kFrameworkEvent = mx::WM_USER + 7;
    // ReloadDockingLayout asked for on another thread.
    static constexpr mx::UINT kReloadDocking = mx::WM_USER + 9;
    // The docking layout after delayed pane shows and hides: once, however many asked for it.
    static constexpr mx::UINT kDeferredLayout = mx::WM_USER + 10;

    // ---- creation ----
    bool CreateBars();
    std::wstring StandardToolBarFile() const;
    void LayOutFrame();
    bool StartSequence();
    // ---- timers ----
    void Housekeeping();
    void OpenSources();
    void MeasureTestCycle();
    void SendHeartbeat();
    // ---- commands ----
    void RegisterCommands();
    bool OnCommandRange(int id);
    void OnUpdateCommandRange(mx::CommandUI& command);
    bool HandleOwnCommand(int id);
    void ApplyCommandState(mx::CommandUI& command, int enable, int check, const std::wstring& text);
    void UpdatePopupChecks(mx::Menu& popup);
    void OnSimpleMode();
    void OnSettingsLock();
    void OnDatabaseFolder();
    void OnApplicationLook(int id);
    void OnCustomize();
    void OnHelp();
    std::wstring LanguageText(const wchar_t* key) const;
    // ---- close ----
    mx::LRESULT OnForcedClose();
    void OnEndOfSession();
    void WaitForDatabases();
    // ---- events ----
    void OnFrameworkEvent(int id, int index);
    void ShowPaneFromVariable(CPropertiesWndBase* pane, int id, bool delay);
    void SaveSettingsToFile();
    void LoadSettingsFromFile();
    void SaveDockingState();

    CMurvexExApp& app_;
    CMurvexExMenu menu_;
    std::unique_ptr<CMurvexExToolBar> standard_;
    std::unique_ptr<CMurvexExToolBar> second_;
    CMurvexExPropPack panes_;
    std::unique_ptr<CMurvexExView> view_;
    // Declared last, so that it goes first, before the bars and panes it lays out.
    std::unique_ptr<mx::DockManager> dock_;
    int restoring_ = 1;
    int menuRequests_ = 0;
    bool layoutPending_ = false;
    int databaseRequests_ = 0;
    std::map<mx::UINT_PTR, int> timerVariables_;
};
