// The measurement of one framework instance: a timed window (60 s by default) during which the engine's
// statistics variables are sampled on every processed frame and every statistics event; at its end the
// samples become per-variable statistics of the whole run and of its halves, the reference records, the
// result and log documents and the photo archive of the current database session. Background mode collects
// the same without a time limit (the question test's), and while idle a short window of recent samples is
// kept.
//
// State word: the start time in hub microseconds (0 or more) while a timed measurement runs, -1 idle, -2
// finished with results, -3 completing, -4 background. Three recursive locks, always taken in this order:
// the measurement lock (state, series, current sample, question references), the ring lock (the two sample
// rings) and the photo lock (the photos). The state word is read without a lock. No engine call that takes
// the engine's queue (the pulse series) is made under these locks: the engine fires statistics events while
// it holds that queue.
#pragma once

#include <pugixml.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/include/CNewVarEvent.h"
#include "MxEngineEx/sessions/CMxExMeasureRef.h"
#include "MxEngineEx/sessions/MeasureSample.h"
#include "charts/MxStatHist/CMxStatHist.h"
#include "platform/base/WinTypes.h"
#include "platform/image/Image.h"

class CMxExHub;
struct CMxExLDQuestion;

class CMxExMeasure : public CNewVarEvent {
public:
    // Statistics variables that keep a series, and those that only update the current sample.
    static constexpr int kFirstSeries = 169;
    static constexpr int kLastSeries = 312;
    static constexpr int kLastStatistic = 436;
    static constexpr int kSeriesSets = 3;
    static constexpr std::size_t kSeriesCapacity = 8192;
    static constexpr std::size_t kMeasurementCapacity = 8192;
    static constexpr std::size_t kRecentCapacity = 256;
    static constexpr std::size_t kRecentKept = 100;
    static constexpr int kRecentCountdown = 30;
    static constexpr int kStartFrames = 30;
    static constexpr std::int64_t kDefaultPeriodMks = 60000000;

    explicit CMxExMeasure(CMxExHub* hub);
    ~CMxExMeasure() override;
    void OnNewVar(int id, int index) override;
    int GetCoreId() override;

    // ---- queries (no lock) ----
    bool IsStarted() const;
    bool IsReady() const;
    bool IsBusy() const;
    // The state word while it is negative, else the microseconds since the start.
    std::int64_t GetElapsedMks() const;
    // The period and its extension (microseconds).
    std::int64_t TotalMks() const { return periodMks.load() + periodExtensionMks.load(); }
    bool CanSaveResults();
    // The whole reference's page-only switch.
    bool HtmlOnly() const { return wholeRef.htmlOnly.load(); }

    // ---- lifecycle ----
    // A timed measurement (measure) or background mode; a period of 0 or more (seconds) replaces the set one.
    // False only in macro mode. A start before the 30th processed frame is deferred to the first frame that
    // reaches it.
    bool Start(bool measure, double periodSeconds);
    // Ends a timed or background run normally (lock: hold the measurement lock meanwhile; reset: clear all
    // data afterwards); false when nothing runs.
    bool Stop(bool lock, bool reset);
    // Aborts: no results or photos, and the session is aborted.
    bool Finish();
    // The end-of-measurement work; always true. With the lock it is let go while the histograms stop and
    // while the completion tells the engine its values (see TellOnRelease).
    bool Complete(bool lock);
    void Reset();
    void ResetSeries();
    // The relax pictures while the engine's relax mode is on during a run; always true.
    bool CheckRelax();
    // The settings group "Measure".
    void LoadSettings();
    void SaveSettings();

    // ---- sampling ----
    void OnFrame();
    // One statistics value; true while the measurement samples or sampled recently.
    bool AddSample(int id);
    void FireResultEvents(int id);
    // The batch run's automatic start is armed again (it is read once per process).
    static void ResetBatchStartForTesting();

    // ---- statistics ----
    void ClearSeries(int set);
    // Drops entries from the front while their time since origin is below from, then from the back while it
    // is above to.
    void TrimSet(int set, std::int64_t origin, std::int64_t from, std::int64_t to);
    void ComputeSeries(tagSERIES& series);
    bool ComputeSet(int set, int kind);
    void ComputeDerived();
    // Sets 1 and 2 become the first and second half of set 0.
    void SplitSeries();
    void UpdateQuestionRefs();
    // The framework variables the measurement answers (10006-10016, 10126) for variable id of series set
    // kind.
    float GetValue(int infoId, int variableId, int kind = 0);
    // The cell colour of a result value; false for none.
    bool GetColor(int infoId, int variableId, mx::DWORD& colour);

    // ---- documents ----
    bool BuildResultXml(pugi::xml_document& result, pugi::xml_document& log, bool decimate);
    bool WriteStatRow(int block, pugi::xml_node element, int id, const wchar_t* titleKey, float scale);
    void WriteQuestionRefs(pugi::xml_document& document);
    // The measurement sample whose sample time is nearest (the oldest of equally near ones); a default
    // sample for an empty ring.
    MeasureSample FindNearestSample(double time);
    // The partner of each block record: the record at the same proportional place in the next question.
    static std::vector<int> MatchNextQuestion(const std::vector<CMxStatHist::tagPE>& records);
    // Both documents as UTF-8 texts (the log empty when it has no rows); false leaves the texts as they were.
    bool GetResultXML(bool decimate, std::string& result, std::string& log);
    bool WriteResults();
    void CapturePhoto();
    void ClearPhotos();
    void WritePhotoZip();

    // ---- for the reference records (and the tests) ----
    std::recursive_mutex& RingLock() { return ringLock_; }
    // Under the ring lock.
    const mxex::mmx_ring<MeasureSample>& MeasurementRing() const { return measurementRing_; }
    const mxex::mmx_ring<MeasureSample>& RecentRing() const { return recentRing_; }
    // Whether set 0 keeps a series of id.
    bool HasSeries(int id);
    tagSERIES SeriesCopy(int set, int id);
    std::shared_ptr<CMxExMeasureRef> QuestionRef(int question);
    std::size_t QuestionRefCount();
    std::size_t PhotoCount();
    // Adds a sample to the measurement ring as the frame step would (tests only).
    void PushSampleForTesting(const MeasureSample& sample);
    std::wstring SavedCameraFlags();

    CMxExHub* const app;
    std::atomic<std::int64_t> stateWord{-1};
    // The busy count: non-zero while Start, Complete or the document builder runs.
    std::atomic<int> completionCount{0};
    std::atomic<std::int64_t> periodMks{kDefaultPeriodMks};
    std::atomic<std::int64_t> periodExtensionMks{0};
    std::atomic<int> openFlag{0};
    std::atomic<int> fastFlag{0};
    // The whole measurement's reference record.
    CMxExMeasureRef wholeRef;

private:
    // Raises the busy count for its life.
    struct Busy {
        explicit Busy(std::atomic<int>& count) : count_(count) { count_.fetch_add(1); }
        ~Busy() { count_.fetch_sub(1); }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        std::atomic<int>& count_;
    };

    // What the measurement tells its engine and the listeners while it holds its lock waits until the lock is
    // let go: the engine tells every listener at once, and the measurement of a split core listens to the
    // other core's engine, so telling under the lock would wait for the other measurement's lock while that
    // measurement, telling too, waits for this one's. Declared before the lock it outlives (a caller that
    // holds the lock already has it told under that lock, as before).
    class TellOnRelease {
    public:
        explicit TellOnRelease(CMxExMeasure& measure) : measure_(measure) {}
        ~TellOnRelease() { measure_.TellHeldBack(); }
        TellOnRelease(const TellOnRelease&) = delete;
        TellOnRelease& operator=(const TellOnRelease&) = delete;

    private:
        CMxExMeasure& measure_;
    };
    // Under the lock: an engine value, or the progress event, after what is held back already.
    void HoldBack(int id, float value);
    void HoldBackProgress();
    // The values and events held back, in their order, told with the lock let go.
    void TellHeldBack();

    std::int64_t HubMks() const;
    double HubSeconds() const;
    int AbortDepth() const;
    void Fire(int id, int index);
    bool OptionSet(const wchar_t* option);
    void FitPeriodToVideo();
    void NameBatchItem();
    float Progress() const;
    SeriesSet& Set(int kind);
    void StoreDerived(int id, float value);
    // Under the measurement lock: the frame's sample, the batch start and the photos; true when the run's
    // time is up.
    bool SampleFrame(std::int64_t stepMks, const CMxExLDQuestion& question);
    void FeedIntervalQuestion(const CMxExLDQuestion& question);
    void WriteVideoInfo(pugi::xml_node element);
    void WriteInfoItem(pugi::xml_node element);
    void WriteHistogramInfo(pugi::xml_node item, const CMxStatHist::tagHIST_RESULT& histogram);
    void WriteBlockSeries(pugi::xml_document& result, pugi::xml_document& log, int step, bool sameDocument);
    void WriteSampleSeries(pugi::xml_document& result, pugi::xml_document& log, int step, bool sameDocument);
    void WriteQuestionPositions(pugi::xml_node element);
    void WriteEvaluations(pugi::xml_node element);

    std::recursive_mutex measureLock_;
    // An engine value to write, or the progress event.
    struct HeldBack {
        bool progress;
        int id;
        float value;
    };
    // Guarded by measureLock_.
    std::vector<HeldBack> heldBack_;
    std::atomic<bool> stopUnderWay_{false};
    std::atomic<std::int64_t> backgroundStart_{-1};
    int recentCountdown_ = 0;
    std::atomic<int> pendingStarts_{0};
    std::atomic<bool> pendingMeasure_{false};
    std::atomic<double> pendingPeriod_{-1.0};
    MeasureSample current_;
    // The engine processed a frame since the pulse series were last read.
    std::atomic<bool> pulsesDue_{false};

    std::recursive_mutex ringLock_;
    mxex::mmx_ring<MeasureSample> recentRing_{kRecentCapacity};
    mxex::mmx_ring<MeasureSample> measurementRing_{kMeasurementCapacity};

    SeriesSet sets_[kSeriesSets];
    std::map<int, std::shared_ptr<CMxExMeasureRef>> questionRefs_;
    float checkValue_ = 0;
    std::atomic<int> abortDepth_{0};
    std::wstring savedCameraFlags_;

    std::recursive_mutex photoLock_;
    std::map<double, std::shared_ptr<const mx::Image>> photos_;
};
