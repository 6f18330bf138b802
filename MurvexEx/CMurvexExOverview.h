// The overview: a top-level window with one tile per result image that a started core shows, each with the
// live image and a bar of the core's state level, and on the right a strip of the faces the cores captured,
// newest first. The cores' variable events arrive on their threads and only count new frames and set the
// bars; a 10 ms timer on the GUI thread follows the cores' result masks and repaints what changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "MurvexEx/CNewVarEventMX.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"
#include "platform/indicator/CColorProcress.h"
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

class CMurvexExOverview : public mx::Window, public CNewVarEventMX {
public:
    static constexpr mx::UINT_PTR kRefreshTimer = 1;
    // The most captured pictures read from one core.
    static constexpr int kMaxCaptured = 1024;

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

    // A captured picture as the cores report it: the picture's handle, the tick it was taken at, its id.
    struct Captured {
        mx::HBITMAP image;
        std::uint64_t time;
        mx::DWORD id;
    };
    // The order of the strip: newest first, then by id; of two with the same age and id the later one.
    static std::vector<Captured> StripOrder(const std::vector<Captured>& captured, std::uint64_t now);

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
    // Frames arrived since tile i was painted.
    int PendingFrames(std::size_t tile) const;
    // The capture strip, null before the first arrangement.
    mx::Window* HistoryWindow();

    // Every core's events: new frames and state levels for its tiles. Any thread.
    void NewVar(int id, int index, int core) override;

protected:
    bool OnCreate() override;
    void OnDestroy() override;
    void OnClose() override;
    void OnShowWindow(bool show) override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;

private:
    class View;
    class History;

    // The sum of each started core's (mask x 2^32 + index), and the number of set bits.
    std::pair<long long, std::size_t> ModeSignature() const;
    // The captured pictures of every started core, and their signature.
    std::vector<Captured> CollectCaptured(std::uint64_t& signature);
    // The picture behind a captured handle of a started core, held for drawing; null when it went.
    std::shared_ptr<const mx::Image> CapturedPicture(mx::HBITMAP handle);
    void RefreshTiles();
    void CheckCaptured();
    void ClearTiles();

    CMurvexExApp& app_;
    std::unique_ptr<History> history_;
    // Only the GUI thread changes the list, under the lock; event threads read it under the lock.
    mutable std::mutex tilesLock_;
    std::vector<std::unique_ptr<View>> tiles_;
    long long modes_ = -1;
    std::uint64_t captures_ = 0;
    bool placed_ = false;
    // Set while the object is being deleted: its window's end hands it over no more.
    bool deleting_ = false;
    // GetCaptured's buffers, kept between ticks.
    std::vector<mx::HBITMAP> handles_;
    std::vector<unsigned long long> times_;
    std::vector<mx::DWORD> ids_;
};
