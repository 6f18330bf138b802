/*
 * Shows the result images of the started cores side by side in a window of its own, with a strip
 * of captured faces at the right. A timer drives the painting: CheckModes rebuilds the tiles when
 * the cores' result modes change, RefreshTiles repaints those that are due, and CheckCaptured
 * redraws the strip when its contents differ. Event threads come in through NewVar, which counts
 * frames and sets the state bars, while tilesLock_ keeps the tile list from being swapped under
 * them. A global pointer owns the window, and listening stops before the tiles are cleared.
 */
#include "MurvexEx/CMurvexExOverview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CoreRecord.h"
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/sessions/CMxExCapture.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/window/WindowSystem.h"

namespace {

// The one overview; it goes with its window.
std::unique_ptr<CMurvexExOverview> g_overview;

// Profile section holding "show", which decides whether an unforced Open makes the window, and
// "WP", the window's last place.
constexpr wchar_t kSection[] = L"Overview";

} // namespace

// One tile: a core's result image over its state bar.
class CMurvexExOverview::View : public mx::Window {
public:
    View(CMurvexExApp& app, int core, unsigned result) : core_(core), result_(result), app_(app) {}

    // Index into the application's m_cores; NewVar finds the tiles of a core by it.
    const int core_;
    // A single bit of the core's MX_MODE_RESULT mask, passed on as the id for GetResultPtr. A core
    // with two bits set has two tiles.
    const unsigned result_;
    // Frame events since the last paint; raised on event threads.
    std::atomic<int> pending{0};
    // Non-zero: the whole tile is painted again, erased first.
    std::atomic<int> repaint{1};
    // Where the image went at the last paint; empty before the first.
    mx::RECT imageRect{};
    CColorProcress bar{1};

protected:
    bool OnCreate() override {
        if (!bar.Create(this, {0, 0, 10, 10}, mx::WS_CHILD | mx::WS_VISIBLE, 0))
            return false;
        // The range is in percent because NewVar multiplies the state value by 100 before setting
        // it.
        bar.SetSegmentRange(0, 100, 0);
        bar.Change([](CColorProcress::Settings& settings) {
            settings.valueFormat = L"%0.0f %%";
            settings.barColour = 0x0000E0;
            settings.fixedText.clear();
            settings.stepColours = true;
            settings.extraLinesAcrossWideBar = true;
        });
        return true;
    }

    bool OnEraseBackground(mx::DrawContext& dc) override {
        dc.FillSolidRect(ClientRect(), 0xFFFFFF);
        return true;
    }

    void OnPaint(mx::DrawContext& dc) override {
        const mx::RECT client = ClientRect();
        // A new image size, or no image any more, clears the tile.
        CoreRecord* core = Core();
        // header_ holds the size of the image drawn last, so a changed size shows up here, and so
        // does a core that has stopped. Before the first image its width is 0 and there is nothing
        // to clear.
        const bool sameSize =
            core != nullptr &&
            core->framework.GetVar(MX_VAR_SIZE, 0, mx::VT_I4, 1).lVal() == header_.biWidth &&
            core->framework.GetVar(MX_VAR_SIZE, 0, mx::VT_I4, 2).lVal() == header_.biHeight;
        if (!sameSize && header_.biWidth != 0) {
            header_ = {};
            dc.FillSolidRect(client, 0xFFFFFF);
            ++repaint;
        }
        // The margin is a thirtieth of the shorter side, and an eighth of the inner height is kept
        // for the bar. In a tile of 300 by 300, m is 10 and the inner height 280, so the image
        // area ends at 255 and the bar runs from 260 to 290.
        const int m = std::min((client.right - client.left) / 30, (client.bottom - client.top) / 30);
        const int bottom = (client.bottom - m) - ((client.bottom - m) - (client.top + m)) / 8;
        const mx::RECT area{client.left + m, client.top + m, client.right - m, bottom};
        imageRect = area;
        mx::RECT shown = area;
        // Without an image the area is filled with a plain colour and repaint is raised, so the
        // timer keeps asking for a full paint until there is an image to draw.
        if (!DrawImage(dc, area, shown)) {
            dc.FillSolidRect(area, 0xE00000);
            ++repaint;
        }
        // shown is the rectangle the image really took, so the bar lines up with the image's sides
        // even when the area is wider.
        const mx::RECT place{shown.left, bottom + 5, shown.right, client.bottom - m};
        const mx::RECT now = bar.WindowRect();
        const mx::RECT outer = WindowRect();
        if (now.left - outer.left != place.left || now.top - outer.top != place.top ||
            now.right - now.left != place.right - place.left ||
            now.bottom - now.top != place.bottom - place.top) {
            bar.Move(place);
            // DrawImage may just have cleared repaint. Raising it again makes the next timer pass
            // erase the place the bar has left.
            ++repaint;
        }
        pending = 0;
    }

private:
    // Answers null both for an index outside the list and for a core that is not started, so
    // callers treat the two alike.
    CoreRecord* Core() const {
        if (core_ < 0 || core_ >= static_cast<int>(app_.m_cores.size()))
            return nullptr;
        CoreRecord* core = app_.m_cores[static_cast<std::size_t>(core_)].get();
        return core->started.load() != 0 ? core : nullptr;
    }

    // The core's result image fitted into area, keeping its proportions; false when there is none.
    bool DrawImage(mx::DrawContext& dc, const mx::RECT& area, mx::RECT& shown) {
        CoreRecord* core = Core();
        CMxEngine21* engine = core != nullptr ? core->framework.GetEngine() : nullptr;
        if (engine == nullptr)
            return false;
        // The lock spans fetching the pixel pointer and drawing from it, and the release needs
        // this token back. The release is reached with or without an image, so no return may be
        // put between the two calls.
        void* token = engine->LockResult(true);
        void* pixels = nullptr;
        int width = 0, height = 0;
        const bool have = engine->GetResultPtr(static_cast<int>(result_), &pixels, &width, &height) &&
                          pixels != nullptr && width > 0 && height > 0;
        if (have) {
            if (repaint != 0)
                dc.FillSolidRect(area, 0xFFFFFF);
            const int w = area.right - area.left;
            const int h = area.bottom - area.top;
            // The image keeps its proportions, centred in the area.
            if (static_cast<long long>(w) * height > static_cast<long long>(h) * width) {
                // An area of 300 by 200 and an image of 640 by 480 compare 144000 with 128000: the
                // area is the wider one, so its height decides. The fitted width is 200 * 640 /
                // 480 = 266, leaving 17 pixels free on either side. The products are taken in 64
                // bits so that large sizes do not overflow an int.
                const int fitted = static_cast<int>(static_cast<long long>(h) * width / height);
                shown = {area.left + (w - fitted) / 2, area.top, area.left + (w - fitted) / 2 + fitted,
                         area.bottom};
            } else {
                const int fitted = static_cast<int>(static_cast<long long>(w) * height / width);
                shown = {area.left, area.top + (h - fitted) / 2, area.right,
                         area.top + (h - fitted) / 2 + fitted};
            }
            // Describes the 32-bit pixels for the stretch and also serves as the memory of the
            // drawn size that OnPaint compares with.
            header_ = {};
            header_.biSize = 40;
            header_.biWidth = width;
            header_.biHeight = height;
            header_.biPlanes = 1;
            header_.biBitCount = 32;
            dc.StretchDIBits(shown, {0, 0, width, height}, pixels, header_);
            repaint = 0;
        }
        engine->LockResult(false, token);
        return have;
    }

    CMurvexExApp& app_;
    mx::BITMAPINFOHEADER header_{};
};

// The strip of captured faces, newest at the top, each as wide as the strip.
class CMurvexExOverview::History : public mx::Window {
public:
    explicit History(CMurvexExOverview& overview) : overview_(overview) {}

protected:
    bool OnEraseBackground(mx::DrawContext& dc) override {
        dc.FillSolidRect(ClientRect(), 0xFFFFFF);
        return true;
    }

    // Collects the captures afresh at each paint and ignores the signature; CheckCaptured compares
    // its own to decide when a paint is due.
    void OnPaint(mx::DrawContext& dc) override {
        std::uint64_t signature = 0;
        const std::vector<Captured> strip =
            StripOrder(overview_.CollectCaptured(signature), mx::GetTickCount64());
        const mx::RECT client = ClientRect();
        const int width = client.right - client.left;
        const int mode = dc.SetStretchBltMode(mx::COLORONCOLOR);
        int top = client.top;
        for (const Captured& entry : strip) {
            if (top >= client.bottom)
                break;
            // The picture is held while it is drawn, so a purge on another thread cannot free it.
            const std::shared_ptr<const mx::Image> picture = overview_.CapturedPicture(entry.image);
            if (!picture || picture->Width() <= 0 || picture->Height() <= 0)
                continue;
            // In a strip 200 wide, a picture of 100 by 150 is drawn 300 high, and the next one
            // starts 5 below it.
            const int height =
                static_cast<int>(static_cast<long long>(width) * picture->Height() / picture->Width());
            dc.DrawImage({client.left, top, client.right, top + height}, *picture);
            top += height + 5;
        }
        dc.SetStretchBltMode(mode);
    }

private:
    CMurvexExOverview& overview_;
};

// Tries each column count and keeps the one with the widest tile, counting a tile as no wider than
// 7/6 of its row height. Four tiles in 800 by 600 give 200 for four columns, 266 for three, 350
// for two (cut down from 400) and 175 for one, so the answer is 2 by 2 with cells of 400 by 300.
// On equal widths the larger column count, tried first, stays. No tiles, or an area too small for
// a width of 1, gives no grid.
std::optional<CMurvexExOverview::Grid> CMurvexExOverview::ArrangeGrid(int n, int width, int height) {
    if (n <= 0)
        return std::nullopt;
    int best = 0;
    int bestColumns = 0;
    for (int c = n; c >= 1; --c) {
        // Rounds up, so that 5 tiles in 3 columns get (5 + 2) / 3 = 2 rows.
        const int r = (n + c - 1) / c;
        int w = width / c;
        if (6 * w > 7 * (height / r))
            w = 7 * (height / r) / 6;
        if (w > best) {
            best = w;
            bestColumns = c;
        }
    }
    if (best <= 0)
        return std::nullopt;
    const int rows = (n + bestColumns - 1) / bestColumns;
    return Grid{bestColumns, rows, width / bestColumns, height / rows};
}

// Mask 5 gives the ids 1 and 4. The lowest bit comes first, which sets the order of a core's
// tiles.
std::vector<unsigned> CMurvexExOverview::ResultIds(unsigned mask) {
    std::vector<unsigned> ids;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask & (1u << bit)) != 0)
            ids.push_back(1u << bit);
    return ids;
}

// A COLORREF has red in its low byte, so these are red, yellow and green. With a critical level of
// 60, a level of 60 or more is red, from 30 up to 60 yellow, and below 30 green. A level that is
// no number fails both comparisons and comes out green.
mx::COLORREF CMurvexExOverview::LevelColor(float level, float critical) {
    return level >= critical ? 0x0000E0 : level >= critical / 2 ? 0x00E0E0 : 0x00E000;
}

// An object whose window is gone counts as not open, so Open then makes a new one in its place.
CMurvexExOverview* CMurvexExOverview::Instance() {
    return g_overview && g_overview->Handle() != nullptr ? g_overview.get() : nullptr;
}

// A window already open is returned whether forced or not; forced merely skips the stored "show"
// value. When the window cannot be created the object is dropped and the caller gets null.
CMurvexExOverview* CMurvexExOverview::Open(CMurvexExApp& app, bool forced) {
    if (CMurvexExOverview* open = Instance())
        return open;
    if (!forced && app.GetProfileInt(kSection, L"show", 0) == 0)
        return nullptr;
    g_overview = std::make_unique<CMurvexExOverview>(app);
    if (!g_overview->CreateTopLevel(L"", {0, 0, 10, 10}, mx::WS_VISIBLE)) {
        g_overview.reset();
        return nullptr;
    }
    return g_overview.get();
}

// Unlike OnClose, this leaves "show" untouched, so the window can come back with the next unforced
// Open. If OnDestroy has already moved the object out of g_overview, the reset has nothing left to
// do.
void CMurvexExOverview::Close() {
    if (CMurvexExOverview* open = Instance())
        open->DestroyWithPlacement();
    g_overview.reset();
}

CMurvexExOverview::CMurvexExOverview(CMurvexExApp& app) : app_(app) {}

// deleting_ is set first to tell OnDestroy that the object is already going, so that it does not
// schedule another deletion. Listening ends before the tiles are cleared, as NewVar works on them.
CMurvexExOverview::~CMurvexExOverview() {
    deleting_ = true;
    StopListening();
    ClearTiles();
    if (Handle() != nullptr)
        Destroy();
}

// The key has the age in its upper 32 bits and the id below, so the map's ascending order puts the
// youngest first and the id settles equal times. With now at 10000, a capture from 9000 has age
// 1000 and goes ahead of one from 4000 with age 6000. Entries equal in both time and id share a
// key, and the later one replaces the earlier.
std::vector<CMurvexExOverview::Captured> CMurvexExOverview::StripOrder(const std::vector<Captured>& captured,
                                                                       std::uint64_t now) {
    std::map<std::uint64_t, Captured> byKey;
    for (const Captured& entry : captured)
        byKey[((now - entry.time) << 32) + entry.id] = entry;
    std::vector<Captured> strip;
    strip.reserve(byKey.size());
    for (const auto& [key, entry] : byKey)
        strip.push_back(entry);
    return strip;
}

void CMurvexExOverview::SetFrameCaptionText() {
    CoreRecord* core = app_.CurrentCore();
    CMxEngineExNS::CMxEngineExLangInterface* language = core != nullptr ? core->framework.GetLang() : nullptr;
    const wchar_t* caption = language != nullptr ? language->Get(L"STR_FRAME_CAPTION", nullptr) : nullptr;
    SetWindowText(caption != nullptr ? caption : L"");
}

bool CMurvexExOverview::OnCreate() {
    SetFrameCaptionText();
    // Remembers the window as open for the next unforced Open; OnClose sets the value back to 0.
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(kSection, L"show", 1);
    SetTimer(kRefreshTimer, 10);
    Listen();
    return true;
}

void CMurvexExOverview::OnClose() {
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(kSection, L"show", 0);
    DestroyWithPlacement();
}

// The rectangle has to be read while the window still exists, so the placement is taken and stored
// before Destroy. OnShowWindow reads the same record back.
void CMurvexExOverview::DestroyWithPlacement() {
    const mx::RECT outer = WindowRect();
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(WINDOWPLACEMENT);
    placement.showCmd = mx::SW_SHOW;
    placement.rcNormalPosition = outer;
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileBinary(kSection, L"WP", &placement, sizeof(placement));
    Destroy();
}

void CMurvexExOverview::OnDestroy() {
    KillTimer(kRefreshTimer);
    // No event reaches the tiles once they go.
    StopListening();
    ClearTiles();
    history_.reset();
    // The object goes with its window, once the message that destroyed the window is done with it (the
    // close box's runs in this object's own handler).
    if (!deleting_ && g_overview.get() == this)
        mx::DeleteWindowLater(std::move(g_overview));
}

void CMurvexExOverview::ClearTiles() {
    std::vector<std::unique_ptr<View>> gone;
    {
        std::lock_guard lock(tilesLock_);
        gone.swap(tiles_);
    }
    // The windows go outside the lock: an event thread waits for the list only, never for a window.
}

void CMurvexExOverview::OnShowWindow(bool show) {
    mx::Window::OnShowWindow(show);
    if (!show || placed_)
        return;
    // Set at the first showing, so a later hide and show does not move the window back to its
    // stored place.
    placed_ = true;
    std::vector<std::uint8_t> stored;
    // Only a placement of the record's own size is taken.
    if (app_.GetProfileBinary(kSection, L"WP", stored) && stored.size() == sizeof(WINDOWPLACEMENT)) {
        // The bytes are copied into a real record instead of being read in place. A rectangle
        // without width or height is passed over and the window stays where it is.
        WINDOWPLACEMENT placement;
        std::memcpy(&placement, stored.data(), sizeof(placement));
        const mx::RECT& r = placement.rcNormalPosition;
        if (r.right > r.left && r.bottom > r.top)
            Move(r);
    }
}

void CMurvexExOverview::OnSize(int width, int height) {
    mx::Window::OnSize(width, height);
    if (Handle() != nullptr)
        ArrangeTiles();
}

// Condenses which cores run and which results they show. Core 0 with mask 5 and core 1 with mask 1
// add up to 6 in the upper half and 1 in the lower, with 3 bits set. Masks 3 and 3 would give the
// same sum but 4 bits, which is why the count is returned as well.
std::pair<long long, std::size_t> CMurvexExOverview::ModeSignature() const {
    unsigned long long sum = 0;
    std::size_t bits = 0;
    for (const std::unique_ptr<CoreRecord>& core : app_.m_cores) {
        if (core->started.load() == 0)
            continue;
        const unsigned mask =
            static_cast<unsigned>(core->framework.GetVar(MX_MODE_RESULT, 0, mx::VT_INT, 1).lVal());
        bits += static_cast<std::size_t>(std::popcount(mask));
        // Wraps as the 64-bit sum it is.
        sum += (static_cast<unsigned long long>(mask) << 32) + static_cast<unsigned long long>(core->index);
    }
    return {static_cast<long long>(sum), bits};
}

// The bit count is compared with the tiles really there, so an emptied list is filled again even
// when the sum has not changed. The new tiles are made before the lock is taken, which is then
// held just for the swap. They have no window until ArrangeTiles creates one.
bool CMurvexExOverview::CheckModes() {
    const auto [sum, bits] = ModeSignature();
    if (sum == modes_ && bits == tiles_.size())
        return false;
    modes_ = sum;
    std::vector<std::unique_ptr<View>> tiles;
    for (const std::unique_ptr<CoreRecord>& core : app_.m_cores) {
        if (core->started.load() == 0)
            continue;
        const unsigned mask =
            static_cast<unsigned>(core->framework.GetVar(MX_MODE_RESULT, 0, mx::VT_INT, 1).lVal());
        for (const unsigned id : ResultIds(mask))
            tiles.push_back(std::make_unique<View>(app_, core->index, id));
    }
    {
        std::lock_guard lock(tilesLock_);
        tiles_.swap(tiles);
    }
    // After the swap this vector holds the old tiles; they are destroyed here, before the new ones
    // get their windows.
    tiles.clear();
    ArrangeTiles();
    return true;
}

void CMurvexExOverview::ArrangeTiles() {
    const mx::RECT client = ClientRect();
    // The right fifth belongs to the strip: of a width of 1000 the tiles share 800, and the strip
    // runs from 805 to 1000.
    const int divide = client.right - (client.right - client.left) / 5;
    const std::optional<Grid> grid =
        ArrangeGrid(static_cast<int>(tiles_.size()), divide - client.left, client.bottom - client.top);
    // Without a grid nothing is created or moved, so the strip, too, first appears along with
    // tiles.
    if (!grid)
        return;
    CMurvexExView* view = app_.m_pView;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        View& tile = *tiles_[i];
        // Tiles fill the grid row by row: in 3 columns, tile 4 goes to column 1 of row 1, both
        // counted from 0.
        const int column = static_cast<int>(i) % grid->columns;
        const int row = static_cast<int>(i) / grid->columns;
        const mx::RECT place{client.left + grid->width * column, client.top + grid->height * row,
                             client.left + grid->width * (column + 1), client.top + grid->height * (row + 1)};
        if (tile.Handle() == nullptr)
            tile.Create(this, place, mx::WS_CHILD | mx::WS_VISIBLE);
        else
            tile.Move(place);
        // Raised for moved tiles as well as new ones, so that the next timer pass erases and draws
        // the whole tile at its new size.
        ++tile.repaint;
        std::wstring label;
        if (view != nullptr && view->Tabs() != nullptr && i < app_.m_cores.size() &&
            static_cast<int>(i) < view->Tabs()->PageCount())
            label = view->Tabs()->PageLabel(static_cast<int>(i));
        tile.SetWindowText(label);
        tile.bar.SetWindowText(label);
    }
    const mx::RECT strip{divide + 5, client.top, client.right, client.bottom};
    if (!history_)
        history_ = std::make_unique<History>(*this);
    if (history_->Handle() == nullptr)
        history_->Create(this, strip, mx::WS_CHILD | mx::WS_VISIBLE);
    else
        history_->Move(strip);
    history_->RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE);
    Invalidate(true);
}

std::vector<std::pair<int, unsigned>> CMurvexExOverview::Tiles() const {
    std::vector<std::pair<int, unsigned>> tiles;
    for (const std::unique_ptr<View>& tile : tiles_)
        tiles.emplace_back(tile->core_, tile->result_);
    return tiles;
}

CColorProcress* CMurvexExOverview::Bar(std::size_t tile) {
    return tile < tiles_.size() ? &tiles_[tile]->bar : nullptr;
}

int CMurvexExOverview::PendingFrames(std::size_t tile) const {
    return tile < tiles_.size() ? tiles_[tile]->pending.load() : 0;
}

mx::Window* CMurvexExOverview::HistoryWindow() {
    return history_ && history_->Handle() != nullptr ? history_.get() : nullptr;
}

// CheckModes goes first so that the repaint deals with the current tiles, and because its
// ArrangeTiles creates the strip that CheckCaptured looks for.
void CMurvexExOverview::OnTimer(mx::UINT_PTR id) {
    if (id != kRefreshTimer)
        return;
    CheckModes();
    RefreshTiles();
    CheckCaptured();
}

// Tiles with new frames paint their image again, those with a full repaint pending the whole tile.
void CMurvexExOverview::RefreshTiles() {
    for (const std::unique_ptr<View>& tile : tiles_) {
        if (tile->Handle() == nullptr || (tile->pending == 0 && tile->repaint == 0))
            continue;
        const mx::RECT& image = tile->imageRect;
        // An empty image rectangle means the tile has not been laid out by a paint yet, so it is
        // erased too. For a mere new frame the erase flag is left out, which keeps the tile from
        // flickering.
        const bool whole = tile->repaint != 0 || image.right <= image.left || image.bottom <= image.top;
        tile->RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_UPDATENOW | (whole ? mx::RDW_ERASE : 0));
    }
}

// Returns before touching captures_ while there is no strip; otherwise captures would be noted as
// shown without having been painted.
void CMurvexExOverview::CheckCaptured() {
    if (HistoryWindow() == nullptr)
        return;
    std::uint64_t signature = 0;
    CollectCaptured(signature);
    if (signature == captures_)
        return;
    captures_ = signature;
    history_->RedrawWindow(mx::RDW_INVALIDATE | mx::RDW_ERASE | mx::RDW_UPDATENOW);
}

// Gathers the captures of the started cores and adds their handles, ids, times and reported counts
// into the signature, so that a capture coming or going normally changes it. With nothing captured
// it is 0. The member vectors are scratch space, overwritten for each core and by each call.
std::vector<CMurvexExOverview::Captured> CMurvexExOverview::CollectCaptured(std::uint64_t& signature) {
    std::vector<Captured> captured;
    signature = 0;
    handles_.resize(kMaxCaptured);
    times_.resize(kMaxCaptured);
    ids_.resize(kMaxCaptured);
    for (const std::unique_ptr<CoreRecord>& core : app_.m_cores) {
        if (core->started.load() == 0)
            continue;
        CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = core->framework.GetCapture();
        if (capture == nullptr)
            continue;
        // The loop below ends at the first null, so handles left from the previous core would
        // otherwise be taken for this one's.
        std::fill(handles_.begin(), handles_.end(), nullptr);
        const int reported = capture->GetCaptured(handles_.data(), times_.data(), ids_.data(), kMaxCaptured);
        signature += static_cast<std::uint64_t>(std::max(reported, 0));
        // Only the places the capture filled count.
        for (int i = 0; i < kMaxCaptured && handles_[static_cast<std::size_t>(i)] != nullptr; ++i) {
            const auto at = static_cast<std::size_t>(i);
            signature += reinterpret_cast<std::uintptr_t>(handles_[at]) +
                         (static_cast<std::uint64_t>(ids_[at]) << 16) +
                         (static_cast<std::uint64_t>(times_[at]) << 32);
            captured.push_back({handles_[at], times_[at], ids_[at]});
        }
    }
    return captured;
}

std::shared_ptr<const mx::Image> CMurvexExOverview::CapturedPicture(mx::HBITMAP handle) {
    // Only the framework's own capture says what its handles are; a host's stand-in keeps its pictures.
    for (const std::unique_ptr<CoreRecord>& core : app_.m_cores) {
        if (core->started.load() == 0)
            continue;
        auto* capture = dynamic_cast<CMxExCapture*>(core->framework.GetCapture());
        if (capture == nullptr)
            continue;
        // The first core that knows the handle answers. When none does, the result is null and the
        // strip leaves the entry out.
        if (std::shared_ptr<const mx::Image> picture = capture->SharedImage(handle))
            return picture;
    }
    return nullptr;
}

// A frame event just raises a counter and leaves the painting to the timer, so several frames
// between two ticks cost one repaint. A state event recolours and refills the bars of that core's
// tiles; other events are ignored.
void CMurvexExOverview::NewVar(int id, int, int core) {
    if (id == MX_VAR_NFRAME || id == MX_VAR_NFRAME_OUTF) {
        std::lock_guard lock(tilesLock_);
        for (const std::unique_ptr<View>& tile : tiles_)
            if (tile->core_ == core)
                ++tile->pending;
        return;
    }
    if (id != MX_VAR_STATE_VAR || core < 0 || core >= static_cast<int>(app_.m_cores.size()))
        return;
    // The variables are read before the list is taken: the framework may hold its own locks while it
    // announces the event.
    CoreRecord& record = *app_.m_cores[static_cast<std::size_t>(core)];
    // Single precision, as the variables are.
    const float level = 100.0f * record.framework.GetVar(MX_VAR_STATE_VAR, 0, mx::VT_R4, 1).fltVal();
    // A state of 0.5 against a critical 0.75 becomes 50 and 75. As 50 is at least half of 75, the
    // bar turns yellow and its caption reads "50%".
    const float critical = 100.0f * record.framework.GetVar(MX_VAR_STATE_CRITICAL, 0, mx::VT_R4, 1).fltVal();
    // A level that is no number, or beyond an int, shows as 0 or the nearest int.
    const float shown = std::isfinite(level) ? std::clamp(level, -2147483520.0f, 2147483520.0f) : 0.0f;
    // The cast drops the fraction, so 99.9 reads "99%", while the colour and the bar's value are
    // taken from the unrounded level.
    const std::wstring caption = mx::FormatCW(L"%i%%", static_cast<int>(shown));
    const mx::COLORREF colour = LevelColor(level, critical);
    std::lock_guard lock(tilesLock_);
    for (const std::unique_ptr<View>& tile : tiles_) {
        if (tile->core_ != core)
            continue;
        tile->bar.Change([&](CColorProcress::Settings& settings) {
            settings.barColour = colour;
            settings.fixedText = caption;
        });
        tile->bar.SetSegmentValue(level, 0);
    }
}
