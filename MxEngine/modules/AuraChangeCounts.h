// The change rate of every pixel of one source slot, kept up to date frame by frame: the count of the steps
// of more than 1 between consecutive entries of the delta ring within the slot's window, one count per pixel.
// ChangeRate walks the window at one point, reading one value from every plane of the ring; the aura
// statistics ask it at two points of every row, and those scattered reads were most of their time. Here each
// frame adds the step between the two newest entries and takes off the step that left the window, in row
// bands beside the window sums, and Rate answers in constant time what ChangeRate answers. Each counted step
// also leaves its "changed" marks, one bit per pixel, so the step leaving the window is taken off from its
// marks (1/32 of a delta plane) instead of re-reading its two delta planes; the marks also keep a step that
// left a window as long as the ring exact after its older plane has turned into the newest one.
//
// Each frame: Plan (one thread, after the ring has turned and before any Apply), then Apply for disjoint row
// bands on any threads, then Rate. When the ring is not the last frame's turned by one (the first frame, a
// rebuilt or reset ring, another window, another size, a frame that was not counted) Plan has the bands count
// the whole window afresh and mark every step of it anew.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "MxEngine/base/mmx_array.h"
#include "MxEngine/modules/AuraStatLines.h"

class AuraChangeCounts {
public:
    AuraChangeCounts() = default;
    AuraChangeCounts(AuraChangeCounts&&) = default;
    AuraChangeCounts& operator=(AuraChangeCounts&&) = default;
    // ring: newest first, as ChangeRate takes it. generation changes whenever the ring's planes were cleared
    // or rebuilt without turning.
    void Plan(std::span<const AuraDeltaEntry> ring, int window, int width, int height,
              std::uint64_t generation);
    // Rows [first, end) of the counts for the planned ring.
    void Apply(int first, int end);
    // Forgets the counts: the next Plan counts afresh (the slot missed a frame).
    void Forget() { counted_ = false; }
    // ChangeRate(ring, window, width, height, x, y) of the planned ring, once every row is applied.
    int Rate(int x, int y) const;
    // Bytes the counts and the marks hold now.
    std::uint64_t Bytes() const;

private:
    template <class Count> void CountRows(Count* counts, int first, int end);

    // A count never exceeds the steps in the window, so 16 bits hold it (half the memory traffic of the
    // counts) until the window has more steps than that; such a window counts afresh in 32 bits.
    static constexpr std::size_t kNarrowSteps = 65535;
    mmx_array<std::uint16_t> narrowCounts_;
    mmx_array<std::int32_t> wideCounts_;
    bool wide_ = false;
    int width_ = 0;
    int height_ = 0;
    int window_ = 0;
    std::uint64_t generation_ = 0;
    bool counted_ = false;
    // The planned ring's window: its entries from the newest to the oldest visited, and their numbers.
    std::vector<AuraDeltaEntry> visited_;
    bool afresh_ = false;
    // The marks of every step in the window, newest step first: bit x % 8 of byte x / 8 of a row is set
    // where pixel x changed. Rows start on a byte of their own, so bands on other threads never share one.
    // A step's bands write every byte of its plane before any is read, so a plane is made without clearing:
    // while the window fills, a new plane every frame would otherwise be cleared (and its pages touched
    // first) on the one thread that plans, not by the bands that write it.
    std::deque<std::unique_ptr<std::uint8_t[]>> marks_;
    std::size_t rowBytes_ = 0;
    std::size_t markPlaneBytes_ = 0;
    // The oldest step leaves the window this frame: its marks, moved to the front, are read before the
    // newest step's marks are written over them.
    bool leaving_ = false;
};
