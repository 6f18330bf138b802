// The BWT filter stages that smooth or detrend a stream of values, one value per call: a Butterworth stage
// running on a virtual 1 kHz clock and a moving-average stage. Each stage keeps its cut-off, rate and
// high-pass flag in the profile under a name of its own; the MX classes put that profile into the engine
// host's settings.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

class CMXEngineConfig;

// The second-order Butterworth section of a stage and its clock-driven stepping.
class CBWTFilterBase {
public:
    // The one section the stage runs: the pole pair of the order-n design that lies closest to the imaginary
    // axis, with two zeros at -1.
    struct Section {
        double b0 = 0.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    // The rate every design runs at: one section step per elapsed millisecond.
    static constexpr double kStageClockHz = 1000.0;

    CBWTFilterBase();

    // Designs the section for cut-off freq (negative keeps the current one) and high-pass flag highPass
    // (negative keeps it). True when the stage runs afterwards.
    bool Design(double freq, int highPass);
    // One section step for one sample.
    double Step(double v);
    // Feeds the section with the input interpolated over the milliseconds since the previous call.
    double StepTimed(double x);
    // Both steps drop an input that is NaN or infinite, which would stay in the section's recursion for ever:
    // the section is left as it was and the last output is returned again.

    void SetName(const std::wstring& name) { name_ = name; }
    const std::wstring& GetName() const { return name_; }
    // The order takes effect with the next design.
    void SetOrder(int order) { order_ = order; }
    bool IsEnabled() const { return enabled_; }
    bool GetHighPass() const { return highPass_; }
    double GetFreq() const { return freq_; }
    double GetRate() const { return rate_; }
    const Section& GetSection() const { return section_; }

private:
    static constexpr int kRingSize = 16;
    static constexpr int kRingMask = kRingSize - 1;
    // The most samples one timed call feeds: a second of the stage clock.
    static constexpr std::uint64_t kMaxSamplesPerCall = 1000;

    // One sample through an enabled section: warm-up after a design, else the recursion.
    double Advance(double v);

    bool reset_ = false;
    Section section_;
    int ringIndex_ = 0;
    double x_[kRingSize] = {};
    double y_[kRingSize] = {};
    int order_ = 4;
    bool enabled_ = false;
    double freq_ = 0.0;
    double rate_ = 0.0;
    bool highPass_ = false;
    std::wstring name_ = L"default";
    std::uint64_t lastClock_;
    double lastInput_ = 0.0;
    double lastOutput_ = 0.0;
};

// The moving average over a window of calls, or the input minus that average.
class CBWTFilterBaseAvg {
public:
    // The longest window, in values.
    static constexpr int kMaxWindow = 65536;

    // rate and freq below 0 keep the stored ones, highPass below 0 keeps the flag. Empties the window.
    bool Setup(float rate, float freq, int highPass);
    // An input that is NaN or infinite is not taken into the window (its sum would stay NaN): the last
    // output is returned again.
    float Step(float x);

    void SetName(const std::wstring& name) { name_ = name; }
    const std::wstring& GetName() const { return name_; }
    float GetFreq() const { return freq_; }
    float GetRate() const { return rate_; }
    bool GetHighPass() const { return highPass_; }
    // 0 when the stage passes values through.
    int GetWindowLength() const { return windowLength_; }

private:
    std::deque<float> window_; // oldest first
    float sum_ = 0.0f;
    float lastOutput_ = 0.0f;
    float freq_ = 0.0f;
    float rate_ = 0.0f;
    int windowLength_ = 0;
    bool highPass_ = false;
    std::wstring name_ = L"default";
};

// What the pack and the profile see of a stage, whatever its kind. The profile operations are left to a
// subclass that knows where the settings live.
class CBWTFilterRegBase {
public:
    CBWTFilterRegBase() = default;
    CBWTFilterRegBase(const CBWTFilterRegBase&) = delete;
    CBWTFilterRegBase& operator=(const CBWTFilterRegBase&) = delete;
    virtual ~CBWTFilterRegBase() = default;

    virtual bool GetHighPass() const = 0;
    virtual float GetFreq() const = 0;
    virtual float GetRate() const = 0;
    virtual std::wstring GetName() const = 0;
    virtual bool Setup(float rate, float freq, int highPass) = 0;
    // Reads the stage's settings from the profile; highPass >= 0 overrides the stored flag.
    virtual void Load(int highPass) = 0;
    // Writes cut-off, rate and high-pass flag once the stage was ever set or its flag was ever stored.
    virtual void Save();
    virtual int GetProfileInt(const std::wstring& key, int defaultValue) = 0;
    virtual void WriteProfileInt(const std::wstring& key, int value) = 0;
    virtual std::wstring GetProfileString(const std::wstring& key, const std::wstring& defaultValue) = 0;
    virtual void WriteProfileString(const std::wstring& key, const std::wstring& text) = 0;

protected:
    // The number at the start of a stored text; -1 when the key is missing, 0 when the text is no number.
    float ReadNumber(const std::wstring& key);
    // The stored high-pass flag, or highPass when that is not negative; -1 when neither is known.
    int ReadHighPass(int highPass);
};

class CBWTFilter : public CBWTFilterRegBase {
public:
    bool GetHighPass() const override { return filter_.GetHighPass(); }
    float GetFreq() const override { return static_cast<float>(filter_.GetFreq()); }
    float GetRate() const override { return static_cast<float>(filter_.GetRate()); }
    std::wstring GetName() const override { return filter_.GetName(); }
    // The rate is not used: the stage always runs at the stage clock.
    bool Setup(float rate, float freq, int highPass) override;
    void Load(int highPass) override;

    float Step(float x) { return static_cast<float>(filter_.StepTimed(x)); }

    CBWTFilterBase& Base() { return filter_; }
    const CBWTFilterBase& Base() const { return filter_; }

private:
    CBWTFilterBase filter_;
};

class CBWTFilterAvg : public CBWTFilterRegBase {
public:
    bool GetHighPass() const override { return filter_.GetHighPass(); }
    float GetFreq() const override { return filter_.GetFreq(); }
    float GetRate() const override { return filter_.GetRate(); }
    std::wstring GetName() const override { return filter_.GetName(); }
    bool Setup(float rate, float freq, int highPass) override { return filter_.Setup(rate, freq, highPass); }
    void Load(int highPass) override;

    float Step(float x) { return filter_.Step(x); }

    CBWTFilterBaseAvg& Base() { return filter_; }
    const CBWTFilterBaseAvg& Base() const { return filter_; }

private:
    CBWTFilterBaseAvg filter_;
};

// The engine's stages keep their settings in the host's profile under the section "engine\BWTFilter": a key
// "a\b\c" goes to the section "engine\BWTFilter\a\b" as entry "c". Without a store, an engine or a host,
// reads give their default and writes are dropped.
class CBWTFilterMX final : public CBWTFilter {
public:
    void SetStore(CMXEngineConfig* store) { store_ = store; }

    int GetProfileInt(const std::wstring& key, int defaultValue) override;
    void WriteProfileInt(const std::wstring& key, int value) override;
    std::wstring GetProfileString(const std::wstring& key, const std::wstring& defaultValue) override;
    void WriteProfileString(const std::wstring& key, const std::wstring& text) override;

private:
    CMXEngineConfig* store_ = nullptr; // not owned
};

class CBWTFilterAvgMX final : public CBWTFilterAvg {
public:
    void SetStore(CMXEngineConfig* store) { store_ = store; }

    int GetProfileInt(const std::wstring& key, int defaultValue) override;
    void WriteProfileInt(const std::wstring& key, int value) override;
    std::wstring GetProfileString(const std::wstring& key, const std::wstring& defaultValue) override;
    void WriteProfileString(const std::wstring& key, const std::wstring& text) override;

private:
    CMXEngineConfig* store_ = nullptr; // not owned
};
