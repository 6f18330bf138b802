// The hub's video quality test.
// Placeholder: the quality test comes with the video source; until then it never runs.
#pragma once

#include <mutex>

class CMxExApp;

class QualityTest {
public:
    explicit QualityTest(CMxExApp* hub) : app(hub) {}

    // Every reader and writer of the test's state takes it.
    std::mutex& Lock() { return mutex_; }
    // With the lock held:
    bool IsRunning() const { return false; }
    void ResetRunning() {}
    // The engine's face record of a detection while the test runs.
    void OnFaceRecord(const void*) {}
    // Without the lock:
    void OnFrame() {}
    void Reset() {}

private:
    CMxExApp* app;
    std::mutex mutex_;
};
