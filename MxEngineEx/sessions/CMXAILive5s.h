// The hub's live client of the neural model evaluator.
// Placeholder: the live evaluation comes with the sessions subsystem; until then it evaluates nothing.
#pragma once

class CMxExApp;

class CMXAILive5s {
public:
    explicit CMXAILive5s(CMxExApp* hub) : app(hub) {}

    // One live evaluation step on the newest engine data.
    void Evaluate() {}
    // Clears the client's windows; with full also the hub's video quality test counts.
    void Reset(bool) {}
    void SaveLog() {}
    // The seconds the live model's window holds.
    double WindowSeconds() const { return 0.0; }

private:
    CMxExApp* app;
};
