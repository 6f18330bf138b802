// The data a statistics histogram window holds: its rows (one per watched variable) with their captured
// snapshots, the list of stored blocks (one per save) and the result list, and the capture's settings. The
// window's data lock guards all of it.
#pragma once

#include <atomic>
#include <list>
#include <string>
#include <vector>

#include "platform/base/TextHelpers.h"

// One item of a block.
struct tagHIST_ITEM {
    double t0 = 0.0;            // host clock of the histogram the item was made from
    std::vector<float> raw;     // the histogram ("UNALIGNED")
    std::vector<float> aligned; // re-binned to the block's highest frame rate ("ALIGNED")
    OleDate sDATE;              // capture start
    OleDate eDATE;              // H: the save; T: the capture start
    float M = 0.0f;             // mean frequency
    float D = 0.0f;             // its variance
    float S = 0.0f;             // its standard deviation
    float vMin = 0.0f;
    float vMax = 0.0f;
    int xMax = 0;          // the first largest bin
    int xMaxA = 0;         // xMax on the aligned axis
    float cFPS = 0.0f;     // the histogram's frame rate
    float mFPS = 0.0f;     // the block's largest cFPS
    int nq = 0;            // question at capture
    double tSys = 0.0;     // second reading of the host clock
    int id = 0;            // engine variable
    std::wstring tag;      // its tag, "*" without an engine
    bool selected = false; // the block's item nearest the reference time
    int nGroup = 0;
    int cMarker = 0; // T: COLORREF of the item's marker, -1 uncoloured
};

using HistBlock = std::vector<tagHIST_ITEM>;
using BlockList = std::list<HistBlock>;

struct HistSnapshot {
    double time = 0.0;
    float centroid = 0.0f;
    int markerColour = -1; // COLORREF, -1 none
    int question = 0;
    double secondTime = 0.0;
    std::vector<float> bins;
};

struct HistRow {
    tagHIST_ITEM item;                 // the row's current item; saved copies of it form the blocks
    std::vector<int> intBins;          // what the engine fills
    std::vector<float> sum;            // H: the summed windows since the capture start
    std::list<HistSnapshot> snapshots; // oldest first
};

class CWndHistHelper {
public:
    // The list the results are read from: the result list when it holds a block, else the block list.
    const BlockList& Shown() const { return results.empty() ? blocks : results; }
    BlockList& Shown() { return results.empty() ? blocks : results; }

    // Takes over source's data (its data lock held by the caller), trimmed by mode to the times x and y
    // after the source's earliest snapshot; answers the number of blocks in both lists afterwards.
    int CopyFrom(const CWndHistHelper& source, int mode, double x, double y);
    // Drops items from the front of every block while their time is below from, then from the back while
    // it is above to; emptied blocks stay.
    static void TrimBlocks(BlockList& list, double from, double to);

    int rowMode = 0; // 2 (H) or 6 (T) while capturing, 0 after a save
    BlockList blocks;
    BlockList results;
    std::vector<HistRow> rows;
    // Cleared before a save takes the lock, so that captures waiting for it are the last.
    std::atomic<bool> capturing{false};
    OleDate startDate;
    double period = 0.0;       // seconds; the capture stops by itself after it when above 0
    double windowLength = 0.0; // seconds of one time window; below 0 one window per histogram
};
