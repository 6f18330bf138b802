/*
 * Moves windows owned by the cores' frameworks into panes and fills some of them from XML. Layout
 * changes end in AttachCoreWindow, which asks the subclass for a window through HostedWindow and
 * for permission through MayAttach. Descriptions take a separate path: LoadAndBuild stores a copy,
 * BuildItems expands its templates, and AddItem hands the resulting items to the framework. The
 * graph pane also follows the image replacement variable and can move between its dock and a tab
 * of the main view.
 */
#include "MurvexEx/CMurvexExHostPanes.h"

#include <cmath>
#include <sstream>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CPropertiesPack.h"
#include "MurvexEx/CoreRecord.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"
#include "platform/draw/DrawContext.h"
#include "platform/window/WindowSystem.h"

namespace {

CMurvexExApp* App() {
    return CMurvexExApp::Get();
}

CoreRecord* Current() {
    CMurvexExApp* app = App();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

bool IsTrueText(const pugi::xml_attribute& attribute) {
    const std::string text = attribute.as_string();
    return text == "true" || text == "1";
}

int Tag2Id(CoreRecord& core, const std::string& tag) {
    return core.framework.Tag2Id(mx::Utf8ToWide(tag).c_str(), true);
}

} // namespace

bool CMurvexExHostPane::AttachCoreWindow() {
    CMurvexExApp* app = App();
    if (app == nullptr || Handle() == nullptr)
        return true;
    CoreRecord* current = app->CurrentCore();
    const bool attach = MayAttach();
    // The loop visits all cores rather than just the current one, because after a switch the
    // previous core's window may still be showing in this pane.
    for (const std::unique_ptr<CoreRecord>& core : app->m_cores) {
        mx::Window* window = mx::Window::FromHandle(HostedWindow(*core));
        if (window == nullptr)
            continue;
        // A refusal from MayAttach hides the current core's window as well; a later call that is
        // allowed shows it again.
        if (core.get() != current || !attach) {
            window->Show(mx::SW_HIDE);
            continue;
        }
        // Re-parenting happens only while the window is not here yet; later calls, such as those
        // from OnSize, just move it.
        if (window->Parent() != this)
            window->SetParent(this);
        window->Move(ClientRect());
        if (!window->IsVisible())
            window->Show(mx::SW_SHOWNOACTIVATE);
        hosted_ = window->Handle();
    }
    return true;
}

void CMurvexExHostPane::OnSize(int width, int height) {
    CPropertiesWndBase::OnSize(width, height);
    AttachCoreWindow();
}

void CMurvexExHostPane::OnShowWindow(bool show) {
    CPropertiesWndBase::OnShowWindow(show);
    AttachCoreWindow();
}

void CMurvexExHostPane::OnPaint(mx::DrawContext& dc) {
    if (hosted_ == nullptr)
        dc.FillSolidRect(ClientRect(), EmptyColor());
}

// The items are built from the stored copy, so that must be made first. busy_ is a counter, so its
// raise and drop have to stay paired.
bool CMurvexExHostPane::LoadAndBuild(const pugi::xml_node& element, bool busy) {
    CPropertiesWndBase::LoadConfig(element);
    if (busy)
        ++busy_;
    StoreDescription(element);
    const bool built = BuildItems(Description());
    if (busy)
        --busy_;
    return built;
}

// Children are handled in document order: a push uses the latest template before it. The result of
// AddItem is not looked at, so a refused item does not stop those after it.
bool CMurvexExHostPane::BuildItems(const pugi::xml_node& element) {
    for (const pugi::xml_node& child : element.children()) {
        const std::string name = child.name();
        if (name == "item") {
            AddItem(child);
        } else if (name == "template") {
            std::ostringstream text;
            child.print(text, "", pugi::format_raw);
            template_ = text.str();
        } else if (name == "push") {
            // Each % in the template becomes the push's id: an item with id="T%" under a push with
            // id="3" becomes id="T3".
            std::wstring text = mx::ReplaceAll(mx::Utf8ToWide(template_), L"%",
                                               mx::Utf8ToWide(child.attribute("id").as_string()));
            // The push attribute is raw markup that takes the place of push="*", so a value of
            // min="0" puts that attribute on the item. Text that no longer parses drops this push
            // alone.
            text = mx::ReplaceAll(text, L"push=\"*\"", mx::Utf8ToWide(child.attribute("push").as_string()));
            pugi::xml_document pushed;
            if (!pushed.load_string(mx::WideToUtf8(text).c_str()))
                continue;
            pugi::xml_node first = pushed.document_element();
            for (pugi::xml_node item : first.children()) {
                if (item.type() != pugi::node_element)
                    continue;
                // What the push states wins over the template: max="5" here replaces an item's
                // max="10", or is added where the item has none. The id is left out because it has
                // already gone in through %.
                for (const pugi::xml_attribute& attribute : child.attributes()) {
                    if (std::string(attribute.name()) == "id")
                        continue;
                    pugi::xml_attribute target = item.attribute(attribute.name());
                    if (!target)
                        target = item.append_attribute(attribute.name());
                    target = attribute.value();
                }
            }
            // The expanded element is read like a description of its own, while pushed is still
            // alive to back its nodes.
            BuildItems(first);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------

bool CMurvexExGraph::OnCreate() {
    SetTimer(kImageReplaceTimer, 100);
    return true;
}

bool CMurvexExGraph::LoadConfig(const pugi::xml_node& element) {
    return LoadAndBuild(element, true);
}

mx::HWND CMurvexExGraph::HostedWindow(CoreRecord& core) {
    CMxEngineExNS::CMxEngineExGraphInterface* graph = core.framework.GetGraph();
    return graph != nullptr ? graph->GetWindow() : nullptr;
}

bool CMurvexExGraph::AddItem(const pugi::xml_node& element) {
    CoreRecord* core = Current();
    CMxEngineExNS::CMxEngineExGraphInterface* graph = core != nullptr ? core->framework.GetGraph() : nullptr;
    if (graph == nullptr || std::string(element.name()) != "item")
        return false;
    const std::string tag = element.attribute("id").as_string();
    const bool enabled = IsTrueText(element.attribute("enabled"));
    const bool automatic = IsTrueText(element.attribute("auto"));
    const float minimum = element.attribute("min").as_float(0);
    const float maximum = element.attribute("max").as_float(0);
    const std::wstring name = mx::Utf8ToWide(element.attribute("name").as_string());
    // The count before the insertion is the new graph's position, so with 3 graphs counted it goes
    // in at 3.
    const int position = graph->GetCount(true);
    const int id = Tag2Id(*core, tag);
    if (id == 0)
        return false;
    graph->AddGraph(id, position);
    graph->SetMinMax(id, minimum, maximum, automatic);
    graph->SetName(id, TranslateId(FindText(name), name).c_str());
    graph->SetTag(id, mx::Utf8ToWide(tag).c_str());
    graph->Enable(id, enabled);
    graph->RegLoad(id);
    return true;
}

int CMurvexExGraph::CheckImageReplace() {
    CoreRecord* core = Current();
    if (core == nullptr)
        return 0;
    const bool on = core->framework.GetVar(MX_INFO_IMG_REPL, 0, mx::VT_BOOL, 1).boolVal() != 0;
    CMurvexExApp* app = App();
    CMurvexExFrame* frame = app != nullptr ? app->m_pFrame : nullptr;
    // A pane that is already hidden when replacement starts is not recorded in hiddenForImages_,
    // so the end of replacement does not bring up a pane that was closed before.
    if (on == hiddenForImages_ || (on && !IsVisible()) || frame == nullptr)
        return 0;
    hiddenForImages_ = on;
    frame->ShowPane(this, !on, true, false);
    return 1;
}

void CMurvexExGraph::OnTimer(mx::UINT_PTR id) {
    if (id == kImageReplaceTimer)
        CheckImageReplace();
    else
        CPropertiesWndBase::OnTimer(id);
}

void CMurvexExGraph::OnPaneMenuResult(int result) {
    CMurvexExApp* app = App();
    CMurvexExFrame* frame = app != nullptr ? app->m_pFrame : nullptr;
    CMurvexExView* view = app != nullptr ? app->m_pView : nullptr;
    if (result != kToViewCommand || frame == nullptr || view == nullptr)
        return;
    // IsSimple tells where the pane is now: if set, it sits in the view and goes back to the
    // frame. MakeSimple then records the new place for the next toggle.
    if (IsSimple()) {
        if (view->Tabs() != nullptr) {
            const int index = view->Tabs()->FindPage(*this);
            if (index >= 0)
                view->Tabs()->RemovePage(index);
        }
        SetParent(frame);
        frame->ShowPane(this, true, true, false);
        MakeSimple(false);
        return;
    }
    const std::wstring label = WindowText();
    frame->ShowPane(this, false, true, false);
    view->AddTabWindow(this, label);
    MakeSimple(true);
}

// ---------------------------------------------------------------------------------------------------------

bool CMurvexExHist::LoadConfig(const pugi::xml_node& element) {
    return LoadAndBuild(element, false);
}

mx::HWND CMurvexExHist::HostedWindow(CoreRecord& core) {
    CMxEngineExNS::CMxEngineExHistInterface* hist = core.framework.GetHist();
    return hist != nullptr ? hist->GetWindow() : nullptr;
}

int CMurvexExHist::PeriodMs(float seconds) {
    const float ms = seconds * 1000.0f + 0.5f;
    return std::isfinite(ms) && ms > -2e9f && ms < 2e9f ? static_cast<int>(ms) : 0;
}

bool CMurvexExHist::AddItem(const pugi::xml_node& element) {
    CoreRecord* core = Current();
    CMxEngineExNS::CMxEngineExHistInterface* hist = core != nullptr ? core->framework.GetHist() : nullptr;
    const std::string id = element.attribute("id").as_string();
    if (hist == nullptr || id.empty())
        return false;
    const std::string width = element.attribute("width").as_string();
    hist->AddHist(Tag2Id(*core, element.attribute("group").as_string()), Tag2Id(*core, id),
                  width.empty() ? 1 : std::atoi(width.c_str()),
                  PeriodMs(element.attribute("dt").as_float(0)));
    return true;
}

// ---------------------------------------------------------------------------------------------------------

bool CMurvexExHistStat::LoadConfig(const pugi::xml_node& element) {
    CPropertiesWndBase::LoadConfig(element);
    ++busy_;
    // The tag must be in place before AttachCoreWindow, as HostedWindow finds no window for an
    // empty one.
    tag_ = mx::Utf8ToWide(element.attribute("tag").as_string());
    AttachCoreWindow();
    --busy_;
    return true;
}

mx::HWND CMurvexExHistStat::HostedWindow(CoreRecord& core) {
    if (tag_.empty())
        return nullptr;
    CMxEngineExNS::CMxEngineExStatInterface* stat = core.framework.GetStat(tag_ == L"H" ? -1 : -2);
    return stat != nullptr ? stat->GetWindow(tag_.c_str()) : nullptr;
}

bool CMurvexExHistStat::MayAttach() {
    CMurvexExApp* app = App();
    CMurvexExView* view = app != nullptr ? app->m_pView : nullptr;
    if (view == nullptr || view->Tabs() == nullptr || app->m_tStartDone.load() == 0)
        return false;
    const int active = view->Tabs()->GetActivePage();
    // The tab is recognised by its label, so the label and the description's tag must stay
    // identical for the window to appear.
    return active >= 0 && view->Tabs()->PageLabel(active) == tag_;
}

// ---------------------------------------------------------------------------------------------------------

bool CMurvexExLD::LoadConfig(const pugi::xml_node& element) {
    return LoadAndBuild(element, true);
}

mx::HWND CMurvexExLD::HostedWindow(CoreRecord& core) {
    CMxEngineExNS::CMxEngineExLDWInterface* ldw = core.framework.GetLDW();
    const mx::HWND window = ldw != nullptr ? ldw->GetWindow() : nullptr;
    // The handle is checked with the system as well, so one whose window has been destroyed counts
    // as none and the pane skips that core.
    return window != nullptr && mx::IsWindow(window) ? window : nullptr;
}

// ---------------------------------------------------------------------------------------------------------

mx::HWND CMurvexExAI::HostedWindow(CoreRecord& core) {
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capture = core.framework.GetCapture();
    return capture != nullptr ? capture->GetWindow() : nullptr;
}
