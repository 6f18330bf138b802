// What the statistics histogram windows compute from captured histograms: an item's statistics, the
// alignment of a block to one frame rate, the window of median centroid, the T window's time series, the
// engine result variables and the result records read back by the host.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "MxEngine/include/MxEngineVars.h"
#include "charts/MxStatHist/CMxStatHistBase.h"
#include "charts/MxStatHist/CWndHistFrame.h"

namespace {

// Marker colours in COLORREF order, with red in the lowest byte: 0x4040FF is therefore the red
// one. They are compared as exact values, so a marker of a slightly different shade counts as
// neither green nor red.
constexpr int kGrey = 0x808080;
constexpr int kGreen = 0x40FF40;
constexpr int kRed = 0x4040FF;
// A window shorter than this counts as this.
constexpr double kShortestWindow = 0.01;
// Used when the requested length is exactly zero; a negative length means something else, see
// SelectMedianWindow.
constexpr double kDefaultWindow = 10.0;

float Within01(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

// Whether an item takes part in the results.
bool Counts(const tagHIST_ITEM& item) {
    // Callers test this before EOf and IOf, which divide by mFPS. Values that are not numbers fail
    // both comparisons and are left out too.
    return item.mFPS > 0.0f && item.M >= 0.0f;
}

// By mean, the position of M on the axis that ends at mFPS; otherwise the raw peak bin on a scale
// of 255, so xMax 51 gives 0.2.
float EOf(const tagHIST_ITEM& item, bool byMean) {
    return byMean ? item.M / item.mFPS : static_cast<float>(item.xMax) / 255.0f;
}

// Falls as the spread grows: with mFPS 60, an S of 6 gives (60 - 30) / 60 = 0.5, and an S of 12 or
// more, a fifth of mFPS, gives 0.
float IOf(const tagHIST_ITEM& item) {
    return Within01((item.mFPS - 5.0f * item.S) / item.mFPS);
}

// The running values of one block's records.
class PERecords {
public:
    explicit PERecords(bool byMean) : byMean_(byMean) {}

    // Each record carries the averages and extremes up to and including its own item, so items
    // must be passed in order, once each, and a new block needs a new object. Items with E 0.4, I
    // 0.5 and then E 0.2, I 0.7 give the second record Eavg 0.3, Iavg 0.6 and HP 0.6 / (0.3 + 0.6
    // + 0.2 + 0.2), about 0.46.
    CMxStatHist::tagPE Make(const tagHIST_ITEM& item) {
        CMxStatHist::tagPE record{};
        record.E = EOf(item, byMean_);
        record.I = IOf(item);
        ++count_;
        sumE_ += record.E;
        sumI_ += record.I;
        maxI_ = std::max(maxI_, record.I);
        minI_ = std::min(minI_, record.I);
        maxE_ = std::max(maxE_, record.E);
        minE_ = std::min(minE_, record.E);
        record.Eavg = sumE_ / static_cast<float>(count_);
        record.Iavg = sumI_ / static_cast<float>(count_);
        record.Imax = maxI_;
        record.Imin = minI_;
        record.Emax = maxE_;
        record.Emin = minE_;
        const float divisor = record.Eavg + record.Iavg + (maxI_ - minI_) + (maxE_ - minE_);
        record.HP = divisor != 0.0f ? record.Iavg / divisor : 0.0f;
        // The added half keeps the quotient finite for an M of 0; M 9.5 with S 2 gives 0.2.
        record.DP = item.M + 0.5f != 0.0f ? item.S / (item.M + 0.5f) : 0.0f;
        record.t = item.t0;
        record.tSys = item.tSys;
        record.nq = item.nq;
        return record;
    }

private:
    bool byMean_;
    int count_ = 0;
    float sumE_ = 0.0f;
    float sumI_ = 0.0f;
    // The extremes start far outside the 0 to 1 range of I, so the first record replaces both and
    // its range is zero.
    float maxI_ = -1000.0f;
    float minI_ = 1000.0f;
    float maxE_ = -1000.0f;
    float minE_ = 1000.0f;
};

// Visits the blocks at positions 0 .. n - 1 of the list that take part: not empty, and not of a single item
// while n is above 1.
template <class Visit> void ForEachCountedBlock(const BlockList& list, std::size_t n, Visit&& visit) {
    // The position also advances over skipped blocks, so n limits places in the list and not
    // visits. With n 2 and blocks of 1 and 4 items only the second is visited; with n 1 a block of
    // one item is.
    std::size_t position = 0;
    for (const HistBlock& block : list) {
        if (position++ >= n)
            break;
        if (!block.empty() && !(n > 1 && block.size() == 1))
            visit(block);
    }
}

} // namespace

// The bins are taken as evenly spaced from 0 to cFPS, and M, D and S are the weighted mean,
// variance and deviation in that unit. For cFPS 30 and bins 1, 2, 1 the step is 15, M is 60 / 4 =
// 15, D is 450 / 4 = 112.5 and S about 10.6. The default rate is filled in before the early
// returns, so an item without bins gets it as well.
void CWndHistFrame::ComputeItemStats(tagHIST_ITEM& item, double defaultRate) {
    if (item.cFPS == 0.0f)
        item.cFPS = static_cast<float>(defaultRate);
    const std::size_t n = item.raw.size();
    if (n == 0)
        return;
    const std::vector<float>& raw = item.raw;
    item.vMin = item.vMax = raw[0];
    item.xMax = 0;
    float total = 0.0f;
    for (float bin : raw)
        total += bin;
    // Also when the bins are not numbers: no statistics from them.
    if (!(total > 0.0f))
        return;
    // A single bin has no spacing; step 0 avoids the division by zero and puts M and S at 0.
    const float step = n > 1 ? item.cFPS / static_cast<float>(n - 1) : 0.0f;
    float mean = 0.0f;
    for (std::size_t i = 0; i < n; ++i)
        mean += static_cast<float>(i) * step * raw[i];
    item.M = mean / total;
    for (std::size_t i = 0; i < n; ++i) {
        // The strict comparison keeps the lowest bin when several share the maximum.
        if (raw[i] > item.vMax) {
            item.vMax = raw[i];
            item.xMax = static_cast<int>(i);
        }
        if (raw[i] < item.vMin)
            item.vMin = raw[i];
    }
    float variance = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float d = static_cast<float>(i) * step - item.M;
        variance += d * d * raw[i];
    }
    item.D = variance / total;
    item.S = std::sqrt(item.D);
}

// Moves each item's bins onto the axis of the highest rate in the block. An item at 30 beside one
// at 60 has ratio 0.5, so its bin 100 goes to bin 50, while the item at 60 keeps its bins in
// place. The block has to be complete first, since one more item with a higher rate changes the
// target of all others.
void CWndHistFrame::AlignItems(HistBlock& block) {
    float highest = 0.0f;
    for (const tagHIST_ITEM& item : block)
        if (item.cFPS > 0.0f)
            highest = std::max(highest, item.cFPS);
    for (tagHIST_ITEM& item : block) {
        item.mFPS = highest;
        // Without a usable rate there is no ratio, so the raw bins and peak are taken over
        // unchanged; mFPS has been set all the same.
        if (item.cFPS <= 0.0f || highest <= 0.0f) {
            item.xMaxA = item.xMax;
            item.aligned = item.raw;
            continue;
        }
        item.aligned.resize(item.raw.size(), 0.0f);
        // An infinite or undefined rate maps no bin.
        if (!std::isfinite(item.cFPS) || !std::isfinite(highest)) {
            item.xMaxA = item.xMax;
            continue;
        }
        const float ratio = item.cFPS / highest;
        // The peak is rounded exactly as the bins below, so it names the bin its value is mapped
        // to.
        item.xMaxA = static_cast<int>(static_cast<float>(item.xMax) * ratio + 0.5f);
        const int n = static_cast<int>(item.raw.size());
        for (int j = 0; j < n; ++j) {
            // Adding 0.5 before truncation rounds to the nearest bin. Below ratio 1 several raw
            // bins can share a target and the last one stays: at 0.5, bins 99 and 100 both give
            // 50, which ends with the value of bin 100.
            const int k = static_cast<int>(static_cast<float>(j) * ratio + 0.5f);
            if (k >= 0 && k < n)
                item.aligned[static_cast<std::size_t>(k)] = item.raw[static_cast<std::size_t>(j)];
        }
    }
}

// Sums the snapshots into sliding windows, one per anchor, and replaces the row's snapshots with
// the window of median centroid. A negative length makes each snapshot a window by itself. The
// optional list receives every window, oldest anchor first. When no window can be formed the
// result is false and the row is unchanged; otherwise its original snapshots are gone, so a caller
// that needs them passes a copy.
bool CWndHistFrame::SelectMedianWindow(HistRow& row, double windowLength,
                                       std::vector<HistSnapshot>* windows) {
    const bool single = windowLength < 0.0;
    const double width = windowLength == 0.0 ? kDefaultWindow : std::max(windowLength, kShortestWindow);
    std::vector<const HistSnapshot*> snapshots;
    for (const HistSnapshot& snapshot : row.snapshots)
        snapshots.push_back(&snapshot);
    if (snapshots.empty())
        return false;

    // Anchors, found from the newest back, kept oldest first.
    const double oldestTime = snapshots.front()->time;
    std::vector<std::size_t> anchors;
    int coloured = 0;
    for (std::size_t i = snapshots.size(); i-- > 0;) {
        if (snapshots[i]->markerColour != kGrey)
            ++coloured;
        // A snapshot ends a window if it lies at least half a width from the oldest one. Once the
        // backward walk has met a marker that is not grey, that snapshot and all older ones
        // qualify too. With width 10 and grey snapshots at 0, 3 and 6, only the one at 6 is an
        // anchor.
        if (single || std::fabs(snapshots[i]->time - oldestTime) >= width / 2 || coloured > 0)
            anchors.push_back(i);
    }
    std::reverse(anchors.begin(), anchors.end());

    const int windowCount = static_cast<int>(anchors.size());
    std::map<float, std::vector<HistSnapshot>> filed;
    for (int j = 0; j < windowCount; ++j) {
        const std::size_t anchor = anchors[static_cast<std::size_t>(j)];
        std::size_t first = anchor;
        if (!single) {
            // The window reaches back up to a full width from its anchor, so neighbouring windows
            // overlap and share snapshots.
            while (first > 0 && std::fabs(snapshots[first - 1]->time - snapshots[anchor]->time) <= width)
                --first;
        }
        HistSnapshot sum;
        // The anchor's bin count decides the size; extra bins of other members are ignored and
        // absent ones add nothing.
        sum.bins.assign(snapshots[anchor]->bins.size(), 0.0f);
        bool stamped = false;
        for (std::size_t i = first; i <= anchor; ++i) {
            const HistSnapshot& member = *snapshots[i];
            for (std::size_t b = 0; b < sum.bins.size() && b < member.bins.size(); ++b)
                sum.bins[b] += member.bins[b];
            // Time, question and second time come together from the oldest member that has a time,
            // so they describe the same snapshot.
            if (!stamped && member.time != 0.0) {
                sum.time = member.time;
                sum.question = member.question;
                sum.secondTime = member.secondTime;
                stamped = true;
            }
            if (sum.markerColour == -1)
                sum.markerColour = member.markerColour;
        }
        float weighted = 0.0f;
        float total = 0.0f;
        for (std::size_t b = 0; b < sum.bins.size(); ++b) {
            weighted += static_cast<float>(b) * sum.bins[b];
            total += sum.bins[b];
        }
        // Measured in bins, not in frequency; an empty sum gets 0 and so sorts lowest.
        sum.centroid = total > 0.0f ? weighted / total : 0.0f;
        if (windows != nullptr)
            windows->push_back(sum);
        // The key orders by centroid first and by window number second. Three windows with
        // centroids 40, 10 and 20 get 1210000, 310001 and 610002; dropping the lowest and highest
        // leaves the one at 20.
        const float key =
            (static_cast<float>(windowCount) * sum.centroid + 1.0f) * 10000.0f + static_cast<float>(j);
        // The move comes last because the copy for the caller and the key both need sum intact.
        filed[key].push_back(std::move(sum));
    }
    // Removing one from each end leaves one entry for an odd count and two for an even count, of
    // which the first is taken.
    while (filed.size() > 2) {
        filed.erase(filed.begin());
        filed.erase(std::prev(filed.end()));
    }
    if (filed.empty())
        return false;
    // The lower median; ties go to the older window.
    row.snapshots.assign(filed.begin()->second.begin(), filed.begin()->second.end());
    return true;
}

// Appends one item per window, not just the median one. Each starts as a copy of row.item, so
// identity, dates and tag carry over, and then gets the window's time, marker, bins and fresh
// statistics. The row is reduced to its median window on the way.
int CWndHistFrame::BuildWindowItems(HistRow& row, double windowLength, double defaultRate, HistBlock& items) {
    std::vector<HistSnapshot> windows;
    SelectMedianWindow(row, windowLength, &windows);
    for (const HistSnapshot& sum : windows) {
        tagHIST_ITEM item = row.item;
        item.t0 = sum.time;
        item.nq = sum.question;
        item.tSys = sum.secondTime;
        item.cMarker = sum.markerColour;
        item.raw = sum.bins;
        ComputeItemStats(item, defaultRate);
        items.push_back(std::move(item));
    }
    return static_cast<int>(windows.size());
}

// Works on the rows themselves, so each row that yields windows keeps only its median one. The
// items are not aligned here.
int CWndHistFrame::BuildTItems(HistBlock& items) {
    items.clear();
    for (HistRow& row : rows)
        BuildWindowItems(row, windowLength, defaultFrameRate, items);
    return static_cast<int>(items.size());
}

// Copies the input under the lock, computes without it and locks again only to store the outcome,
// so drawing is not held up meanwhile. Without any item the previous results stay.
void CWndHistFrame::MakeBT(bool clear) {
    if (clear) {
        std::lock_guard guard(dataLock);
        results.clear();
        return;
    }
    std::vector<HistRow> copies;
    double length = 0.0;
    double rate = 0.0;
    {
        std::lock_guard guard(dataLock);
        copies = rows;
        length = windowLength;
        rate = defaultFrameRate;
    }
    HistBlock items;
    for (HistRow& row : copies)
        BuildWindowItems(row, length, rate, items);
    if (items.empty())
        return;
    // Done once over the items of all rows, which gives them one common mFPS.
    AlignItems(items);
    std::lock_guard guard(dataLock);
    if (results.empty())
        results.push_back(std::move(items));
    else
        results.front() = std::move(items);
}

HistResultVars CWndHistFrame::ComputeResultVars() {
    const std::size_t n = blocks.size();
    double sumE = 0.0;
    double sumI = 0.0;
    int count = 0;
    ForEachCountedBlock(Shown(), n, [&](const HistBlock& block) {
        // Every second item is used, at positions 0, 2, 4 and so on.
        for (std::size_t k = 0; k < block.size(); k += 2) {
            const tagHIST_ITEM& item = block[k];
            if (!Counts(item))
                continue;
            sumE += vectorXByMean ? static_cast<double>(item.M) / item.mFPS : item.xMax / 255.0;
            sumI += std::clamp((static_cast<double>(item.mFPS) - 5.0 * item.S) / item.mFPS, 0.0, 1.0);
            ++count;
        }
    });
    double p26 = 0.0;
    double p27 = 0.0;
    if (count > 0) {
        p26 = std::clamp(sumI / count / 0.8, 0.0, 1.0);
        p27 = 1.0 - std::clamp(sumE / count / 0.8, 0.0, 1.0);
    }
    return {static_cast<float>(p26), static_cast<float>(p27)};
}

// Also answers size queries: a negative block returns the number of shown blocks, a negative index
// the number of items in the block. Either one past the end gives 0, and a null out gives the
// count without copying.
int CWndHistFrame::GetHistResult(int block, int index, CMxStatHist::tagHIST_RESULT* out) {
    std::lock_guard guard(dataLock);
    const BlockList& shown = Shown();
    if (block < 0)
        return static_cast<int>(shown.size());
    if (block >= static_cast<int>(shown.size()))
        return 0;
    const HistBlock& items = *std::next(shown.begin(), block);
    if (items.empty())
        return 0;
    const int count = static_cast<int>(items.size());
    if (index < 0)
        return count;
    if (index >= count)
        return 0;
    if (out != nullptr) {
        const tagHIST_ITEM& item = items[static_cast<std::size_t>(index)];
        *out = CMxStatHist::tagHIST_RESULT{};
        out->time = item.t0;
        // Longer histograms are cut to kBins here, whereas GetLHist leaves their bins out
        // altogether.
        std::copy_n(item.raw.begin(), std::min<std::size_t>(item.raw.size(), CMxStatHist::kBins), out->raw);
        std::copy_n(item.aligned.begin(), std::min<std::size_t>(item.aligned.size(), CMxStatHist::kBins),
                    out->aligned);
        out->M = item.M;
        out->D = item.D;
        out->S = item.S;
        out->vMin = item.vMin;
        out->vMax = item.vMax;
        out->xMax = item.xMax;
        out->xMaxA = item.xMaxA;
        out->cFPS = item.cFPS;
        out->mFPS = item.mFPS;
    }
    return count;
}

// Appends to the list and returns its total size, including entries it held before. Empty blocks
// still advance the position, so block and index can be passed straight to GetHistResult.
int CWndHistFrame::GetLHist(std::list<CMxStatHist::tagLHIST>& list) {
    std::lock_guard guard(dataLock);
    int position = 0;
    for (const HistBlock& block : Shown()) {
        for (std::size_t k = 0; k < block.size(); ++k) {
            const tagHIST_ITEM& item = block[k];
            CMxStatHist::tagLHIST entry{};
            entry.block = position;
            entry.index = static_cast<int>(k);
            entry.time = item.t0;
            entry.sDATE = item.sDATE.days;
            entry.eDATE = item.eDATE.days;
            entry.M = item.M;
            entry.D = item.D;
            entry.S = item.S;
            entry.vMin = item.vMin;
            entry.vMax = item.vMax;
            entry.xMax = item.xMax;
            entry.xMaxA = item.xMaxA;
            entry.cFPS = item.cFPS;
            entry.mFPS = item.mFPS;
            entry.nq = item.nq;
            entry.tSys = item.tSys;
            entry.id = item.id;
            // One place fewer than the array holds, so a long tag is cut and the value-initialised
            // last character still ends the text.
            const std::size_t tagLength = std::min<std::size_t>(item.tag.size(), std::size(entry.tag) - 1);
            std::copy_n(item.tag.begin(), tagLength, entry.tag);
            entry.selected = item.selected ? 1 : 0;
            entry.nGroup = item.nGroup;
            entry.cMarker = item.cMarker;
            // A histogram of more bins than the record holds is left out whole.
            if (item.raw.size() <= CMxStatHist::kBins)
                std::copy(item.raw.begin(), item.raw.end(), entry.bins);
            list.push_back(entry);
        }
        ++position;
    }
    return static_cast<int>(list.size());
}

// Groups consecutive records of one marker colour and returns the number of groups in the list.
// The running values restart with each block but the groups do not: a block that begins with the
// colour of the last group continues it.
int CWndHistFrame::BuildPEList(std::list<CMxStatHist::tagPE_LIST>& list, bool all) {
    const BlockList& shown = Shown();
    const std::size_t n = shown.size();
    if (n == 0)
        return 0;
    const bool filter = ageLimit.load() == 0.0 && !all;
    ForEachCountedBlock(shown, n, [&](const HistBlock& block) {
        PERecords records(vectorXByMean);
        for (std::size_t k = 0; k < block.size(); ++k) {
            const tagHIST_ITEM& item = block[k];
            // Filtered items are dropped before Make, so they do not enter the averages. Leading
            // reds are skipped until a green opens the list: red, green, green, red, grey gives a
            // green group of two and a red group of one.
            if (filter) {
                if (item.cMarker != kGreen && item.cMarker != kRed)
                    continue;
                if (list.empty() && item.cMarker != kGreen)
                    continue;
            }
            if (!Counts(item))
                continue;
            CMxStatHist::tagPE record = records.Make(item);
            record.pos = static_cast<int>(k);
            record.type = item.cMarker == kRed ? 1 : item.cMarker == kGreen ? 2 : 3;
            if (list.empty() || list.back().colour != item.cMarker)
                list.push_back({{}, item.cMarker});
            list.back().records.push_back(record);
        }
    });
    return static_cast<int>(list.size());
}

std::vector<CMxStatHist::tagPE> CWndHistFrame::BuildPEItems() {
    std::vector<CMxStatHist::tagPE> all;
    const std::size_t n = blocks.size();
    if (n == 0)
        return all;
    EngineAccess engine = base.Engine();
    // The lower limit of 1 keeps the loop below advancing when the setting is zero or negative;
    // without an engine every item is visited.
    const int stride = engine ? std::max(1, engine->GetI1(MX_FILTER_BTFAST)) : 1;
    ForEachCountedBlock(Shown(), n, [&](const HistBlock& block) {
        PERecords records(vectorXByMean);
        for (std::size_t k = 0; k < block.size(); k += static_cast<std::size_t>(stride)) {
            const tagHIST_ITEM& item = block[k];
            if (!Counts(item) || item.t0 < 0.0)
                continue;
            CMxStatHist::tagPE record = records.Make(item);
            // Here pos is the place in the returned vector across all blocks, unlike BuildPEList,
            // where it is the item's index within its block.
            record.pos = static_cast<int>(all.size());
            record.type = -1;
            all.push_back(record);
        }
    });
    return all;
}
