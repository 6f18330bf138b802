// The rows of one stage, handed out a few at a time to whichever thread asks next: a thread that was woken
// late or runs on a busy processor takes fewer rows instead of holding up the end of the stage.
#pragma once

#include <algorithm>
#include <atomic>

class RowChunks {
public:
    // Rows [0, rows) in chunks of chunkRows (at least one row). Called by the thread that hands the rows
    // out, before it lets any other thread take them.
    void Begin(int rows, int chunkRows) {
        rows_ = std::max(rows, 0);
        chunkRows_ = std::max(chunkRows, 1);
        next_.store(0, std::memory_order_relaxed);
    }
    // The next chunk [first, end) nobody has taken yet; false once every chunk is taken. Each chunk goes to
    // exactly one caller.
    bool Take(int& first, int& end) {
        const int chunk = next_.fetch_add(1, std::memory_order_relaxed);
        if (chunk >= (rows_ + chunkRows_ - 1) / chunkRows_)
            return false;
        first = chunk * chunkRows_;
        end = std::min(first + chunkRows_, rows_);
        return true;
    }

private:
    int rows_ = 0;
    int chunkRows_ = 1;
    std::atomic<int> next_{0};
};
