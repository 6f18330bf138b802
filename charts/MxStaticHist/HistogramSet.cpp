/*
 * Stores the histograms, takes over updated bins and draws each item as a polyline in its row.
 * Update lets the owner fill pending copies, then moves them into the shown bins; DrawAll lays out
 * the rows and hands the items to DrawItem, which gets its vertices from PointIndices. lock_
 * covers adding, taking over and drawing, while updateLock_ spans a whole update and is taken
 * before lock_. The owner's GetWndColor and GetMinStep run with lock_ held, so they must not start
 * an update. Add and Update finish by raising the count that TakeChange compares.
 */
#include "charts/MxStaticHist/HistogramSet.h"

#include <algorithm>
#include <cstdint>

#include "charts/MxStaticHist/CMxStaticHist.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr mx::COLORREF kFirstOfGroup = mx::RGB(0, 150, 0);
constexpr mx::COLORREF kLaterOfGroup = mx::RGB(224, 0, 0);
// A group's widest curve spans its row; a scale below this counts as this.
constexpr float kSmallestGroupScale = 0.1f;

} // namespace

HistogramSet::HistogramSet(CMxStaticHist& owner) : owner_(owner) {
    // Indices are collected in rising order without repeats, so 256 places are enough for both
    // lists, as they are for an item's points.
    listed_.reserve(HistItem::kBins);
    indices_.reserve(HistItem::kBins);
}

bool HistogramSet::Add(int group, int id, int width, int window) {
    std::lock_guard guard(lock_);
    // This creates a new group's entry first, so the group counts in the size read for the row. A
    // refused id leaves no empty group, since its group must already exist.
    std::map<int, HistItem*>& members = byGroup_[group];
    if (members.count(id) != 0)
        return false;
    auto item = std::make_unique<HistItem>();
    item->group = group;
    item->id = id;
    item->row = static_cast<int>(byGroup_.size()) - 1;
    item->order = static_cast<int>(members.size());
    item->window = window;
    item->pen = mx::Pen::Solid(width, item->order == 0 ? kFirstOfGroup : kLaterOfGroup);
    members[id] = item.get();
    byId_[id][group] = item.get();
    items_.push_back(std::move(item));
    Changed();
    return true;
}

void HistogramSet::Update() {
    // Stays locked through the callbacks and is not recursive, so OnHistUpdate must not call
    // UpdateHists on the same window.
    std::lock_guard updating(updateLock_);
    std::vector<HistItem*> items;
    {
        std::lock_guard guard(lock_);
        for (const std::unique_ptr<HistItem>& item : items_) {
            // Starting from the shown values means a callback that writes nothing leaves the
            // histogram as it was.
            item->pendingBins = item->bins;
            item->pendingScale = item->scale;
            items.push_back(item.get());
        }
    }
    // The subclass fills outside the lock: it may take its time (and its own locks) without holding up
    // paints.
    for (HistItem* item : items)
        owner_.OnHistUpdate(item->group, item->id, item->pendingBins.data(), &item->pendingScale,
                            item->window);
    {
        std::lock_guard guard(lock_);
        for (HistItem* item : items) {
            item->bins = item->pendingBins;
            item->scale = item->pendingScale;
        }
    }
    Changed();
}

bool HistogramSet::TakeChange() {
    // The count is read once: a change arriving after this leaves it ahead of drawn_, so the next
    // tick repaints. drawn_ is a plain int, so calls belong on one thread.
    const int now = changes_.load();
    if (now == drawn_)
        return false;
    drawn_ = now;
    return true;
}

void HistogramSet::DrawAll(mx::DrawContext& dc, const mx::RECT& rect) {
    std::lock_guard guard(lock_);
    dc.FillSolidRect(rect, background_);
    // Read after the fill: the first drawing is white whatever the colour.
    background_ = owner_.GetWndColor(6);

    const mx::RGBQUAD* palette = palette_.load();
    const int strip = palette != nullptr ? mx::GetSystemMetrics(mx::SM_CYSMICON) : 0;
    lastStrip_ = {rect.left, rect.bottom - strip, rect.right, rect.bottom};
    const int groups = static_cast<int>(byGroup_.size());
    if (groups > 0) {
        // The division rounds down; rows left over stay background above the strip.
        const int height = (rect.bottom - rect.top - strip) / groups;
        for (const std::unique_ptr<HistItem>& item : items_) {
            const int top = rect.top + item->row * height;
            item->rect = {rect.left, top, rect.right, top + height};
        }
    }
    if (palette != nullptr) {
        std::copy(palette, palette + HistItem::kBins, paletteImage_.begin());
        mx::BITMAPINFOHEADER header{};
        header.biSize = sizeof(header);
        header.biWidth = HistItem::kBins;
        header.biHeight = 1;
        header.biPlanes = 1;
        header.biBitCount = 32;
        const int previous = dc.SetStretchBltMode(mx::COLORONCOLOR);
        dc.StretchDIBits(lastStrip_, {0, 0, HistItem::kBins, 1}, paletteImage_.data(), header);
        dc.SetStretchBltMode(previous);
    }
    // The first added lies on top.
    for (auto item = items_.rbegin(); item != items_.rend(); ++item)
        DrawItem(dc, **item);
}

void HistogramSet::PointIndices(const HistItem& item, int minStep) {
    listed_.clear();
    for (int i = 0; i < HistItem::kBins; ++i) {
        // With a step of 0 every bin is listed, and the full list is used as it is.
        if (minStep == 0 || item.bins[i] != 0)
            listed_.push_back(i);
    }
    indices_.clear();
    if (static_cast<int>(listed_.size()) == HistItem::kBins) {
        indices_ = listed_;
        return;
    }
    if (listed_.empty())
        return;
    const auto take = [&](int index) {
        if (indices_.empty() || indices_.back() != index)
            indices_.push_back(index);
    };
    if (listed_.front() > 0)
        take(listed_.front() - 1);
    if (listed_.size() == 1)
        take(listed_.front());
    for (std::size_t p = 1; p < listed_.size(); ++p) {
        const int from = listed_[p - 1];
        const int to = listed_[p];
        // Compares the distance between filled bins, not the count of empty ones. With bins 10, 12
        // and 20 filled and a step of 3, distance 2 joins 10 to 12 directly, while distance 8
        // takes in 13 to 19, so the curve drops to zero there.
        if (to - from > minStep) {
            for (int i = from; i <= to; ++i)
                take(i);
        } else {
            take(from);
            take(to);
        }
    }
    if (listed_.back() < HistItem::kBins - 1)
        take(listed_.back() + 1);
}

void HistogramSet::DrawItem(mx::DrawContext& dc, HistItem& item) {
    const mx::RECT& r = item.rect;
    const int minStep = owner_.GetMinStep(item.group, item.id);
    // The floor also keeps the division below from meeting zero when the group's scales are all 0.
    float groupScale = kSmallestGroupScale;
    for (const auto& [id, member] : byGroup_[item.group])
        groupScale = std::max(groupScale, member->scale);
    item.extent = static_cast<int>(static_cast<float>(r.right - r.left) * item.scale / groupScale);

    // The bins count as signed 32-bit values; products are taken in 64 bits so that large sums cannot wrap.
    std::int64_t peak = 0;
    for (const unsigned int bin : item.bins)
        peak = std::max<std::int64_t>(peak, static_cast<std::int32_t>(bin));
    item.pointCount = 0;
    // Leaves the item without points and keeps a zero peak out of the division below.
    if (peak <= 0)
        return;
    PointIndices(item, minStep);
    const std::int64_t height = r.bottom - r.top;
    for (const int j : indices_) {
        const int x = r.left + j * item.extent / (HistItem::kBins - 1);
        if (x < r.left || x > r.right)
            continue;
        // The peak lands one pixel above the row and a zero bin on its last pixel line: in a row
        // from 0 to 100 with peak 40, a bin of 10 gives 100 - 25 - 1 = 74.
        const std::int64_t y = r.bottom - static_cast<std::int32_t>(item.bins[j]) * height / peak - 1;
        if (y < r.top - 10 || y > r.bottom + 10)
            continue;
        item.points[item.pointCount++] = {x, static_cast<mx::LONG>(y)};
    }
    const mx::Pen previous = dc.SelectPen(item.pen);
    dc.Polyline(item.points.data(), item.pointCount);
    dc.SelectPen(previous);
}
