// The hub's video quality test.
// Placeholder: the quality test comes with the video source; until then it never runs and its settings are
// only kept.
#pragma once

#include <atomic>
#include <mutex>

#include "MxEngineEx/core/CBWTFilterAvgMX.h"

class CMxExApp;

class QualityTest {
public:
    explicit QualityTest(CMxExApp* hub) : averaging(hub), app(hub) {}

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
    // Empties the first face-track map, or both, under the lock.
    // Placeholder: the face tracks come with the test itself; until then there are none.
    void ClearFaceTracks(bool) {}
    // Placeholder: the test's settings (group "QualityTest") are read and written with the test itself.
    void LoadSettings() {}
    void SaveSettings() {}

    std::atomic<int> enabled{0};
    std::atomic<float> lightLevel{0};
    std::atomic<float> fpsMin{0};
    std::atomic<float> fpsMax{0};
    std::atomic<float> faceDelay{0};
    std::atomic<float> checkValue{0};
    std::atomic<int> checkType{0};
    // The test's averaging filter, its profile in the section every core shares.
    mxex::CBWTFilterAvgMX averaging;

private:
    CMxExApp* app;
    std::mutex mutex_;
};
