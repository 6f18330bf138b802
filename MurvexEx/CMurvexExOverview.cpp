#include "MurvexEx/CMurvexExOverview.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CoreRecord.h"
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/MxEngineVars.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/window/WindowSystem.h"

namespace {

// The one overview; it stays until the next one opens or the program ends, also after its window went.
std::unique_ptr<CMurvexExOverview> g_overview;

constexpr wchar_t kSection[] = L"Overview";

} // namespace

// One tile: a core's result image over its state bar.
class CMurvexExOverview::View : public mx::Window {
public:
    View(CMurvexExApp& app, int core, unsigned result) : core_(core), result_(result), app_(app) {}

    const int core_;
    const unsigned result_;
    int repaint = 1;
    CColorProcress bar;

protected:
    bool OnCreate() override {
        if (!bar.Create(this, {0, 0, 10, 10}, mx::WS_CHILD | mx::WS_VISIBLE, 0))
            return false;
        bar.Change([](CColorProcress::Settings& settings) {
            settings.values.assign(1, CColorProcress::ValueRecord{0, 100, 0});
            settings.valueFormat = L"%0.0f %%";
            settings.barColour = 0x0000E0;
            settings.fixedText.clear();
            settings.stepColours = true;
        });
        return true;
    }

    void OnPaint(mx::DrawContext& dc) override {
        const mx::RECT client = ClientRect();
        const int m = std::min((client.right - client.left) / 30, (client.bottom - client.top) / 30);
        const int bottom = (client.bottom - m) - ((client.bottom - m) - (client.top + m)) / 8;
        const mx::RECT area{client.left + m, client.top + m, client.right - m, bottom};
        dc.FillSolidRect(client, 0xFFFFFF);
        mx::RECT shown = area;
        if (!DrawImage(dc, area, shown)) {
            dc.FillSolidRect(area, 0xE00000);
            ++repaint;
        }
        const mx::RECT place{shown.left, bottom + 5, shown.right, client.bottom - m};
        const mx::RECT now = bar.WindowRect();
        const mx::RECT outer = WindowRect();
        if (now.left - outer.left != place.left || now.top - outer.top != place.top ||
            now.right - now.left != place.right - place.left ||
            now.bottom - now.top != place.bottom - place.top) {
            bar.Move(place);
            ++repaint;
        }
    }

private:
    // The core's result image fitted into area, keeping its proportions; false when there is none.
    bool DrawImage(mx::DrawContext& dc, const mx::RECT& area, mx::RECT& shown) {
        if (core_ < 0 || core_ >= static_cast<int>(app_.m_cores.size()))
            return false;
        CoreRecord& core = *app_.m_cores[core_];
        CMxEngine21* engine = core.started.load() != 0 ? core.framework.GetEngine() : nullptr;
        if (engine == nullptr)
            return false;
        void* token = engine->LockResult(true);
        void* pixels = nullptr;
        int width = 0, height = 0;
        const bool have = engine->GetResultPtr(static_cast<int>(result_), &pixels, &width, &height) &&
                          pixels != nullptr && width > 0 && height > 0;
        if (have) {
            const int w = area.right - area.left;
            const int h = area.bottom - area.top;
            // The image keeps its proportions, centred in the area.
            if (static_cast<long long>(w) * height > static_cast<long long>(h) * width) {
                const int fitted = static_cast<int>(static_cast<long long>(h) * width / height);
                shown = {area.left + (w - fitted) / 2, area.top, area.left + (w - fitted) / 2 + fitted,
                         area.bottom};
            } else {
                const int fitted = static_cast<int>(static_cast<long long>(w) * height / width);
                shown = {area.left, area.top + (h - fitted) / 2, area.right,
                         area.top + (h - fitted) / 2 + fitted};
            }
            mx::BITMAPINFOHEADER header{};
            header.biSize = 40;
            header.biWidth = width;
            header.biHeight = height;
            header.biPlanes = 1;
            header.biBitCount = 32;
            dc.StretchDIBits(shown, {0, 0, width, height}, pixels, header);
            repaint = 0;
        }
        engine->LockResult(false, token);
        return have;
    }

    CMurvexExApp& app_;
};

std::optional<CMurvexExOverview::Grid> CMurvexExOverview::ArrangeGrid(int n, int width, int height) {
    if (n <= 0)
        return std::nullopt;
    int best = 0;
    int bestColumns = 0;
    for (int c = n; c >= 1; --c) {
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

std::vector<unsigned> CMurvexExOverview::ResultIds(unsigned mask) {
    std::vector<unsigned> ids;
    for (int bit = 0; bit < 32; ++bit)
        if ((mask & (1u << bit)) != 0)
            ids.push_back(1u << bit);
    return ids;
}

mx::COLORREF CMurvexExOverview::LevelColor(float level, float critical) {
    return level >= critical ? 0x0000E0 : level >= critical / 2 ? 0x00E0E0 : 0x00E000;
}

CMurvexExOverview* CMurvexExOverview::Instance() {
    return g_overview && g_overview->Handle() != nullptr ? g_overview.get() : nullptr;
}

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

void CMurvexExOverview::Close() {
    if (CMurvexExOverview* open = Instance())
        open->DestroyWithPlacement();
    g_overview.reset();
}

CMurvexExOverview::CMurvexExOverview(CMurvexExApp& app) : app_(app) {}

CMurvexExOverview::~CMurvexExOverview() {
    tiles_.clear();
    if (Handle() != nullptr)
        Destroy();
}

void CMurvexExOverview::SetFrameCaptionText() {
    CoreRecord* core = app_.CurrentCore();
    CMxEngineExNS::CMxEngineExLangInterface* language = core != nullptr ? core->framework.GetLang() : nullptr;
    const wchar_t* caption = language != nullptr ? language->Get(L"STR_FRAME_CAPTION", nullptr) : nullptr;
    SetWindowText(caption != nullptr ? caption : L"");
}

bool CMurvexExOverview::OnCreate() {
    SetFrameCaptionText();
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(kSection, L"show", 1);
    SetTimer(kRefreshTimer, 10);
    return true;
}

void CMurvexExOverview::OnClose() {
    if (!app_.IsSettingsWriteLocked())
        app_.WriteProfileInt(kSection, L"show", 0);
    DestroyWithPlacement();
}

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
    tiles_.clear();
}

void CMurvexExOverview::OnShowWindow(bool show) {
    mx::Window::OnShowWindow(show);
    if (!show || placed_)
        return;
    placed_ = true;
    std::vector<std::uint8_t> stored;
    // Only a placement of the record's own size is taken.
    if (app_.GetProfileBinary(kSection, L"WP", stored) && stored.size() == sizeof(WINDOWPLACEMENT)) {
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

bool CMurvexExOverview::CheckModes() {
    long long sum = 0;
    std::size_t bits = 0;
    for (const std::unique_ptr<CoreRecord>& core : app_.m_cores) {
        if (core->started.load() == 0)
            continue;
        const unsigned mask =
            static_cast<unsigned>(core->framework.GetVar(MX_MODE_RESULT, 0, mx::VT_INT, 1).lVal());
        bits += static_cast<std::size_t>(std::popcount(mask));
        sum += (static_cast<long long>(mask) << 32) + core->index;
    }
    if (sum == modes_ && bits == tiles_.size())
        return false;
    modes_ = sum;
    tiles_.clear();
    for (const std::unique_ptr<CoreRecord>& core : app_.m_cores) {
        if (core->started.load() == 0)
            continue;
        const unsigned mask =
            static_cast<unsigned>(core->framework.GetVar(MX_MODE_RESULT, 0, mx::VT_INT, 1).lVal());
        for (const unsigned id : ResultIds(mask))
            tiles_.push_back(std::make_unique<View>(app_, core->index, id));
    }
    ArrangeTiles();
    return true;
}

void CMurvexExOverview::ArrangeTiles() {
    const mx::RECT client = ClientRect();
    const int divide = client.right - (client.right - client.left) / 5;
    const std::optional<Grid> grid =
        ArrangeGrid(static_cast<int>(tiles_.size()), divide - client.left, client.bottom - client.top);
    if (!grid)
        return;
    CMurvexExView* view = app_.m_pView;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        View& tile = *tiles_[i];
        const int column = static_cast<int>(i) % grid->columns;
        const int row = static_cast<int>(i) / grid->columns;
        const mx::RECT place{client.left + grid->width * column, client.top + grid->height * row,
                             client.left + grid->width * (column + 1), client.top + grid->height * (row + 1)};
        if (tile.Handle() == nullptr)
            tile.Create(this, place, mx::WS_CHILD | mx::WS_VISIBLE);
        else
            tile.Move(place);
        ++tile.repaint;
        std::wstring label;
        if (view != nullptr && view->Tabs() != nullptr && i < app_.m_cores.size() &&
            static_cast<int>(i) < view->Tabs()->PageCount())
            label = view->Tabs()->PageLabel(static_cast<int>(i));
        tile.SetWindowText(label);
        tile.bar.SetWindowText(label);
    }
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

void CMurvexExOverview::OnTimer(mx::UINT_PTR id) {
    if (id != kRefreshTimer)
        return;
    CheckModes();
    UpdateLevels();
    for (const std::unique_ptr<View>& tile : tiles_)
        if (tile->Handle() != nullptr)
            tile->Invalidate(tile->repaint != 0);
}

void CMurvexExOverview::UpdateLevels() {
    for (const std::unique_ptr<View>& tile : tiles_) {
        CoreRecord& record = *app_.m_cores[tile->core_];
        // Single precision, as the variables are.
        const float level = 100.0f * record.framework.GetVar(MX_VAR_STATE_VAR, 0, mx::VT_R4, 1).fltVal();
        const float critical =
            100.0f * record.framework.GetVar(MX_VAR_STATE_CRITICAL, 0, mx::VT_R4, 1).fltVal();
        const float shown = std::isfinite(level) ? std::clamp(level, -1e9f, 1e9f) : 0.0f;
        tile->bar.Change([&](CColorProcress::Settings& settings) {
            settings.barColour = LevelColor(level, critical);
            settings.fixedText = mx::FormatCW(L"%i%%", static_cast<int>(shown));
            settings.values[0].value = level;
        });
    }
}
