// Rows handed out a chunk at a time to whichever thread asks next: every row goes to exactly one thread, and
// on the engine the rows' results are the same however many workers took them. The ThreadSanitizer build
// runs these; it sees a row written by two threads, or read before its writer has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "MxEngine/base/RowChunks.h"
#include "MxEngine/core/tests/FrameRoadFixture.h"
#include "MxEngine/core/tests/MovingFrames.h"
#include "MxEngine/core/tests/StepClock.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/System.h"

namespace {

using roadtest::RoadEngine;
using roadtest::RoadSettings;

struct Job {
    int rows;
    int chunkRows;
    int threads;
};

// The job's threads take its chunks until none is left, each calling chunk(first, end) for the ones it took.
void TakeChunksOnThreads(RowChunks& chunks, const Job& job,
                         const std::function<void(int first, int end)>& chunk) {
    std::vector<std::thread> threads;
    for (int t = 0; t < job.threads; ++t)
        threads.emplace_back([&] {
            int first = 0;
            int end = 0;
            while (chunks.Take(first, end))
                chunk(first, end);
        });
    for (std::thread& t : threads)
        t.join();
}

TEST(RowChunksRace, EveryRowGoesToOneThread) {
    // A last chunk shorter than the others; more threads than chunks; no rows; one thread.
    const Job jobs[] = {{1001, 8, 6}, {20, 16, 6}, {0, 8, 3}, {37, 5, 1}};
    RowChunks chunks;
    for (const Job& job : jobs) {
        // Plain counters: a row taken twice is a race as well as a count of 2.
        std::vector<int> hits(static_cast<std::size_t>(job.rows), 0);
        chunks.Begin(job.rows, job.chunkRows);
        TakeChunksOnThreads(chunks, job, [&](int first, int end) {
            EXPECT_LE(end - first, job.chunkRows);
            for (int y = first; y < end; ++y)
                ++hits[static_cast<std::size_t>(y)];
        });
        for (int y = 0; y < job.rows; ++y)
            EXPECT_EQ(hits[static_cast<std::size_t>(y)], 1) << job.rows << " rows, row " << y;
    }
}

// Rows that read the rows beside them, after a first step made them in the same chunks: every row is done
// once, and only once it and both its neighbours are made (plain flags: a row read before its maker has
// handed it over is a race).
TEST(RowChunksRace, SeamRowsWaitForBothChunksAndGoToOneThread) {
    // A last chunk of one row; chunks of two rows; one chunk; no rows.
    const Job jobs[] = {{1001, 8, 6}, {17, 2, 4}, {5, 8, 3}, {0, 8, 2}};
    RowChunks chunks;
    RowChunkSeams seams;
    for (const Job& job : jobs) {
        const auto n = static_cast<std::size_t>(job.rows);
        std::vector<int> made(n, 0);
        std::vector<int> done(n, 0);
        std::vector<int> early(n, 0);
        seams.Begin(job.rows, job.chunkRows);
        chunks.Begin(job.rows, job.chunkRows);
        TakeChunksOnThreads(chunks, job, [&](int first, int end) {
            for (int y = first; y < end; ++y)
                made[static_cast<std::size_t>(y)] = 1;
            seams.AfterMade(first, end, [&](int a, int b) {
                for (int y = a; y < b; ++y) {
                    for (int z = std::max(y - 1, 0); z <= std::min(y + 1, job.rows - 1); ++z)
                        early[static_cast<std::size_t>(y)] += made[static_cast<std::size_t>(z)] == 0;
                    ++done[static_cast<std::size_t>(y)];
                }
            });
        });
        for (std::size_t y = 0; y < n; ++y) {
            EXPECT_EQ(done[y], 1) << job.rows << " rows, row " << y;
            EXPECT_EQ(early[y], 0) << job.rows << " rows, row " << y;
        }
    }
}

using Values = std::vector<float>;

constexpr int kWidth = 96;
constexpr int kHeight = 72;

// What read takes of the road after a short synthetic sequence of frames on the given number of workers.
template <class Read> auto AfterMovingFrames(int workers, int frames, Read read) {
    constexpr int kFramePeriodUs = 33333;
    mx::test::StepClockScope time;
    RoadSettings settings;
    settings.threads = workers;
    RoadEngine road(settings);
    // The face library looks for faces beside the road, on its own thread: whether it has found one in these
    // frames by a given frame depends on the machine, not on the rows.
    road.store->PutI1(MX_FACE_ENABLE, 0, 0, false);
    road.store->PutI1(MX_FILTER_SP, 1, 0, false);
    for (int i = 0; i < frames; ++i) {
        road.Feed(roadtest::MovingFrame(kWidth, kHeight, i), kWidth, kHeight, 24,
                  (i + 1) * kFramePeriodUs / 1e6);
        time.clock.Advance(std::chrono::microseconds(kFramePeriodUs));
    }
    return read(road);
}

// Every bank-0 variable.
Values RunOn(int workers) {
    return AfterMovingFrames(workers, 30, [](RoadEngine& road) {
        Values out;
        for (int id = 0; id < MX_VAR_CNT; ++id) {
            float f1 = 0.0f;
            float f2 = 0.0f;
            road.store->GetF(id, &f1, &f2, 0);
            out.push_back(f1);
            out.push_back(f2);
        }
        return out;
    });
}

// The frame-pair rows, the aura rows and the zone rows are taken in chunks by the workers and the emission,
// and a worker done with its own window sums helps with those of a worker whose delta rows are made: with
// one worker or with seven (bands of eleven rows, the chunks of the aura rows larger than a band), each row
// is measured once, and only from delta rows already made. The delta sums are added band by band, so values
// may differ by rounding, and the variables that tell the machine's state (memory, the worker count) are not
// the frames'.
TEST(RowChunksRace, TheResultsDoNotDependOnTheWorkers) {
    const Values one = RunOn(1);
    const Values seven = RunOn(7);
    for (std::size_t i = 0; i < one.size(); ++i) {
        const int id = static_cast<int>(i / 2);
        if (id == MX_VAR_MEMORY_USAGE || id == MX_VAR_THREADS_MAX)
            continue;
        const float a = one[i];
        const float b = seven[i];
        if (std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b))
            continue;
        EXPECT_LE(std::fabs(a - b), 1e-4f * std::max(1.0f, std::fabs(a)))
            << "variable " << id << ": " << a << " and " << b;
    }
}

struct Planes {
    std::vector<float> results;       // every slot's A and B result planes
    std::vector<std::int16_t> images; // and their 16-bit images
    std::vector<float> projections;   // the published column and row projections of slot and half
    std::vector<float> sums;          // the published sums and non-zero counts of the result planes
    std::vector<int> outline;         // the head outline's edges, which the zone sums of the images give
};

// Every slot's result planes, images and what the emission adds up from them, the isolated-point filter on.
Planes PlanesOn(int workers) {
    return AfterMovingFrames(workers, 12, [](RoadEngine& road) {
        constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
        Planes out;
        const std::vector<StatLineSetGroup>& published = *road.engine->GetAuraStatSets();
        for (int s = 0; s < static_cast<int>(road.engine->GetImagesMX()->size()); ++s) {
            for (const int half : {0, 1}) {
                const float* results = road.Plane(s, 2 + half);
                const short* image = road.Image(s, half);
                out.results.insert(out.results.end(), results, results + kPixels);
                out.images.insert(out.images.end(), image, image + kPixels);
            }
            if (static_cast<std::size_t>(s) >= published.size())
                continue;
            const StatLineSet& set = published[static_cast<std::size_t>(s)][0];
            for (const CMXEngineXHist* projection : {&set.columnA, &set.rowA, &set.columnB, &set.rowB})
                out.projections.insert(out.projections.end(), projection->values.begin(),
                                       projection->values.end());
            out.sums.insert(out.sums.end(), set.integrals, set.integrals + 4);
            for (const AuraStatBlock* block : {&set.a, &set.b}) {
                out.outline.insert(out.outline.end(), block->leftEdges.begin(), block->leftEdges.end());
                out.outline.insert(out.outline.end(), block->rightEdges.begin(), block->rightEdges.end());
                out.outline.push_back(block->centre);
            }
        }
        return out;
    });
}

// Stage 7 makes the result planes from the window's sums a unit of rows at a time, the filter's neighbour
// rows across the unit's edges too: each worker takes the units of its own band, then those left of other
// bands, while the threads of the units beside it write their own rows. With seven workers (bands of eleven
// rows, which do not line up with the units) every pixel is the same as with one, to the bit, and no
// thread reads a row another one writes; the projections and sums are added up unit by unit in row order,
// so they are the same to the bit as well, and so are the zone sums that give the outline.
TEST(RowChunksRace, TheResultPlanesDoNotDependOnTheWorkers) {
    const Planes one = PlanesOn(1);
    const Planes seven = PlanesOn(7);
    ASSERT_FALSE(one.results.empty());
    EXPECT_TRUE(std::any_of(one.results.begin(), one.results.end(), [](float v) { return v > 1.0f; }))
        << "the frames move";
    EXPECT_EQ(seven.results, one.results);
    EXPECT_EQ(seven.images, one.images);
    ASSERT_FALSE(one.projections.empty());
    EXPECT_TRUE(std::any_of(one.sums.begin(), one.sums.end(), [](float v) { return v > 1.0f; }));
    EXPECT_TRUE(std::any_of(one.outline.begin(), one.outline.end(), [](int x) { return x > 0; }))
        << "the outline is found";
    for (std::size_t i = 0; i < one.projections.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(seven.projections[i]),
                  std::bit_cast<std::uint32_t>(one.projections[i]))
            << "projection value " << i << ": " << seven.projections[i] << " and " << one.projections[i];
    EXPECT_EQ(seven.sums, one.sums);
    EXPECT_EQ(seven.outline, one.outline);
}

// Seven workers on a machine of four processors: two take the stages and have the rows, and each runs the
// shares of the frame that go by worker (the slot halves of stage 9, the parts of the face area, the
// groups) for the sleeping ones too. The planes and what is added up from them unit by unit are the same to
// the bit as when all seven take the stages, the delta sums, added band by band, within their rounding; no
// thread touches a sleeping worker's share while another does.
TEST(RowChunksRace, WorkersLeftAsleepHaveTheirSharesRunByTheOthers) {
    const auto on = [](int processors) {
        mx::SetProcessorCountForTesting(processors);
        Planes planes = PlanesOn(7);
        Values values = RunOn(7);
        mx::SetProcessorCountForTesting(0);
        return std::pair{std::move(planes), std::move(values)};
    };
    const auto [all, allValues] = on(16);
    const auto [two, twoValues] = on(4);
    ASSERT_TRUE(std::any_of(all.results.begin(), all.results.end(), [](float v) { return v > 1.0f; }));
    EXPECT_EQ(two.results, all.results);
    EXPECT_EQ(two.images, all.images);
    EXPECT_EQ(two.sums, all.sums);
    EXPECT_EQ(two.outline, all.outline);
    ASSERT_EQ(twoValues.size(), allValues.size());
    for (std::size_t i = 0; i < allValues.size(); ++i) {
        const int id = static_cast<int>(i / 2);
        if (id == MX_VAR_MEMORY_USAGE)
            continue;
        EXPECT_LE(std::fabs(twoValues[i] - allValues[i]), 1e-4f * std::max(1.0f, std::fabs(allValues[i])))
            << "variable " << id << ": " << twoValues[i] << " and " << allValues[i];
    }
}

} // namespace
