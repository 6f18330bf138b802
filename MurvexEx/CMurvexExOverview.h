// The overview: a top-level window with one tile per result image that a started core shows, each with the
// live image and a bar of the core's state level. Everything runs on the GUI thread: a 10 ms timer follows
// the cores' result masks, reads each core's state level into its tiles' bars and repaints the images.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "MxEngineEx/core/CColorProcress.h"
#include "platform/base/WinTypes.h"
#include "platform/window/Window.h"

class CMurvexExApp;

// A window's placement as the settings store it ("WP"): the layout of the system's record.
struct WINDOWPLACEMENT {
    mx::UINT length;
    mx::UINT flags;
    mx::UINT showCmd;
    mx::POINT ptMinPosition;
    mx::POINT ptMaxPosition;
    mx::RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

class CMurvexExOverview : public mx::Window {
public:
    static constexpr mx::UINT_PTR kRefreshTimer = 1;

    // The tiles' grid: columns and rows, and each tile's size.
    struct Grid {
        int columns;
        int rows;
        int width;
        int height;
    };
    // The grid of n tiles in an area of width x height: the columns that give the widest tiles, a tile at
    // most 7/6 as wide as high; none when no tile gets a width.
    static std::optional<Grid> ArrangeGrid(int n, int width, int height);
    // The result ids of a mask, lowest bit first.
    static std::vector<unsigned> ResultIds(unsigned mask);
    // The bar's colour of a state level against the critical level (both in percent).
    static mx::COLORREF LevelColor(float level, float critical);

    // Opens the overview when none is open: at start-up (forced false) only when it was open at the last
    // exit, from the command always. Answers the open overview, or null.
    static CMurvexExOverview* Open(CMurvexExApp& app, bool forced);
    // The open overview, null when none is open.
    static CMurvexExOverview* Instance();
    // Stores the placement and closes the open overview (its "show" stays, so the next start opens it).
    static void Close();
    // Sets the caption to the current core's "STR_FRAME_CAPTION".
    void SetFrameCaptionText();

    explicit CMurvexExOverview(CMurvexExApp& app);
    ~CMurvexExOverview() override;

    void ArrangeTiles();
    // The tiles as (core, result id), in core and bit order.
    std::vector<std::pair<int, unsigned>> Tiles() const;
    // The state bar of tile i; null for no such tile.
    CColorProcress* Bar(std::size_t tile);
    // Rebuilds the tiles when the started cores' masks changed; true when it did.
    bool CheckModes();
    // Stores the placement, then destroys the window.
    void DestroyWithPlacement();
    // Every tile of the core shows its state level.
    void UpdateLevels();

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnClose() override;
    void OnShowWindow(bool show) override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;

private:
    class View;

    CMurvexExApp& app_;
    std::vector<std::unique_ptr<View>> tiles_;
    long long modes_ = -1;
    bool placed_ = false;
};
