// The rows of one stage, handed out a few at a time to whichever thread asks next: a thread that was woken
// late or runs on a busy processor takes fewer rows instead of holding up the end of the stage.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>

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

// Rows whose work reads the rows beside them as an earlier step makes them, run in the same chunks as that
// step: a thread that has made a chunk's rows does those of its rows that need nothing of the chunks beside
// it. The last row of a chunk and the first of the next need both chunks made: they go to whichever of the
// two threads is second to make its chunk (the seam's count, release and acquire, hands the first thread's
// rows over). Nobody waits for another chunk.
class RowChunkSeams {
public:
    // The chunks of a RowChunks Begin(rows, chunkRows) with chunkRows of at least 2 (a chunk of one row
    // would meet two seams in one row). Called before any thread takes a chunk.
    void Begin(int rows, int chunkRows) {
        rows_ = std::max(rows, 0);
        chunkRows_ = std::max(chunkRows, 2);
        const std::size_t seams = static_cast<std::size_t>((rows_ + chunkRows_ - 1) / chunkRows_) + 1;
        if (seams > capacity_) {
            seams_ = std::make_unique<std::atomic<int>[]>(seams);
            capacity_ = seams;
        }
        for (std::size_t i = 0; i < seams; ++i)
            seams_[i].store(0, std::memory_order_relaxed);
    }
    // After the chunk [first, end) is made: rows(a, b) for the rows it can do now.
    template <class Rows> void AfterMade(int first, int end, Rows&& rows) {
        const int inner = first == 0 ? first : first + 1;
        const int innerEnd = end == rows_ ? end : end - 1;
        if (inner < innerEnd)
            rows(inner, innerEnd);
        if (first > 0)
            Meet(first, rows);
        if (end < rows_)
            Meet(end, rows);
    }

private:
    // The seam above row `row`, the first row of a chunk.
    template <class Rows> void Meet(int row, Rows& rows) {
        if (seams_[static_cast<std::size_t>(row / chunkRows_)].fetch_add(1, std::memory_order_acq_rel) == 1)
            rows(row - 1, row + 1);
    }

    int rows_ = 0;
    int chunkRows_ = 2;
    std::unique_ptr<std::atomic<int>[]> seams_;
    std::size_t capacity_ = 0;
};
