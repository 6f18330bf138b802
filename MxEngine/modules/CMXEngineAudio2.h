// The engine's sound level module.
// Placeholder: the sound level module is built later; the engine holds one so that the front can reach it.
#pragma once

class CMXEngineBaseRef;

class CMXEngineAudio2 {
public:
    explicit CMXEngineAudio2(CMXEngineBaseRef* engine) : engine_(engine) {}
    virtual ~CMXEngineAudio2() = default;

private:
    [[maybe_unused]] CMXEngineBaseRef* engine_;
};
