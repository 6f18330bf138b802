// Correlation of pairs of engine variables.
// Placeholder: the correlation module is built later; until then it takes part in settings and notification
// and computes nothing.
#pragma once

class CMXEngineBaseRef;

class CMXEngineCorrelation {
public:
    explicit CMXEngineCorrelation(CMXEngineBaseRef* engine) : engine_(engine) {}
    virtual ~CMXEngineCorrelation() = default;

    void SetDefaults() {}
    void Load() {}
    void Save() {}
    void OnVarChanged(int /*id*/) {}
    float GetPairResult(int /*a*/, int /*b*/, float* /*pairs*/, int* count, int /*capacity*/) {
        if (count != nullptr)
            *count = 0;
        return 0.0f;
    }

private:
    [[maybe_unused]] CMXEngineBaseRef* engine_;
};
