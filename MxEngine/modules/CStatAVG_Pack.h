// Moving averages of every variable in every bank.
// Placeholder: the averaging statistics are built with the engine's statistics modules; until then the pack
// is fed and asked for its windows, and keeps nothing.
#pragma once

class CMXEngineBaseRef;
class CMXEngineConfig;

class CStatAVG_Pack {
public:
    explicit CStatAVG_Pack(CMXEngineBaseRef* engine) : engine_(engine) {}
    virtual ~CStatAVG_Pack() = default;

    float Put(int /*id*/, float value, int /*bank*/) { return value; }
    // Default windows and names.
    void Init() {}
    // Windows from and to the settings keys "<tag>_Avg".
    void LoadWindows(CMXEngineConfig& /*store*/) {}
    void SaveWindows(CMXEngineConfig& /*store*/) {}

private:
    [[maybe_unused]] CMXEngineBaseRef* engine_;
};
