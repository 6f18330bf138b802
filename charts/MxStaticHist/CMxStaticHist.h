// The static histogram window: rows of 256-bin histograms drawn as polylines, one row per group, the
// histograms of a group over each other, with the current colour palette as a strip along the bottom. The
// window fetches nothing itself: a subclass fills each histogram through OnHistUpdate, and the window keeps,
// lays out and draws them, repainting from a 40 ms timer when something changed.
#pragma once

#include <memory>
#include <mutex>

#include "platform/base/WinTypes.h"
#include "platform/draw/DrawContext.h"
#include "platform/window/Window.h"

#define MX_STATICHIST_API __attribute__((visibility("default")))

class HistogramSet;

class MX_STATICHIST_API CMxStaticHist : public mx::Window {
public:
    CMxStaticHist();
    ~CMxStaticHist() override;

    // The colour of a window colour id (platform GetWndColor); the window paints its background with id 6.
    virtual unsigned long GetWndColor(int id);
    // Fills the 256 bins and the scale of one histogram; the base leaves them as they are.
    virtual void OnHistUpdate(int group, int id, unsigned int* bins, float* scale, int window);
    // The longest run of empty bins a curve bridges with a straight line; the base bridges none.
    virtual int GetMinStep(int group, int id);

    // Adds a histogram: the group's row (a new group takes a new row at the bottom), a pen of width pixels,
    // and window, which OnHistUpdate receives. False, changing nothing, when the group holds the id already.
    bool AddHist(int group, int id, int width, int window);
    // 256 entries, read at every drawing; null removes the strip. The entries belong to the caller and must
    // stay valid while the window may draw.
    void SetPal(mx::RGBQUAD* palette);
    // Asks OnHistUpdate for every histogram, in the order they were added. Any thread.
    void UpdateHists();
    // Timer 1 every elapse ms, or none; false without a window.
    bool StartUpdate(bool on, unsigned long elapse);
    // The window's content within rect; before the first histogram, palette or update the rectangle is
    // filled with (0, 255, 255) and the answer is false.
    bool Draw(mx::DrawContext* dc, const mx::RECT& rect);

    bool OnCreate() override;
    void OnSize(int width, int height) override;
    void OnTimer(mx::UINT_PTR id) override;
    void OnPaint(mx::DrawContext& dc) override;

protected:
    // The set, made by the first call that needs it; null before (create false).
    HistogramSet* Set(bool create);

private:
    std::mutex setLock_;
    std::unique_ptr<HistogramSet> set_;
};
