// The synthetic test picture: its parameters, the sixteen band workers, the two patterns and their settings.
#include "MxEngineEx/sessions/CMxExTestImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <numbers>
#include <string>
#include <thread>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxExHub.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/sessions/MeasureXml.h"
#include "platform/base/Text.h"

namespace {

// Draws an animated grey test picture and copies it over 24-bit images of the same size. Render
// freezes the parameters and the phase into frame_, hands each worker a band of rows through its
// start event and waits for all the done events. The finished picture is swapped to the front
// under frontLock_, from where CopyOnto takes it. The picture counter drives the animation, so
// motion follows the number of pictures and not the clock. SaveAll and LoadAll move the parameters
// to and from the settings once the hub has started.
constexpr int kFirstParameter = MX_INFO_TEST_MODE;
// SaveAll and LoadAll walk every id from the first to this one, so a new parameter has to be
// numbered inside the range to be stored.
constexpr int kLastParameter = MX_INFO_TEST_C1_POW;
// Pictures per phase turn: the phase advances by a tenth of a turn per picture.
constexpr double kPhaseRate = 10.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The longest single wait of a worker or of Render. Both look at the stop conditions between
// slices, so a stop is noticed within about this time.
constexpr std::uint32_t kWaitSliceMs = 100;
constexpr int kNumberTextChars = 256;

struct Default {
    int id;
    mx::Variant value;
};

// The type of each default matters as well as its value: SaveVar and LoadVar choose the stored
// form by the type the parameter currently holds.
const Default kDefaults[] = {
    {MX_INFO_TEST_MODE, mx::Variant::Int(mx::VT_I4, 0)}, {MX_INFO_TEST_BG, mx::Variant::Float(0.5f)},
    {MX_INFO_TEST_R, mx::Variant::Float(0.75f)},         {MX_INFO_TEST_X_ACTION, mx::Variant::Text(L"+")},
    {MX_INFO_TEST_X_K, mx::Variant::Float(1.0f)},        {MX_INFO_TEST_X1_D, mx::Variant::Float(5.0f)},
    {MX_INFO_TEST_X1_T, mx::Variant::Float(1.25f)},      {MX_INFO_TEST_X1_POW, mx::Variant::Float(0.5f)},
    {MX_INFO_TEST_X2_D, mx::Variant::Float(0.0f)},       {MX_INFO_TEST_X2_T, mx::Variant::Float(0.0f)},
    {MX_INFO_TEST_X2_POW, mx::Variant::Float(1.0f)},     {MX_INFO_TEST_Y_ACTION, mx::Variant::Text(L"+")},
    {MX_INFO_TEST_Y_K, mx::Variant::Float(1.0f)},        {MX_INFO_TEST_Y1_D, mx::Variant::Float(0.0f)},
    {MX_INFO_TEST_Y1_T, mx::Variant::Float(0.0f)},       {MX_INFO_TEST_Y1_POW, mx::Variant::Float(1.0f)},
    {MX_INFO_TEST_Y2_D, mx::Variant::Float(0.0f)},       {MX_INFO_TEST_Y2_T, mx::Variant::Float(0.0f)},
    {MX_INFO_TEST_Y2_POW, mx::Variant::Float(1.0f)},     {MX_INFO_TEST_A1_Y, mx::Variant::Float(1.0f)},
    {MX_INFO_TEST_A1_D, mx::Variant::Float(0.0f)},       {MX_INFO_TEST_A1_T, mx::Variant::Float(0.0f)},
    {MX_INFO_TEST_A1_POW, mx::Variant::Float(0.0f)},     {MX_INFO_TEST_C1_D, mx::Variant::Float(0.0f)},
    {MX_INFO_TEST_C1_T, mx::Variant::Float(0.0f)},       {MX_INFO_TEST_C1_POW, mx::Variant::Float(0.0f)},
};

// These types are stored as integers in the settings. A type in neither this list nor the next,
// and not a text, is passed over by saving and loading.
bool IsIntegerVariant(mx::VARTYPE type) {
    return type == mx::VT_I4 || type == mx::VT_INT || type == mx::VT_BOOL || type == mx::VT_I2 ||
           type == mx::VT_I1 || type == mx::VT_UI1 || type == mx::VT_UI2 || type == mx::VT_UI4 ||
           type == mx::VT_UINT;
}

bool IsNumberVariant(mx::VARTYPE type) {
    return type == mx::VT_R4 || type == mx::VT_R8;
}

// The oscillator D, T, P at phase t; nothing unless both D and T are set.
bool Oscillate(double depth, double rate, double power, double t, double& value) {
    // The sign of the depth picks the wave, cosine for negative and sine for positive, and its
    // magnitude is the amplitude. Two oscillators of equal rate can thus run a quarter turn apart.
    // When it returns false, value is left unchanged.
    if (depth == 0 || rate == 0)
        return false;
    value = PowKeepSign(depth < 0 ? std::cos(rate * t) : std::sin(rate * t), power) * std::fabs(depth);
    return true;
}

// An unknown or empty operator text falls back to addition, so the offsets always have a function
// to call.
FormulaOperator OperatorOrPlus(const std::wstring& text) {
    const FormulaOperator chosen = OperatorOf(text);
    return chosen != nullptr ? chosen : OperatorOf(L"+");
}

// Rounds and limits to 0..255: 0.5 gives 127.5 + 0.5 = 128 and 1.2 gives 255.
std::uint8_t GreyByte(double value) {
    const double g = std::trunc(value * 255.0 + 0.5);
    // Written this way round so that NaN also ends as 0; converting it to a byte would be
    // undefined.
    if (!(g > 0))
        return 0;
    return g >= 255 ? 255 : static_cast<std::uint8_t>(g);
}

} // namespace

CMxExTestImage::CMxExTestImage(CMxExHub* hub) : app(hub) {
    for (const Default& entry : kDefaults)
        parameters.PutValue(entry.id, entry.value);
}

CMxExTestImage::~CMxExTestImage() {
    // The worker threads use this object, so they have to be gone before its members are
    // destroyed.
    DestroyWorkerSlots(workers_);
}

bool CMxExTestImage::IsEnabled() {
    return VariantToInt(parameters.GetValue(MX_INFO_TEST_MODE)) != 0;
}

int CMxExTestImage::Width() {
    // Render holds this lock for the whole picture, so the size getters and Resize wait for a
    // render in progress.
    std::lock_guard lock(renderLock_);
    return width_;
}

int CMxExTestImage::Height() {
    std::lock_guard lock(renderLock_);
    return height_;
}

bool CMxExTestImage::Resize(int width, int height) {
    std::lock_guard lock(renderLock_);
    // Negative sizes become 0. The new size takes effect with the next Render(); until then the
    // front picture keeps its old size and CopyOnto still matches against that.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
    return true;
}

std::uint64_t CMxExTestImage::ImageCount() {
    std::lock_guard lock(renderLock_);
    return imageCount_;
}

bool CMxExTestImage::HubStopping() const {
    // Without a hub nothing counts as stopping, so the picture can also be drawn standalone.
    return app != nullptr && app->stopping.load();
}

// Draws into the back buffer and publishes only a whole picture. It holds renderLock_ while
// calling the other Render, which takes it again, so that lock has to be recursive.
void CMxExTestImage::Render() {
    std::lock_guard lock(renderLock_);
    const int width = width_;
    const int height = height_;
    back_.resize(static_cast<std::size_t>(width) * height * 3);
    // The other Render returns true even when the hub stops it, so the counter is what shows
    // whether the picture was completed.
    const std::uint64_t before = imageCount_;
    Render(back_.data(), width, height);
    if (imageCount_ == before)
        return; // the hub stopped before the picture was whole
    // Held only for the swap, so CopyOnto does not have to wait while a picture is being drawn.
    std::lock_guard front(frontLock_);
    front_.swap(back_);
    frontWidth_ = width;
    frontHeight_ = height;
}

// The buffer needs width * height * 3 bytes with no padding between rows, 921600 for 640 x 480,
// and must stay valid until the call returns.
bool CMxExTestImage::Render(std::uint8_t* buffer, int width, int height) {
    std::lock_guard lock(renderLock_);
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width != greyWidth_ || height != greyHeight_) {
        grey_.resize(static_cast<std::size_t>(width) * height);
        greyWidth_ = width;
        greyHeight_ = height;
    }
    // Has to finish before any start event is set, because the workers read frame_ without a lock.
    PrepareFrame(buffer, width, height);
    if (height > 0 && width > 0) {
        // Workers are reused from picture to picture. If the count is wrong or even one has
        // stopped, all are replaced, since a band without a live worker would never report done.
        bool restart = workers_.size() != kBands;
        for (const WorkerSlot& worker : workers_)
            restart = restart || !worker.state || worker.state->stop.load();
        if (restart)
            StartWorkers();
        mx::Event* done[kBands];
        for (int k = 0; k < kBands; ++k) {
            WorkerState& state = *workers_[k].state;
            const auto [first, end] = BandRows(k, height);
            state.firstRow.store(first);
            state.endRow.store(end);
            // Reset before start is set: a fast worker could otherwise finish first and have its
            // signal erased, leaving the wait below without an end. The rows are likewise stored
            // before the start.
            state.done.Reset();
            state.start.Set();
            done[k] = &state.done;
        }
        // Workers leave when the hub stops without finishing their bands: the picture is then left as it is,
        // and the workers are waited for, so that none still draws when the next render begins.
        while (!mx::WaitAll(done, kBands, kWaitSliceMs)) {
            if (HubStopping()) {
                DestroyWorkerSlots(workers_);
                return true;
            }
        }
    }
    // Also moves the phase on for the next picture. A picture of zero size counts too, although
    // nothing is drawn.
    ++imageCount_;
    return true;
}

// Returns the first row and the row after the last. The last band takes the remainder: 100 rows in
// 16 bands give 6 each and rows 90 to 99 for the last. With fewer rows than bands the others are
// empty and the last draws everything.
std::pair<int, int> CMxExTestImage::BandRows(int worker, int height) {
    const int band = height / kBands;
    return {band * worker, worker == kBands - 1 ? height : band * worker + band};
}

// Evaluates all parameters once for the picture, so every band sees the same values even if a
// parameter changes while drawing.
void CMxExTestImage::PrepareFrame(std::uint8_t* buffer, int width, int height) {
    Frame frame;
    frame.output = buffer;
    frame.width = width;
    frame.height = height;
    const auto number = [this](int id) { return static_cast<double>(parameters.GetFloat(id)); };
    frame.mode = VariantToInt(parameters.GetValue(MX_INFO_TEST_MODE));
    frame.background = number(MX_INFO_TEST_BG);
    // The radius is a share of half the shorter side: 640 x 480 with 0.75 gives 480 * 0.75 * 0.5 =
    // 180 pixels.
    frame.radius = std::min(width, height) * number(MX_INFO_TEST_R) * 0.5;
    const FormulaOperator xOperator =
        OperatorOrPlus(VariantToText(parameters.GetValue(MX_INFO_TEST_X_ACTION)));
    const FormulaOperator yOperator =
        OperatorOrPlus(VariantToText(parameters.GetValue(MX_INFO_TEST_Y_ACTION)));

    // Ten pictures advance t by one full turn. An oscillator with rate 1.25 therefore repeats
    // after 8 pictures, since 1.25 * 8 / 10 = 1.
    const double t = kTwoPi * static_cast<double>(imageCount_) / kPhaseRate;

    const double swingDepth = number(MX_INFO_TEST_A1_D);
    const double swingRate = number(MX_INFO_TEST_A1_T);
    if (swingDepth != 0 && swingRate != 0) {
        const double base = swingDepth >= 0 ? std::sin(swingRate * t) : std::cos(swingRate * t);
        // The depth is in degrees and is converted to radians here. With depth or rate 0 the angle
        // keeps the initial value of Frame.
        frame.angle = PowKeepSign(base, number(MX_INFO_TEST_A1_POW)) * std::fabs(swingDepth) * kTwoPi / 360.0;
    }
    frame.sine = std::sin(frame.angle);
    frame.cosine = std::cos(frame.angle);
    frame.pivot = number(MX_INFO_TEST_A1_Y);

    const double contrastDepth = number(MX_INFO_TEST_C1_D);
    const double contrastRate = number(MX_INFO_TEST_C1_T);
    if (contrastDepth != 0 && contrastRate != 0) {
        const double base = contrastDepth < 0 ? std::cos(contrastRate * t) : std::sin(contrastRate * t);
        const double pulse = PowKeepSign(base, number(MX_INFO_TEST_C1_POW));
        // Maps a pulse from -1..1 to a contrast from 1 - |depth| to 1: with depth 0.4 a pulse of
        // -1 gives 0.6 and a pulse of 1 gives 1.
        frame.contrast = (pulse + 1) * std::fabs(contrastDepth) * 0.5 + (1 - std::fabs(contrastDepth));
    }

    // Offset of the centre along one axis, in pixels. Depth, rate and power are read as first,
    // first + 1 and first + 2, so these three ids have to stay consecutive.
    const auto offset = [&](int scale, int first, int second, FormulaOperator combine) {
        const double k = number(scale);
        if (k == 0)
            return 0.0;
        double a = 0;
        double b = 0;
        const bool hasA = Oscillate(number(first), number(first + 1), number(first + 2), t, a);
        const bool hasB = Oscillate(number(second), number(second + 1), number(second + 2), t, b);
        // The operator is applied only when both oscillators are active. A single one is used as
        // it is, so an operator such as multiplication cannot cancel it with the 0 of the inactive
        // one.
        if (hasA && hasB)
            return combine(a, b) * k;
        if (hasA || hasB)
            return (hasA ? a : b) * k;
        return 0.0;
    };
    frame.centreX = width / 2 + offset(MX_INFO_TEST_X_K, MX_INFO_TEST_X1_D, MX_INFO_TEST_X2_D, xOperator);
    frame.centreY = height / 2 + offset(MX_INFO_TEST_Y_K, MX_INFO_TEST_Y1_D, MX_INFO_TEST_Y2_D, yOperator);
    frame_ = frame;
}

// Ends the old workers before making new slots, so that two generations never draw at the same
// time.
void CMxExTestImage::StartWorkers() {
    DestroyWorkerSlots(workers_);
    InitWorkerSlots(workers_, kBands);
    for (WorkerSlot& worker : workers_) {
        worker.owner = this;
        // Captured by value, so the thread shares ownership of its state and can still use it if
        // the slot is cleared first.
        std::shared_ptr<WorkerState> state = worker.state;
        worker.thread = std::make_shared<std::thread>([this, state] { RunWorker(*state); });
    }
}

void CMxExTestImage::RunWorker(WorkerState& state) {
    while (!state.stop.load() && !HubStopping()) {
        // A timeout is no error; it returns to the loop condition to look for a stop.
        if (!state.start.Wait(kWaitSliceMs))
            continue;
        state.start.Reset();
        // A stop may have arrived during the wait. The worker then leaves without drawing and
        // without signalling done.
        if (state.stop.load())
            break;
        DrawRows(state.firstRow.load(), state.endRow.load());
        // Set only after the last row is written, because Render hands the buffer on once all
        // bands have signalled.
        state.done.Set();
    }
    // A worker that left because the hub stopped is started again by the next render.
    state.stop.store(true);
}

// Grey value of one pixel, nominally 0 to 1; GreyByte limits what falls outside. It only reads
// frame_, so all workers can call it at once.
double CMxExTestImage::PixelValue(int row, int column) const {
    const Frame& f = frame_;
    double x = column - f.centreX;
    double y = row - f.centreY;
    if (f.angle != 0) {
        // Turned around the pivot, which lies H above the centre (towards row 0).
        const double h = f.pivot * f.radius;
        const double shifted = y + h;
        const double u = x;
        x = f.cosine * u - f.sine * shifted;
        y = f.sine * u + f.cosine * shifted - h;
    }
    const double r = f.radius;
    const double d = std::sqrt(x * x + y * y);
    // Outside the disc there is only background. The test for r == 0 also keeps the divisions
    // below from dividing by zero.
    if (d > r || r == 0)
        return f.background;
    if (f.mode == 1) {
        const double across = std::fabs(x);
        // Grows from 0.04 on the vertical axis (0.25 / 1.25 squared) to 1 at the side edge, so the
        // factor 2 - q falls from 1.96 to 1 and the stripes widen towards the sides.
        const double q = std::pow((r * 0.25 + across) / (r * 1.25), 2);
        // The first factor fades the stripes: it is 1 at the centre and along the axis above it,
        // and 0 at the bottom edge, where d + y = 2r.
        return f.background + (2 * r - (d + y)) / (2 * r) *
                                  std::sin((across / 3 + y) / r * kTwoPi * (2 - q) * 27 * 0.5) * f.contrast *
                                  0.5;
    }
    // Concentric rings that scale with the disc. The centre, d = 0, is 0.5, and the sine's
    // argument reaches about 12.7 at the edge, roughly two full waves whatever the radius.
    return (1 - std::sin(5.183627878423159 / r * 2.45 * d) * f.contrast) * 0.5;
}

// Draws the rows from first up to but not including end. Bands do not overlap, so workers write to
// grey_ and the output without a lock. In a mode other than 1 or 2 the output keeps its previous
// content.
void CMxExTestImage::DrawRows(int first, int end) {
    const Frame& f = frame_;
    if (f.mode != 1 && f.mode != 2)
        return;
    for (int row = first; row < end; ++row) {
        float* values = grey_.data() + static_cast<std::size_t>(row) * f.width;
        for (int column = 0; column < f.width; ++column)
            values[column] = static_cast<float>(PixelValue(row, column));
        std::uint8_t* pixel = f.output + static_cast<std::size_t>(row) * f.width * 3;
        for (int column = 0; column < f.width; ++column, pixel += 3)
            pixel[0] = pixel[1] = pixel[2] = GreyByte(values[column]);
    }
}

// Replaces the caller's pixels with the last whole picture, or returns false and leaves them
// alone. The size has to match exactly; nothing is scaled or cropped.
bool CMxExTestImage::CopyOnto(std::uint8_t* pixels, int width, int height, int bitsPerPixel) {
    if (pixels == nullptr || bitsPerPixel != 24 || !IsEnabled())
        return false;
    std::lock_guard lock(frontLock_);
    if (front_.empty() || width != frontWidth_ || height != frontHeight_)
        return false;
    // Copies the buffer in one piece, so the target's rows must be packed at width * 3 bytes
    // without padding.
    std::memcpy(pixels, front_.data(), front_.size());
    return true;
}

// ---- settings ----

// The settings interface and the core's group "Settings"; null when there is none or id has no tag.
CMxEngineExNS::CMxEngineExRegInterface* CMxExTestImage::SettingsOf(int id, const wchar_t*& tag,
                                                                   std::wstring& group) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app != nullptr ? app->reg.load() : nullptr;
    tag = InfoTag(id);
    if (settings == nullptr || tag == nullptr)
        return nullptr;
    wchar_t name[1024] = {};
    settings->RegCoreGroup(L"Settings", name, static_cast<int>(std::size(name)));
    group = name;
    return settings;
}

// Integers are written as such, floating-point values as text from Fixed16 and texts unchanged.
// Without settings or a tag for the id nothing happens.
void CMxExTestImage::SaveVar(int id) {
    const wchar_t* tag = nullptr;
    std::wstring group;
    CMxEngineExNS::CMxEngineExRegInterface* settings = SettingsOf(id, tag, group);
    if (settings == nullptr)
        return;
    const mx::Variant value = parameters.GetValue(id);
    if (IsIntegerVariant(value.vt()))
        settings->WriteProfileIntEx(group.c_str(), tag, VariantToInt(value));
    else if (IsNumberVariant(value.vt()))
        settings->WriteProfileStringEx(group.c_str(), tag,
                                       mx::Utf8ToWide(Fixed16(VariantToFloat(value))).c_str());
    else if (value.vt() == mx::VT_BSTR)
        settings->WriteProfileStringEx(group.c_str(), tag, value.bstrVal().c_str());
}

// Reads by the type the parameter holds now, and offers its current value as the fallback for the
// lookup.
void CMxExTestImage::LoadVar(int id) {
    const wchar_t* tag = nullptr;
    std::wstring group;
    CMxEngineExNS::CMxEngineExRegInterface* settings = SettingsOf(id, tag, group);
    if (settings == nullptr)
        return;
    const mx::Variant value = parameters.GetValue(id);
    if (IsIntegerVariant(value.vt())) {
        // Keeps the original integer type, so a later save or load takes the same branch again.
        parameters.PutValue(id, mx::Variant::Int(value.vt(), settings->GetProfileIntEx(group.c_str(), tag,
                                                                                       VariantToInt(value))));
        return;
    }
    if (!IsNumberVariant(value.vt()) && value.vt() != mx::VT_BSTR)
        return;
    // Uses the same text form as SaveVar, so a fallback value is parsed back just like a stored
    // one.
    const std::wstring current =
        value.vt() == mx::VT_BSTR ? value.bstrVal() : mx::Utf8ToWide(Fixed16(VariantToFloat(value)));
    wchar_t text[kNumberTextChars] = {};
    settings->GetProfileStringEx(group.c_str(), tag, text, kNumberTextChars, current.c_str());
    // Makes sure the text ends inside the buffer before it is parsed or copied.
    text[kNumberTextChars - 1] = L'\0';
    if (value.vt() == mx::VT_BSTR)
        parameters.PutValue(id, mx::Variant::Text(text));
    else // as atof reads it: a text that is no number gives 0
        parameters.PutValue(id, mx::Variant::Float(static_cast<float>(std::wcstod(text, nullptr))));
}

void CMxExTestImage::SaveAll() {
    if (app == nullptr || !app->started.load())
        return;
    for (int id = kFirstParameter; id <= kLastParameter; ++id)
        SaveVar(id);
}

// Does nothing before the hub has started, so the parameters then keep the values they have.
void CMxExTestImage::LoadAll() {
    if (app == nullptr || !app->started.load())
        return;
    for (int id = kFirstParameter; id <= kLastParameter; ++id)
        LoadVar(id);
    // Passed on after all parameters are loaded, so that the engine's test mode agrees with the
    // one just read.
    app->Engine().PutI1(MX_VAR_TEST_MODE, VariantToInt(parameters.GetValue(MX_INFO_TEST_MODE)));
}
