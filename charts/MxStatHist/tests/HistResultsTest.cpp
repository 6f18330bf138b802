// What the statistics histogram windows compute, worked by hand: an item's statistics, alignment, the window
// of median centroid, the T window's items, the best-item marking, the engine results and the records the
// framework reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "charts/MxStatHist/tests/StatHistTestSupport.h"

namespace {

using namespace stathist_test;

// Marker colours are held as 0xBBGGRR, so kRed has its 0xFF in the lowest byte.
constexpr int kGreen = 0x40FF40;
constexpr int kRed = 0x4040FF;

// Bin indices must be 0 to 255, and a bin listed twice keeps its last value. No statistics are
// computed here, so tests that need xMax set it themselves.
tagHIST_ITEM Bins(const std::vector<std::pair<int, float>>& bins, float fps) {
    tagHIST_ITEM item;
    item.raw.assign(256, 0.0f);
    item.aligned.assign(256, 0.0f);
    for (const auto& [bin, value] : bins)
        item.raw[static_cast<std::size_t>(bin)] = value;
    item.cFPS = fps;
    return item;
}

// One filled bin puts the centroid exactly on that bin. The second time and the question are
// derived from the time, so a test can tell which snapshot a window took them from.
HistSnapshot Snapshot(double time, int bin, int colour = -1) {
    HistSnapshot snapshot;
    snapshot.time = time;
    snapshot.secondTime = time + 0.5;
    snapshot.question = static_cast<int>(time);
    snapshot.markerColour = colour;
    snapshot.bins.assign(256, 0.0f);
    snapshot.bins[static_cast<std::size_t>(bin)] = 1.0f;
    return snapshot;
}

TEST(ItemStatistics, MeanVarianceAndSpreadOfTheFrequencies) {
    // Bin j stands for j * cFPS / 255, so the two bins are 0 and 25.5. Their mean is 12.75, the
    // variance is 12.75 squared = 162.5625, and S is its square root.
    tagHIST_ITEM item = Bins({{0, 1.0f}, {255, 1.0f}}, 25.5f);
    CWndHistFrame::ComputeItemStats(item, 0.0);
    EXPECT_FLOAT_EQ(item.M, 12.75f);
    EXPECT_FLOAT_EQ(item.D, 162.5625f);
    EXPECT_FLOAT_EQ(item.S, 12.75f);
    EXPECT_EQ(item.vMin, 0.0f);
    EXPECT_EQ(item.vMax, 1.0f);
    EXPECT_EQ(item.xMax, 0) << "the first largest bin";

    tagHIST_ITEM empty = Bins({}, 25.0f);
    // Filled beforehand so that a field left alone can be told from one reset to 0.
    empty.M = 3.0f;
    empty.D = 4.0f;
    empty.S = 2.0f;
    empty.vMax = 9.0f;
    empty.xMax = 7;
    CWndHistFrame::ComputeItemStats(empty, 0.0);
    EXPECT_EQ(empty.vMin, 0.0f);
    EXPECT_EQ(empty.vMax, 0.0f);
    EXPECT_EQ(empty.xMax, 0);
    EXPECT_EQ(empty.M, 3.0f) << "all-zero bins leave M, D and S";
    EXPECT_EQ(empty.S, 2.0f);

    // The rate of 0 is replaced by the second argument: 51 * 25.5 / 255 = 5.1. A single bin has no
    // spread, so S is 0.
    tagHIST_ITEM unrated = Bins({{51, 2.0f}}, 0.0f);
    CWndHistFrame::ComputeItemStats(unrated, 25.5);
    EXPECT_EQ(unrated.cFPS, 25.5f) << "the window's default rate";
    EXPECT_FLOAT_EQ(unrated.M, 5.1f);
    EXPECT_EQ(unrated.S, 0.0f);

    tagHIST_ITEM broken = Bins({{3, std::nanf("")}}, 25.0f);
    broken.M = 1.0f;
    CWndHistFrame::ComputeItemStats(broken, 0.0);
    EXPECT_EQ(broken.M, 1.0f) << "no statistics from bins that are not numbers";
}

TEST(Alignment, ItemsComeOntoTheAxisOfTheHighestFrameRate) {
    HistBlock block{Bins({{10, 1.0f}, {11, 2.0f}, {255, 3.0f}}, 25.0f), Bins({{40, 5.0f}}, 50.0f)};
    block[0].xMax = 11;
    block[1].xMax = 40;
    // The highest rate, 50, becomes the mFPS of both items, and bin j moves to int(j * cFPS / mFPS
    // + 0.5). Bins are assigned in rising order and not summed, so a later bin landing on the same
    // place replaces the earlier one, even with 0. Bin 255 goes to int(127.5 + 0.5) = 128.
    CWndHistFrame::AlignItems(block);
    EXPECT_EQ(block[0].mFPS, 50.0f);
    EXPECT_EQ(block[1].mFPS, 50.0f);
    EXPECT_EQ(block[0].aligned[5], 1.0f) << "bin 10 lands on int(10 / 2 + 0.5)";
    EXPECT_EQ(block[0].aligned[6], 0.0f) << "bin 11 lands on 6, and bin 12 after it on int(6.5)";
    EXPECT_EQ(block[0].aligned[128], 3.0f);
    EXPECT_EQ(block[0].xMaxA, 6);
    EXPECT_EQ(block[1].aligned, block[1].raw);
    EXPECT_EQ(block[1].xMaxA, 40);

    // With no rate above 0 there is no axis to scale to, so the bins are copied unchanged.
    HistBlock unrated{Bins({{9, 4.0f}}, 0.0f)};
    unrated[0].xMax = 9;
    CWndHistFrame::AlignItems(unrated);
    EXPECT_EQ(unrated[0].aligned, unrated[0].raw);
    EXPECT_EQ(unrated[0].xMaxA, 9);
    EXPECT_EQ(unrated[0].mFPS, 0.0f);

    // A rate that is NaN or infinite gives no usable bin position, so the aligned bins stay at 0
    // and xMaxA takes the value of xMax.
    for (float bad : {std::nanf(""), INFINITY}) {
        HistBlock odd{Bins({{9, 4.0f}}, bad), Bins({{9, 4.0f}}, 25.0f)};
        odd[0].xMax = 9;
        CWndHistFrame::AlignItems(odd);
        EXPECT_EQ(odd[0].aligned, std::vector<float>(256, 0.0f)) << bad << ": no bin is mapped";
        EXPECT_EQ(odd[0].xMaxA, 9);
    }
}

TEST(MedianWindow, TheLowerMedianOfTheWindowsCentroidsIsKept) {
    const struct {
        std::vector<int> centroids;
        int kept;
    } cases[] = {{{10, 30, 20}, 20}, {{10, 20, 30, 40}, 20}, {{50}, 50}, {{40, 10}, 10}};
    // A length of -1 turns each snapshot into its own window. For an even count the lower of the
    // two middle centroids wins, so 10, 20, 30, 40 keeps 20. The row is left with that one window
    // in place of its snapshots.
    for (const auto& c : cases) {
        HistRow row;
        double time = 1.0;
        for (int centroid : c.centroids)
            row.snapshots.push_back(Snapshot(time++, centroid));
        std::vector<HistSnapshot> windows;
        ASSERT_TRUE(CWndHistFrame::SelectMedianWindow(row, -1.0, &windows));
        EXPECT_EQ(windows.size(), c.centroids.size()) << "one window a snapshot";
        ASSERT_EQ(row.snapshots.size(), 1u);
        EXPECT_EQ(row.snapshots.front().centroid, static_cast<float>(c.kept)) << c.centroids.size();
    }
}

TEST(MedianWindow, WindowsSumTheSnapshotsOfTheirLengthBeforeEachAnchor) {
    HistRow row;
    // Each snapshot fills the bin of ten times its time, so a window's bins show which snapshots
    // went into it. With a length of 3 s the anchor at 2 s takes in 0, 1 and 2 s, and the one at 7
    // s reaches back to 4 s and finds only 6 and 7 s.
    for (double time : {0.0, 1.0, 2.0, 6.0, 7.0})
        row.snapshots.push_back(Snapshot(time, static_cast<int>(time) * 10, time == 6.0 ? kGreen : -1));
    std::vector<HistSnapshot> windows;
    ASSERT_TRUE(CWndHistFrame::SelectMedianWindow(row, 3.0, &windows));
    ASSERT_EQ(windows.size(), 5u) << "uncoloured snapshots count as coloured: every one an anchor";
    EXPECT_EQ(windows[2].bins[0] + windows[2].bins[10] + windows[2].bins[20], 3.0f) << "0 to 2 s";
    // The snapshot at 0 s is summed into the bins but passed over for the time, so time, question
    // and second time all come from the one at 1 s.
    EXPECT_EQ(windows[2].time, 1.0) << "the oldest with a time that is not 0";
    EXPECT_EQ(windows[2].question, 1);
    EXPECT_EQ(windows[2].secondTime, 1.5);
    EXPECT_EQ(windows[3].markerColour, kGreen) << "the first colour among them";
    EXPECT_EQ(windows[4].bins[60] + windows[4].bins[70], 2.0f) << "7 s reaches back to 6 s, not to 2 s";
    EXPECT_EQ(row.snapshots.size(), 1u);
}

TEST(MedianWindow, GreySnapshotsWithinHalfAWindowOfTheFirstMakeNoWindow) {
    HistRow row;
    for (double time : {1.0, 2.0, 3.0})
        row.snapshots.push_back(Snapshot(time, 5, 0x808080));
    // Half a window is 5 s, and the snapshots lie only 0, 1 and 2 s after the first, so none
    // becomes an anchor. The call returns false and must not touch the row. The window list may be
    // null.
    EXPECT_FALSE(CWndHistFrame::SelectMedianWindow(row, 10.0, nullptr));
    EXPECT_EQ(row.snapshots.size(), 3u) << "the row keeps its snapshots";
    HistBlock items;
    EXPECT_EQ(CWndHistFrame::BuildWindowItems(row, 10.0, 0.0, items), 0);
    EXPECT_TRUE(items.empty());
    row.snapshots.push_back(Snapshot(6.5, 5, 0x808080)); // 5.5 s after the first: an anchor
    EXPECT_EQ(CWndHistFrame::BuildWindowItems(row, 10.0, 0.0, items), 1);
    EXPECT_EQ(items.front().t0, 1.0);
    // The window of 10 s ending at 6.5 s covers all four snapshots, each with 1 in bin 5.
    EXPECT_EQ(items.front().raw[5], 4.0f);
}

using Results = StatHistFixture;

TEST_F(Results, OneTimeItemPutsTheEngineResults) {
    host.Create(parent.Handle(), 100, false, "x");
    host.Start(true, false, 0.0, -1.0);
    {
        std::lock_guard guard(T(host).dataLock);
        // Item takes the time, M, S and the rate. E = 5 / 25 = 0.2 and I = 1 - 5 * 1 / 25 = 0.8,
        // which makes 1 - E / I = 0.75.
        T(host).results.push_back({Item(1.0, 5.0f, 1.0f, 25.0f)});
    }
    host.Stop(0, false);
    EXPECT_FLOAT_EQ(engine.puts[MX_VAR_STAT_RES_P26], 1.0f) << "I = 0.8";
    EXPECT_FLOAT_EQ(engine.puts[MX_VAR_STAT_RES_P27], 0.75f) << "E = 0.2";
    engine.puts.clear();
    host.Stop(-1, false);
    EXPECT_TRUE(engine.puts.empty()) << "index -1 leaves them";

    // The H window reads E from the bin of the largest value; blocks of one item count only alone.
    CWndHistFrame& h = H(host);
    std::lock_guard guard(h.dataLock);
    h.blocks.clear();
    // E is now xMax / 255, here 51 / 255 = 0.2. The second item keeps this from being a block of
    // one item.
    tagHIST_ITEM bin = Item(1.0, 5.0f, 1.0f, 25.0f);
    bin.xMax = 51;
    h.blocks.push_back({bin, Item(2.0, 0, 0, 25.0f)});
    const std::optional<HistResultVars> vars = h.SaveHistFile(0, false).vars;
    ASSERT_TRUE(vars.has_value());
    EXPECT_FLOAT_EQ(vars->p27, 1.0f - 0.2f / 0.8f) << "51 / 255";
}

TEST_F(Results, TheBestItemOfEachTimeBlockIsTheEvenOneNearestTheHistogramsTime) {
    host.Create(parent.Handle(), 100, false, "x");
    {
        std::lock_guard guard(H(host).dataLock);
        H(host).blocks.push_back({Item(10.0, 1, 1, 25)});
    }
    {
        std::lock_guard guard(T(host).dataLock);
        // The histogram's time is 10 s. The even positions 0, 2 and 4 lie 10, 2 and 20 s away, so
        // position 2 wins although position 1 matches exactly.
        HistBlock block{Item(0.0, 1, 1, 25), Item(10.0, 1, 1, 25), Item(8.0, 1, 1, 25), Item(9.0, -1, 1, 25),
                        Item(30.0, 1, 1, 25)};
        T(host).blocks.push_back(block);
        T(host).blocks.push_back({Item(50.0, -1, 1, 25), Item(10.0, 1, 1, 25)});
    }
    StatHistBase(host).MarkBestItems();
    const HistBlock& first = T(host).blocks.front();
    EXPECT_TRUE(first[2].selected) << "8 s: odd positions are never candidates";
    EXPECT_FALSE(first[1].selected);
    EXPECT_FALSE(first[0].selected);
    EXPECT_TRUE(T(host).blocks.back()[0].selected) << "position 0 even when its own item does not count";
}

TEST_F(Results, HistogramResultsByBlockAndItem) {
    host.Create(parent.Handle(), 100, false, "x");
    {
        std::lock_guard guard(H(host).dataLock);
        tagHIST_ITEM item = Item(4.0, 2, 3, 25);
        item.raw[7] = 12.5f;
        item.aligned[9] = 1.5f;
        item.xMax = 7;
        H(host).blocks = {{item, Item(5, 1, 1, 25)}, {}, {Item(6, 1, 1, 25)}};
    }
    // A block of -1 asks for the number of blocks and an item of -1 for the number of items.
    // Indices past the end give 0. A valid pair returns the block's item count and fills the
    // result when one is passed.
    EXPECT_EQ(host.GetHistR(-1, 0, nullptr), 3);
    EXPECT_EQ(host.GetHistR(0, -1, nullptr), 2);
    EXPECT_EQ(host.GetHistR(1, 0, nullptr), 0) << "an empty block";
    EXPECT_EQ(host.GetHistR(3, 0, nullptr), 0);
    EXPECT_EQ(host.GetHistR(0, 2, nullptr), 0);
    CMxStatHist::tagHIST_RESULT result{};
    EXPECT_EQ(host.GetHistR(0, 0, &result), 2);
    EXPECT_EQ(result.time, 4.0);
    EXPECT_EQ(result.raw[7], 12.5f);
    EXPECT_EQ(result.aligned[9], 1.5f);
    EXPECT_EQ(result.xMax, 7);
    EXPECT_EQ(result.mFPS, 25.0f);

    // A result list hides the block list.
    {
        std::lock_guard guard(H(host).dataLock);
        H(host).results = {{Item(8, 1, 1, 25)}};
    }
    EXPECT_EQ(host.GetHistR(-1, 0, nullptr), 1);
}

TEST_F(Results, TheTimeItemsAsRecordsWithTheirTagsCut) {
    host.Create(parent.Handle(), 100, false, "x");
    {
        std::lock_guard guard(T(host).dataLock);
        tagHIST_ITEM item = Item(4.0, 2, 3, 25, kGreen);
        item.tag = std::wstring(70, L'x');
        // OLE dates count days from 30 December 1899 with the time as a fraction: 5 March 2024 is
        // 45356 and noon adds 0.5.
        item.sDATE = ToOleDate({2024, 3, 5, 12, 0, 0});
        item.selected = true;
        item.raw[3] = 9.0f;
        tagHIST_ITEM wide = Item(5.0, 2, 3, 25);
        // 300 bins do not fit the record, so none are copied and bins[0] stays 0 instead of 1; the
        // record itself is still listed.
        wide.raw.assign(300, 1.0f);
        T(host).blocks = {{item}, {wide, Item(6, 1, 1, 25)}};
    }
    std::list<CMxStatHist::tagLHIST> records;
    ASSERT_EQ(host.GetLHist(records), 3);
    const CMxStatHist::tagLHIST& first = records.front();
    EXPECT_EQ(std::wstring(first.tag).size(), 63u);
    EXPECT_EQ(first.sDATE, 45356.5);
    EXPECT_EQ(first.selected, 1);
    EXPECT_EQ(first.cMarker, kGreen);
    EXPECT_EQ(first.bins[3], 9.0f);
    const CMxStatHist::tagLHIST& second = *std::next(records.begin());
    EXPECT_EQ(second.block, 1);
    EXPECT_EQ(second.index, 0);
    EXPECT_EQ(second.bins[0], 0.0f) << "more than 256 bins are left out";
    host.SetGroup(4);
    EXPECT_EQ(T(host).blocks.front().front().nGroup, 4);
}

TEST_F(Results, PERecordsRunPerBlockAndAreGroupedByMarkerColour) {
    host.Create(parent.Handle(), 100, false, "x");
    {
        std::lock_guard guard(T(host).dataLock);
        T(host).blocks = {{Item(1, 5, 1, 25, kRed), Item(2, 10, 2, 25, kGreen), Item(3, 5, 1, 25, kGreen),
                           Item(4, 5, 1, 25, -1), Item(5, -1, 1, 25, kRed), Item(6, 2.5f, 1, 25, kRed)},
                          {Item(9, 5, 1, 25, kRed)}};
    }
    std::list<CMxStatHist::tagPE_LIST> lists;
    // The red item ahead of the first green and the item without a colour are dropped. Green is
    // then met first and leads the list, with the items at 2 and 3 s as its records.
    EXPECT_EQ(host.GetPE(lists, false), 2) << "limit 0: nothing before the first green, then green and red";
    ASSERT_EQ(lists.front().colour, kGreen);
    ASSERT_EQ(lists.front().records.size(), 2u);
    const CMxStatHist::tagPE& second = lists.front().records.back();
    EXPECT_EQ(second.pos, 2);
    EXPECT_EQ(second.type, 2);
    EXPECT_FLOAT_EQ(second.E, 0.2f);
    EXPECT_FLOAT_EQ(second.I, 0.8f);
    // The averages are (0.4 + 0.2) / 2 for E and (0.6 + 0.8) / 2 for I. The two terms of 0.2 in HP
    // below equal the spans of E and of I.
    EXPECT_FLOAT_EQ(second.Eavg, 0.3f) << "over the records of the block so far";
    EXPECT_FLOAT_EQ(second.Iavg, 0.7f);
    EXPECT_FLOAT_EQ(second.Imax, 0.8f);
    EXPECT_FLOAT_EQ(second.Imin, 0.6f);
    EXPECT_FLOAT_EQ(second.HP, 0.7f / (0.3f + 0.7f + 0.2f + 0.2f));
    EXPECT_FLOAT_EQ(second.DP, 1.0f / 5.5f);
    EXPECT_EQ(lists.back().colour, kRed);
    EXPECT_EQ(lists.back().records.size(), 1u) << "the red item of 2.5";
    EXPECT_EQ(lists.back().records.front().type, 1);

    lists.clear();
    host.GetPE(lists, true);
    std::size_t total = 0;
    for (const auto& element : lists)
        total += element.records.size();
    EXPECT_EQ(total, 5u) << "all: every item that counts, the single-item block left out";
    EXPECT_EQ(lists.front().colour, kRed) << "the first item's colour";

    // The leading red item is no longer dropped, so red heads the list again. Emptying the list
    // first lets its size be compared with the count returned.
    host.SetMaxT(5.0);
    lists.clear();
    const int elements = host.GetPE(lists, false);
    EXPECT_EQ(elements, static_cast<int>(lists.size()));
    EXPECT_EQ(lists.front().colour, kRed) << "with an age limit nothing is filtered";
}

TEST_F(Results, PulsmarkRecordsAsAnAllocatedArrayOrAVector) {
    host.Create(parent.Handle(), 100, false, "x");
    engine.i1[MX_FILTER_BTFAST] = 2;
    {
        std::lock_guard guard(T(host).dataLock);
        // Without all, positions 0, 2 and 4 are taken, which are 1, 3 and 5 s. The field pos
        // counts records and not items, so the last one has 2.
        T(host).blocks = {
            {Item(1, 5, 1, 25), Item(2, 5, 1, 25), Item(3, 5, 1, 25), Item(-1, 5, 1, 25), Item(5, 5, 1, 25)}};
    }
    int count = 0;
    CMxStatHist::tagPE* records = host.GetPulsmark(&count, false);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(count, 3) << "every second item, the one before 0 s left out";
    EXPECT_EQ(records[2].t, 5.0);
    EXPECT_EQ(records[2].pos, 2);
    EXPECT_EQ(records[2].type, -1);
    // The array belongs to the caller and is released with free, not delete; the overload below
    // returns a vector and needs no release.
    std::free(records);
    EXPECT_EQ(host.GetPulsmark(false).size(), 3u);
    EXPECT_EQ(host.GetPulsmark(true).size(), 5u) << "all: every item, whatever its time";

    // Before a stop only the result list holds blocks: no records without all.
    {
        std::lock_guard guard(T(host).dataLock);
        T(host).results = T(host).blocks;
        T(host).blocks.clear();
    }
    // Set to 9 to show that the call writes the count even when it returns null.
    count = 9;
    EXPECT_EQ(host.GetPulsmark(&count, false), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(Results, MakeBTBuildsTheLiveTimeSeriesAndClears) {
    host.Create(parent.Handle(), 100, false, "x");
    // Bin 20 holds 3 counts at a rate of 25. Each frame below adds one snapshot to the row, at 0
    // to 24 s.
    engine.Give(MX_VAR_HIST_N_A0, {{20, 3}}, 25.0f);
    host.Start(true, false, 0.0, -1.0);
    host.SetMaxT(100.0); // no live result of its own
    for (int i = 0; i < 25; ++i) {
        host.SetTime(i);
        Frame();
    }
    host.SetTBest(10.0, -1.0);
    // With false, one block is made from the rows, which stay whole; with true, the result list is
    // only emptied.
    host.MakeBT(false);
    ASSERT_EQ(T(host).results.size(), 1u);
    EXPECT_EQ(T(host).results.front().size(), 25u) << "a window for each uncoloured snapshot";
    EXPECT_EQ(T(host).rows[0].snapshots.size(), 25u) << "the rows themselves keep their snapshots";
    EXPECT_EQ(T(host).results.front().back().mFPS, 25.0f);
    host.MakeBT(true);
    EXPECT_TRUE(T(host).results.empty());

    host.SetMaxT(0.0);
    Frame(); // the live result on every frame while H keeps all
    EXPECT_EQ(T(host).results.size(), 1u);
}

} // namespace
