/*
 * Copies one window's captured data and capture state into another and can cut the copy to a time
 * range. The blocks and results are trimmed by item time, the snapshots by age from one end.
 */
#include "charts/MxStatHist/CWndHistHelper.h"

#include <algorithm>

void CWndHistHelper::TrimBlocks(BlockList& list, double from, double to) {
    for (HistBlock& block : list) {
        std::size_t first = 0;
        // Stops at the first item inside the range, so it relies on items being in ascending time.
        while (first < block.size() && block[first].t0 < from)
            ++first;
        block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(first));
        while (!block.empty() && block.back().t0 > to)
            block.pop_back();
    }
}

int CWndHistHelper::CopyFrom(const CWndHistHelper& source, int mode, double x, double y) {
    blocks = source.blocks;
    results = source.results;
    rows = source.rows;
    if (mode != 0 && !rows.empty()) {
        double earliest = -1.0;
        double latest = -1.0;
        bool any = false;
        for (const HistRow& row : rows) {
            if (row.snapshots.empty())
                continue;
            const double oldest = row.snapshots.front().time;
            const double newest = row.snapshots.back().time;
            earliest = any ? std::min(earliest, oldest) : oldest;
            latest = any ? std::max(latest, newest) : newest;
            any = true;
        }
        // Times count from the earliest snapshot of all rows: with earliest 10, x = 2 and y = 5,
        // items from 12 to 15 stay.
        const double from = earliest + x;
        const double to = earliest + y;
        TrimBlocks(blocks, from, to);
        TrimBlocks(results, from, to);
        // With equal x and y the snapshots are split at the midpoint: for 10 to 20, mode 1 keeps
        // those from 15 on and mode -1 those before 15.
        double limit = (earliest + latest) / 2;
        if (mode == 1) {
            if (x != y)
                limit = from;
            for (HistRow& row : rows)
                while (!row.snapshots.empty() && row.snapshots.front().time < limit)
                    row.snapshots.pop_front();
        } else if (mode == -1) {
            if (x != y)
                limit = to;
            for (HistRow& row : rows)
                while (!row.snapshots.empty() && row.snapshots.back().time >= limit)
                    row.snapshots.pop_back();
        }
    }
    capturing.store(source.capturing.load());
    startDate = source.startDate;
    period = source.period;
    windowLength = source.windowLength;
    return static_cast<int>(results.size() + blocks.size());
}
