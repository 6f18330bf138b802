/*
 * Shows the AI models' values of the current core as a set of indicators, each keyed by its model
 * number from 0. Variable events and size changes raise atomic counters, and the work timer turns
 * a nonzero counter into one pass of layout, values or visibility, however many events came in
 * between. Layout creates and places the indicators; the value pass only writes to those that
 * exist and asks for a new layout when their number no longer fits. The indicator map is shared
 * under the pane's lock.
 */
#include "MurvexEx/CMurvexExAIV.h"

#include <cmath>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CoreRecord.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"

namespace {

CoreRecord* Current() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

// Without an application or a current core this reads 0, which leads UpdateValues to the "=?"
// display and IndicatorCount to 1.
float Float(int id, int index) {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetVar(id, index, mx::VT_R4, 1).fltVal() : 0.0f;
}

int Integer(int id, int index) {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetVar(id, index, mx::VT_I4, 1).lVal() : 0;
}

} // namespace

CMurvexExAIV::CMurvexExAIV(CPropertiesPack* pack, std::wstring idText, int paneId)
    : CPropertiesWndBase(pack, std::move(idText), paneId) {
    Listen();
}

CMurvexExAIV::~CMurvexExAIV() {
    // Events end here, while the counters that OnNewVar raises still exist.
    StopListening();
}

bool CMurvexExAIV::OnCreate() {
    SetTimer(kWorkTimer, 50);
    ++layoutPending_;
    return true;
}

void CMurvexExAIV::OnSize(int width, int height) {
    CPropertiesWndBase::OnSize(width, height);
    ++layoutPending_;
}

void CMurvexExAIV::OnPaint(mx::DrawContext& dc) {
    dc.FillSolidRect(ClientRect(), 0xFFFFFF);
}

int CMurvexExAIV::IndicatorCount() {
    if ((Integer(MX_INFO_AI_MODE, -1) & 4) != 0)
        return 1;
    // Index -1 of this variable gives the number of models, while indices from 0 give their
    // values. Adding 0.5 makes the cast round: 2.9999 becomes 3.4999 and then 3. NaN, infinity,
    // values below 0.5 and counts from 1000 up end as 1.
    const float models = Read(MX_INFO_AI_P37, -1) + 0.5f;
    const int count = std::isfinite(models) && models >= 1 && models < 1000 ? static_cast<int>(models) : 0;
    return count > 0 ? count : 1;
}

int CMurvexExAIV::EnsureIndicators() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const int count = IndicatorCount();
    // The highest numbers go first, so the remaining keys stay 0 to count - 1, as the layout and
    // the value pass expect.
    while (static_cast<int>(indicators_.size()) > count) {
        indicators_.rbegin()->second->Destroy();
        indicators_.erase(std::prev(indicators_.end()));
    }
    for (int number = 0; number < count; ++number) {
        std::unique_ptr<CColorProcress>& indicator = indicators_[number];
        if (!indicator)
            indicator = std::make_unique<CColorProcress>(2);
        // An indicator object can exist before the pane has a window; its own window is then made
        // by a later call. The settings are applied only when that window is created, so later
        // calls keep what UpdateValues has set.
        if (indicator->Handle() == nullptr && Handle() != nullptr &&
            indicator->Create(this, ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE, 0)) {
            indicator->Change([](CColorProcress::Settings& settings) {
                settings.values.assign(2, CColorProcress::ValueRecord{0, 100, 0});
                settings.extraLinesAcrossWideBar = true;
                settings.hatchColour = 0x40E1;
                settings.fixedText.clear();
                settings.stepColours = true;
                settings.valueFormat = L"AI=%0.2f";
            });
        }
    }
    return count;
}

bool CMurvexExAIV::AttachCoreWindow() {
    if (Handle() == nullptr)
        return true;
    const mx::RECT client = ClientRect();
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int n = EnsureIndicators();
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const bool rows = n > 1 && width > height;
    const int gap = n > 1 ? 2 : 0;
    for (auto& [number, indicator] : indicators_) {
        if (indicator->Handle() == nullptr)
            continue;
        mx::RECT cell = client;
        if (rows) {
            // A pane wider than high stacks its cells. With 400 by 90 and three models each row is
            // 30 high, the tops are 0, 30 and 60, and the gap of 2 puts the bottoms at 28, 58 and
            // 88.
            cell.top = client.top + number * (height / n);
            cell.bottom = cell.top + height / n;
        } else {
            cell.left = client.left + number * (width / n);
            cell.right = cell.left + width / n;
        }
        cell.bottom -= gap;
        indicator->Move(cell);
    }
    layoutPending_ = 0;
    return true;
}

void CMurvexExAIV::UpdateValues() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const float collected = Read(MX_VAR_STAT_RES_P39, 0);
    // Returning here leaves valuesPending_ set, so the next tick first runs the layout and then
    // tries the values again.
    if (IndicatorCount() != static_cast<int>(indicators_.size())) {
        ++layoutPending_;
        return;
    }
    const bool engineMode = (Integer(MX_INFO_AI_MODE, -1) & 4) != 0;
    const float lo = Read(MX_INFO_AI_CFG_RANGE, 0);
    const float hi = Read(MX_INFO_AI_CFG_RANGE, 1);
    const int first = engineMode ? static_cast<int>(MX_VAR_STAT_RES_P37) : static_cast<int>(MX_INFO_AI_P37);
    const int preferred =
        engineMode ? static_cast<int>(MX_VAR_STAT_RES_P38) : static_cast<int>(MX_INFO_AI_P38);
    for (auto& [k, indicator] : indicators_) {
        float v = Read(first, k);
        if (v == kNoMoreModels)
            break;
        const float t = Read(preferred, k);
        // A value from the preferred variable replaces the first one unless it is negative.
        if (t >= 0)
            v = t;
        std::wstring name = ModelName(k);
        if (name.empty())
            name = L"AI";
        // The model's name is text of the caption, not part of the format.
        name = mx::ReplaceAll(name, L"%", L"%%");
        const float threshold = Read(MX_VAR_STAT_RES_P42, 0);
        indicator->Change([&](CColorProcress::Settings& settings) {
            for (CColorProcress::ValueRecord& record : settings.values)
                if (record.minimum != lo || record.maximum != hi) {
                    record.minimum = lo;
                    record.maximum = hi;
                }
            settings.fontScale = 1.7f;
            if (v >= 0 && collected > 0) {
                settings.barColour = v >= threshold ? 0x4040E0 : 0xFFFFFF;
                settings.backgroundColour = v >= threshold ? 0xFFFFFF : 0x40FF40;
                settings.valueFormat = name + L"=%0.2f";
                // Maps 0 to lo and 1 to hi: 0.25 in a range of 1 to 5 gives 0.25 * 4 + 1 = 2.
                settings.values[0].value = v * (hi - lo) + lo;
            } else {
                settings.barColour = 0x4040E0;
                settings.backgroundColour = 0xE0FFFF;
                settings.valueFormat = name + L"=?";
                settings.values[0].value = 0;
            }
        });
    }
    valuesPending_ = 0;
}

float CMurvexExAIV::Read(int id, int index) {
    return Float(id, index);
}

std::wstring CMurvexExAIV::ModelName(int model) {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetVar(MX_INFO_AI_CFG_NAME, model, mx::VT_BSTR, 1).bstrVal()
                           : L"";
}

CColorProcress* CMurvexExAIV::IndicatorOf(int model) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto found = indicators_.find(model);
    return found != indicators_.end() ? found->second.get() : nullptr;
}

void CMurvexExAIV::OnNewVar(int id, int) {
    if (id == MX_INFO_AI_LIVE)
        ++showPending_;
    else if (id == MX_INFO_AI_P37 || id == MX_INFO_AI_P38 || id == MX_VAR_STAT_RES_P37 ||
             id == MX_VAR_STAT_RES_P38)
        ++valuesPending_;
}

void CMurvexExAIV::OnTimer(mx::UINT_PTR id) {
    if (id == kWorkTimer) {
        // Layout runs before values, so that indicators made in this tick get their values in the
        // same tick.
        if (layoutPending_ != 0)
            AttachCoreWindow();
        if (valuesPending_ != 0)
            UpdateValues();
        if (showPending_ != 0) {
            CMurvexExApp* app = CMurvexExApp::Get();
            // The variable is read now, not when the event came, so several changes between two
            // ticks end in the latest state.
            if (Handle() != nullptr && app != nullptr && app->m_pFrame != nullptr)
                app->m_pFrame->ShowPane(this, Integer(MX_INFO_AI_LIVE, 0) != 0, true, false);
            showPending_ = 0;
        }
    }
    CPropertiesWndBase::OnTimer(id);
}
