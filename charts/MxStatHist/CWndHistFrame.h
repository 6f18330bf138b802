// A statistics histogram window (H or T): a hidden child window of the layer with its view, the captured data
// (CWndHistHelper) under its data lock, the capture between a start and a save, the computations of the
// results and the files written through the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "charts/MxStatHist/CMxStatHist.h"
#include "charts/MxStatHist/CWndHistHelper.h"
#include "platform/window/Window.h"

class CMxStatHistBase;
class CWndHistView;

// The two answers a stored block of index 0 gives the engine (its variables 243 and 244).
struct HistResultVars {
    float p26 = 0.0f;
    float p27 = 0.0f;
};

// What a save leaves its caller to do once no histogram lock is held: the host's file output may wait for
// the session's lock, under which the session raises events that the histograms handle under their locks.
struct HistSave {
    HistBlock block; // the block just stored, for its XML file under key; empty: no file
    std::wstring key;
    std::optional<HistResultVars> vars; // the engine's result variables, from a block of index 0
};

class CWndHistFrame : public mx::Window, public CWndHistHelper {
public:
    // Commands that toggle the curves of the odd (red) and the even (green) items.
    static constexpr int kShowRed = 44361;
    static constexpr int kShowGreen = 44362;

    explicit CWndHistFrame(CMxStatHistBase& base);
    ~CWndHistFrame() override;

    // ---- window ----
    bool OnCreate() override;
    void OnDestroy() override;
    void OnSize(int width, int height) override;
    void OnPaint(mx::DrawContext& dc) override;
    void OnClose() override;
    void OnTimer(mx::UINT_PTR id) override;
    bool OnCommand(int id) override;
    mx::LRESULT OnMessage(mx::UINT message, mx::WPARAM wParam, mx::LPARAM lParam) override;

    // ---- capture ----
    void StartCapture(const std::vector<int>& ids, double capturePeriod, int mode, double delay);
    // Any thread.
    void OnNewVar(int id, int index);
    // Ends the capture and stores one block (or, with discard, empties both lists). The caller writes the
    // block's file (WriteHistXml) and the engine's result variables once no histogram lock is held; the
    // engine announces those variables to every histogram and to the measurement at once.
    HistSave SaveHistFile(int index, bool discard);
    void ResetData();
    bool RemoveHist(unsigned index);
    int Clone(CWndHistFrame& source, int mode, double x, double y);

    // ---- results ----
    // M, D, S, vMin, vMax and xMax of the raw bins; a frame rate of 0 becomes defaultRate.
    static void ComputeItemStats(tagHIST_ITEM& item, double defaultRate);
    // mFPS, xMaxA and the aligned bins of a new block's items.
    static void AlignItems(HistBlock& block);
    // Reduces the row to its window (windowLength seconds; below 0 one per snapshot) of median centroid;
    // every window's sum goes to windows when given. False when the row has no window.
    static bool SelectMedianWindow(HistRow& row, double windowLength, std::vector<HistSnapshot>* windows);
    // One item per window of the row, appended to items.
    static int BuildWindowItems(HistRow& row, double windowLength, double defaultRate, HistBlock& items);
    // The items of every row's windows (data lock held).
    int BuildTItems(HistBlock& items);
    void MakeBT(bool clear);
    int GetHistResult(int block, int index, CMxStatHist::tagHIST_RESULT* out);
    int GetLHist(std::list<CMxStatHist::tagLHIST>& list);
    // The T window's records for GetPE (data lock held by the caller).
    int BuildPEList(std::list<CMxStatHist::tagPE_LIST>& list, bool all);
    // The T window's records for GetPulsmark without all.
    std::vector<CMxStatHist::tagPE> BuildPEItems();

    // ---- files ----
    // The picture of one block (of the whole chart in vector mode), 1280 x 800, as PNG bytes; empty for a
    // block that is not stored or a picture that cannot be drawn.
    std::vector<std::uint8_t> BlockImagePng(unsigned index);
    // The picture of the whole window, 1600 x 800, as PNG bytes; empty when it cannot be drawn.
    std::vector<std::uint8_t> FrameImagePng();
    // The "hist" XML of a saved block through the host, then the end of its file; nothing for an empty
    // block. Called with no histogram lock held.
    static void WriteHistXml(CMxStatHist& host, const HistBlock& block, const std::wstring& key);

    CMxStatHistBase& base;
    CMxStatHist& host;
    std::unique_ptr<CWndHistView> view;
    // Guards the captured data and the settings below; recursive, as capture, saving and drawing nest.
    std::recursive_mutex dataLock;
    bool drawingSuspended = false;
    double defaultFrameRate = 0.0; // for an item whose own rate is 0
    double captureDelay = 0.0;     // seconds after the start with nothing captured
    bool showRed = true;
    bool showGreen = true;
    bool vectorXByMean = false; // E of an item: M / mFPS (T) instead of xMax / 255
    bool closeAllowed = true;
    bool vectorMode = false;
    int markerCode = 0;
    bool markerColouring = false;
    int question = 0;
    std::atomic<int> redrawCounter{1};
    // Seconds of snapshots a row keeps (0: all); read by the other window of the object without its lock.
    std::atomic<double> ageLimit{0.0};

private:
    HistRow* RowOf(int id);
    bool IsCaptureDue();
    void CaptureHist(int id, HistRow& row);
    void CaptureHistFFT(int id, HistRow& row);
    void AppendSnapshot(HistRow& row, HistSnapshot snapshot, bool keepAtLeastTwoOnly);
    void UpdateLiveResult();
    HistResultVars ComputeResultVars();
    void Redraw();
    // One line in UTF-8; the answer is whether the host took it.
    static bool WriteText(CMxStatHist& host, const std::wstring& key, const std::wstring& line);
    bool DrawPng(int width, int height, bool whole, unsigned index, std::vector<std::uint8_t>& bytes);
};
