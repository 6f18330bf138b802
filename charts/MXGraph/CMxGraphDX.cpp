// The graph store: graphs and their channels, samples in 5-second segments, the time axis, the display
// ranges and the markers.
#include "charts/MXGraph/CMxGraphDX.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "charts/MXGraph/CMxGraphBase.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"

namespace {

// Room reserved in a fresh segment: 50 samples a second.
constexpr std::size_t kSegmentReserve = static_cast<std::size_t>(CMxGraphDX::kSegmentLength * 50);
// History older than this many periods is dropped.
constexpr float kHistoryPeriods = 10.0f;

// Channel 0, or channel 1 for any other number.
template <class Item> auto& ChannelOf(Item& item, int channel) {
    // The return type follows the constness of the item, so the same helper serves the read-only
    // lookup in IsEnabled and the writing ones.
    return item.channels[channel == 0 ? 0 : 1];
}

} // namespace

// Only a reference is kept, so the owner must outlive the store. It does, as CMxGraphBase holds
// the store in a unique_ptr member.
CMxGraphDX::CMxGraphDX(CMxGraphBase& owner) : owner_(owner) {}

// Takes no lock: the caller must hold lock_ and use the pointer only while it does, since another
// thread may replace or erase the graph afterwards.
tagITEM* CMxGraphDX::Find(int id) {
    const auto found = graphs_.find(id);
    return found != graphs_.end() ? found->second.get() : nullptr;
}

// Only raises the owner's atomic counter and touches no window, so it may be called from any
// thread. The owner's frame timer picks the count up.
void CMxGraphDX::Redraw() {
    owner_.redrawCount_.fetch_add(1);
}

void CMxGraphDX::RequestLayout() {
    std::lock_guard guard(lock_);
    ++layoutCount_;
}

// A new item always takes the place of one with the same id, so nothing of the old graph carries
// over. visible_ holds shared pointers, so a replaced or removed graph that was on display stays
// alive there until that list is rebuilt.
void CMxGraphDX::AddGraph(int id, int order) {
    std::lock_guard guard(lock_);
    auto item = std::make_shared<tagITEM>();
    item->id = id;
    item->order = order;
    graphs_[id] = std::move(item);
    ++layoutCount_;
}

void CMxGraphDX::RemoveGraph(int id) {
    std::lock_guard guard(lock_);
    graphs_.erase(id);
    ++layoutCount_;
}

void CMxGraphDX::RemoveAll() {
    std::lock_guard guard(lock_);
    graphs_.clear();
    ++layoutCount_;
}

// Enable takes lock_ again while it is held here, so lock_ has to be a recursive mutex. Enable
// does not add or erase graphs, which keeps this iteration valid. Samples already stored remain.
void CMxGraphDX::HideAll() {
    std::lock_guard guard(lock_);
    for (auto& [id, item] : graphs_) {
        Enable(id, false, 0);
        Enable(id, false, 1);
    }
    ++layoutCount_;
}

bool CMxGraphDX::Enable(int id, bool on, int channel) {
    std::lock_guard guard(lock_);
    tagITEM* item = Find(id);
    if (item == nullptr)
        return false;
    tagCHANNEL& target = ChannelOf(*item, channel);
    // Only a real change asks for a new layout. The answer is true either way, as it tells that
    // the graph exists and not that something was switched.
    if (target.enabled != on) {
        target.enabled = on;
        ++layoutCount_;
    }
    return true;
}

bool CMxGraphDX::IsEnabled(int id, int channel) {
    std::lock_guard guard(lock_);
    const tagITEM* item = Find(id);
    return item != nullptr && ChannelOf(*item, channel).enabled;
}

bool CMxGraphDX::IsSet(int id) {
    std::lock_guard guard(lock_);
    return Find(id) != nullptr;
}

// The shown count comes from visible_, the list of the last layout, so a graph just enabled or
// removed is reflected only once that list is rebuilt.
int CMxGraphDX::GetCount(bool all) {
    std::lock_guard guard(lock_);
    return static_cast<int>(all ? graphs_.size() : visible_.size());
}

int CMxGraphDX::GetID(int n, bool all) {
    std::lock_guard guard(lock_);
    if (n < 0)
        return 0;
    if (all) {
        if (n >= static_cast<int>(graphs_.size()))
            return 0;
        // The map is walked from its start, so the cost grows with n. With ids 3, 7 and 9, n = 1
        // answers 7.
        return std::next(graphs_.begin(), n)->first;
    }
    return n < static_cast<int>(visible_.size()) ? visible_[static_cast<std::size_t>(n)]->id : 0;
}

bool CMxGraphDX::SetText(int id, bool tag, const wchar_t* text) {
    std::lock_guard guard(lock_);
    tagITEM* item = Find(id);
    if (item == nullptr)
        return false;
    (tag ? item->tag : item->name) = text != nullptr ? text : L"";
    Redraw();
    return true;
}

const wchar_t* CMxGraphDX::GetText(int id, bool tag) {
    std::lock_guard guard(lock_);
    const tagITEM* item = Find(id);
    if (item == nullptr)
        return L"";
    return (tag ? item->tag : item->name).c_str();
}

// The values are only stored here. UpdateRange takes them up when the graph's next sample is
// pushed.
bool CMxGraphDX::SetMinMax(int id, float minimum, float maximum, bool automatic) {
    std::lock_guard guard(lock_);
    tagITEM* item = Find(id);
    if (item == nullptr)
        return false;
    item->userMinimum = minimum;
    item->userMaximum = maximum;
    item->autoRange = automatic;
    return true;
}

// False has two meanings: the range is set by the user, or there is no such graph. In the second
// case the pointers are not written, so the caller's variables keep their values.
bool CMxGraphDX::GetMinMax(int id, float* minimum, float* maximum) {
    std::lock_guard guard(lock_);
    const tagITEM* item = Find(id);
    if (item == nullptr)
        return false;
    if (minimum != nullptr)
        *minimum = item->userMinimum;
    if (maximum != nullptr)
        *maximum = item->userMaximum;
    return item->autoRange;
}

bool CMxGraphDX::SetDiffMode(int id, bool on) {
    std::lock_guard guard(lock_);
    tagITEM* item = Find(id);
    if (item == nullptr)
        return false;
    // Samples already stored are not converted. The mode applies to those pushed from now on, so a
    // curve may hold both kinds until the old ones are pruned.
    item->differenceMode = on;
    Redraw();
    return true;
}

bool CMxGraphDX::SetDiffPeriod(int id, float seconds) {
    std::lock_guard guard(lock_);
    tagITEM* item = Find(id);
    if (item == nullptr)
        return false;
    item->differencePeriod = seconds;
    Redraw();
    return true;
}

bool CMxGraphDX::GetDiffMode(int id) {
    std::lock_guard guard(lock_);
    const tagITEM* item = Find(id);
    return item != nullptr && item->differenceMode;
}

double CMxGraphDX::GetDiffPeriod(int id) {
    std::lock_guard guard(lock_);
    const tagITEM* item = Find(id);
    return item != nullptr ? item->differencePeriod : 0.0;
}

void CMxGraphDX::SetPeriod(double seconds) {
    // The test below is made on the narrowed value, the one that will be used: 1e-60 is positive
    // as a double but becomes 0 as a float and is refused. Writing it as !(period > 0) also
    // catches NaN, for which every ordering comparison is false.
    const float period = static_cast<float>(seconds);
    // The period divides every position on the time axis.
    if (!(period > 0.0f) || !std::isfinite(period)) {
        mx::ReportEvent("MXGraph", mx::EventType::Warning,
                        mx::FormatC("graph period %g refused; it stays %g", seconds, GetPeriod()));
        return;
    }
    std::lock_guard guard(lock_);
    if (period != period_) {
        period_ = period;
        ++layoutCount_;
    }
}

double CMxGraphDX::GetPeriod() {
    std::lock_guard guard(lock_);
    return period_;
}

// The display moves in whole pages. With a period of 10 and a latest time of 37.5 the page is 3
// and spans 30 to 40; at exactly 40 it turns to 40 to 50. The maximum keeps a late sample from
// moving the axis back.
void CMxGraphDX::AdvanceTimeAxis(float relative) {
    latestTime_ = std::max(latestTime_, relative);
    const float page = std::floor(latestTime_ / period_);
    pageStart_ = page * period_;
    pageEnd_ = pageStart_ + period_;
}

// Segments go as a whole, judged by their start time. With a period of 10 and a latest time of 237
// the limit is 137: the segment starting at 135 is dropped and the one at 140 stays. The map is
// sorted by start, so the loop can stop at the first segment young enough.
void CMxGraphDX::PruneSegments(tagCHANNEL& channel) {
    const float oldest = latestTime_ - kHistoryPeriods * period_;
    while (!channel.segments.empty() && channel.segments.begin()->first <= oldest)
        channel.segments.erase(channel.segments.begin());
}

// Answers whether the display range changed, so that PushVar can mark the stored segments. An
// automatic range spans the samples of both channels that are enabled, and since stored samples
// are already differenced, it follows the differences in difference mode.
bool CMxGraphDX::UpdateRange(tagITEM& item) {
    float minimum = item.userMinimum;
    float maximum = item.userMaximum;
    if (item.autoRange) {
        // The ends start out inverted so that the first sample found sets both of them.
        minimum = FLT_MAX;
        maximum = -FLT_MAX;
        // The window is one period back from the latest time and not the current page, so the
        // range does not collapse to a few samples just after a page turn.
        const float from = latestTime_ - period_;
        for (const tagCHANNEL& channel : item.channels) {
            if (!channel.enabled)
                continue;
            // Goes from the newest segment back and stops at the first that ends before the
            // window. With a period of 10 and a latest time of 37.5 the window starts at 27.5:
            // segments 35, 30 and 25 are read, and segment 20 ends the walk.
            for (auto segment = channel.segments.rbegin(); segment != channel.segments.rend(); ++segment) {
                const std::vector<GraphSample>& samples = segment->second.samples;
                if (samples.empty() || samples.front().time > latestTime_)
                    continue;
                if (samples.back().time < from)
                    break;
                // Each sample is still tested, as a segment can straddle the start of the window
                // and may begin with a point carried over from the segment before it.
                for (const GraphSample& sample : samples) {
                    if (sample.time >= from && sample.time <= latestTime_) {
                        minimum = std::min(minimum, sample.value);
                        maximum = std::max(maximum, sample.value);
                    }
                }
            }
        }
    }
    if (minimum == item.displayMinimum && maximum == item.displayMaximum)
        return false;
    item.displayMinimum = minimum;
    item.displayMaximum = maximum;
    return true;
}

// Stores one sample in these steps: check the numbers, move the time axis, subtract the running
// average in difference mode, append to the segment, prune, then update the range. The order
// matters, since pruning and the range both depend on the new latest time.
bool CMxGraphDX::PushVar(int id, float time, float value, int channel) {
    std::lock_guard guard(lock_);
    tagITEM* item = Find(id);
    if (!std::isfinite(time) || !std::isfinite(value)) {
        // A NaN would poison the difference sums and the ranges for good.
        mx::ReportEvent("MXGraph", mx::EventType::Warning,
                        mx::FormatC("graph %d: a sample at %g of value %g is not stored", id, time, value));
        return false;
    }
    // -1 stands for no origin yet, and the first finite sample supplies it. If that sample comes
    // at 1000, one at 1002.5 is stored at 2.5.
    if (origin_ == -1.0f)
        origin_ = time;
    const float relative = time - origin_;
    // The axis moves before the graph and the channel are checked, so a sample that is then
    // refused still sets the origin and advances the time shared by all graphs.
    AdvanceTimeAxis(relative);
    if (item == nullptr)
        return false;
    tagCHANNEL& target = ChannelOf(*item, channel);
    if (!target.enabled)
        return false;
    target.lastTime = relative;
    target.lastValue = value;

    if (item->differenceMode) {
        // The new sample enters the window before the average is taken, so it counts in its own
        // average. With a difference period of 2 and samples 10, 20 and 30 at times 0, 1 and 3,
        // the first is dropped as 3 seconds old, the average is 50 / 2 = 25 and the stored value
        // is 5.
        target.differenceWindow.push_back({relative, value});
        target.windowSum += value;
        while (!target.differenceWindow.empty()) {
            const GraphSample oldest = target.differenceWindow.front();
            if (relative - oldest.time <= item->differencePeriod) {
                target.windowAverage = target.windowSum / static_cast<float>(target.differenceWindow.size());
                value -= target.windowAverage;
                break;
            }
            target.windowSum -= oldest.value;
            target.differenceWindow.pop_front();
        }
        // The window can only run empty when even the new sample, of age 0, fails the test, as
        // with a negative difference period. The value is then stored unchanged.
        if (target.differenceWindow.empty())
            target.windowAverage = 0.0f;
    } else if (target.windowAverage != 0.0f) {
        // The mode was switched off while an average was still held. Window and sum are emptied
        // together, because the sum must match the samples in the window.
        target.differenceWindow.clear();
        target.windowSum = 0.0f;
        target.windowAverage = 0.0f;
    }

    // The key is the segment's start time: 12.3 gives 10. Rounding down and not toward zero puts a
    // sample from before the origin, say at -1, into segment -5 and not among those of segment 0.
    const float key = std::floor(relative / kSegmentLength) * kSegmentLength;
    auto [place, fresh] = target.segments.try_emplace(key);
    tagSEGMENT& segment = place->second;
    if (fresh) {
        segment.startKey = key;
        segment.originAtCreation = origin_;
        segment.channel = channel == 0 ? 0 : 1;
        segment.samples.reserve(kSegmentReserve);
        // The curve runs on across the slice border without a gap.
        if (target.lastSample)
            segment.samples.push_back(*target.lastSample);
    }
    segment.samples.push_back({relative, value});
    // This is the value as drawn, after any difference was taken, so the point repeated at the
    // head of the next segment lies on the curve.
    target.lastSample = segment.samples.back();
    ++segment.sampleCount;

    // Only the channel that received the sample is pruned; the other one sheds its old segments
    // with its own next sample.
    PruneSegments(target);
    // A changed range moves the height of every point in both channels, so each segment's counter
    // is raised although no sample was added. sampleCount is therefore a mark of change and not
    // the number of samples.
    if (UpdateRange(*item)) {
        for (tagCHANNEL& each : item->channels)
            for (auto& [start, stored] : each.segments)
                ++stored.sampleCount;
    }
    Redraw();
    return true;
}

void CMxGraphDX::PushMarker(int id, float time) {
    std::lock_guard guard(lock_);
    // The origin is not set here, even while unset.
    const float relative = time - origin_;
    // A marker moves the time axis just as a sample does. Its id is not checked, as the definition
    // is kept apart and may be set later.
    AdvanceTimeAxis(relative);
    markers_.push_back({relative, time, id});
    const float oldest = latestTime_ - kHistoryPeriods * period_;
    // The last marker is kept however old it is.
    while (markers_.size() >= 2 && markers_.front().relativeTime < oldest)
        markers_.pop_front();
    Redraw();
}

void CMxGraphDX::SetMarker(int id, unsigned long colour, const wchar_t* name) {
    std::lock_guard guard(lock_);
    // Makes the definition or overwrites the one there. Pushed markers carry only the id and not
    // the colour or name, so they need no change.
    MarkerDefinition& definition = markerDefinitions_[id];
    definition.id = id;
    definition.colour = colour;
    definition.name = name != nullptr ? name : L"";
    Redraw();
}

// Stored times are relative to the old origin and would be wrong under the new one, so all samples
// go. After a reset to 100, a sample at 103 lies at 3.
void CMxGraphDX::Reset(float origin) {
    std::lock_guard guard(lock_);
    latestTime_ = 0.0f;
    for (auto& [id, item] : graphs_) {
        for (tagCHANNEL& channel : item->channels) {
            channel.segments.clear();
            channel.differenceWindow.clear();
            channel.windowSum = 0.0f;
            channel.windowAverage = 0.0f;
            channel.lastTime = 0.0f;
            channel.lastValue = 0.0f;
            // Without this the first new segment would begin with a point from before the reset.
            channel.lastSample.reset();
        }
    }
    origin_ = origin;
    InvalidateGeometry();
    Layout();
    Redraw();
}

// All fields are copied under one lock, so they belong to the same moment. The graphs are handed
// out as ids and not as pointers, which could go stale. The initialisers must follow the member
// order of View.
CMxGraphDX::View CMxGraphDX::Look() {
    std::lock_guard guard(lock_);
    View view{period_,  latestTime_, origin_, pageStart_,      pageEnd_, strokeWidth_,
              divisor_, client_,     plot_,   !page_.IsNull(), {}};
    for (const std::shared_ptr<tagITEM>& item : visible_)
        view.visible.push_back(item->id);
    return view;
}

// Answers a copy, so the caller can go through it without the lock while new markers arrive.
std::deque<tagMARKER> CMxGraphDX::Markers() {
    std::lock_guard guard(lock_);
    return markers_;
}

// An estimate that leaves out texts and the overhead of the containers. Vectors count by capacity,
// so a fresh segment weighs in with its whole reserve even when it holds one sample.
std::size_t CMxGraphDX::MemoryBytes() {
    std::lock_guard guard(lock_);
    std::size_t bytes = markers_.size() * sizeof(tagMARKER);
    for (const auto& [id, item] : graphs_) {
        bytes += sizeof(tagITEM);
        for (const tagCHANNEL& channel : item->channels) {
            bytes += channel.differenceWindow.size() * sizeof(GraphSample);
            for (const auto& [key, segment] : channel.segments)
                bytes += sizeof(segment) + segment.samples.capacity() * sizeof(GraphSample) +
                         segment.geometry.capacity() * sizeof(mx::PointF);
        }
    }
    return bytes;
}
