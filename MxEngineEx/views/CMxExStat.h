// The hub's statistics listener and its five statistics histogram adapters, which the facade hands to hosts
// as GetStat(0, 1, 2, -1, -2).
#pragma once

#include <array>

#include "MxEngineEx/core/CNewVarEvent.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "charts/MxStatHist/CMxStatHist.h"

class CMxExApp;

class CMxExStatHist : public CMxStatHist {
public:
    explicit CMxExStatHist(CMxExApp* hub) : app(hub), statInterface(this) {}

    // The hub's engine.
    CMxEngine21* GetEngine() override;

    // Placeholder: the Pulsmark XML of the statistics groups comes with the framework's views.
    int GetPulsmarkXML(char* buffer, int size) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }

    CMxExApp* const app;
    CMxEngineExNS::CMxEngineExStatInterface statInterface;
};

class CMxExStat : public CNewVarEvent {
public:
    explicit CMxExStat(CMxExApp* hub);
    ~CMxExStat() override { StopListening(); }
    int GetCoreId() override;

    CMxExApp* const app;
    std::array<CMxExStatHist, 5> adapters;
};
