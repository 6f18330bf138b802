/*
 * Groups face rectangles into tracks and smooths each track over time. Add picks a track, puts the
 * detection at the front of its history and refits it; Update refits all tracks, so they age out
 * even when no detection arrives. Refit stores the result of FitTrack in the track and derives its
 * validity, on which the Find methods rely. The private methods expect lock_ to be held, as they
 * share the tracks and the scratch buffers. GetRects calls Update with the lock already taken, so
 * the lock must be re-entrant.
 */
#include "MxEngine/modules/CMXFaceTracker.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace {

// Points of one fit; the newest point is counted twice while fewer than this many are used.
constexpr std::size_t kMaxFitPoints = 256;

// The product is taken in 64 bits, since two large sides can overflow a 32-bit LONG.
long long Area(const mx::RECT& r) {
    return static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
}

} // namespace

// A shared edge counts: right 10 against left 10 gives 0, which passes.
bool CMXFaceTracker::Meet(const mx::RECT& a, const mx::RECT& b) {
    return std::min(a.right, b.right) - std::max(a.left, b.left) >= 0 &&
           std::min(a.bottom, b.bottom) - std::max(a.top, b.top) >= 0;
}

void CMXFaceTracker::SetWindow(std::uint64_t ms) {
    mx::CritSecLock hold(lock_);
    window_ = ms;
}

std::uint64_t CMXFaceTracker::Window() {
    mx::CritSecLock hold(lock_);
    return window_;
}

int CMXFaceTracker::StartTrack() {
    mx::CritSecLock hold(lock_);
    return startTrack_;
}

// Prefers the lowest track whose smoothed rectangle meets r, then one with any past point meeting
// it, then a free one. With -1 Add drops the detection, so an unkeyed face evicts nobody.
int CMXFaceTracker::FindByOverlap(int startTrack, const mx::RECT& r) const {
    for (int t = startTrack; t < kTracks; ++t)
        if (tracks_[t].valid && Meet(tracks_[t].fitted, r))
            return t;
    for (int t = startTrack; t < kTracks; ++t)
        if (tracks_[t].valid && std::any_of(tracks_[t].history.begin(), tracks_[t].history.end(),
                                            [&](const FaceTrackPoint& p) { return Meet(p.rect, r); }))
            return t;
    for (int t = startTrack; t < kTracks; ++t)
        if (!tracks_[t].valid)
            return t;
    return -1;
}

// Unlike the overlap search, this finds a track for any start track in range, if need be by
// evicting.
int CMXFaceTracker::FindByKey(int startTrack, int key) const {
    for (int t = startTrack; t < kTracks; ++t)
        if (tracks_[t].valid && tracks_[t].key == key)
            return t;
    for (int t = startTrack; t < kTracks; ++t)
        if (!tracks_[t].valid)
            return t;
    int oldest = -1;
    for (int t = startTrack; t < kTracks; ++t)
        if (oldest < 0 || tracks_[t].lastSeen < tracks_[oldest].lastSeen)
            oldest = t;
    return oldest;
}

void CMXFaceTracker::Add(int startTrack, const mx::RECT& r, int key) {
    mx::CritSecLock hold(lock_);
    startTrack_ = startTrack;
    // Zero width marks an empty track in Refit, so such a rectangle cannot be stored as a face.
    if (r.left == r.right || startTrack < 0 || startTrack >= kTracks)
        return;
    const int t = key == 0 ? FindByOverlap(startTrack, r) : FindByKey(startTrack, key);
    if (t < 0)
        return;
    FaceTrack& track = tracks_[t];
    const std::uint64_t now = mx::GetTickCount64();
    track.key = key;
    track.history.push_front({now, r});
    track.lastSeen = now;
    // A keyed detection names its face: the track holds only the newest one, unsmoothed.
    if (key != 0)
        track.history.resize(1);
    Refit(track, now);
}

// A freed track loses its key, so GetRects does not report the old one.
void CMXFaceTracker::Refit(FaceTrack& track, std::uint64_t now) {
    track.fitted = FitTrack(track, now);
    track.valid = track.fitted.left != track.fitted.right;
    if (!track.valid)
        track.key = 0;
}

mx::RECT CMXFaceTracker::FitTrack(FaceTrack& track, std::uint64_t now) {
    for (;;) {
        // The back is the oldest point. A point exactly window_ old stays.
        while (!track.history.empty() && now - track.history.back().tick > window_)
            track.history.pop_back();
        if (track.history.empty())
            return {};
        if (track.history.size() == 1)
            return track.history.front().rect;
        const std::size_t n = std::min(track.history.size(), kMaxFitPoints);
        // Three held points make four fitted ones, the newest weighing double; from 255 on none is
        // repeated.
        const std::size_t points = n < kMaxFitPoints - 1 ? n + 1 : n;
        times_.resize(points);
        edges_.resize(points);
        // Times are ages: a left edge of 10 at 200 ms and 20 at 100 ms reads 30 at age 0.
        for (std::size_t i = 0; i < n; ++i)
            times_[i] = static_cast<double>(now - track.history[i].tick);
        if (points > n)
            times_[n] = times_[0];
        const bool oneTime =
            std::all_of(times_.begin(), times_.end(), [&](double t) { return t == times_[0]; });
        // The four edges, each fitted on its own and read at t = 0 (now).
        const auto edge = [&](mx::LONG mx::RECT::*field) {
            for (std::size_t i = 0; i < n; ++i)
                edges_[i] = static_cast<double>(track.history[i].rect.*field);
            if (points > n)
                edges_[n] = edges_[0];
            double value = 0.0;
            fit_.SetSize(1, static_cast<int>(points));
            // Points of one time tell nothing of the motion: their mean is the edge.
            if (oneTime || !fit_.Fit(static_cast<int>(points), times_.data(), edges_.data()) ||
                !std::isfinite(value = fit_.Evaluate(0.0))) {
                // Lefts 13 (newest) and 10 average to (13 + 10 + 13) / 3 = 12.
                double sum = 0.0;
                for (std::size_t i = 0; i < points; ++i)
                    sum += edges_[i];
                value = sum / static_cast<double>(points);
            }
            return static_cast<mx::LONG>(std::lround(value));
        };
        const mx::RECT r{edge(&mx::RECT::left), edge(&mx::RECT::top), edge(&mx::RECT::right),
                         edge(&mx::RECT::bottom)};
        if (r.right >= r.left && r.bottom >= r.top)
            return r;
        // Each retry has one point fewer, so the loop ends at the latest with a single point,
        // returned unfitted.
        track.history.pop_back();
    }
}

// Selection sort that swaps whole tracks, history and key included. Empty tracks have zero width
// after a refit and sink behind those with an area.
void CMXFaceTracker::SortByArea() {
    for (int i = 0; i < kTracks - 1; ++i) {
        int largest = i;
        for (int j = i + 1; j < kTracks; ++j)
            if (Area(tracks_[j].fitted) > Area(tracks_[largest].fitted))
                largest = j;
        if (largest != i)
            std::swap(tracks_[i], tracks_[largest]);
    }
}

void CMXFaceTracker::Update() {
    mx::CritSecLock hold(lock_);
    const std::uint64_t now = mx::GetTickCount64();
    for (FaceTrack& track : tracks_)
        Refit(track, now);
    // The sort moves tracks of any index, so it must not run while a start track reserves the
    // lower ones.
    if (startTrack_ == 0)
        SortByArea();
}

// A non-null keys must have room for kTracks values.
void CMXFaceTracker::GetRects(std::vector<mx::RECT>& rects, int* keys) {
    mx::CritSecLock hold(lock_);
    Update();
    rects.resize(kTracks);
    for (int i = 0; i < kTracks; ++i) {
        rects[static_cast<std::size_t>(i)] = tracks_[i].valid ? tracks_[i].fitted : mx::RECT{};
        if (keys != nullptr)
            keys[i] = tracks_[i].key;
    }
}

// Keys stay until the next Refit, which finds no history and zeroes them; FindByKey ignores them
// meanwhile.
void CMXFaceTracker::Clear() {
    mx::CritSecLock hold(lock_);
    for (FaceTrack& track : tracks_) {
        track.valid = false;
        track.history.clear();
        track.fitted = {};
    }
}
