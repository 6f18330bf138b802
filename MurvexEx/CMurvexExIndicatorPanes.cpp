/*
 * Shows framework variables as coloured bars with captions. The base pane creates one indicator
 * child, gives it defaults and then lets the subclass adjust them through Configure; the first
 * LoadConfig starts the notifications. From then on OnNewVar filters by variable id, reads the
 * values from the current core and passes them to the indicator in a Change call. The last pane
 * adds toggle buttons and switches between a progress display and a quality test, with mode_
 * recording whether the test is on.
 */
#include "MurvexEx/CMurvexExIndicatorPanes.h"

#include <algorithm>
#include <cmath>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CoreRecord.h"
#include "MxEngine/front/CMxEngine21.h"
#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/image/IconFile.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr mx::COLORREF kRed = 0xE0;
constexpr mx::COLORREF kYellow = 0xE0E0;
constexpr mx::COLORREF kGreen = 0xE000;
constexpr mx::COLORREF kBlue = 0xE00000;

CoreRecord* Current() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

void SetRange(CColorProcress::ValueRecord& record, float maximum) {
    if (record.minimum != 0 || record.maximum != maximum) {
        record.minimum = 0;
        record.maximum = maximum;
    }
}

// A whole percent as the panes write it; a value that is no number shows 0.
std::wstring Percent(float value) {
    // The clamp keeps the cast within the range of int, as converting a larger float would be
    // undefined. The cast cuts off the fraction, so 19.7 shows as 19%.
    const float clamped = std::isfinite(value) ? std::clamp(value, -1e9f, 1e9f) : 0.0f;
    return mx::FormatCW(L"%i%%", static_cast<int>(clamped));
}

} // namespace

CMurvexExIndicatorPane::CMurvexExIndicatorPane(CPropertiesPack* pack, std::wstring idText, int paneId,
                                               int segments)
    : CPropertiesWndBase(pack, std::move(idText), paneId), segments_(segments) {}

bool CMurvexExIndicatorPane::LoadConfig(const pugi::xml_node& element) {
    const bool loaded = CPropertiesWndBase::LoadConfig(element);
    // A pane can be configured more than once, but must be registered for notifications only once.
    if (!listening_) {
        listening_ = true;
        Listen();
    }
    return loaded;
}

CMurvexExIndicatorPane::~CMurvexExIndicatorPane() {
    StopListening();
}

float CMurvexExIndicatorPane::Variable(int id) {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetVar(id, 0, mx::VT_R4, 1).fltVal() : 0.0f;
}

bool CMurvexExIndicatorPane::OnCreate() {
    if (!indicator_.Create(this, ClientRect(), mx::WS_CHILD | mx::WS_VISIBLE, 0))
        return false;
    // The defaults go in before Configure so that the subclass has the last word. The value
    // records must exist by then, as a Configure may write to values[0]; segments_ therefore has
    // to be at least 1.
    indicator_.Change([&](CColorProcress::Settings& settings) {
        settings.values.assign(segments_, CColorProcress::ValueRecord{0, 100, 0});
        settings.extraLinesAcrossWideBar = true;
        settings.fixedText.clear();
        settings.stepColours = true;
        Configure(settings);
    });
    return true;
}

void CMurvexExIndicatorPane::OnSize(int width, int height) {
    CPropertiesWndBase::OnSize(width, height);
    AttachCoreWindow();
}

bool CMurvexExIndicatorPane::AttachCoreWindow() {
    if (FollowsWindowColors()) {
        CoreRecord* core = Current();
        const mx::COLORREF background = core != nullptr ? mx::GetWndColor(6) : 0xFFFFFF;
        const mx::COLORREF text = core != nullptr ? mx::GetWndColor(10) : 0;
        indicator_.Change([&](CColorProcress::Settings& settings) {
            settings.backgroundColour = background;
            settings.textColour = text;
        });
    }
    // This can run before OnCreate has made the indicator, hence both handle tests. IndicatorRect
    // may do more than measure: the pane with buttons also places them there.
    if (Handle() != nullptr && indicator_.Handle() != nullptr)
        indicator_.Move(IndicatorRect());
    return true;
}

// ---------------------------------------------------------------------------------------------------------

void CMurvexExSV::Configure(CColorProcress::Settings& settings) {
    settings.valueFormat = L"%0.0f %%";
    settings.barColour = kRed;
}

void CMurvexExSV::Show(CColorProcress::Settings& settings, float state, float critical) {
    // Single precision, as the variables are: 0.19 is 19 percent (in double it would be 18.99...).
    const float v = state * 100.0f;
    const float c = critical * 100.0f;
    // The limits follow the critical value: with critical 0.5 the bar is red from 50, yellow from
    // 25 and green below, so a state of 0.3 is yellow.
    settings.barColour = v >= c ? kRed : v >= c * 0.5f ? kYellow : kGreen;
    settings.fixedText = Percent(v);
    settings.values[0].value = v;
}

void CMurvexExSV::OnNewVar(int id, int) {
    if (id != MX_VAR_STATE_VAR)
        return;
    const float state = Variable(MX_VAR_STATE_VAR);
    const float critical = Variable(MX_VAR_STATE_CRITICAL);
    indicator_.Change([&](CColorProcress::Settings& settings) { Show(settings, state, critical); });
}

// ---------------------------------------------------------------------------------------------------------

void CMurvexExLDR::Configure(CColorProcress::Settings& settings) {
    settings.valueFormat = L"%0.0f %%";
    settings.barColour = kRed;
}

// An empty verdict shows the percentage on white; any other text fills the pane with one colour.
// Both branches set the same fields, so that nothing of the previous display is left when the
// verdict comes or goes.
void CMurvexExLDR::Show(CColorProcress::Settings& settings, float result, const std::wstring& verdict) {
    const float p = result * 100.0f;
    if (verdict.empty()) {
        settings.fixedText = Percent(p);
        settings.backgroundColour = 0xFFFFFF;
        settings.barColour = kRed;
        SetRange(settings.values[0], 100);
        settings.values[0].value = p;
        return;
    }
    const mx::COLORREF colour = verdict == L"NDI" ? kGreen : verdict == L"DI" ? kRed : kYellow;
    settings.backgroundColour = colour;
    settings.barColour = colour;
    settings.fixedText = verdict;
    SetRange(settings.values[0], 0);
    settings.values[0].value = 0;
}

void CMurvexExLDR::OnNewVar(int id, int) {
    if (id != MX_VAR_LD_RESULT)
        return;
    CoreRecord* core = Current();
    CMxEngine21* engine = core != nullptr ? core->framework.GetEngine() : nullptr;
    const float result = engine != nullptr ? engine->GetF1(MX_VAR_LD_RESULT) : 0.0f;
    const wchar_t* text = engine != nullptr ? engine->GetStr(MX_VAR_LD_RESULT) : nullptr;
    // A null text counts as no verdict. The copy means that the Change call does not depend on the
    // engine's pointer.
    const std::wstring verdict = text != nullptr ? text : L"";
    indicator_.Change([&](CColorProcress::Settings& settings) { Show(settings, result, verdict); });
}

// ---------------------------------------------------------------------------------------------------------

void CMurvexExAIT::Configure(CColorProcress::Settings& settings) {
    settings.values[0].maximum = 60;
    settings.fontScale = 0.7f;
}

// Counts down: with length 5 and elapsed 2 the first bar stands at 3 of 5, and from 5 on it stays
// at 0. A length of 0 would leave no range, so 5 is used.
void CMurvexExAIT::Show(CColorProcress::Settings& settings, float elapsed, float length) {
    if (length == 0)
        length = 5;
    for (CColorProcress::ValueRecord& record : settings.values)
        SetRange(record, length);
    settings.values[0].value = elapsed < length ? length - elapsed : 0;
}

void CMurvexExAIT::OnNewVar(int id, int) {
    if (id != MX_VAR_STAT_RES_P38 && id != MX_VAR_STAT_RES_P39 && id != MX_VAR_STAT_RES_P40)
        return;
    const float elapsed = Variable(MX_VAR_STAT_RES_P39);
    const float length = Variable(MX_VAR_STAT_RES_P40);
    indicator_.Change([&](CColorProcress::Settings& settings) { Show(settings, elapsed, length); });
}

// ---------------------------------------------------------------------------------------------------------

void CMurvexExQT::Configure(CColorProcress::Settings& settings) {
    settings.fontScale = 1.7f;
    settings.hatchColour = 0xE04040;
}

bool CMurvexExQT::LoadConfig(const pugi::xml_node& element) {
    AddButtons(element);
    const bool loaded = CMurvexExIndicatorPane::LoadConfig(element);
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = Current();
    // This has to precede ApplyMode, which reads the same variable back through IsQualityTestShown
    // to choose the display.
    if (loaded && HasFlag(L"noqt") && app != nullptr && app->m_nStart == 1 && core != nullptr)
        core->framework.PutVar(MX_INFO_QTEST, 0, mx::Variant::Int(mx::VT_I4, 0), 1);
    ApplyMode();
    return loaded;
}

bool CMurvexExQT::AttachCoreWindow() {
    CMurvexExIndicatorPane::AttachCoreWindow();
    ApplyMode();
    return true;
}

std::size_t CMurvexExQT::AddButton(const pugi::xml_node& element, int n) {
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = Current();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    const std::string name = n == 0 ? "btn" : "btn" + std::to_string(n);
    const pugi::xml_attribute attribute = element.attribute(name.c_str());
    if (base == nullptr || !attribute || app == nullptr || app->m_cores.empty())
        return buttons_.size();
    const std::wstring text = mx::Utf8ToWide(attribute.as_string());
    // The value splits at slashes into a tag and two icon files. For "T/a.ico" the third part
    // stays empty, and whatever follows a third slash is dropped.
    std::wstring parts[3];
    std::size_t at = 0;
    for (std::wstring& part : parts) {
        if (at == std::wstring::npos)
            break;
        const std::size_t slash = text.find(L'/', at);
        part = text.substr(at, slash == std::wstring::npos ? std::wstring::npos : slash - at);
        at = slash == std::wstring::npos ? slash : slash + 1;
    }
    // The vector is indexed by n, so a description with btn and btn2 but no btn1 leaves a null in
    // slot 1. Code that walks buttons_ has to skip such entries.
    if (buttons_.size() < static_cast<std::size_t>(n) + 1)
        buttons_.resize(static_cast<std::size_t>(n) + 1);
    auto button = std::make_unique<mx::ToggleButton>();
    const int id = app->m_cores.front()->framework.Tag2Id(parts[0].c_str(), true);
    if (Handle() != nullptr && button->Create(this, L"", {0, 0, 0, 0}, id)) {
        const std::wstring folder = GetProgramFolder() + base + L"/images/";
        const auto icon = [&](const std::wstring& file) -> std::optional<mx::Image> {
            mx::Image image;
            std::string error;
            // A broken icon leaves the button without that picture.
            if (file.empty() || !mx::LoadIcon(folder + file, {64, 64}, image, error))
                return std::nullopt;
            return image;
        };
        button->SetImages(icon(parts[1]), icon(parts[2]));
        buttons_[static_cast<std::size_t>(n)] = std::move(button);
    }
    return buttons_.size();
}

std::size_t CMurvexExQT::AddButtons(const pugi::xml_node& element) {
    // The names run from btn through btn1 to btn9; a missing one is passed over, so gaps are
    // allowed.
    for (int n = 0; n <= 9; ++n)
        AddButton(element, n);
    return buttons_.size();
}

// Laying out the buttons is part of the answer: they become squares along the longer side, and the
// bar gets what is left. In a pane 200 wide and 40 high, two buttons take 0 to 40 and 40 to 80,
// and the bar 80 to 200.
mx::RECT CMurvexExQT::IndicatorRect() {
    const mx::RECT client = ClientRect();
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const bool down = height > width;
    const int side = down ? width : height;
    int offset = 0;
    for (const std::unique_ptr<mx::ToggleButton>& button : buttons_) {
        if (!button)
            continue;
        if (down)
            button->Move({client.left, client.top + offset, client.right, client.top + offset + side});
        else
            button->Move({client.left + offset, client.top, client.left + offset + side, client.bottom});
        offset += side;
    }
    return down ? mx::RECT{client.left, client.top + offset, client.right, client.bottom}
                : mx::RECT{client.left + offset, client.top, client.right, client.bottom};
}

bool CMurvexExQT::OnCommand(int id) {
    CMurvexExApp* app = CMurvexExApp::Get();
    const bool mine = std::any_of(buttons_.begin(), buttons_.end(),
                                  [&](const auto& button) { return button && button->Id() == id; });
    if (mine && app != nullptr && app->m_pFrame != nullptr)
        return mx::RouteCommand(*app->m_pFrame, id);
    return CMurvexExIndicatorPane::OnCommand(id);
}

int CMurvexExQT::IsQualityTestShown() {
    if (HasFlag(L"noqtw"))
        return 0;
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetVar(MX_INFO_QTEST, 0, mx::VT_I4, 1).lVal() : 0;
}

void CMurvexExQT::ApplyMode() {
    mode_ = IsQualityTestShown();
    // With several colour flags yellow beats red and red beats blue; red is also the default.
    const mx::COLORREF bar = HasFlag(L"yellow") ? kYellow
                             : HasFlag(L"red")  ? kRed
                             : HasFlag(L"blue") ? kBlue
                                                : kRed;
    indicator_.Change([&](CColorProcress::Settings& settings) {
        if (mode_.load() != 0) {
            settings.thresholds = {{0.0f, kRed}, {50.0f, kYellow}, {80.0f, kGreen}};
            settings.valueFormat = L"%0.0f%%";
            settings.showValue = true;
        } else {
            settings.thresholds.clear();
            settings.valueFormat.clear();
            settings.showValue = false;
        }
        settings.barColour = bar;
    });
    UpdateQuality();
    // This must follow UpdateQuality, as SetQuality writes extraText too and would overwrite the
    // caption.
    if (HasFlag(L"noqtw"))
        indicator_.Change([](CColorProcress::Settings& settings) { settings.extraText = L"T,s"; });
}

void CMurvexExQT::UpdateQuality() {
    if (HasFlag(L"noqtw")) {
        SetQuality(0, 0);
        return;
    }
    CoreRecord* core = Current();
    const float value = Variable(MX_INFO_CHQ_TEST_VALUE);
    const int type =
        core != nullptr ? core->framework.GetVar(MX_INFO_CHQ_TEST_TYPE, 0, mx::VT_I4, 1).lVal() : 0;
    SetQuality(value, type);
}

void CMurvexExQT::SetQuality(float value, int type) {
    const bool header = HasFlag(L"qthdr");
    std::wstring lines = header ? L"QT" : L"";
    // With the header and type 3 the text is QT above Error 3; without the header it is Error 3
    // alone. Types outside 1 to 5 add no error line.
    if (type >= 1 && type <= 5)
        lines += (header ? L"\nError " : L"") + std::to_wstring(type);
    indicator_.Change([&](CColorProcress::Settings& settings) {
        settings.fixedText.clear();
        settings.values[0].value = value;
        settings.extraText = lines;
    });
}

void CMurvexExQT::ShowProgress(float progress, float period) {
    float p = HasFlag(L"noprogress") || !std::isfinite(progress) ? 0.0f : progress;
    if (HasFlag(L"noqtw")) {
        std::wstring caption;
        // For progress 0.25 and period 20 the caption is 5 with the flag time, 15 with rtime and
        // 25% with neither. At 0, 1 or beyond it is empty, which clears the last one.
        if (p > 0 && p < 1) {
            if (HasFlag(L"time"))
                caption = mx::FormatCW(L"%0.0f", static_cast<double>(period * p));
            else if (HasFlag(L"rtime"))
                caption = mx::FormatCW(L"%0.0f", static_cast<double>((1 - p) * period));
            else
                caption = mx::FormatCW(L"%0.0f%%", static_cast<double>(p * 100));
        }
        indicator_.Change([&](CColorProcress::Settings& settings) { settings.fixedText = caption; });
    }
    // The reversal comes after the caption, so it affects the bar alone: 0.25 then fills 75. A
    // result of 1 or more is drawn as 0, so reversed progress of 0 gives an empty bar too.
    if (HasFlag(L"rev"))
        p = 1 - p;
    // During a quality test the first segment holds the quality value, so progress moves to the
    // second. A pane with a single segment then shows no progress.
    const std::size_t segment = mode_.load() != 0 ? 1 : 0;
    indicator_.Change([&](CColorProcress::Settings& settings) {
        if (segment < settings.values.size())
            settings.values[segment].value = p < 1 ? p * 100 : 0;
    });
}

void CMurvexExQT::OnNewVar(int id, int) {
    if (id == MX_INFO_QTEST) {
        mode_ = IsQualityTestShown() != 0 ? 3 : 0;
        UpdateQuality();
        return;
    }
    // Quality updates count only during a test. Outside one these ids fall through to the progress
    // check, which ignores them.
    if (mode_.load() != 0 && (id == MX_FILTER_PAUSE || id == MX_VAR_STAT_RES_P39 ||
                              id == MX_INFO_CHQ_TEST_VALUE || id == MX_INFO_CHQ_TEST_QUALITY)) {
        UpdateQuality();
        return;
    }
    if (id == MX_INFO_M_PROGRESS)
        ShowProgress(Variable(MX_INFO_M_PROGRESS), Variable(MX_INFO_M_PERIOD));
}

void CMurvexExQT::OnTimer(mx::UINT_PTR id) {
    // ApplyMode stores the very value compared here, so once the display is set up this test stays
    // false until something changes.
    if (IsQualityTestShown() != mode_.load())
        ApplyMode();
    CPropertiesWndBase::OnTimer(id);
}
