// The framework's graph and histogram strips of the main window.
// Placeholder: the strips' settings and drawing come with the framework's views.
#pragma once

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MxStaticHist/CMxStaticHist.h"

class CMxExHub;

class CMxGraph : public CMxGraphBase {
public:
    explicit CMxGraph(CMxExHub* hub) : app(hub) {}
    void LoadSettings(int) {}
    void SaveSettings(int) {}

private:
    CMxExHub* app;
};

class CMxHist : public CMxStaticHist {
public:
    explicit CMxHist(CMxExHub* hub) : app(hub) {}

private:
    CMxExHub* app;
};
