// The face tracker: up to eleven tracks, each a short time-stamped history of detected face rectangles whose
// edges are smoothed by a straight-line fit over time and read at the current time.
//
//   Add(startTrack, r, key)   files detection r under the track it belongs to: a keyed detection (key != 0)
//                             goes to the track of that key and replaces its history; an unkeyed one to the
//                             track it touches. Tracks below startTrack are left alone.
//   Update()                  drops the points older than the window, refits every track and, with start
//                             track 0, sorts the tracks by area, largest first.
//   GetRects(rects, keys)     Update, then the eleven fitted rectangles (all 0 for an empty track) and keys.
//   Clear()                   empties every track.
//
// Rectangles are in stored rows (bottom-up pictures): top <= bottom. Times are GetTickCount64 milliseconds.
// Every operation takes the tracker's own lock; callers holding one of the face module's locks take it inside
// theirs, never the other way round.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "MxEngine/modules/PolyFit.h"
#include "platform/base/Sync.h"
#include "platform/base/WinTypes.h"

struct FaceTrackPoint {
    std::uint64_t tick = 0;
    mx::RECT rect{};
};

struct FaceTrack {
    mx::RECT fitted{};
    // Newest first.
    std::deque<FaceTrackPoint> history;
    // Tick of the newest point: when every track is taken by other keys, the one seen longest ago gives way.
    std::uint64_t lastSeen = 0;
    bool valid = false;
    int key = 0;
};

class CMXFaceTracker {
public:
    static constexpr int kTracks = 11;
    static constexpr std::uint64_t kInitialWindowMs = 1500;

    void Add(int startTrack, const mx::RECT& r, int key);
    void Update();
    void GetRects(std::vector<mx::RECT>& rects, int* keys);
    void Clear();

    void SetWindow(std::uint64_t ms);
    std::uint64_t Window();
    int StartTrack();

    // Whether the two rectangles overlap or touch.
    static bool Meet(const mx::RECT& a, const mx::RECT& b);

private:
    // The track's rectangle at now, after dropping the points older than the window (and, while the fit gives
    // a rectangle turned inside out, the oldest points).
    mx::RECT FitTrack(FaceTrack& track, std::uint64_t now);
    int FindByOverlap(int startTrack, const mx::RECT& r) const;
    int FindByKey(int startTrack, int key) const;
    void Refit(FaceTrack& track, std::uint64_t now);
    void SortByArea();

    mx::CriticalSection lock_;
    std::array<FaceTrack, kTracks> tracks_{};
    int startTrack_ = 0;
    std::uint64_t window_ = kInitialWindowMs;
    // Scratch of the fits, kept between them.
    PolyFit fit_;
    std::vector<double> times_;
    std::vector<double> edges_;
};
