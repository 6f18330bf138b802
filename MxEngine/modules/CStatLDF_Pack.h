// LD statistics of every variable.
// Placeholder: the LD statistics are built with the engine's statistics modules; until then the pack is fed
// and asked to load and save, and keeps nothing.
#pragma once

class CMXEngineBaseRef;

class CStatLDF_Pack {
public:
    explicit CStatLDF_Pack(CMXEngineBaseRef* engine) : engine_(engine) {}
    virtual ~CStatLDF_Pack() = default;

    void Put(int /*id*/, float /*value*/) {}
    void OnVarChanged(int /*id*/) {}
    void Load() {}
    void Save() {}

private:
    [[maybe_unused]] CMXEngineBaseRef* engine_;
};
