// The framework's graph window: the chart library's graph monitor as a listener of the hub's variables. Every
// change of a variable that has a graph is pushed into it on the framework's clock; the graphs' settings live
// in the core's settings group "Graph", each graph under its tag. With split cores the first child core draws
// its values as the second curve of the parent core's graphs, so that the two can be compared.
#pragma once

#include "MxEngineEx/include/CNewVarEvent.h"
#include "charts/MXGraph/CMxGraphBase.h"

class CMxExApp;

class CMxGraph : public CMxGraphBase, public CNewVarEvent {
public:
    explicit CMxGraph(CMxExApp* hub);
    ~CMxGraph() override;

    // The push rule, on the threads that deliver the events.
    void OnNewVar(int id, int index) override;
    int GetCoreId() override;

    // id > 0: that graph; id <= 0: every graph and the page period (a load then announces
    // MX_INFO_GRAPH_PERIOD). Nothing before the graphs' store exists.
    void LoadSettings(int id);
    void SaveSettings(int id);
    // A write of one of the graph variables MX_INFO_GRAPH_SHOW to MX_INFO_GRAPH_DIF_PERIOD (index: the
    // graph's id), saved at once: the graph's settings, or every graph's after the period.
    void PutSetting(int number, int index, int value, float real);

    void OnShowWindow(bool show) override;
    void OnDestroy() override;

private:
    CMxExApp* const app_;
};
