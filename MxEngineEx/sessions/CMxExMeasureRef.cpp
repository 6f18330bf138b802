// The measurement's reference records: the twenty series, their statistics and correlations, the indicators
// HTMV, HTCV, HT and Sat, the four tables of the result document and the result page.
#include "MxEngineEx/sessions/CMxExMeasureRef.h"

#include <algorithm>
#include <cmath>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/CMxExMeasure.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "platform/base/Text.h"

namespace {

// Ids under which the indicators are published and looked up again in values.
constexpr int kSat = MX_VAR_STAT_RES_P35;
constexpr int kHT = MX_VAR_STAT_RES_HT;
constexpr int kHTMV = MX_VAR_STAT_RES_HTMV;
constexpr int kHTCV = MX_VAR_STAT_RES_HTCV;
constexpr int kHTMT = MX_VAR_STAT_RES_HTMT;
constexpr int kHTCT = MX_VAR_STAT_RES_HTCT;
// Published by BuildVariableTable as kHTMT and kHTCT, so ComputeVerdict and the result page read
// both limits from values, not from these constants.
constexpr float kMeanThreshold = 4;
constexpr float kCorrelationThreshold = 20;
// Rows of the weight table take part from this weight on; the weights are never multiplied.
constexpr double kIncluded = 0.001;
// Correlations stronger than this count (and are shown).
constexpr double kStrong = 0.4;
// Leading points left out of the products of a correlation. Series of 4 points or fewer therefore
// correlate as 0.
constexpr std::size_t kCorrelationSkip = 4;
// At point 5 the window covers points 0 to 3. The moving loops compute k - 2 unsigned, so this
// start must not fall below 2.
constexpr std::size_t kFirstMovingPoint = 5;
constexpr int kPathChars = 1040;

// Names mapped to variable ids, which AddSeries uses as indexes into a sample's values. A series
// name absent from here, such as P15, gets a negative id from VariableId and reads as zeros.
const std::pair<const char*, int> kVariableIds[] = {
    {"", 0},      {"I", 295},    {"E", 297},   {"P", 300},   {"T01", 307},  {"T02", 306},  {"T03", 198},
    {"T04", 236}, {"T05", 244},  {"T06", 234}, {"T07", 308}, {"T08", 235},  {"T09", 200},  {"T10", 203},
    {"T11", 246}, {"T12", 247},  {"T13", 243}, {"T14", 233}, {"CHQt", 250}, {"CHQv", 251}, {"P31", 248},
    {"P32", 249}, {"fpsIN", 67}, {"fpsF", 68}, {"fpsB", 69}, {"Sat", 252},
};

// The name finds the variable id and also becomes an XML element name in the correlation table, so
// it must be valid as one. The title is display text.
struct SeriesEntry {
    const char* name;
    const char* title;
};
// The position is the series key and also the row in kWeights, so both tables must keep the same
// order: T01 is 0, Sat is 16, P is 19. ComputeCorrelationSum also relies on Sat being the last key
// it covers.
const SeriesEntry kSeries[] = {
    {"T01", "Aggression (E1)"},
    {"T02", "Stress (E2)"},
    {"T03", "Tension/Anxiety (E3)"},
    {"T04", "Suspect (E4)"},
    {"T05", "Balance (E5)"},
    {"T06", "Charm (E6)"},
    {"T07", "Energy (E7)"},
    {"T08", "Self regulation (E8)"},
    {"T09", "Inhibition (E9)"},
    {"T10", "Neuroticism (E10)"},
    {"T11", "Depression (E11) "},
    {"T12", "Happiness (E12)"},
    {"T13", "Extraversion (P13)"},
    {"T14", "Stability (P14)"},
    {"P15", "Brain period (P15)"},
    {"P16", "Brain period (P16)"},
    {"Sat", "Sat"},
    {"I", "I"},
    {"E", "E"},
    {"P", "P"},
};

// The text after the last "_" of a variable's name: "P35" of MX_VAR_STAT_RES_P35.
std::string ShortName(int id) {
    const wchar_t* tag = nullptr;
    // Ids 1 to 487 are named by the engine; others, negative ones included, go to InfoTag. A null
    // name from either becomes empty text.
    if (id >= 1 && id < 488)
        tag = CMxEngine21::Tag(id);
    else
        tag = InfoTag(id);
    const std::string name = mx::WideToUtf8(tag != nullptr ? tag : L"");
    const std::size_t underscore = name.rfind('_');
    return underscore == std::string::npos ? name : name.substr(underscore + 1);
}

// Keys outside the table, such as the negative ones SeriesKey hands out, weigh 0 and so drop out
// of the sum and the shown cells.
double CorrelationWeight(int key) {
    return key >= 0 && key < CMxExMeasureRef::kWeightRows ? CMxExMeasureRef::kWeights[key].correlationWeight
                                                          : 0.0;
}

// Copies the points from first to last, both included, with their values scaled. It stops at the
// end of the series, so windows cut from series of unequal length can differ in size, and
// SeriesCorrelation then gives 0.
MeasureRefPoints Window(const MeasureRefPoints& points, std::size_t first, std::size_t last, double scale) {
    MeasureRefPoints window;
    for (std::size_t i = first; i <= last && i < points.size(); ++i)
        window.emplace_back(points[i].first, points[i].second * scale);
    return window;
}

// The search resumes behind the inserted value, so a value that contains the placeholder cannot
// loop. The placeholder must not be empty, since an empty one is found at every position.
void ReplaceAll(std::string& text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
}

} // namespace

// Columns are the mean weight, the reference mean and the correlation weight. A row with a mean
// weight of at least kIncluded needs a nonzero reference mean, because ComputeMeanDeviation
// divides by it; row 16 has 0 there and is kept out by its weight of 0.
const CMxExMeasureRef::Weights CMxExMeasureRef::kWeights[kWeightRows] = {
    {0.25, 41.78, 1.0},  {0.1, 30.87, 0.32}, {0.07, 30.31, 0.48}, {0.06, 34.48, 0.69}, {0.04, 62.01, 0},
    {0.13, 68.71, 1.0},  {0.36, 23.93, 1.0}, {0.09, 66.06, 1.0},  {0.02, 17.73, 0.2},  {0.03, 31.39, 0.05},
    {0.29, 28.11, 0.19}, {0.53, 50.0, 0.13}, {0, 31.15, 1.0},     {0.03, 68.11, 1.0},  {0, 40.96, 0},
    {0, 34.96, 0},       {0, 0, 1.0},        {0, 40.02, 1.0},     {0, 36.22, 1.0},     {0, 1.85, 0},
    {0, 0.65, 0},
};

double SeriesMean(const MeasureRefPoints& points) {
    if (points.empty())
        return 0;
    double sum = 0;
    for (const auto& point : points)
        sum += point.second;
    return sum / static_cast<double>(points.size());
}

// Divides by the number of points, not by one less: the values 2 and 4 have mean 3 and spread 1,
// and a single point has spread 0.
double SeriesSpread(const MeasureRefPoints& points) {
    if (points.empty())
        return 0;
    const double mean = SeriesMean(points);
    double squares = 0;
    for (const auto& point : points)
        squares += (point.second - mean) * (point.second - mean);
    return std::sqrt(squares / static_cast<double>(points.size()));
}

// Sorts a copy, because the points must stay in time order for the windows and the correlations.
// The values 1, 2, 4, 9 give (2 + 4) / 2 = 3.
double SeriesMedian(const MeasureRefPoints& points) {
    if (points.empty())
        return 0;
    std::vector<double> sorted;
    sorted.reserve(points.size());
    for (const auto& point : points)
        sorted.push_back(point.second);
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

// Points are paired by index, not by time, so both series must come from the same samples; unequal
// lengths give 0. The means cover the skipped points too, while the products start at skip.
double SeriesCorrelation(const MeasureRefPoints& a, const MeasureRefPoints& b, std::size_t skip) {
    const std::size_t n = a.size();
    if (b.size() != n || n < skip + 1)
        return 0;
    const double meanA = SeriesMean(a);
    const double meanB = SeriesMean(b);
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = skip; i < n; ++i) {
        const double da = static_cast<float>(a[i].second) - meanA;
        const double db = static_cast<float>(b[i].second) - meanB;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    // A series without variation makes the denominator zero; it counts as uncorrelated instead of
    // yielding NaN.
    if (ab == 0 || aa * bb <= 1e-28)
        return 0;
    return ab / std::sqrt(aa * bb);
}

CMxExMeasureRef::CMxExMeasureRef(CMxExHub* hub, CMxExMeasure* owner) : app(hub), measurement(owner) {
    for (const auto& [name, id] : kVariableIds)
        variableIds[name] = id;
}

// Names already given an id keep it, so negative ids stay the same from one build to the next.
// Indicators not yet taken also survive.
void CMxExMeasureRef::Reset() {
    series.clear();
    titles.clear();
    correlations.clear();
    values.clear();
}

// An unknown name is registered under minus the number of known names: with 26 known it gets -26,
// the next one -27. Negative ids fail the id >= 1 tests, so such a name never reads a sample
// value.
int CMxExMeasureRef::VariableId(const std::string& name) {
    const auto found = variableIds.find(name);
    if (found != variableIds.end())
        return found->second;
    const int id = -static_cast<int>(variableIds.size());
    variableIds[name] = id;
    return id;
}

// Finds the key by a linear search over the names. A missing name adds an empty series: with the
// twenty of kSeries present it gets key -20, clear of the keys from 0 up.
int CMxExMeasureRef::SeriesKey(const std::string& name) {
    for (const auto& [key, entry] : series) {
        if (entry.name == name)
            return key;
    }
    const int key = -static_cast<int>(series.size());
    series[key].name = name;
    return key;
}

// Gives 0 for an id not yet published, without adding an entry as values[id] would.
float CMxExMeasureRef::ValueOf(int id) const {
    const auto found = values.find(id);
    return found != values.end() ? found->second : 0.0f;
}

double CMxExMeasureRef::CorrelationOf(int a, int b) const {
    const auto row = correlations.find(a);
    if (row == correlations.end())
        return 0;
    const auto found = row->second.find(b);
    return found != row->second.end() ? found->second : 0.0;
}

// The latest value per id stays in values for the tables. In live mode it is also queued, so
// repeated builds add further entries until TakeIndicators collects them.
void CMxExMeasureRef::Publish(int id, float value) {
    values[id] = value;
    if (live)
        indicators_.emplace_back(id, value);
}

// Hands over the queue and leaves it empty, so a published value is delivered once.
std::vector<std::pair<int, float>> CMxExMeasureRef::TakeIndicators() {
    return std::exchange(indicators_, {});
}

// The order matters. Limits are published before the verdict reads them, series are loaded before
// SeriesKey looks them up, and the moving steps replace the points of T13 and T14 before these are
// correlated. The verdict comes last because it compares both sums.
void CMxExMeasureRef::BuildVariableTable() {
    Reset();
    Publish(kHTMT, kMeanThreshold);
    Publish(kHTCT, kCorrelationThreshold);
    for (int key = 0; key < static_cast<int>(std::size(kSeries)); ++key)
        AddSeriesByName(kSeries[key].title, key, kSeries[key].name);
    ComputeMovingCorrelation();
    ComputeMovingSpread();
    UpdateCorrelations();
    ComputeMeanDeviation();
    ComputeCorrelationSum();
    ComputeVerdict();
}

void CMxExMeasureRef::AddSeriesByName(const std::string& title, int key, const std::string& name) {
    AddSeries(title, key, VariableId(name), name);
}

// Fills one series from the ring, one point per accepted sample. The lock is taken per series, so
// if the ring changes between two calls their lengths can differ; the later steps compare lengths
// for that reason.
void CMxExMeasureRef::AddSeries(const std::string& title, int key, int id, const std::string& name) {
    std::lock_guard lock(measurement->RingLock());
    const mxex::mmx_ring<MeasureSample>& ring = measurement->MeasurementRing();
    MeasureRefSeries& entry = series[key];
    entry.name = name;
    titles[key] = title;
    entry.points.clear();
    entry.points.reserve(ring.Count());
    int current = 0;
    for (std::size_t i = 0; i < ring.Count(); ++i) {
        const MeasureSample& sample = ring[i];
        // The question number is carried forward from the sample that started it. Samples before
        // the first start belong to question 0.
        if (QuestionStarted(sample))
            current = sample.question;
        // A negative question means no filter: the whole ring is used.
        if (question >= 0 && question != current)
            continue;
        // Values are kept times 100, so 0.25 becomes 25. An id outside the sample still adds a
        // point of 0, which keeps the series equal in length and aligned by index.
        const float value = id >= 1 && static_cast<std::size_t>(id) < sample.values.size()
                                ? 100.0f * sample.values[id]
                                : 0.0f;
        entry.points.emplace_back(sample.sampleTime, static_cast<double>(value));
    }
    entry.mean = SeriesMean(entry.points);
    entry.spread = SeriesSpread(entry.points);
    entry.median = SeriesMedian(entry.points);
}

// Extraversion follows the coupling of I and E, and stability the spread of I, each over the window of the
// points 6 to 2 before the point (4 points at the first, 5 after).
void CMxExMeasureRef::ComputeMovingCorrelation() {
    const MeasureRefPoints i = series[SeriesKey("I")].points;
    const MeasureRefPoints e = series[SeriesKey("E")].points;
    MeasureRefPoints& target = series[SeriesKey("T13")].points;
    const std::size_t n = i.size();
    target.resize(n);
    for (std::size_t k = kFirstMovingPoint; k < n; ++k) {
        const std::size_t first = k >= 6 ? k - 6 : 0;
        // The factor 0.01 undoes the scaling of AddSeries.
        const double r = SeriesCorrelation(Window(i, first, k - 2, 0.01), Window(e, first, k - 2, 0.01), 0);
        // Maps a correlation from -1..1 to 0..1: no coupling gives 0.5, full coupling 1.
        target[k] = {i[k].first, (r + 1) * 0.5};
    }
}

void CMxExMeasureRef::ComputeMovingSpread() {
    const MeasureRefPoints i = series[SeriesKey("I")].points;
    MeasureRefPoints& target = series[SeriesKey("T14")].points;
    const std::size_t n = i.size();
    target.resize(n);
    for (std::size_t k = kFirstMovingPoint; k < n; ++k) {
        const std::size_t first = k >= 6 ? k - 6 : 0;
        // Here the values stay on the scale times 100, so a spread of 2 in the window gives 12.
        target[k] = {i[k].first, 6 * SeriesSpread(Window(i, first, k - 2, 1.0))};
    }
}

void CMxExMeasureRef::UpdateCorrelations() {
    // This must run before ComputeSat, which then sets the reference of Sat itself and would
    // otherwise be overwritten. ComputeSat in turn rewrites the points of Sat, so the correlations
    // follow it.
    UpdateReferenceValues();
    ComputeSat();
    for (const auto& [a, first] : series) {
        for (const auto& [b, second] : series)
            correlations[a][b] = SeriesCorrelation(first.points, second.points, kCorrelationSkip);
    }
}

// Outside live mode the references are the series' own statistics. In live mode they are the
// measurement's values for the variable, scaled by 100 to match, and 0 where it has no such
// series.
void CMxExMeasureRef::UpdateReferenceValues() {
    for (auto& [key, entry] : series) {
        if (!live) {
            entry.reference = entry.mean;
            entry.referenceSpread = entry.spread;
            continue;
        }
        const int id = VariableId(entry.name);
        float mean = 0;
        float spread = 0;
        if (id >= 1 && id < kMeasureVariableCount && measurement->HasSeries(id)) {
            mean = measurement->GetValue(MX_INFO_M_M, id, 0);
            spread = measurement->GetValue(MX_INFO_M_S, id, 0);
        }
        entry.reference = 100.0f * mean;
        entry.referenceSpread = 100.0f * spread;
    }
}

// Sat: how much more I rose than E from the first half of the points to the second. With fewer than two
// points of I there are no two halves to compare: the difference is 0.
void CMxExMeasureRef::ComputeSat() {
    const MeasureRefPoints& i = series[SeriesKey("I")].points;
    const MeasureRefPoints& e = series[SeriesKey("E")].points;
    const std::size_t n = i.size();
    // With an odd count the middle point falls into the second half: 5 points split into 2 and 3.
    const std::size_t h = n / 2;
    double difference = 0;
    if (n >= 2 && e.size() == n) {
        const auto mean = [](const MeasureRefPoints& points, std::size_t first, std::size_t end) {
            double sum = 0;
            for (std::size_t k = first; k < end; ++k)
                sum += points[k].second;
            return sum / static_cast<double>(end - first);
        };
        difference = (mean(i, h, n) - mean(i, 0, h)) - (mean(e, h, n) - mean(e, 0, h));
    }
    MeasureRefSeries& sat = series[SeriesKey("Sat")];
    sat.mean = sat.median = sat.reference = difference;
    Publish(kSat, static_cast<float>(difference));
    if (n < 3 || e.size() != n || sat.points.size() != n)
        return;
    // Runs downwards so that a point written as k - 1 is then overwritten with its own step. Point
    // 1 ends with the step of point 2, and point 0 is left as it was. Ascending order would shift
    // the steps by one point.
    for (std::size_t k = n - 1; k >= 2; --k) {
        const double step = (i[k].second - i[k - 1].second) - (e[k].second - e[k - 1].second);
        sat.points[k - 1].second = step;
        sat.points[k].second = step;
    }
}

// Sums the relative distances from the reference means; the weight only decides whether a row
// takes part. A reference of 50.136 against 41.78 in row 0 adds 0.2. Thirteen rows take part, so
// an average deviation of 30 percent gives 3.9, just under the limit of 4.
void CMxExMeasureRef::ComputeMeanDeviation() {
    double sum = 0;
    for (int row = 0; row < kWeightRows; ++row) {
        if (kWeights[row].meanWeight < kIncluded)
            continue;
        const double reference = kWeights[row].referenceMean;
        sum += std::fabs(series[row].reference - reference) / reference;
    }
    Publish(kHTMV, static_cast<float>(sum));
}

void CMxExMeasureRef::ComputeCorrelationSum() {
    constexpr int kLastKey = 16;
    double sum = 0;
    for (int a = 0; a <= kLastKey; ++a) {
        for (int b = 0; b <= kLastKey; ++b) {
            // Both orders of a pair are visited, so a pair correlated at 0.5 adds 1.0 in total;
            // the limit kHTCT has to be read against this doubled sum.
            if (a == b || CorrelationWeight(a) < kIncluded || CorrelationWeight(b) < kIncluded)
                continue;
            const double strength = std::fabs(correlations[a][b]);
            if (strength > kStrong)
                sum += strength;
        }
    }
    Publish(kHTCV, static_cast<float>(sum));
}

// Gives 1 when both tests pass, -1 when both fail and 0 when they disagree. Against the limits 4
// and 20, the sums 3.9 and 24 give 1, 3.9 and 15 give 0, 5 and 15 give -1. A sum equal to its
// limit fails its test.
void CMxExMeasureRef::ComputeVerdict() {
    const bool meanLow = values[kHTMV] < values[kHTMT];
    const bool correlated = values[kHTCV] > values[kHTCT];
    const float verdict = meanLow && correlated ? 1.0f : (!meanLow && !correlated ? -1.0f : 0.0f);
    Publish(kHT, verdict);
}

// ---- tables ----

void CMxExMeasureRef::WriteReferenceTable(pugi::xml_node element) const {
    const auto row = [&](const std::string& tag, double mean, double spread) {
        pugi::xml_node item = element.append_child("item");
        SetText(XmlChildOrAppend(item, "tag"), tag);
        SetNumber(XmlChildOrAppend(item, "M"), mean);
        SetNumber(XmlChildOrAppend(item, "S"), spread);
        // The question number is written only for a single question; a table over the whole
        // session has no such element.
        if (question >= 0)
            SetInteger(XmlChildOrAppend(item, "nq"), question);
    };
    for (const auto& [key, entry] : series)
        row(entry.name, entry.reference, entry.referenceSpread);
    // The indicators follow the series as rows of the same shape, under their full tag and with a
    // spread of 0.
    for (int id : {kHT, kHTMV, kHTCV, kHTMT, kHTCT}) {
        const wchar_t* tag = CMxEngine21::Tag(id);
        row(mx::WideToUtf8(tag != nullptr ? tag : L""), ValueOf(id), 0);
    }
}

void CMxExMeasureRef::WriteCorrelationTable(pugi::xml_node element) const {
    for (const auto& [u, first] : series) {
        pugi::xml_node item = element.append_child("item");
        const auto title = titles.find(u);
        SetText(XmlChildOrAppend(item, "title"), title != titles.end() ? title->second : std::string());
        SetText(XmlChildOrAppend(item, "tag"), first.name);
        for (const auto& [v, second] : series) {
            // The cell is created before the tests below, so a row has a column for each series;
            // the diagonal, unweighted and weak pairs stay empty.
            pugi::xml_node cell = XmlChildOrAppend(item, second.name.c_str());
            const double r = CorrelationOf(u, v);
            if (u == v || CorrelationWeight(u) < kIncluded || CorrelationWeight(v) < kIncluded ||
                std::fabs(r) < kStrong)
                continue;
            SetNumber(cell, r);
        }
        if (question >= 0)
            SetInteger(XmlChildOrAppend(item, "nq"), question);
    }
}

// One item holds the published values, each under its short name. Unlike the other tables it
// writes the question number even when it is negative.
void CMxExMeasureRef::WriteValueTable(pugi::xml_node element) const {
    pugi::xml_node item = element.append_child("item");
    SetInteger(XmlChildOrAppend(item, "nq"), question);
    for (const auto& [id, value] : values)
        SetNumber(XmlChildOrAppend(item, ShortName(id).c_str()), value);
}

void CMxExMeasureRef::WriteVerdictTable(pugi::xml_node element) const {
    pugi::xml_node item = element.append_child("item");
    SetNumber(XmlChildOrAppend(item, "M"), ValueOf(kHTMV));
    SetNumber(XmlChildOrAppend(item, "C"), ValueOf(kHTCV));
    SetNumber(XmlChildOrAppend(item, "MT"), ValueOf(kHTMT));
    SetNumber(XmlChildOrAppend(item, "CT"), ValueOf(kHTCT));
    SetNumber(XmlChildOrAppend(item, "HT"), ValueOf(kHT));
}

// ---- the result page ----

bool CMxExMeasureRef::WriteHtmlResult() {
    CMxEngineExNS::CMxEngineExDatabaseInterface* db = app->db.load();
    if (!htmlOnly.load() || !live || db == nullptr)
        return false;
    wchar_t path[kPathChars] = {};
    if (!db->GetSessionFilePath(L"M_TEMPLATE_HTML", path, kPathChars))
        return false;
    path[kPathChars - 1] = L'\0';
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
    // The template is narrow text; anything after a zero byte is not part of it.
    std::string page(bytes.begin(), bytes.end());
    page.resize(std::char_traits<char>::length(page.c_str()));

    const char* kRed = "#FFC0C0";
    const char* kYellow = "#FFFF80";
    const char* kGreen = "#C0FFC0";
    const char* kNeutral = "#FFFFFF";
    std::string quality = "qt0";
    std::string red = kRed;
    std::string yellow = kYellow;
    std::string green = kGreen;
    // With the quality test switched on and its value below 50, the three colours become the same
    // neutral one, so the page shows the numbers without a judgement.
    if (VariantToInt(app->GetVar(MX_INFO_QTEST, 0, mx::VT_INT, 1)) != 0 &&
        VariantToFloat(app->GetVar(MX_INFO_CHQ_TEST_VALUE, 0, mx::VT_R4, 1)) < 50) {
        red = yellow = green = kNeutral;
        quality = "qt1";
    }
    const float htcv = ValueOf(kHTCV);
    const float htct = ValueOf(kHTCT);
    const float htmv = ValueOf(kHTMV);
    const float htmt = ValueOf(kHTMT);
    const float ht = ValueOf(kHT);
    ReplaceAll(page, "%QT%", quality);
    ReplaceAll(page, "%HTCV%", mx::FormatC("%0.2f", htcv));
    ReplaceAll(page, "%HTCT%", mx::FormatC("%0.2f", htct));
    ReplaceAll(page, "%HTMV%", mx::FormatC("%0.2f", htmv));
    ReplaceAll(page, "%HTMT%", mx::FormatC("%0.2f", htmt));
    // These two comparisons repeat those of ComputeVerdict and must change together with them, or
    // the colours would contradict the verdict.
    ReplaceAll(page, "%CHTC%", htcv > htct ? green : red);
    ReplaceAll(page, "%CHTM%", htmt > htmv ? green : red);
    // The verdict is -1, 0 or 1 held as a float, so it is matched within a small tolerance.
    if (std::fabs(ht) < 0.01f)
        ReplaceAll(page, "%CHT%", yellow);
    else if (std::fabs(ht - 1) < 0.01f)
        ReplaceAll(page, "%CHT%", green);
    else if (std::fabs(ht + 1) < 0.01f)
        ReplaceAll(page, "%CHT%", red);
    db->WriteFile(L"M_HTML", page.data(), static_cast<unsigned>(page.size()), true);
    return true;
}
