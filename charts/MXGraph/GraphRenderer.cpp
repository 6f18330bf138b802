// The graph renderer: layout, the page picture of two pages, strips, the time grid, the now line, the curves
// from their cached point lists, and the legends.
#include <algorithm>
#include <cmath>

#include "charts/MXGraph/CMxGraphBase.h"
#include "charts/MXGraph/CMxGraphDX.h"
#include "platform/base/Text.h"

namespace {

constexpr mx::COLORREF kChannel0 = mx::RGB(0, 0, 0);
constexpr mx::COLORREF kChannel1 = mx::RGB(139, 0, 0);
constexpr mx::COLORREF kGrid = mx::RGB(144, 238, 144);
constexpr mx::COLORREF kNowLine = mx::RGB(255, 0, 0);
constexpr mx::COLORREF kLegend = mx::RGB(85, 107, 47);
constexpr mx::COLORREF kWhite = mx::RGB(255, 255, 255);

// A window narrower than this (in layout units) gets no page and draws nothing.
constexpr int kNarrowest = 20;
// The height of the layer's default face, which the legends use at the window's scale.
constexpr int kSystemFontHeight = 16;
// Points farther out than this are outside every picture; keeping them here keeps huge values away from
// the rasteriser's fixed-point range.
constexpr float kFarOutside = 1.0e6f;
// Grid lines on each page at most.
constexpr float kMostGridLines = 65536.0f;

float GridStep(float period) {
    if (period >= 300.0f)
        return 20.0f;
    if (period >= 50.0f)
        return 5.0f;
    if (period >= 25.0f)
        return 2.0f;
    return 1.0f;
}

int Width(const mx::RECT& r) {
    return r.right - r.left;
}
int Height(const mx::RECT& r) {
    return r.bottom - r.top;
}

} // namespace

std::wstring CMxGraphDX::LegendText(const std::wstring& name, float value) {
    const float size = std::fabs(value);
    const wchar_t* format = size > 1.0f ? L"%ls (%0.2f)" : size > 0.1f ? L"%ls (%0.3f)" : L"%ls (%0.4f)";
    return mx::FormatCW(format, name.c_str(), static_cast<double>(value));
}

void CMxGraphDX::InvalidateGeometry() {
    std::lock_guard guard(lock_);
    for (auto& [id, item] : graphs_) {
        for (tagCHANNEL& channel : item->channels) {
            for (auto& [key, segment] : channel.segments) {
                segment.ReleaseGeometry();
                segment.geometryVersion = segment.sampleCount;
            }
        }
    }
}

void CMxGraphDX::Layout() {
    if (owner_.Handle() == nullptr)
        return;
    InvalidateGeometry();
    CreateResources(0);
    std::lock_guard guard(lock_);
    layoutCount_ = 0;
    visible_.clear();
    for (const auto& [id, item] : graphs_) {
        if (item->channels[0].enabled || item->channels[1].enabled)
            visible_.push_back(item);
    }
    std::stable_sort(visible_.begin(), visible_.end(),
                     [](const auto& a, const auto& b) { return a->order < b->order; });
    scaleTransform_ = 100.0f / static_cast<float>(owner_.scale_);
    PlaceStrips();
    Redraw();
}

void CMxGraphDX::PlaceStrips() {
    if (owner_.Handle() == nullptr)
        return;
    std::lock_guard guard(lock_);
    plot_ = client_;
    const int n = static_cast<int>(visible_.size());
    if (n == 0)
        return;
    const int height = Height(plot_) / n;
    for (int i = 0; i < n; ++i)
        visible_[static_cast<std::size_t>(i)]->strip = {plot_.left, plot_.top + i * height, plot_.right,
                                                        plot_.top + (i + 1) * height};
}

void CMxGraphDX::CreateResources(int attempt) {
    std::lock_guard guard(lock_);
    if (attempt >= kResourceAttempts)
        return;
    const mx::RECT window = owner_.ClientRect();
    if (attempt == 0)
        divisor_ = 1;
    const int scale = owner_.scale_;
    client_ = {0, 0, window.right * scale / 100 / divisor_, window.bottom * scale / 100 / divisor_};
    const int width = Width(client_);
    const int height = Height(client_);
    if (hasTarget_ && targetSize_.cx == width && targetSize_.cy == height)
        return;
    InvalidateGeometry();
    page_.Destroy();
    if (width < kNarrowest)
        return;
    strokeWidth_ = static_cast<float>(scale) / 100.0f;
    resources_ = true;
    // The legends' em size is the face's height at the window's scale, shown in window pixels.
    const float toWindow = 100.0f / static_cast<float>(scale) * static_cast<float>(divisor_);
    const int textSize = kSystemFontHeight * scale / 100;
    legendFont_.emplace(
        mx::FontRequest{-std::max(1, static_cast<int>(std::lround(static_cast<float>(textSize) * toWindow))),
                        mx::FW_NORMAL, L""});
    hasTarget_ = true;
    targetSize_ = {width, height};
    // A page the picture or the rasteriser cannot hold (wider than 32767 pixels, larger than the picture
    // limit) is tried again coarser.
    const bool made = height > 0 && page_.Create(2 * width, height, 32) && mx::DrawContext(page_).IsValid();
    if (!made) {
        ReleaseResources();
        ++divisor_;
        CreateResources(attempt + 1);
        return;
    }
    PlaceStrips();
}

void CMxGraphDX::ReleaseResources() {
    std::lock_guard guard(lock_);
    InvalidateGeometry();
    page_.Destroy();
    hasTarget_ = false;
    targetSize_ = {0, 0};
    legendFont_.reset();
    resources_ = false;
}

void CMxGraphDX::Line(mx::DrawContext& dc, mx::PointF from, mx::PointF to, mx::COLORREF colour, float width) {
    const mx::PointF line[] = {from, to};
    dc.PolylineF(line, 2, colour, width);
}

void CMxGraphDX::DrawGrid(mx::DrawContext& dc) {
    const float dx = static_cast<float>(Width(client_) + plot_.left);
    const float step = GridStep(period_);
    const float scale = static_cast<float>(Width(plot_)) / period_;
    // Counted in whole steps: added up in float, a step would vanish against a large period. A grid of more
    // lines than this would be one green page anyway.
    const float steps = period_ / step;
    if (!(steps <= kMostGridLines))
        return;
    const int first = -static_cast<int>(steps);
    for (int i = first; static_cast<float>(i) * step < period_; ++i) {
        const float column = static_cast<float>(i) * step * scale + dx;
        Line(dc, {column, static_cast<float>(plot_.top)}, {column, static_cast<float>(plot_.bottom)}, kGrid,
             strokeWidth_);
    }
}

void CMxGraphDX::DrawSegment(mx::DrawContext& dc, const tagITEM& item, tagSEGMENT& segment, int channel,
                             float dx, float dy) {
    if (segment.geometryVersion != segment.sampleCount) {
        segment.ReleaseGeometry();
        segment.geometryVersion = segment.sampleCount;
    }
    if (segment.samples.empty())
        return;
    // The empty range (no sample in the last period) has nothing to place the values by.
    if (item.displayMaximum < item.displayMinimum)
        return;
    if (!segment.hasGeometry) {
        const float fx = static_cast<float>(Width(item.strip)) / period_;
        const float span = item.displayMaximum - item.displayMinimum;
        const float fy = span > 0.0f ? static_cast<float>(Height(item.strip)) / span : 1.0f;
        segment.geometry.clear();
        segment.geometry.reserve(segment.samples.size());
        // Larger values lie lower: the minimum is on the strip's top edge.
        for (const GraphSample& sample : segment.samples)
            segment.geometry.push_back({fx * sample.time, (sample.value - item.displayMinimum) * fy});
        segment.hasGeometry = true;
    }
    const std::size_t n = segment.geometry.size();
    if (points_.size() < n)
        points_.resize(n + 1024);
    for (std::size_t i = 0; i < n; ++i)
        points_[i] = {std::clamp(segment.geometry[i].x + dx, -kFarOutside, kFarOutside),
                      std::clamp(segment.geometry[i].y + dy, -kFarOutside, kFarOutside)};
    dc.PolylineF(points_.data(), static_cast<int>(n), channel == 0 ? kChannel0 : kChannel1, strokeWidth_);
}

void CMxGraphDX::DrawGraph(mx::DrawContext& dc, tagITEM& item) {
    const float dx = static_cast<float>(item.strip.left) -
                     static_cast<float>(Width(item.strip)) * pageStart_ / period_ +
                     static_cast<float>(Width(client_));
    const float dy = static_cast<float>(item.strip.top);
    // Channel 0 on top.
    for (int channel : {1, 0}) {
        tagCHANNEL& curve = item.channels[static_cast<std::size_t>(channel)];
        if (!curve.enabled)
            continue;
        for (auto segment = curve.segments.lower_bound(pageStart_ - period_);
             segment != curve.segments.end() && segment->first <= pageEnd_; ++segment)
            DrawSegment(dc, item, segment->second, channel, dx, dy);
    }
}

bool CMxGraphDX::Render() {
    std::lock_guard guard(lock_);
    if (!resources_)
        return false;
    if (layoutCount_ != 0)
        Layout();
    if (page_.IsNull())
        return false;
    PlaceStrips();
    const int width = Width(client_);
    const int height = Height(client_);
    const float plotWidth = static_cast<float>(Width(plot_));
    {
        mx::DrawContext dc(page_);
        dc.FillSolidRect({0, 0, page_.Width(), page_.Height()}, kWhite);
        DrawGrid(dc);
        const float nowDx =
            static_cast<float>(plot_.left) - plotWidth * pageStart_ / period_ + static_cast<float>(width);
        const float nowX = plotWidth / period_ * latestTime_ + nowDx;
        Line(dc, {nowX, static_cast<float>(client_.top)}, {nowX, static_cast<float>(client_.top + height)},
             kNowLine, 2.0f * strokeWidth_);
        for (const std::shared_ptr<tagITEM>& item : visible_)
            DrawGraph(dc, *item);
    }
    const int nowX = static_cast<int>((latestTime_ - pageStart_) * plotWidth / period_ +
                                      static_cast<float>(plot_.left) + 10.0f);

    // The window shows the page in its own pixels: layout units times 100 / scale, times the divisor.
    mx::Image& frame = owner_.frame_;
    const mx::RECT window = owner_.ClientRect();
    if (window.right <= 0 || window.bottom <= 0)
        return false;
    if ((frame.Width() != window.right || frame.Height() != window.bottom) &&
        !frame.Create(window.right, window.bottom, 32))
        return false;
    const float toWindow = scaleTransform_ * static_cast<float>(divisor_);
    const auto px = [&](float units) { return static_cast<int>(std::lround(units * toWindow)); };
    mx::DrawContext dc(frame);
    dc.FillSolidRect(window, kWhite);
    dc.SetStretchBltMode(mx::HALFTONE);
    dc.DrawImage({0, 0, px(static_cast<float>(nowX)), px(static_cast<float>(height))}, page_,
                 {width, 0, width + nowX, height});
    dc.DrawImage(
        {px(static_cast<float>(nowX)), 0, px(static_cast<float>(width)), px(static_cast<float>(height))},
        page_, {nowX, 0, width, height});
    dc.SelectFont(*legendFont_);
    dc.SetBkMode(mx::TRANSPARENT);
    dc.SetTextColor(kLegend);
    for (const std::shared_ptr<tagITEM>& item : visible_)
        dc.TextOut(px(static_cast<float>(item->strip.left)), px(static_cast<float>(item->strip.top)),
                   LegendText(item->name, item->channels[0].lastValue));
    return true;
}
