// A measurement's reference record: twenty named series of engine variables taken from the measurement's
// samples (the whole measurement, or the samples of one question), their statistics, the correlation of every
// pair of series and four indicators: the mean deviation HTMV, the correlation sum HTCV, the verdict HT and
// the trend difference Sat. The whole measurement's record is live: it also gives the engine its indicators.
//
// No lock of its own: the thread that completes a measurement or builds its documents builds the record, its
// tables and its page one after the other. Building holds the measurement's ring lock while it walks the
// samples.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CMxExHub;
class CMxExMeasure;

struct MeasureRefSeries {
    std::string name;
    double mean = 0;
    double spread = 0; // population standard deviation
    double median = 0;
    double reference = 0;
    double referenceSpread = 0;
    std::vector<std::pair<double, double>> points; // (sample time in seconds, value), in sample order
};

using MeasureRefPoints = std::vector<std::pair<double, double>>;
// Statistics over the values of the points; all 0 without points.
double SeriesMean(const MeasureRefPoints& points);
double SeriesSpread(const MeasureRefPoints& points);
double SeriesMedian(const MeasureRefPoints& points);
// The correlation of a and b from point skip on (the means taken over all points); 0 unless both have the
// same number of points, more than skip of them, and neither is constant.
double SeriesCorrelation(const MeasureRefPoints& a, const MeasureRefPoints& b, std::size_t skip);

class CMxExMeasureRef {
public:
    // Rows of the weight table.
    static constexpr int kWeightRows = 21;
    struct Weights {
        double meanWeight;
        double referenceMean;
        double correlationWeight;
    };
    static const Weights kWeights[kWeightRows];

    CMxExMeasureRef(CMxExHub* hub, CMxExMeasure* measurement);

    // Everything again from the measurement's current samples.
    void BuildVariableTable();
    // The indicators a live record set since they were last taken, in the order it set them. The record does
    // not give them to the engine itself: it is built under the measurement's lock, and the engine tells the
    // listening measurements of the split cores at once (see CMxExMeasure::TellOnRelease).
    std::vector<std::pair<int, float>> TakeIndicators();
    // Series, titles, correlations and values emptied; the variable ids stay.
    void Reset();

    // The tables only read the record, so several threads may write documents from one record at once.
    void WriteReferenceTable(pugi::xml_node element) const;
    void WriteCorrelationTable(pugi::xml_node element) const;
    void WriteValueTable(pugi::xml_node element) const;
    void WriteVerdictTable(pugi::xml_node element) const;
    // The result page into the session as "M_HTML", while both htmlOnly and live are set; true when the page
    // was handed to the database.
    bool WriteHtmlResult();

    void AddSeries(const std::string& title, int key, int id, const std::string& name);
    void AddSeriesByName(const std::string& title, int key, const std::string& name);
    // The key of the first series of that name; a new empty series of that name (under the key minus the
    // number of series) when there is none.
    int SeriesKey(const std::string& name);
    // The engine variable of a name; a name not yet known is entered with a fresh negative id.
    int VariableId(const std::string& name);
    // The steps of BuildVariableTable after the series are collected, in their order.
    void ComputeMovingCorrelation();
    void ComputeMovingSpread();
    void UpdateCorrelations();
    void ComputeMeanDeviation();
    void ComputeCorrelationSum();
    void ComputeVerdict();

    // The page-only switch: while it is set the session takes only the result page, no result documents are
    // written and the measurement never reports itself ready. Nothing in the program sets it.
    std::atomic<bool> htmlOnly{false};
    // -1 for the whole measurement, else the question whose samples the record takes.
    int question = -1;
    // Live records give the engine their indicators.
    bool live = true;

    // What the last build left (read by the tests and the page).
    std::map<int, std::map<int, double>> correlations;
    std::map<int, MeasureRefSeries> series;
    std::map<int, std::string> titles;
    std::map<std::string, int> variableIds;
    std::map<int, float> values;

private:
    void UpdateReferenceValues();
    void ComputeSat();
    // values[id]; 0 when the record has none.
    float ValueOf(int id) const;
    double CorrelationOf(int a, int b) const;
    // values[id] = value; a live record keeps it for the engine too.
    void Publish(int id, float value);

    CMxExHub* const app;
    CMxExMeasure* const measurement;
    std::vector<std::pair<int, float>> indicators_;
};
