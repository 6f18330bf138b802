// The graph monitor window: time series of variables as a sweeping display, one horizontal strip per shown
// graph, each graph with two curves (channel 0 and channel 1). The host pushes samples (time, value) as its
// variables change, from any thread; the window keeps the recent history in its store, rescales the curves
// and draws a frame on a 40 ms timer when something changed.
#pragma once

#include <atomic>
#include <memory>

#include "platform/base/WinTypes.h"
#include "platform/draw/DrawContext.h"
#include "platform/image/Image.h"
#include "platform/window/Window.h"

#define MX_GRAPH_API __attribute__((visibility("default")))

class CMxGraphDX;

class MX_GRAPH_API CMxGraphBase : public mx::Window {
public:
    CMxGraphBase();
    ~CMxGraphBase() override;

    // Makes the store when there is none, and the window (500 x 300, hidden, under the desktop window, for
    // the host to re-parent) when there is none. GUI thread.
    void CreateDX();
    // A hook for subclasses; empty.
    virtual void OnInit();
    // The window's monitor scale in percent: its DPI / 96 x 100, rounded; 100 without a window.
    int getMonScale();

    // Graphs by id. order sorts the shown strips (then the id). A new graph has both channels off, automatic
    // range, no difference mode; an id given again replaces its graph and drops its samples. Members that
    // find no store, or no graph of the id, do nothing and answer false, 0 or an empty text.
    bool AddGraph(int id, int order);
    void RemoveGraph(int id);
    void RemoveAll();
    // Switches both channels of every graph off.
    void HideAll(bool unused);
    // channel 0, or 1 for any other value.
    bool Enable(int id, bool on, int channel);
    bool IsEnabled(int id, int channel);
    bool IsSet(int id);
    // all: every graph; otherwise the shown ones.
    int GetCount(bool all);
    // The n-th graph in id order (all) or in the shown order; 0 when there is none.
    int GetID(int n, bool all);
    bool SetTag(int id, const wchar_t* tag);
    bool SetName(int id, const wchar_t* name);
    // Valid until the graph goes or the text changes; empty for an unknown id, null without a store.
    const wchar_t* GetTag(int id);
    const wchar_t* GetName(int id);
    // The user's range and whether the range follows the samples of the last period instead; the shown
    // range changes with the graph's next sample.
    bool SetMinMax(int id, float minimum, float maximum, bool automatic);
    // Writes the user's range where the pointers are not null; answers the automatic flag.
    bool GetMinMax(int id, float* minimum, float* maximum);
    // Difference mode shows each value less the average of the values of the last difference period.
    bool SetDiffMode(int id, bool on);
    bool SetDiffPeriod(int id, double seconds);
    bool GetDiffMode(int id);
    double GetDiffPeriod(int id);
    // The time one page of the display spans; 0 or less, or not finite, is refused (the period stays).
    void SetPeriod(double seconds);
    double GetPeriod();

    // A sample at a time in seconds or in microseconds; false without a store, before the window is shown
    // (OnShow), for an unknown graph, a channel that is off, or a time or value that is not finite. Any
    // thread.
    bool PushVar(int id, double seconds, float value, int channel);
    bool PushVar(int id, unsigned long long microseconds, float value, int channel);
    bool PushMarker(int id, double seconds);
    bool PushMarker(int id, unsigned long long microseconds);
    // colour 0x00RRGGBB.
    void SetMarker(int id, unsigned long colour, const wchar_t* name);
    // Empties every graph's samples and starts the time axis at origin: a later sample at origin + t lies at
    // t. Graphs, their settings, the period and the markers stay.
    void Reset(double origin);
    void Reset(unsigned long long originMicroseconds);

    // show: samples are taken from now on. immediate 0 defers the rest by timer 1112 (500 ms); otherwise the
    // store is made (when shown) and the layout is rebuilt before the next frame.
    void OnShow(int show, int immediate);
    // Does nothing; answers 0.
    int OnMouseWheel(unsigned flags, short delta, mx::POINT point);

    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnDestroy() override;
    // Frames come from timer 1113; a paint shows the last one.
    bool OnEraseBackground(mx::DrawContext& dc) override;
    void OnPaint(mx::DrawContext& dc) override;

protected:
    // Null before CreateDX.
    CMxGraphDX* Store() const { return store_.load(); }

private:
    friend class CMxGraphDX;

    void UpdateScale() { scale_ = getMonScale(); }

    std::atomic<int> shown_{0};
    std::atomic<int> redrawCount_{1};
    std::unique_ptr<CMxGraphDX> ownedStore_;
    std::atomic<CMxGraphDX*> store_{nullptr};
    int scale_ = 100;
    // The last frame as the window shows it, in window pixels.
    mx::Image frame_;
};
