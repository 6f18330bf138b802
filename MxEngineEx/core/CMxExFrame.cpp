// The framework main window: creation and destruction, the grid of result windows, the mouse (the source
// mask editor) and the variables it listens to.
#include "MxEngineEx/core/CMxExFrame.h"

#include <bit>
#include <cmath>

#include "MxEngine/include/MxEngineResults.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Thread.h"
#include "platform/window/WindowSystem.h"

namespace {

// Keeps one child window per selected result bit and places them in a grid that fits the engine's
// frame. Events that may come on other threads leave window work to counters and flags; Relayout
// later runs on a timer and calls UpdateResultWindow for each bit, which takes its place from
// TileRect. The array resultWnd_ owns the windows and is indexed by bit number. Mouse clicks go
// the other way, from screen to result window to image pixel, and erase points of the engine's
// mask. OnCreate starts the timers, and OnDestroy ends listening before it takes the parts down.
constexpr int kThermalResult = 0x8000;
constexpr int kMaskRadius = 16;

// The cell is the grid's equal share of the client area; width and height are the image's fitted
// size inside it.
struct Tile {
    int cellWidth;
    int cellHeight;
    int width;
    int height;
};

// The tile of a grid of cols columns for n images: as wide as a cell and as high as the frame's
// proportions make it, or as high as a cell and narrower when that is too high.
Tile GridTile(int n, int cols, int clientWidth, int clientHeight, int frameWidth, int frameHeight) {
    // Rounds up so that a part-filled last row counts: 5 images in 3 columns need 2 rows. Both n
    // and cols must be at least 1, or the divisions below fail.
    const int rows = static_cast<int>(std::ceil(static_cast<float>(n) / static_cast<float>(cols)));
    Tile tile{clientWidth / cols, clientHeight / rows, 0, 0};
    tile.width = tile.cellWidth;
    // Before the first frame the width is 0, and the tile then fills its cell.
    tile.height = frameWidth > 0 ? tile.cellWidth * frameHeight / frameWidth : tile.cellHeight;
    if (tile.height > tile.cellHeight) {
        // Shrinks the width by the same ratio as the height. A 640 x 480 frame in a 320 x 120 cell
        // first gets height 240, then becomes 160 x 120.
        tile.width = tile.cellHeight * tile.cellWidth / tile.height;
        tile.height = tile.cellHeight;
    }
    return tile;
}

} // namespace

// Tries each column count and keeps the one with the largest tile, then finds the flag's cell by
// counting the selected entries of kTileOrder up to it. With modes 0x102, flag 0x100 gets index 0
// and flag 2 gets index 1.
mx::RECT TileRect(int flag, int modes, const mx::RECT& clientRect, int frameWidth, int frameHeight) {
    if ((flag & modes) == 0)
        return {0, 0, 0, 0};
    // Counts every selected bit, so one that kTileOrder lacks still enlarges the grid though it
    // gets no tile.
    const int n = std::popcount(static_cast<unsigned>(modes));
    mx::RECT client = clientRect;
    if (client.right <= client.left || client.bottom <= client.top)
        client = {0, 0, 320, 240};
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    int bestCols = 1;
    long long bestArea = -1;
    for (int cols = 1; cols <= n; ++cols) {
        const Tile tile = GridTile(n, cols, width, height, frameWidth, frameHeight);
        const long long area = static_cast<long long>(tile.width) * tile.height;
        // Only a strictly larger tile wins, so a tie keeps fewer columns. Two 640 x 480 images in
        // a 640 x 480 client give 320 x 240 tiles either way and are stacked in one column.
        if (area > bestArea) {
            bestArea = area;
            bestCols = cols;
        }
    }
    int index = -1;
    int counted = 0;
    for (const int entry : kTileOrder) {
        // The unused end of kTileOrder is zero and must not count.
        if (entry != 0 && (entry & modes) != 0)
            ++counted;
        if (entry == flag) {
            index = counted - 1;
            break;
        }
    }
    if (index < 0)
        return {0, 0, 0, 0};
    const Tile tile = GridTile(n, bestCols, width, height, frameWidth, frameHeight);
    const int row = index / bestCols;
    const int column = index % bestCols;
    // Centres the tile in its cell. In the stacked example above, index 1 has a 640 x 240 cell, so
    // left is 160 and top is 240.
    const int left = client.left + column * tile.cellWidth + (tile.cellWidth - tile.width) / 2;
    const int top = client.top + row * tile.cellHeight + (tile.cellHeight - tile.height) / 2;
    // Leaves a margin of 2 pixels on each side; the example ends as 162, 242, 478, 478.
    return {left + 2, top + 2, left + tile.width - 2, top + tile.height - 2};
}

std::vector<mx::POINT> MaskEraseDisc(int x, int y, int width, int height) {
    std::vector<mx::POINT> points;
    for (int dy = -kMaskRadius; dy <= kMaskRadius; ++dy) {
        for (int dx = -kMaskRadius; dx <= kMaskRadius; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            // Compares squares, so points exactly 16 away belong to the disc. The centre may lie
            // outside the image; only the part inside is returned.
            if (dx * dx + dy * dy <= kMaskRadius * kMaskRadius && px >= 0 && px < width && py >= 0 &&
                py < height)
                points.push_back({px, py});
        }
    }
    return points;
}

CMxExFrame::CMxExFrame(CMxExApp* owner)
    : hub(owner), graph(owner), hist(owner), overlay(owner, *this), histInterface_(&hist, owner),
      controlFile_(owner) {}

CMxExFrame::~CMxExFrame() {
    // Events may come on other threads, so listening ends before the window and the members go.
    StopListening();
    // A window still there is destroyed while this class can still answer for it.
    Destroy();
}

int CMxExFrame::GetCoreId() {
    return hub->GetCoreId();
}

mx::RECT CMxExFrame::GetTileRect(int resultFlag) const {
    int width = 0;
    int height = 0;
    hub->engine.GetI(MX_VAR_SIZE, width, height);
    return TileRect(resultFlag, hub->engine.GetI1(MX_MODE_RESULT), ClientRect(), width, height);
}

bool CMxExFrame::AlignToTile(int resultFlag, mx::HWND handle) {
    mx::Window* window = mx::Window::FromHandle(handle);
    if (window == nullptr)
        return true;
    // The tile is in this frame's client coordinates, so the window must be its child before it is
    // compared or moved.
    if (window->Parent() != this)
        window->SetParent(this);
    const mx::RECT tile = GetTileRect(resultFlag);
    const mx::RECT onScreen = window->WindowRect();
    const mx::POINT topLeft = ScreenToClient({onScreen.left, onScreen.top});
    const mx::POINT bottomRight = ScreenToClient({onScreen.right, onScreen.bottom});
    if (topLeft.x != tile.left || topLeft.y != tile.top || bottomRight.x != tile.right ||
        bottomRight.y != tile.bottom)
        window->Move(tile);
    const bool overlay = IsOverlayShown();
    if (window->IsVisible() && overlay)
        window->Show(mx::SW_HIDE);
    else if (!window->IsVisible() && !overlay)
        window->Show(mx::SW_SHOWNOACTIVATE);
    const mx::RECT client = window->ClientRect();
    // Sent even when the window was already in place, so its size handler runs at each alignment.
    mx::SendMessage(
        handle, mx::WM_SIZE, mx::SIZE_RESTORED,
        mx::MAKELPARAM(static_cast<mx::WORD>(client.right), static_cast<mx::WORD>(client.bottom)));
    return true;
}

void CMxExFrame::UpdateResultWindow(int resultFlag) {
    // The bit number serves as array index below, which needs exactly one bit: 0x100 gives entry
    // 8, while 0 or a combination is ignored.
    if (std::popcount(static_cast<unsigned>(resultFlag)) != 1)
        return;
    const int bit = std::countr_zero(static_cast<unsigned>(resultFlag));
    std::unique_ptr<CMxExWndResult>& entry = resultWnd_[static_cast<std::size_t>(bit)];
    CMxEngineExNS::CMxEngineExBaseInterface* host = hub->base.load();
    int width = 0;
    int height = 0;
    hub->engine.GetI(MX_VAR_SIZE, width, height);
    // A window exists only while its bit is selected, the frame size is known, the housekeeping
    // timer has reported the frame window and no close is requested. When any of these fails, the
    // other branch removes it.
    if ((hub->engine.GetI1(MX_MODE_RESULT) & resultFlag) != 0 && width != 0 && hub->frameWindow.load() > 0 &&
        hub->closeRequests.load() == 0) {
        if (!entry) {
            // The drawn path serves every drawing mode ("/video_dx" and "/video_compat" alike).
            entry = std::make_unique<CMxExWndResult>(hub, static_cast<unsigned>(resultFlag));
            relayoutCount.fetch_add(1);
            if (!entry->Create(this, GetTileRect(resultFlag),
                               mx::WS_CHILD | mx::WS_VISIBLE | mx::WS_CLIPCHILDREN, 0)) {
                // Dropping the entry lets a later layout pass try again.
                entry.reset();
                return;
            }
        }
        CMxExImgResult::Slot& slot = hub->imgResult.SlotAt(bit);
        // Held through the host's call, because the pixel pointer and size belong to a slot that
        // other threads may change. The lock covers that pointer only until the call returns.
        std::lock_guard guard(slot.mutex);
        if (host != nullptr)
            host->OnResultAlign(resultFlag, entry->Handle(),
                                slot.pixels.empty() ? nullptr : slot.pixels.data(), slot.width, slot.height);
    } else if (entry) {
        entry->Destroy();
        entry.reset();
        // The null handle tells the host that the window it was given earlier is gone.
        if (host != nullptr)
            host->OnResultAlign(resultFlag, nullptr, nullptr, 0, 0);
    }
}

void CMxExFrame::Relayout() {
    overlay.FitVideo(ClientRect());
    // Visits unselected bits too, since the same call removes their windows. The shift is unsigned
    // because bit 31 does not fit a positive int.
    for (int k = 0; k < 32; ++k)
        UpdateResultWindow(static_cast<int>(1u << k));
    RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
    // Cleared last, so that requests raised by this pass itself, such as the one for a new window,
    // do not start another.
    relayoutCount.store(0);
}

void CMxExFrame::OnNewVar(int id, int) {
    switch (id) {
    case MX_VAR_SIZE:
        hist.SetPal(hub->engine.GetPal());
        relayoutCount.fetch_add(1);
        break;
    case MX_FILTER_PAUSE:
    case MX_INFO_WND_HIST:
    case MX_INFO_WND_GRAPHS:
    case MX_INFO_WND_LDW:
        relayoutCount.fetch_add(1);
        break;
    case MX_MODE_RESULT: {
        const int modes = hub->engine.GetI1(MX_MODE_RESULT);
        // The exchange compares and remembers in one step, so two threads that report the same new
        // value raise one request.
        if (lastResultModes.exchange(modes) != modes)
            relayoutCount.fetch_add(1);
        break;
    }
    case MX_VAR_NFRAME:
        OnNewFrame();
        break;
    default:
        break;
    }
}

// On the dispatching thread: counters and engine values only; the window work waits for the timers.
void CMxExFrame::OnNewFrame() {
    CMxExEngine& engine = hub->engine;
    // The first frames ask for a layout each.
    if (engine.GetI1(MX_VAR_NFRAME) < 3)
        relayoutCount.fetch_add(1);
    histogramsDue_.store(true);
    const int modes = engine.GetI1(MX_MODE_RESULT);
    const bool thermal = hub->video.HasCaptureWindow() && hub->video.IsThermal();
    // The thermal bit follows the video source: modes 3 become 0x8003 while it is thermal and go
    // back to 3 afterwards.
    const int wanted = thermal ? modes | kThermalResult : modes & ~kThermalResult;
    // Writes only on a difference; otherwise each frame would set the variable again.
    if (wanted != modes) {
        engine.PutI1(MX_MODE_RESULT, wanted);
        relayoutCount.fetch_add(1);
    }
}

bool CMxExFrame::OnCreate() {
    unsigned long expected = 0;
    // Only the first window to get here records its thread; an id already stored stays.
    hub->uiThreadId.compare_exchange_strong(expected, mx::GetCurrentThreadId());
    hub->ld.CreateWindow(Handle());
    hub->stat.adapters[0].Create(Handle(), 100, false, "statHistX[0]");
    hub->stat.adapters[1].Create(Handle(), 110, false, "statHistX[1]");
    hub->stat.adapters[2].Create(Handle(), 120, false, "statHistX[2]");
    hub->stat.adapters[4].Create(Handle(), 300, false, "statHistLive");
    hub->stat.adapters[3].Create(Handle(), 200, false, "statHistHT");
    relayoutCount.fetch_add(1);
    // Pairs of timer id and period in milliseconds; OnTimer gives each id its work.
    for (const auto& [id, period] : {std::pair{102, 100}, {106, 200}, {107, 2000}, {110, 1000}, {111, 20}})
        SetTimer(id, period);
    // From now on the hub delivers events.
    hub->started.store(true);
    EnableToolTips(true);
    // Frames wait for the end of the start-up hold (timer 112).
    hub->halt.fetch_add(1);
    // The handler kills this timer and takes back the halt count raised above, so the two must
    // stay paired.
    SetTimer(112, 200);
    return true;
}

void CMxExFrame::WriteStopRequest() {
    hub->Var().PutVarInt(MX_FILTER_SKIP, 0, 1);
    hub->Var().PutVarInt(MX_VAR_STOP_RQST, 0, 1);
}

void CMxExFrame::OnClose() {
    WriteStopRequest();
    Window::OnClose();
}

mx::LRESULT CMxExFrame::OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) {
    if (message != kCloseRequestMessage)
        return Window::OnMessage(message, wParam, lParam);
    hub->Var().PutVar(MX_INFO_CLOSE_RQST, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
    return 0;
}

void CMxExFrame::OnDestroy() {
    busyCount.fetch_add(1);
    // Comes before the stop request, so the variables written next do not return here as events.
    StopListening();
    WriteStopRequest();
    hub->mainWindowDestroyed.fetch_add(1);
    hub->ld.BuildGlobalResult();
    std::array<CMxExStatHist, 5>& adapters = hub->stat.adapters;
    // The first three adapters are treated as a set, and the first one's state stands for all
    // three.
    if (adapters[0].IsStarted()) {
        adapters[0].Stop(0, true);
        adapters[1].Stop(1, true);
        adapters[2].Stop(2, true);
    }
    adapters[4].Stop(0, true);
    if (graph.Handle() != nullptr)
        graph.Destroy();
    for (std::unique_ptr<CMxExWndResult>& window : resultWnd_)
        window.reset();
    busyCount.fetch_sub(1);
}

void CMxExFrame::OnSize(int, int) {
    // Only counts, so a burst of size messages during a drag ends in few layouts.
    relayoutCount.fetch_add(1);
}

// The paint covers the whole window.
bool CMxExFrame::OnEraseBackground(mx::DrawContext&) {
    return true;
}

void CMxExFrame::OnPaint(mx::DrawContext& dc) {
    overlay.Paint(dc, ClientRect());
}

bool CMxExFrame::EraseMask(const mx::MouseEvent& event) {
    // Screen coordinates are the common ground between the frame's point and each result window's
    // own origin.
    const mx::POINT screen = ClientToScreen(event.point);
    int frameWidth = 0;
    int frameHeight = 0;
    hub->engine.GetI(MX_VAR_SIZE, frameWidth, frameHeight);
    if (frameWidth == 0 || frameHeight == 0)
        return true;
    for (const std::unique_ptr<CMxExWndResult>& window : resultWnd_) {
        if (!window || window->Handle() == nullptr)
            continue;
        const mx::POINT origin = window->ClientToScreen({0, 0});
        const mx::RECT client = window->ClientRect();
        // An empty client is skipped here, which also keeps the divisions below from dividing by
        // zero.
        if (client.right <= 0 || client.bottom <= 0 || screen.x < origin.x || screen.y < origin.y ||
            screen.x >= origin.x + client.right || screen.y >= origin.y + client.bottom)
            continue;
        // Engine images are stored bottom-up.
        const int x = (screen.x - origin.x) * frameWidth / client.right;
        // With 480 image rows shown in 240 pixels, a click 60 pixels down gives 480 - 120 = 360. A
        // click on the top row gives 480, one past the image, and the disc is clipped there.
        const int y = frameHeight - (screen.y - origin.y) * frameHeight / client.bottom;
        for (const mx::POINT& point : MaskEraseDisc(x, y, frameWidth, frameHeight))
            hub->engine.SrcMaskErase(point.x, point.y);
    }
    return true;
}

bool CMxExFrame::OnMouse(const mx::MouseEvent& event) {
    if (event.action == mx::MouseAction::Wheel)
        return Parent() != nullptr ? Parent()->OnMouse(event) : true;
    // A shown picture gets the click first; only one it does not take goes on to mask editing or
    // the parent.
    if (event.action == mx::MouseAction::LeftUp && IsOverlayShown() && overlay.OnClick(event.point)) {
        RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW);
        return true;
    }
    const bool left = event.action == mx::MouseAction::LeftDown || event.action == mx::MouseAction::LeftUp ||
                      event.action == mx::MouseAction::LeftDoubleClick;
    // While the mask is edited, left presses, releases and double clicks all erase and do not
    // reach the parent.
    if (left && hub->engine.GetI1(MX_MODE_MASK_EDIT) != 0)
        return EraseMask(event);
    ForwardMouseToParent(event);
    return true;
}

mx::ToolHit CMxExFrame::OnToolHitTest(mx::POINT point) {
    return overlay.OnToolHitTest(point);
}
