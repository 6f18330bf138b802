// Spectra of the statistics variables.
// Placeholder: the spectrum statistics are built with the engine's statistics modules; until then the pack is
// fed and keeps nothing.
#pragma once

class CMXEngineBaseRef;

class CStatFFTW_Pack {
public:
    explicit CStatFFTW_Pack(CMXEngineBaseRef* engine) : engine_(engine) {}
    virtual ~CStatFFTW_Pack() = default;

    void Put(int /*id*/, float /*value*/, int /*bank*/) {}

private:
    [[maybe_unused]] CMXEngineBaseRef* engine_;
};
