// The framework's graph and histogram strips of the main window.
// Placeholder: the strips' settings and drawing come with the framework's views.
#pragma once

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MxStaticHist/CMxStaticHist.h"

class CMxExApp;

class CMxGraph : public CMxGraphBase {
public:
    explicit CMxGraph(CMxExApp* hub) : app(hub) {}
    void LoadSettings(int) {}
    void SaveSettings(int) {}

private:
    CMxExApp* app;
};

class CMxHist : public CMxStaticHist {
public:
    explicit CMxHist(CMxExApp* hub) : app(hub) {}

private:
    CMxExApp* app;
};
