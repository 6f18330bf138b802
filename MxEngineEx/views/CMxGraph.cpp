// The graph window's pushes and settings.
#include "MxEngineEx/views/CMxGraph.h"

#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"

namespace {

// Feeds changed variables into the graph's curves and carries the graph settings to and from the
// settings interface. A top-level core pushes values into its own graph, while a child core pushes
// into its parent's. Settings travel as one GraphSettings value, read from the graph by Current
// and written back by Apply. A change made through PutSetting is saved at once, and everything is
// saved again when the window is destroyed.
constexpr int kFirstChildCore = 1;

// Current overwrites all these defaults, so a load starts from the graph's present state and not
// from the values given here.
struct GraphSettings {
    bool enabled = false;
    bool automatic = true;
    float minimum = 0;
    float maximum = 0;
    bool difference = false;
    double differencePeriod = 0;
    // Whether curve 1 is enabled; it is stored under the key "flt".
    bool second = false;
};

GraphSettings Current(CMxGraphBase& graph, int id) {
    GraphSettings settings;
    // One call returns the automatic flag and fills both limits through the pointers.
    settings.automatic = graph.GetMinMax(id, &settings.minimum, &settings.maximum);
    settings.enabled = graph.IsEnabled(id, 0);
    settings.second = graph.IsEnabled(id, 1);
    settings.difference = graph.GetDiffMode(id);
    settings.differencePeriod = graph.GetDiffPeriod(id);
    return settings;
}

void Apply(CMxGraphBase& graph, int id, const GraphSettings& settings) {
    graph.SetMinMax(id, settings.minimum, settings.maximum, settings.automatic);
    graph.Enable(id, settings.enabled, 0);
    graph.Enable(id, settings.second, 1);
    // The period is set ahead of the mode, so difference mode is switched on with its period
    // already in place.
    graph.SetDiffPeriod(id, settings.differencePeriod);
    graph.SetDiffMode(id, settings.difference);
}

} // namespace

CMxGraph::CMxGraph(CMxExApp* hub) : app_(hub) {
    Listen();
}

CMxGraph::~CMxGraph() {
    // Listening ends while the object is still whole; otherwise an event could reach OnNewVar
    // during destruction.
    StopListening();
}

int CMxGraph::GetCoreId() {
    return app_->GetCoreId();
}

void CMxGraph::OnNewVar(int id, int) {
    if (app_->stopping.load())
        return;
    CMxExApp* parent = app_->Parent();
    // A graph without a window takes no samples of its own, even for variables that it has set.
    const bool own = Handle() != nullptr && IsSet(id);
    // Stays false if the callback below does not run.
    bool parents = false;
    if (parent != nullptr)
        parent->WithFrame([&](CMxExFrame& frame) { parents = frame.graph.IsSet(id); });
    // Variables that neither graph draws end here, before the cost of reading and converting the
    // value.
    if (!own && !parents)
        return;
    const float value = VariantToFloat(app_->Var().GetVar(id, 0, mx::VT_R4, 1));
    if (parent == nullptr) {
        // A core without a parent stamps the sample with its own clock and draws it as curve 0.
        PushVar(id, static_cast<unsigned long long>(app_->timer.GetTimeMKS()), value, 0);
        return;
    }
    // Only the first child core is drawn, as the parent's second curve on the parent's clock.
    if (GetCoreId() == kFirstChildCore)
        parent->WithFrame([&](CMxExFrame& frame) {
            frame.graph.PushVar(id, static_cast<unsigned long long>(parent->timer.GetTimeMKS()), value, 1);
        });
}

// A positive id loads that graph alone. Any other id loads all graphs and then the period, which
// belongs to the window and not to a graph.
void CMxGraph::LoadSettings(int id) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app_->reg.load();
    if (settings == nullptr || Store() == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"Graph", group, std::size(group));
    const auto load = [&](int graphId) {
        GraphSettings values = Current(*this, graphId);
        const wchar_t* tag = GetTag(graphId);
        const std::wstring section = std::wstring(group) + L"\\" + (tag != nullptr ? tag : L"");
        settings->RegLoad(section.c_str(), L"enabled", values.enabled);
        settings->RegLoad(section.c_str(), L"auto", values.automatic);
        settings->RegLoad(section.c_str(), L"min", values.minimum);
        settings->RegLoad(section.c_str(), L"max", values.maximum);
        settings->RegLoad(section.c_str(), L"diff", values.difference);
        settings->RegLoad(section.c_str(), L"diff_t", values.differencePeriod);
        settings->RegLoad(section.c_str(), L"flt", values.second);
        Apply(*this, graphId, values);
    };
    if (id > 0) {
        load(id);
        return;
    }
    for (int n = 0, count = GetCount(true); n < count; ++n)
        if (const int graphId = GetID(n, true); graphId > 0)
            load(graphId);
    double period = GetPeriod();
    settings->RegLoad(group, L"period", period);
    SetPeriod(period);
    // Sent after SetPeriod, so a listener that asks for the period gets the loaded one. Loading a
    // single graph sends no such event.
    CNewVarEvent::Dispatch(this, MX_INFO_GRAPH_PERIOD, 0, GetCoreId());
}

// The sections and keys must stay the same as in LoadSettings, or a saved value is not found
// again. With no settings interface or no store nothing is saved.
void CMxGraph::SaveSettings(int id) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app_->reg.load();
    if (settings == nullptr || Store() == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"Graph", group, std::size(group));
    const auto save = [&](int graphId) {
        const GraphSettings values = Current(*this, graphId);
        const wchar_t* tag = GetTag(graphId);
        const std::wstring section = std::wstring(group) + L"\\" + (tag != nullptr ? tag : L"");
        settings->RegSave(section.c_str(), L"enabled", values.enabled);
        settings->RegSave(section.c_str(), L"auto", values.automatic);
        settings->RegSave(section.c_str(), L"min", values.minimum);
        settings->RegSave(section.c_str(), L"max", values.maximum);
        settings->RegSave(section.c_str(), L"diff", values.difference);
        settings->RegSave(section.c_str(), L"diff_t", values.differencePeriod);
        settings->RegSave(section.c_str(), L"flt", values.second);
    };
    if (id > 0) {
        save(id);
        return;
    }
    // GetID over all graphs counts in id order.
    for (int n = 0, count = GetCount(true); n < count; ++n)
        if (const int graphId = GetID(n, true); graphId > 0)
            save(graphId);
    settings->RegSave(group, L"period", GetPeriod());
}

// number picks the setting and index is the graph's id. On and off settings read value; limits and
// periods read real.
void CMxGraph::PutSetting(int number, int index, int value, float real) {
    float minimum = 0;
    float maximum = 0;
    // SetMinMax takes both limits and the automatic flag together, so the present ones are read
    // first and handed back unchanged beside the new one.
    const bool automatic = GetMinMax(index, &minimum, &maximum);
    switch (number) {
    case MX_INFO_GRAPH_SHOW:
    case MX_INFO_GRAPH_SHOW2:
        Enable(index, value != 0, number == MX_INFO_GRAPH_SHOW2 ? 1 : 0);
        break;
    case MX_INFO_GRAPH_MIN:
        SetMinMax(index, real, maximum, automatic);
        break;
    case MX_INFO_GRAPH_MAX:
        SetMinMax(index, minimum, real, automatic);
        break;
    case MX_INFO_GRAPH_DIF:
        SetDiffMode(index, value != 0);
        break;
    case MX_INFO_GRAPH_AUTO:
        SetMinMax(index, minimum, maximum, value != 0);
        break;
    case MX_INFO_GRAPH_PERIOD:
        SetPeriod(real);
        // The period is written only by the save of all graphs, hence the 0, and the save of a
        // single graph below is skipped.
        SaveSettings(0);
        return;
    case MX_INFO_GRAPH_DIF_PERIOD:
        SetDiffPeriod(index, real);
        break;
    default:
        // An unknown number changes nothing and so saves nothing.
        return;
    }
    SaveSettings(index);
}

void CMxGraph::OnShowWindow(bool show) {
    // Samples are taken at once; the rest of the activation follows 500 ms later.
    OnShow(show ? 1 : 0, 0);
}

void CMxGraph::OnDestroy() {
    // SaveSettings does nothing once Store() is null, so it runs before the base class handles the
    // window's end.
    SaveSettings(0);
    CMxGraphBase::OnDestroy();
}
