// The hub's video quality test: every frame gets a verdict whether the live video is fit for measuring (a
// face large enough, quiet picture edges, a frame rate in range, two engine statistics in range), and the
// share of good frames since the last reset is the quality. Verdicts: 0 good, 1 no usable face, 2 lighting,
// 3 frame rate, 4 and 5 statistics. The results go to the framework variables 10130-10132 and the engine
// variables P33 (verdict) and P34 (quality).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "MxEngineEx/core/CBWTFilterAvgMX.h"

class CMxExApp;
struct tagMX_FACE_INFO_DATA;

class QualityTest {
public:
    // The face rectangles remembered for the medians.
    static constexpr int kRingSize = 8;
    static constexpr std::int64_t kNoFace = -1;

    explicit QualityTest(CMxExApp* hub);

    // The group "QualityTest" of the hub's settings: "levelLight", "fpsMax", "fpsMin", "faceDT", "bQTest".
    void LoadSettings();
    void SaveSettings();

    // The hub's events: a new frame, an engine reset, a face detection (record or null).
    void Evaluate();
    void OnEngineReset();
    void OnFaceDetected(const tagMX_FACE_INFO_DATA* face);
    // A face rectangle (left, top, right, bottom); an empty one is ignored.
    void AddFaceRect(int left, int top, int right, int bottom);
    // Counts, verdict and ring position start again; no face is known.
    void Reset();

    // 0 while the test is off; the check quality while a completed measurement holds the engine paused.
    float GetQuality();
    // The face part of verdict 1: true when there is no face problem (and before the 20th frame).
    bool FaceCheck();
    // The tick of the last face rectangle, kNoFace when none is known.
    std::int64_t LastFaceTime();
    // The mean of the edge strips of a result image (one float per pixel, rows of width): columns of the
    // outer eighths on both sides, over the third of the rows that ends a twentieth above the bottom. Nothing
    // when the strips hold no pixel.
    std::optional<float> EdgeLevel(const float* image, int width, int height);
    // The medians of the face rectangles' edges: left, top, right, bottom.
    std::array<int, 4> FaceMedians();

    // Settings (the framework variables 10121-10125 read and write them).
    std::atomic<int> bQTest{1};
    std::atomic<float> levelLight{5.0f};
    std::atomic<float> fpsMin{24.0f};
    std::atomic<float> fpsMax{100.0f};
    std::atomic<float> faceDT{2.0f}; // seconds
    // Results of the last evaluated frame.
    std::atomic<int> verdict{0};
    std::atomic<float> quality{0.0f};
    // The test's averaging filter, its profile in the section every core shares.
    mxex::CBWTFilterAvgMX averaging;

private:
    bool EdgeLevelPasses();
    void Announce(std::initializer_list<int> ids);

    CMxExApp* const app;
    std::recursive_mutex lock_;
    // Frames per verdict since the last reset.
    std::map<int, int> counts_;
    std::array<std::array<int, kRingSize>, 4> rings_{};
    std::array<int, 4> medians_{};
    int ringIndex_ = 0;
    std::int64_t lastFaceTime_ = kNoFace;
    int lastOnState_ = -100;
};
