// The hub's events: the engine callback, and the hub's handler, which forwards every event to the host and
// drives the parts that react to particular variables (histogram time scales and automatic start, the
// measurement mode, automatic capture, the live AI client, sounds, network links, the quality test, the
// question test and the child cores).
#include <algorithm>
#include <cmath>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"

namespace {

// Reacts to variable notifications by calling the hub's parts in a fixed order. An engine
// notification enters through OnNewVarCallback and goes on through Dispatch; OnNewVar tells the
// host first, then the tests, then the histograms and the network link while started is set. Its
// closing switch sends reset and frame events to their own handlers, which notify the sound part
// themselves. OnNewVar can be entered again from within, as ToggleNetworkAtTenthFrame calls it
// directly. The started, stopping and halt flags are read afresh at each step, since they may
// change between steps.
constexpr int kHistogramBins = 256;
constexpr double kMaxTimeScaleSeconds = 60.0;

// The face record the engine is notifying this thread of through id. The variable itself holds an address
// anyone can write; only the engine's own notification is handed on, so a host never gets a forged one. The
// interfaces take the record as non-const.
tagMX_FACE_INFO_DATA* NotifiedFaceRecord(CMxEngine21& engine, int id) {
    return const_cast<tagMX_FACE_INFO_DATA*>(engine.GetFaceInfoRecord(id));
}
constexpr double kMinHistogramSpanSeconds = 10.0;

} // namespace

// Maps bins 0 to 255 onto 0 to scale; bins must hold at least 256 counts. With scale 255, one
// count in bin 100 and three in bin 200 give mode 200, mean 700 / 4 = 175 and spread sqrt(7500 /
// 4), about 43.3.
HistogramFigures MeasureHistogram(const int* bins, float scale) {
    int occupied = 0;
    double sum = 0;
    double weighted = 0;
    int mode = 0;
    int largest = 0;
    for (int k = 0; k < kHistogramBins; ++k) {
        if (bins[k] == 0)
            continue;
        ++occupied;
        sum += bins[k];
        weighted += static_cast<double>(k) * bins[k];
        // The strict comparison keeps the lowest bin when several share the largest count.
        if (bins[k] > largest) {
            largest = bins[k];
            mode = k;
        }
    }
    HistogramFigures figures;
    figures.mode = scale * static_cast<float>(mode) / 255.0f;
    // Leaving here keeps the divisions by sum below from dividing by zero; the mode is already
    // set, and is 0 for an empty histogram.
    if (occupied == 0 || sum == 0)
        return figures;
    // The spread is the histogram's standard deviation: the counts weight the squared distances of their
    // bins from the mean.
    const double mean = weighted / sum;
    double squares = 0;
    for (int k = 0; k < kHistogramBins; ++k)
        squares += bins[k] * (k - mean) * (k - mean);
    const double spread = std::sqrt(std::max(0.0, squares / sum));
    figures.mean = static_cast<float>(scale * mean / 255.0);
    figures.spread = static_cast<float>(scale * spread / 255.0);
    return figures;
}

bool HistogramTimeScale(float filterDepth, int frames, float frameRate, double* seconds) {
    // Written as a negation so that a NaN rate is refused along with zero and negative ones. On
    // false, *seconds is left untouched.
    if (!(frameRate > 0))
        return false;
    // A positive filter depth decides alone: 40 gives 10 s. Otherwise it is half the time the
    // frames take: 100 frames at 25 per second give 2 s. The cap below turns a depth of 400 into
    // 60 s instead of 100.
    const double t = filterDepth > 0 ? filterDepth * 0.25 : frames / static_cast<double>(frameRate) * 0.5;
    *seconds = std::min(kMaxTimeScaleSeconds, t);
    return true;
}

void CMxExApp::OnNewVarCallback(void* context, int id, int index) {
    auto* hub = static_cast<CMxExApp*>(context);
    if (hub == nullptr)
        return;
    // The engine's thread must not see an exception of the framework or the host.
    try {
        if (!hub->stopping.load() && hub->started.load())
            Dispatch(hub, id, index, hub->GetCoreId());
        // Outside the started and stopping check, so log text still reaches the host while the hub
        // is starting or stopping.
        if (id == MX_VAR_LOG) {
            CMxEngineExNS::CMxEngineExBaseInterface* base = hub->Base();
            const wchar_t* text = hub->engine.GetStr(MX_VAR_LOG);
            if (base != nullptr)
                base->Log(text != nullptr ? text : L"");
        }
    } catch (...) {
    }
}

void CMxExApp::OnNewVar(int id, int index) {
    // While a start is in progress the event is dropped for every receiver below, the host
    // included.
    if (startInProgress.load() != 0)
        return;

    // The host.
    CMxEngineExNS::CMxEngineExBaseInterface* host = Base();
    if (host != nullptr) {
        // Markers go out before the plain notification of the same event: -3 for a reset, -1 when
        // MX_VAR_LD_STARTED is nonzero and -2 when it is zero.
        if (id == MX_VAR_RESET && engine.GetI1(MX_VAR_RESET) != 0)
            host->OnMarker(-3);
        if (id == MX_VAR_LD_STARTED)
            host->OnMarker(engine.GetI1(MX_VAR_LD_STARTED) != 0 ? -1 : -2);
        host->OnNewVar(id, index);
    }

    // The quality test, then the question test.
    switch (id) {
    case MX_VAR_CORRELATION_VALUE:
        if (started.load())
            Dispatch(this, MX_INFO_CORREL, index, GetCoreId());
        break;
    case MX_VAR_NFRAME:
        qualityTest.Evaluate();
        break;
    case MX_VAR_RESET:
        qualityTest.OnEngineReset();
        break;
    case MX_FACE_INFO_DETECT:
        qualityTest.OnFaceDetected(NotifiedFaceRecord(engine, MX_FACE_INFO_DETECT));
        break;
    default:
        break;
    }
    ld.OnInfoEvent(id);
    if (id == MX_INFO_CHECK100)
        HistogramAutoStart();

    if (started.load()) {
        if (id == MX_VAR_NFRAME) {
            // The toggle raises MX_NETSTATUS_ENABLED events, not MX_VAR_NFRAME, so the nested
            // OnNewVar calls do not come back to this branch.
            if (engine.GetI1(MX_VAR_NFRAME) == 10 && netStatus.enabled.load())
                ToggleNetworkAtTenthFrame();
            HistogramAutoStart();
        }
        double t = 0;
        // Runs on any event while started, and must follow HistogramAutoStart: that call may set
        // adapter 0 to -1.0, and the t set here then replaces it. Without a usable output rate the
        // adapters keep what they have.
        if (HistogramTimeScale(engine.GetF1(MX_FILTER_DPT), engine.GetI1(MX_VAR_N0),
                               engine.GetF1(MX_VAR_FPSOUTR), &t)) {
            stat.adapters[0].SetTBest(t, -1.0);
            stat.adapters[4].SetTBest(-1.0, -1.0);
            stat.adapters[3].SetTBest(t, -1.0);
        }
        if (id == MX_VAR_NFRAME || id == MX_VAR_NFRAME_IN || id == MX_VAR_FPSOUTR ||
            id == MX_VAR_HIST_FFT_READY || id == MX_INFO_MARKER) {
            for (int adapter : {0, 3, 4})
                stat.adapters[adapter].OnNewVar(id, index);
        }
        netStatus.OnNewVar(id, index);
    }

    // These three events return from the switch, so each path has to notify the sound part itself.
    switch (id) {
    case MX_INFO_AI_NEURO40:
        liveAI->Reset(false);
        sound.OnNewVar(id, index);
        return;
    case MX_VAR_RESET:
        OnResetEvent(index);
        return;
    case MX_VAR_NFRAME:
        OnFrameEvent(index);
        return;
    default:
        break;
    }
    sound.OnNewVar(id, index);
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capturing = autoCapture.load();
    // Automatic capture is also told when there is no face: MX_FACE_ENABLE passes null, and the
    // record may be null in the other two cases. The host is called only with a real record.
    if (id == MX_FACE_INFO && capturing != nullptr) {
        capturing->OnFaceDetected(NotifiedFaceRecord(engine, MX_FACE_INFO));
    } else if (id == MX_FACE_ENABLE && capturing != nullptr) {
        capturing->OnFaceDetected(nullptr);
    } else if (id == MX_FACE_INFO_DETECT) {
        tagMX_FACE_INFO_DATA* face = NotifiedFaceRecord(engine, MX_FACE_INFO_DETECT);
        if (face != nullptr && host != nullptr)
            host->OnFaceDetected(face);
        if (capturing != nullptr)
            capturing->OnFaceDetected(face);
    }
}

// UpdateHistStatistics runs after the last adapter reset, and the children are reached by writing
// 1 to their own MX_VAR_RESET.
void CMxExApp::OnResetEvent(int index) {
    for (int adapter : {4, 3, 0, 1, 2})
        stat.adapters[adapter].Reset();
    sound.OnNewVar(MX_VAR_RESET, index);
    liveAI->Reset(true);
    for (int adapter : {0, 1, 2, 4})
        stat.adapters[adapter].Reset();
    UpdateHistStatistics();
    // The child cores are reset too.
    ForEachChild(
        [](CMxExApp& child) { child.Var().PutVar(MX_VAR_RESET, 0, mx::Variant::Int(mx::VT_I4, 1), 1); });
}

void CMxExApp::OnFrameEvent(int index) {
    // All cores of a parent count time alike.
    ForEachChild([this](CMxExApp& child) { child.timer.CopyFrom(timer); });

    CMxExTestImage& testImage = video.testImage;
    if (testImage.IsEnabled()) {
        int width = 0;
        int height = 0;
        engine.GetI(MX_VAR_SIZE, width, height);
        // The image is matched to the engine's frame size before it is rendered, so a size change
        // takes effect in the same frame.
        if (width != testImage.Width() || height != testImage.Height())
            testImage.Resize(width, height);
        testImage.Render();
    }

    engine.PutI1(MX_MODE_MEASURE, measure.IsStarted() ? 1 : 0);

    // A video that went back in time starts the histograms afresh.
    const float videoTime = VariantToFloat(Var().GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R4, 1));
    const double last = lastVideoTime.load();
    // A stored -1.0 forces the reset whatever the current video time is.
    if (last > videoTime || last == -1.0) {
        for (int adapter : {4, 0, 1, 2})
            stat.adapters[adapter].Reset();
        lastVideoTime.store(videoTime);
    }

    HistogramFiguresOfFrame();

    const float state = engine.GetF1(MX_VAR_STATE_VAR);
    engine.PutF1(MX_VAR_STATE_VAR_CURRENT, state);
    CMxEngineExNS::CMxEngineExAutoCaptureInterface* capturing = autoCapture.load();
    // A state of exactly 0 raises nothing. With critical 10 and low 3, a state of 12 reports kind
    // 0, 2 reports kind 1 and 5 reports neither; a low level of 0 or less turns the second check
    // off.
    if (capturing != nullptr && capturing->IsAutoCapture() && state != 0) {
        const float critical = engine.GetF1(MX_VAR_STATE_CRITICAL);
        const float low = engine.GetF1(MX_VAR_STATE_CUSTOMER_LEV);
        if (state > critical)
            capturing->OnCriticalState(0, state);
        else if (state < low && low > 0)
            capturing->OnCriticalState(1, state);
    }

    liveAI->Evaluate();
    sound.OnNewVar(MX_VAR_NFRAME, index);
    UpdateHistStatistics();
    if (started.load())
        Dispatch(this, MX_INFO_AVG, 0, GetCoreId());
}

void CMxExApp::HistogramFiguresOfFrame() {
    int bins[kHistogramBins] = {};
    float scale = 0;
    engine.GetStatHist(MX_VAR_HIST_N_B0, bins, &scale, 0);
    // Without a positive scale from the histogram, the output frame rate becomes the value of bin
    // 255.
    if (scale <= 0)
        scale = engine.GetF1(MX_VAR_FPSOUTR);
    const HistogramFigures figures = MeasureHistogram(bins, scale);
    engine.PutF1(MX_VAR_HIST_N_B0_MAX, figures.mode);
    engine.PutF1(MX_VAR_HIST_N_B0_M, figures.mean);
    engine.PutF1(MX_VAR_HIST_N_B0_S, figures.spread);
}

// Safe to repeat on every frame, because a histogram that is already started is not started again.
void CMxExApp::HistogramAutoStart() {
    const int frames = VariantToInt(Var().GetVar(MX_VAR_NFRAME, 0, mx::VT_INT, 1));
    if (frames < 2 || !started.load())
        return;
    if (halt.load() == 0 && !stopping.load()) {
        CMxExStatHist& timeHistogram = stat.adapters[4];
        // Four times the filter depth, but at least 10 s: a depth of 2 gives 10, a depth of 5
        // gives 20.
        timeHistogram.SetMaxT(std::max(engine.GetF1(MX_FILTER_DPT) * 4.0, kMinHistogramSpanSeconds));
        if (!timeHistogram.IsStarted())
            timeHistogram.Start(true, true, 0.0, -1.0);
    }
    // Adapter 0 has stricter conditions than adapter 4: the state word must be -2 or -1 and no
    // completion may have been counted.
    const std::int64_t state = measure.stateWord.load();
    if (started.load() && halt.load() == 0 && !stopping.load() && (state == -2 || state == -1) &&
        measure.completionCount.load() == 0) {
        CMxExStatHist& histogram = stat.adapters[0];
        // Here the depth is used unmultiplied, with the same floor: 5 gives 10 s, 30 gives 30 s.
        const double span = std::max<double>(engine.GetF1(MX_FILTER_DPT), kMinHistogramSpanSeconds);
        histogram.SetTBest(-1.0, -1.0);
        if (histogram.GetMaxT() != span)
            histogram.SetMaxT(span);
        if (!histogram.IsStarted())
            histogram.Start(true, true, 0.0, -1.0);
    }
}

// The flag changes before each event, so receivers that read it see off and then on. The caller
// enters only with the flag set, so it ends as it began; a suspended link is dropped and not
// connected again.
void CMxExApp::ToggleNetworkAtTenthFrame() {
    netStatus.enabled.store(false);
    netStatus.DisconnectLink();
    OnNewVar(MX_NETSTATUS_ENABLED, -1);
    netStatus.enabled.store(true);
    if (!netStatus.suspended.load())
        netStatus.ConnectLink(0);
    OnNewVar(MX_NETSTATUS_ENABLED, -1);
}
