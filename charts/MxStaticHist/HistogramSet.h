// The histograms of one static histogram window: kept by group and by id, laid out in rows and drawn. The
// bins a subclass fills are written into a buffer of their own and taken over under the set's lock, so a
// paint never reads a histogram half updated.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/draw/DrawContext.h"

class CMxStaticHist;

struct HistItem {
    static constexpr int kBins = 256;

    int group = 0;
    int id = 0;
    int row = 0;   // the number of groups when it was added, less one
    int order = 0; // items its group held before it
    int window = 0;
    mx::RECT rect{0, 0, 0, 0};
    float scale = 0.0f; // sets the curve's horizontal extent within its group
    int extent = 0;     // pixels bins 0-255 span when last drawn
    std::array<unsigned int, kBins> bins{};
    std::array<mx::POINT, kBins> points{};
    int pointCount = 0;
    mx::Pen pen;

    // What UpdateHists hands to OnHistUpdate: the shown bins and scale, copied out and back under the lock.
    std::array<unsigned int, kBins> pendingBins{};
    float pendingScale = 0.0f;
};

class HistogramSet {
public:
    explicit HistogramSet(CMxStaticHist& owner);

    bool Add(int group, int id, int width, int window);
    void SetPalette(const mx::RGBQUAD* palette) { palette_.store(palette); }
    void Update();
    void Changed() { changes_.fetch_add(1); }
    // The change count when it moved since the last call: the timer's question whether to repaint.
    bool TakeChange();
    void DrawAll(mx::DrawContext& dc, const mx::RECT& rect);

    // For tests: the items in the order they were added, and the palette strip of the last drawing.
    const std::vector<std::unique_ptr<HistItem>>& Items() const { return items_; }
    mx::RECT LastStrip() const { return lastStrip_; }

private:
    void DrawItem(mx::DrawContext& dc, HistItem& item);
    // The bin indices the curve passes through, bridging runs of empty bins up to minStep long.
    void PointIndices(const HistItem& item, int minStep);

    CMxStaticHist& owner_;
    // Held by adding, drawing and the hand-over of updated bins; recursive because drawing calls the
    // subclass, which may add.
    std::recursive_mutex lock_;
    std::map<int, std::map<int, HistItem*>> byGroup_;
    std::map<int, std::map<int, HistItem*>> byId_;
    std::vector<std::unique_ptr<HistItem>> items_;
    std::atomic<int> changes_{0};
    int drawn_ = 0;
    std::atomic<const mx::RGBQUAD*> palette_{nullptr};
    std::array<mx::RGBQUAD, HistItem::kBins> paletteImage_{};
    mx::COLORREF background_ = 0xFFFFFF;
    mx::RECT lastStrip_{0, 0, 0, 0};
    // Reused by every item drawing, so that drawing allocates nothing after the first paint.
    std::vector<int> listed_;
    std::vector<int> indices_;
    // One update at a time: the pending buffers are the updater's.
    std::mutex updateLock_;
};
