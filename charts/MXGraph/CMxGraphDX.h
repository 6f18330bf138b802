// The graph window's store and renderer. The store keeps, per graph and channel, the samples of the recent
// history in 5-second segments, the time axis and its pages, and the markers. The renderer draws two pages of
// time into a picture twice as wide as the window (the previous page left, the current page right) and shows
// the current page up to a red now line with the previous page beyond it, so that the sweep starts again at
// the left edge at every page boundary. Every member takes the store's one recursive lock; pushes come from
// any thread, the rest on the GUI thread.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/WinTypes.h"
#include "platform/draw/DrawContext.h"
#include "platform/draw/Font.h"
#include "platform/image/Image.h"

class CMxGraphBase;

struct GraphSample {
    float time; // seconds after the origin
    float value;
};

struct tagSEGMENT {
    float startKey = 0.0f; // a multiple of the segment length
    float originAtCreation = 0.0f;
    int channel = -1;
    // The cached geometry is valid only while its version equals the sample count.
    int sampleCount = 0;
    int geometryVersion = 1;
    std::vector<GraphSample> samples;
    // The curve's points in the strip (x from the time, y from the value), cached between frames.
    std::vector<mx::PointF> geometry;
    bool hasGeometry = false;

    void ReleaseGeometry() {
        geometry.clear();
        hasGeometry = false;
    }
};

struct tagCHANNEL {
    bool enabled = false;
    std::map<float, tagSEGMENT> segments;
    // The newest stored sample; the next segment starts with a copy of it.
    std::optional<GraphSample> lastSample;
    std::deque<GraphSample> differenceWindow;
    float windowSum = 0.0f;
    float windowAverage = 0.0f;
    // The newest pushed value before any difference correction, shown in the legend.
    float lastTime = 0.0f;
    float lastValue = 0.0f;
};

struct tagITEM {
    int id = 0;
    int order = 0;
    std::wstring tag;
    std::wstring name;
    mx::RECT strip{0, 0, 0, 0};
    bool autoRange = true;
    float userMinimum = 0.0f;
    float userMaximum = 1.0f;
    float displayMinimum = 0.0f;
    float displayMaximum = 1.0f;
    bool differenceMode = false;
    float differencePeriod = 10.0f;
    std::array<tagCHANNEL, 2> channels;
};

struct tagMARKER {
    float relativeTime;
    float absoluteTime;
    int id;
};

struct MarkerDefinition {
    int id = 0;
    unsigned long colour = 0; // 0x00RRGGBB
    std::wstring name;
};

class CMxGraphDX {
public:
    static constexpr float kSegmentLength = 5.0f;
    // The bitmap is tried this many times, coarser each time, before the window draws nothing.
    static constexpr int kResourceAttempts = 6;

    explicit CMxGraphDX(CMxGraphBase& owner);

    // ---- store ----
    void AddGraph(int id, int order);
    void RemoveGraph(int id);
    void RemoveAll();
    void HideAll();
    bool Enable(int id, bool on, int channel);
    bool IsEnabled(int id, int channel);
    bool IsSet(int id);
    int GetCount(bool all);
    int GetID(int n, bool all);
    bool SetText(int id, bool tag, const wchar_t* text);
    const wchar_t* GetText(int id, bool tag);
    bool SetMinMax(int id, float minimum, float maximum, bool automatic);
    bool GetMinMax(int id, float* minimum, float* maximum);
    bool SetDiffMode(int id, bool on);
    bool SetDiffPeriod(int id, float seconds);
    bool GetDiffMode(int id);
    double GetDiffPeriod(int id);
    void SetPeriod(double seconds);
    double GetPeriod();
    bool PushVar(int id, float time, float value, int channel);
    void PushMarker(int id, float time);
    void SetMarker(int id, unsigned long colour, const wchar_t* name);
    void Reset(float origin);
    // The layout is rebuilt before the next frame.
    void RequestLayout();

    // ---- renderer (GUI thread) ----
    void Layout();
    // Draws one frame into the owner's frame picture; false when nothing could be drawn.
    bool Render();
    void CreateResources(int attempt);
    void ReleaseResources();
    void InvalidateGeometry();

    // For tests and the benchmark: the state the frames are drawn from.
    struct View {
        float period, latestTime, origin, pageStart, pageEnd, strokeWidth;
        int divisor;
        mx::RECT client;
        mx::RECT plot;
        bool hasPage;
        std::vector<int> visible;
    };
    View Look();
    const mx::Image& Page() const { return page_; }
    // The graph's state under the lock, read by f.
    template <class F> bool ReadGraph(int id, F&& f) {
        std::lock_guard guard(lock_);
        const auto found = graphs_.find(id);
        if (found == graphs_.end())
            return false;
        f(static_cast<const tagITEM&>(*found->second));
        return true;
    }
    std::deque<tagMARKER> Markers();
    // Bytes the samples, segments and markers hold (vectors by capacity).
    std::size_t MemoryBytes();
    // The legend text of a value.
    static std::wstring LegendText(const std::wstring& name, float value);

private:
    tagITEM* Find(int id);
    void Redraw();
    void AdvanceTimeAxis(float relative);
    void PruneSegments(tagCHANNEL& channel);
    bool UpdateRange(tagITEM& item);
    void PlaceStrips();
    void DrawGrid(mx::DrawContext& dc);
    void DrawGraph(mx::DrawContext& dc, tagITEM& item);
    void DrawSegment(mx::DrawContext& dc, const tagITEM& item, tagSEGMENT& segment, int channel, float dx,
                     float dy);
    void Line(mx::DrawContext& dc, mx::PointF from, mx::PointF to, mx::COLORREF colour, float width);

    CMxGraphBase& owner_;
    std::recursive_mutex lock_;
    float period_ = 60.0f;
    float latestTime_ = 0.0f;
    float origin_ = -1.0f; // unset
    float pageStart_ = 0.0f;
    float pageEnd_ = 60.0f;
    int layoutCount_ = 0;
    float strokeWidth_ = 1.0f;
    std::map<int, std::shared_ptr<tagITEM>> graphs_;
    std::vector<std::shared_ptr<tagITEM>> visible_;
    std::deque<tagMARKER> markers_;
    std::map<int, MarkerDefinition> markerDefinitions_;

    // Drawing state.
    bool resources_ = false; // the renderer's factories and legend font exist
    bool hasTarget_ = false;
    mx::SIZE targetSize_{0, 0};
    std::optional<mx::Font> legendFont_;
    mx::Image page_; // 2W x H layout units; empty when there is none
    float scaleTransform_ = 1.0f;
    int divisor_ = 1;
    mx::RECT client_{0, 0, 0, 0};
    mx::RECT plot_{0, 0, 0, 0};
    std::vector<mx::PointF> points_;
};
