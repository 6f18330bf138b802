// The framework main window: one per framework instance, a child window the hub makes inside the host's
// window at Start. It holds one result window per result image the engine variable MX_MODE_RESULT selects,
// in a grid that keeps the proportions of the engine's frame; the statistics histogram windows and the
// question window; the graph and histogram strips; and a picture that other parts show over the result
// windows. It owns the framework's periodic work on the GUI thread (its timers), and it listens to a few
// variables, which only count layout and repaint requests that its timers carry out at most once per 100 ms.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExControlFile.h"
#include "MxEngineEx/core/CMxExPictureOverlay.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CNewVarEvent.h"
#include "MxEngineEx/views/CMxExWndResult.h"
#include "MxEngineEx/views/CMxGraph.h"
#include "MxEngineEx/views/CMxHist.h"
#include "platform/window/Window.h"

class CMxExApp;

// The cells the result images take, in this order.
inline constexpr std::array<int, 32> kTileOrder = {
    0x100000, 1, 0x100, 2, 0x200, 4, 0x400, 8, 0x800, 0x10, 0x1000, 0x20, 0x2000, 0x200000, 0x4000, 0x8000};

// The tile of one result flag among the selected ones (modes), in client coordinates: the empty rectangle
// when the flag is not selected or has no cell. An empty client counts as 320 x 240.
mx::RECT TileRect(int flag, int modes, const mx::RECT& client, int frameWidth, int frameHeight);

// The points of the engine's source mask that a click at (x, y) erases: a disc of radius 16 inside the
// image of width x height.
std::vector<mx::POINT> MaskEraseDisc(int x, int y, int width, int height);

class CMxExFrame : public mx::Window, public CNewVarEvent {
public:
    explicit CMxExFrame(CMxExApp* hub);
    ~CMxExFrame() override;

    mx::HWND GetSafeHwnd() const { return Handle(); }
    CMxEngineExNS::CMxEngineExHistInterface* HistInterface() { return &histInterface_; }
    CMxEngineExNS::CMxEngineExGraphInterface* GraphInterface() { return &graphInterface_; }

    // ---- result windows ----
    mx::RECT GetTileRect(int resultFlag) const;
    // Moves window into the frame at the flag's tile, hidden while a picture is shown; true.
    bool AlignToTile(int resultFlag, mx::HWND window);
    // Makes, places or removes the result window of a flag with one bit set.
    void UpdateResultWindow(int resultFlag);
    void Relayout();
    CMxExWndResult* ResultWindow(int bitIndex) const {
        return resultWnd_[static_cast<std::size_t>(bitIndex)].get();
    }

    // ---- the overlay picture ----
    void ShowPicture(const std::wstring& path, std::uint64_t durationMs) {
        overlay.ShowPicture(path, durationMs);
    }
    bool IsOverlayShown() const { return overlay.IsOverlayShown(); }

    // ---- events (on the dispatching threads) ----
    void OnNewVar(int id, int index) override;
    int GetCoreId() override;
    virtual void OnNewFrame();

    // ---- window ----
    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnClose() override;
    void OnTimer(mx::UINT_PTR id) override;
    // kCloseRequestMessage: the measurement asks the host to close from another thread; the request is put
    // here, on the GUI thread, where the host's listeners expect it.
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;
    static constexpr mx::UINT kCloseRequestMessage = mx::WM_USER + 0x159;
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;
    bool OnMouse(const mx::MouseEvent& event) override;
    mx::ToolHit OnToolHitTest(mx::POINT point) override;

    // Timers of the process: read by every framework instance.
    static void ResetProcessOptionsForTesting();

    CMxExApp* const hub;
    std::atomic<int> busyCount{0};
    // Non-zero: the grid is made again by the next tick of timer 102.
    std::atomic<int> relayoutCount{0};
    std::atomic<int> lastResultModes{-1};
    // Non-zero: the window is painted again by the next housekeeping tick.
    std::atomic<int> repaintCount{0};
    CMxGraph graph;
    CMxHist hist;
    CMxExPictureOverlay overlay;

private:
    void OnRelayoutTimer();
    void OnHousekeepingTimer();
    void OnStartupHoldTimer();
    void OnMeasurementTimer();
    void OnCloseRulesTimer();
    bool EraseMask(const mx::MouseEvent& event);
    void WriteStopRequest();

    std::array<std::unique_ptr<CMxExWndResult>, 32> resultWnd_;
    CMxEngineExNS::CMxEngineExGraphInterface graphInterface_{&graph};
    CMxEngineExNS::CMxEngineExHistInterface histInterface_;
    CMxExControlFile controlFile_;
    // Frames came since the histogram strip was last brought up to date.
    std::atomic<bool> histogramsDue_{false};
};
