// The measurement's statistics: the per-variable series of the whole run and of its halves, their figures
// and norm bounds, the three derived results, the per-question references, and the values and cell colours
// the framework variables show.
#include <algorithm>
#include <cmath>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"

namespace {

// Reduces the samples recorded during a measurement to figures per variable and serves them as
// values and cell colours. ClearSeries prepares a set, SplitSeries copies the whole run into two
// halves, and ComputeSet then works out each series and drops its entries, so the split has to
// come before set 0 is computed. Results of kind 0 also go into the current values, which GetColor
// compares with the norms, and into the three derived results. The series are guarded by
// measureLock_; methods holding it call others that take it again, so it has to be a recursive
// lock.
struct NormBounds {
    int id;
    float low;
    float high;
};
// Variables not listed have no norm (both bounds 0).
constexpr NormBounds kNorms[] = {
    {198, 0.15f, 0.4f}, {200, 0.1f, 0.25f}, {203, 0.1f, 0.5f}, {308, 0.1f, 0.5f}, {233, 0.5f, 1.0f},
    {235, 0.5f, 1.0f},  {247, 0.5f, 1.0f},  {234, 0.4f, 1.0f}, {236, 0.2f, 0.5f}, {246, 0.2f, 0.5f},
    {307, 0.2f, 0.5f},  {254, 0.0f, 1.0f},  {255, 0.0f, 1.0f}, {258, 0.0f, 1.0f}, {295, 0.0f, 1.0f},
    {297, 0.0f, 1.0f},  {306, 0.2f, 0.4f},
};

// Leading zeros are the engine's start-up; at most this many are left out.
constexpr int kMaxLeadingZeros = 10;
// Variable 203's figure is ten times variable 200's spread, at most 1.
constexpr int kSpreadSource = MX_VAR_STAT_RES_F6;
constexpr int kSpreadFigure = MX_VAR_STAT_RES_F9;

// One term of a weighted sum, (relative spread - offset) * weight. For 307 in kP21Terms a relative
// spread of 0.2 adds (0.2 - 0.16384858) * 0.356177494, about 0.0129.
struct DerivedTerm {
    int id;
    double offset;
    double weight;
};
constexpr DerivedTerm kP21Terms[] = {
    {307, 0.16384858, 0.356177494}, {306, 0.111074881, 0.408202633}, {308, 0.199925451, 0.485254329}};
constexpr DerivedTerm kP22Terms[] = {{307, 0.14992276, 0.49588927},   {306, 0.107167843, 0.464193807},
                                     {198, 0.207140855, 0.072553903}, {233, 0.087050062, 0.386264528},
                                     {234, 0.09721911, 0.513174117},  {308, 0.18766579, 0.578140296},
                                     {235, 0.07256828, 0.49234087}};
// ComputeDerived divides the sum over these ten ids by a literal 10, so the list and that divisor
// have to change together.
constexpr int kP23Ids[] = {307, 306, 308, 198, 236, 233, 234, 235, 200, 203};

constexpr mx::DWORD kAboveNorm = 0xE0E0A0;
constexpr mx::DWORD kBelowNorm = 0xE0A0E0;
constexpr mx::DWORD kOutsideNorm = 0xA0E0E0;
// No colour before the engine has processed a few frames.
constexpr int kColourFrames = 5;

} // namespace

// Any kind other than 1 or 2 falls back to the whole run, so the index is in range whatever the
// caller passes: Set(7) is sets_[0].
SeriesSet& CMxExMeasure::Set(int kind) {
    return sets_[kind == 1 || kind == 2 ? kind : 0];
}

// Unlike Set, an index out of range is refused here rather than mapped to set 0, so a wrong index
// cannot wipe the whole run.
void CMxExMeasure::ClearSeries(int set) {
    if (set < 0 || set >= kSeriesSets)
        return;
    std::lock_guard lock(measureLock_);
    SeriesSet& chosen = sets_[set];
    for (int id = kFirstSeries; id <= kLastSeries; ++id) {
        // Indexing creates the series when it is missing, so after this loop the set holds every
        // id from kFirstSeries to kLastSeries.
        tagSERIES& series = chosen[id];
        series.id = id;
        series.computed = false;
        series.entries.Reset(kSeriesCapacity);
        series.M = series.median = series.S = series.SM = 0;
        series.CMIN = series.CMAX = series.first = series.last = series.shownM = 0;
        // Zeroed before the table is searched, so that a variable without an entry ends up with
        // equal bounds, which GetColor takes as having no norm.
        series.BMIN = series.BMAX = 0;
        for (const NormBounds& norm : kNorms) {
            if (norm.id == id) {
                series.BMIN = norm.low;
                series.BMAX = norm.high;
            }
        }
    }
    // Fired in a second loop, when the whole set is already reset, so a handler does not meet a
    // mixture of old and cleared series.
    if (app->started.load()) {
        for (int id = kFirstSeries; id <= kLastSeries; ++id)
            FireResultEvents(id);
    }
}

// Keeps the entries whose time after origin lies in from..to, both ends included: with origin 1000
// and to 500, an entry at 1500 stays and one at 1501 goes. Only the two ends of the ring are
// examined, which relies on the entries being in time order.
void CMxExMeasure::TrimSet(int set, std::int64_t origin, std::int64_t from, std::int64_t to) {
    std::lock_guard lock(measureLock_);
    for (auto& [id, series] : Set(set)) {
        mxex::mmx_ring<tagVTV>& entries = series.entries;
        while (!entries.Empty() && EntryTime(entries.Front()) - origin < from)
            entries.PopFront();
        while (!entries.Empty() && EntryTime(entries.Back()) - origin > to)
            entries.PopBack();
    }
}

// Each half starts as a full copy of set 0 and is then trimmed. This needs the entries of set 0,
// which ComputeSeries empties.
void CMxExMeasure::SplitSeries() {
    std::lock_guard lock(measureLock_);
    sets_[1] = sets_[0];
    sets_[2] = sets_[0];
    bool any = false;
    std::int64_t origin = 0;
    std::int64_t end = 0;
    for (const auto& [id, series] : sets_[0]) {
        if (series.entries.Empty())
            continue;
        const std::int64_t first = EntryTime(series.entries.Front());
        const std::int64_t last = EntryTime(series.entries.Back());
        // The span is shared by all variables, from the earliest first entry to the latest last
        // one, so that every series is cut at the same moment even if some start later.
        origin = any ? std::min(origin, first) : first;
        end = any ? std::max(end, last) : last;
        any = true;
    }
    const std::int64_t duration = end - origin;
    // Integer half: a duration of 101 is cut at 50. An entry exactly at the cut belongs to both
    // halves, since TrimSet includes both limits. Without any entries everything is 0 and the
    // trimming finds nothing to do.
    const std::int64_t half = duration / 2;
    TrimSet(1, origin, 0, half);
    TrimSet(2, origin, half, duration);
}

// Works out the figures of one series and uses up its entries. Calling it again finds the ring
// empty and returns early, leaving the earlier figures and the computed flag as they were.
void CMxExMeasure::ComputeSeries(tagSERIES& series) {
    std::lock_guard lock(measureLock_);
    mxex::mmx_ring<tagVTV>& entries = series.entries;
    // Stops at the first value that is not 0 or at the limit: a series starting with 12 zeros
    // loses 10 and keeps 2, which then count in the mean and the minimum.
    for (int dropped = 0; !entries.Empty() && dropped < kMaxLeadingZeros && entries.Front().value == 0;
         ++dropped)
        entries.PopFront();
    if (entries.Empty())
        return;
    const std::size_t n = entries.Count();
    series.first = entries.Front().value;
    series.last = entries.Back().value;
    series.CMIN = series.CMAX = series.first;
    // Summed in double, because a float total over a long run would lose the small contributions.
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float value = entries[i].value;
        sum += value;
        series.CMAX = std::max(series.CMAX, value);
        series.CMIN = std::min(series.CMIN, value);
    }
    series.M = static_cast<float>(sum / static_cast<double>(n));
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float difference = entries[i].value - series.M;
        squares += static_cast<double>(difference) * difference;
    }
    // Divides by n, not n - 1, so a single entry gives a spread of 0 and no division by zero.
    series.S = static_cast<float>(std::sqrt(squares / static_cast<double>(n)));

    // This variable's centre comes from another series of the same set. That series must have its
    // S before this one is computed, so the result depends on the order in which ComputeSet walks
    // the set.
    if (series.id == kSpreadFigure) {
        float source = 0;
        if (series.set != nullptr) {
            const auto found = series.set->find(kSpreadSource);
            if (found != series.set->end())
                source = found->second.S;
        }
        // A source spread of 0.03 gives 0.3; one of 0.15 would give 1.5 and is held at 1.
        const float t = std::min(10.0f * source, 1.0f);
        series.M = series.median = t;
        // Taken before either limit moves. The extremes are widened so that the replaced figure
        // lies between them: with entries from 0.1 to 0.3 and t = 0.5, half the range is 0.1 and
        // CMAX becomes 0.6.
        const float halfRange = (series.CMAX - series.CMIN) / 2;
        if (t > series.CMAX)
            series.CMAX = t + halfRange;
        if (t < series.CMIN)
            series.CMIN = std::max(t - halfRange, 0.0f);
    } else {
        // Sorts a copy, so the ring keeps its time order. For an even count the two middle values
        // are averaged: 1, 2, 4, 9 gives 3.
        std::vector<float> sorted(n);
        for (std::size_t i = 0; i < n; ++i)
            sorted[i] = entries[i].value;
        std::sort(sorted.begin(), sorted.end());
        series.median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
    series.SM = series.M != 0 ? series.S / series.M : 0;
    // Emptied with its storage let go: nothing reads the entries again, and a long run's series of the
    // whole run and its halves hold hundreds of megabytes while the documents are built.
    entries.Reset(entries.Capacity());
    series.computed = true;
    // Only the whole run updates the current values and notifies; the halves would otherwise
    // overwrite its results.
    if (series.kind == 0) {
        if (series.id >= 0 && series.id < kMeasureVariableCount)
            current_.values[series.id] = series.median;
        FireResultEvents(series.id);
    }
}

// The argument set picks the series and kind is the label stored in them, which decides whether
// results are published. Returns false, with nothing computed, while the engine's macro flag is
// set.
bool CMxExMeasure::ComputeSet(int set, int kind) {
    if (app->Engine().GetI1(MX_MACRO_ENABLE) != 0)
        return false;
    std::lock_guard lock(measureLock_);
    SeriesSet& chosen = Set(set);
    for (auto& [id, series] : chosen) {
        // Both have to be set before ComputeSeries, which reads them. In a half copied by
        // SplitSeries they may still refer to set 0.
        series.kind = kind;
        series.set = &chosen;
        ComputeSeries(series);
        series.shownM = series.median;
    }
    // Done after the loop because the derived results combine the spreads of several series.
    if (kind == 0)
        ComputeDerived();
    return true;
}

// Writes a finished result into set 0 and the current values without any entries behind it. The id
// is not checked here, so it has to be below kMeasureVariableCount.
void CMxExMeasure::StoreDerived(int id, float value) {
    tagSERIES& series = sets_[0][id];
    series.median = series.shownM = value;
    series.computed = true;
    current_.values[id] = value;
}

void CMxExMeasure::ComputeDerived() {
    std::lock_guard lock(measureLock_);
    // Indexing adds a missing series with its initial figures. A series with a spread of 0 still
    // counts: for 307 its term in P21 is then -0.16384858 * 0.356177494, about -0.058.
    const auto relativeSpread = [this](int id) { return static_cast<double>(sets_[0][id].SM); };
    double p21 = 0;
    for (const DerivedTerm& term : kP21Terms)
        p21 += (relativeSpread(term.id) - term.offset) * term.weight;
    double spreads = 0;
    for (int id : kP23Ids) {
        const tagSERIES& series = sets_[0][id];
        // Relative to the median here, whereas SM is relative to the mean. A median of 0 adds
        // nothing instead of dividing by zero.
        spreads += series.median != 0 ? series.S / series.median : 0.0;
    }
    StoreDerived(MX_VAR_STAT_RES_P21, static_cast<float>(p21));
    // The average relative spread in percent: ten series at 0.2 each add up to 2.0 and give 20.
    StoreDerived(MX_VAR_STAT_RES_P23, static_cast<float>(100.0 * spreads / 10.0));
    FireResultEvents(MX_VAR_STAT_RES_P21);
    FireResultEvents(MX_VAR_STAT_RES_P23);
    double p22 = 0;
    for (const DerivedTerm& term : kP22Terms)
        p22 += (relativeSpread(term.id) - term.offset) * term.weight;
    StoreDerived(MX_VAR_STAT_RES_P22, static_cast<float>(p22));
    FireResultEvents(MX_VAR_STAT_RES_P22);
}

// Makes one reference for each question found in the recorded samples. References that exist are
// kept, so repeated calls only add questions not seen before.
void CMxExMeasure::UpdateQuestionRefs() {
    std::lock_guard lock(measureLock_);
    std::lock_guard rings(ringLock_);
    int question = 0;
    for (std::size_t i = 0; i < measurementRing_.Count(); ++i) {
        const MeasureSample& sample = measurementRing_[i];
        // A sample that starts a question sets the number for those that follow; samples before
        // the first question keep 0 and are skipped below.
        if (QuestionStarted(sample))
            question = sample.question;
        if (question <= 0 || questionRefs_.count(question) != 0)
            continue;
        auto reference = std::make_shared<CMxExMeasureRef>(app, this);
        reference->question = question;
        reference->live = false;
        reference->BuildVariableTable();
        questionRefs_[question] = std::move(reference);
    }
}

float CMxExMeasure::Progress() const {
    // Read once, so that the checks and the subtraction see the same state. Values of 0 and up are
    // a start time on the hub's clock, -2 counts as complete and other negative values as not
    // begun.
    const std::int64_t state = stateWord.load();
    if (state == -2)
        return 1.0f;
    if (state < 0)
        return 0.0f;
    if (VariantToInt(app->GetVar(MX_INFO_AUTO_CAPTURE, 0, mx::VT_INT, 1)) != 0)
        return 0.5f;
    const std::int64_t total = TotalMks();
    // A period of 0 or less is over at once.
    if (total <= 0)
        return 1.0f;
    // Elapsed time over the whole, 30 s of 60 s giving 0.5. The result is not limited to 1.
    return static_cast<float>(static_cast<double>(HubMks() - state) / static_cast<double>(total));
}

// The first group of ids describes the measurement and ignores variableId and kind; the second
// looks up one series. An unknown id, variable or series gives 0.
float CMxExMeasure::GetValue(int infoId, int variableId, int kind) {
    switch (infoId) {
    case MX_INFO_M_PROGRESS:
        return Progress();
    case MX_INFO_M_PERIOD:
        return static_cast<float>(static_cast<double>(periodMks.load()) / 1e6);
    case MX_INFO_M_OPEN:
        return static_cast<float>(openFlag.load());
    case MX_INFO_MEASURE_FAST:
        return static_cast<float>(fastFlag.load());
    default:
        break;
    }
    // Relies on the per-variable ids being numbered without a gap from MX_INFO_M_M to
    // MX_INFO_M_CMAX.
    if (infoId < MX_INFO_M_M || infoId > MX_INFO_M_CMAX || variableId < 1 ||
        variableId >= kMeasureVariableCount)
        return 0;
    std::lock_guard lock(measureLock_);
    const SeriesSet& set = Set(kind);
    const auto found = set.find(variableId);
    if (found == set.end())
        return 0;
    const tagSERIES& series = found->second;
    switch (infoId) {
    case MX_INFO_M_M:
        // Until the series is computed the engine's live value is shown in its place.
        return series.computed ? series.shownM : app->Engine().GetF1(variableId);
    case MX_INFO_M_S:
        return series.computed ? series.S : 0;
    case MX_INFO_M_PI:
        return series.computed && series.median != 0 ? series.S / series.median : 0;
    case MX_INFO_M_BMIN:
        return series.BMIN;
    case MX_INFO_M_CMIN:
        return series.CMIN;
    case MX_INFO_M_BMAX:
        return series.BMAX;
    default:
        return series.CMAX;
    }
}

// Leaves colour untouched when it returns false. Only set 0 is consulted, so the halves get no
// colours of their own.
bool CMxExMeasure::GetColor(int infoId, int variableId, mx::DWORD& colour) {
    if (app->Engine().GetI1(MX_VAR_NFRAME) < kColourFrames)
        return false;
    std::lock_guard lock(measureLock_);
    const auto found = sets_[0].find(variableId);
    if (found == sets_[0].end())
        return false;
    const tagSERIES& series = found->second;
    switch (infoId) {
    case MX_INFO_M_M: {
        if (series.BMIN == series.BMAX)
            return false;
        // Judged by the current value rather than the series' figure, so the cell can be coloured
        // before the series is computed.
        const float value = current_.values[variableId];
        const bool above = value > series.BMAX;
        const bool below = value < series.BMIN;
        if (!above && !below)
            return false;
        colour = above && below ? kOutsideNorm : above ? kAboveNorm : kBelowNorm;
        return true;
    }
    case MX_INFO_M_CMIN:
        // Written as a negated comparison, so equality and NaN both give no colour. For variable
        // 198, with a lower norm of 0.15, a minimum of 0.1 is coloured.
        if (!series.computed || !(series.BMIN > series.CMIN))
            return false;
        colour = kBelowNorm;
        return true;
    case MX_INFO_M_CMAX:
        if (!series.computed || !(series.BMAX < series.CMAX))
            return false;
        colour = kAboveNorm;
        return true;
    default:
        return false;
    }
}
