// The hub's statistics listener and its five statistics histogram adapters, which the facade hands to hosts
// as GetStat(0, 1, 2, -1, -2).
#pragma once

#include <array>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/CNewVarEvent.h"
#include "charts/MxStatHist/CMxStatHist.h"

class CMxExHub;

class CMxExStatHist : public CMxStatHist {
public:
    explicit CMxExStatHist(CMxExHub* hub) : app(hub), statInterface(this) {}

    // The hub's engine.
    CMxEngine21* GetEngine() override;

    // Placeholder: the Pulsmark XML of the statistics groups comes with the framework's views.
    int GetPulsmarkXML(char* buffer, int size) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }

    CMxExHub* const app;
    CMxEngineExNS::CMxEngineExStatInterface statInterface;
};

class CMxExStat : public CNewVarEvent {
public:
    explicit CMxExStat(CMxExHub* hub);
    ~CMxExStat() override { StopListening(); }
    int GetCoreId() override;

    CMxExHub* const app;
    std::array<CMxExStatHist, 5> adapters;
};
