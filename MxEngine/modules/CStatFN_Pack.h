// The ten user formulas behind MX_VAR_STAT_RES_FN01 .. MX_VAR_STAT_RES_FN10.
// Placeholder: formula statistics are built with the engine's statistics modules; until then texts are
// accepted and nothing is computed.
#pragma once

class CMXEngineBaseRef;

class CStatFN_Pack {
public:
    explicit CStatFN_Pack(CMXEngineBaseRef* engine) : engine_(engine) {}
    virtual ~CStatFN_Pack() = default;

    // Re-reads the formula text of formula index (0-9) from its variable.
    void Parse(int /*index*/) {}
    void OnVarChanged(int /*id*/) {}

private:
    [[maybe_unused]] CMXEngineBaseRef* engine_;
};
