/*
 * Judges the running video and the face in it while bQTest is on. Evaluate finds one fault code
 * per call, 0 for none, counts the codes and publishes the last code together with the percentage
 * of calls without a fault. Face rectangles arrive separately through OnFaceDetected and are
 * smoothed to medians of their edges, whose width FaceCheck compares with the least size. Several
 * methods take lock_ while a caller already holds it, as Evaluate does for FaceCheck, so it has to
 * be a recursive mutex.
 */
#include "MxEngineEx/core/QualityTest.h"

#include "MxEngine/include/MxFaceInfo.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"

namespace {

// Below this frame count FaceCheck and EdgeLevelPasses pass without judging.
constexpr int kEnoughFrames = 20;
constexpr std::int64_t kFaceLostMs = 2000;
constexpr std::int64_t kFaceForgottenMs = 1000;
constexpr int kDefaultFaceSize = 200;
constexpr float kVideoSecondsBeforeTest = 5.0f;

std::int64_t Now() {
    return static_cast<std::int64_t>(mx::GetTickCount64());
}

} // namespace

QualityTest::QualityTest(CMxExApp* hub) : averaging(hub), app(hub) {}

void QualityTest::LoadSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"QualityTest", group, std::size(group));
    std::lock_guard lock(lock_);
    for (const auto& [name, value] : {std::pair{L"levelLight", &levelLight},
                                      {L"fpsMax", &fpsMax},
                                      {L"fpsMin", &fpsMin},
                                      {L"faceDT", &faceDT}}) {
        // Seeded with the present value, which stays in force if the call does not change it.
        float read = value->load();
        settings->RegLoad(group, name, read);
        value->store(read);
    }
    int on = bQTest.load();
    settings->RegLoad(group, L"bQTest", on);
    bQTest.store(on);
}

void QualityTest::SaveSettings() {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app->reg.load();
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"QualityTest", group, std::size(group));
    std::lock_guard lock(lock_);
    settings->RegSave(group, L"levelLight", levelLight.load());
    settings->RegSave(group, L"fpsMax", fpsMax.load());
    settings->RegSave(group, L"fpsMin", fpsMin.load());
    settings->RegSave(group, L"faceDT", faceDT.load());
    settings->RegSave(group, L"bQTest", bQTest.load());
}

void QualityTest::Announce(std::initializer_list<int> ids) {
    for (const int id : ids) {
        // Looked up for each id, so that events stop as soon as the hub is no longer started.
        if (app->started.load())
            CNewVarEvent::Dispatch(app, id, 0, app->GetCoreId());
    }
}

void QualityTest::Evaluate() {
    std::lock_guard lock(lock_);
    const int on = bQTest.load() != 0 ? 1 : 0;
    if (on == 0) {
        // Only the first call after switching off clears the counts and announces it; later calls
        // find lastOnState_ at 0 and do nothing.
        if (lastOnState_ == 1) {
            counts_.clear();
            verdict.store(0);
            lastOnState_ = 0;
            Announce({MX_INFO_CHQ_TEST_VALUE, MX_INFO_CHQ_TEST_QUALITY});
        }
        return;
    }
    lastOnState_ = 1;
    CMxEngine21& engine = app->engine;
    // The tests wait for more than five seconds of video time and need a preview or a capture.
    // Until then found stays 0, and the call is counted as one without a fault.
    const bool runs =
        VariantToFloat(app->Var().GetVar(MX_INFO_TIME_VIDEO, 0, mx::VT_R4, 1)) > kVideoSecondsBeforeTest &&
        (app->video.IsPreviewing() || app->video.IsCapturing());
    int found = 0;
    if (runs) {
        const float fps = engine.GetF1(MX_VAR_FPSIN);
        // The first check that fails gives the code, so the order is the priority: with a lost
        // face and a wrong frame rate, 1 is reported and not 3. The frame rate counts only after
        // more than five frames.
        if (engine.GetI1(MX_FACE_ENABLE) != 0 && !FaceCheck())
            found = 1;
        else if (!EdgeLevelPasses())
            found = 2;
        else if ((fps < fpsMin.load() || fps > fpsMax.load()) && engine.GetI1(MX_VAR_NFRAME) > 5)
            found = 3;
        else if (engine.GetF1(MX_VAR_STAT_RES_P31) < 16)
            found = 4;
        else if (engine.GetF1(MX_VAR_STAT_RES_P32) > 30)
            found = 5;
    }
    CMxEngineExNS::CMxEngineExBaseInterface* host = app->base.load();
    // With this option set the host overrules the checks, and the call is counted as passed.
    if (host != nullptr && host->IsOptionSet(L"/aiTest", 1))
        found = 0;
    ++counts_[found];
    int all = 0;
    int bad = 0;
    for (const auto& [code, frames] : counts_) {
        all += frames;
        bad += code != 0 ? frames : 0;
    }
    // With 30 calls of code 0 and 10 of other codes, 10 * 100 / 40 gives 25 percent bad and a
    // quality of 75.
    const float badPercent =
        all != 0 && bad != 0 ? static_cast<float>(bad) * 100.0f / static_cast<float>(all) : 0;
    verdict.store(found);
    quality.store(100.0f - badPercent);
    Announce({MX_INFO_CHQ_TEST_VALUE, MX_INFO_CHQ_TEST_TYPE, MX_INFO_CHQ_TEST_QUALITY});
    engine.PutF1(MX_VAR_STAT_RES_P33, static_cast<float>(found));
    engine.PutF1(MX_VAR_STAT_RES_P34, quality.load());
}

void QualityTest::OnEngineReset() {
    std::lock_guard lock(lock_);
    // The rings keep their old values, which does no harm: with no face known, the next rectangle
    // refills them. Verdict and quality stay until the next Evaluate.
    lastFaceTime_ = kNoFace;
    counts_.clear();
}

void QualityTest::OnFaceDetected(const tagMX_FACE_INFO_DATA* face) {
    std::lock_guard lock(lock_);
    if (bQTest.load() != 0 && face != nullptr)
        AddFaceRect(face->left, face->top, face->right, face->bottom);
}

void QualityTest::AddFaceRect(int left, int top, int right, int bottom) {
    // An empty or reversed rectangle is ignored and does not renew the time of the last face.
    if (right <= left || bottom <= top)
        return;
    std::lock_guard lock(lock_);
    const std::int64_t now = Now();
    // faceDT is in seconds and the clock in milliseconds: 1.5 gives a gap of 1500.
    const auto gap = static_cast<std::uint64_t>(static_cast<double>(faceDT.load()) * 1000.0);
    // A face seen again after a gap is a new face: its history starts from it.
    if (lastFaceTime_ == kNoFace || static_cast<std::uint64_t>(now - lastFaceTime_) > gap) {
        // Filling the whole ring makes the medians equal the new face's edges at once, instead of
        // mixing in the former face.
        rings_[0].fill(left);
        rings_[1].fill(top);
        rings_[2].fill(right);
        rings_[3].fill(bottom);
    }
    lastFaceTime_ = now;
    const std::array<int, 4> edges{left, top, right, bottom};
    for (std::size_t edge = 0; edge < edges.size(); ++edge) {
        rings_[edge][static_cast<std::size_t>(ringIndex_)] = edges[edge];
        // A copy is sorted, because the ring itself must keep the order of arrival for ringIndex_
        // to overwrite the oldest value.
        std::array<int, kRingSize> sorted = rings_[edge];
        SortInts(sorted.data(), sorted.size());
        // The mean of the two middle values, with the fraction dropped: 100 and 103 give 101.
        medians_[edge] = (sorted[kRingSize / 2 - 1] + sorted[kRingSize / 2]) / 2;
    }
    // One index serves all four rings, so it moves on only after every edge is stored.
    ringIndex_ = (ringIndex_ + 1) % kRingSize;
}

void QualityTest::Reset() {
    std::lock_guard lock(lock_);
    counts_.clear();
    verdict.store(0);
    ringIndex_ = 0;
    // No face is known after a reset: a last face time of 0 would count as a face lost long ago.
    lastFaceTime_ = kNoFace;
}

float QualityTest::GetQuality() {
    if (bQTest.load() == 0)
        return 0;
    // In this state the value comes from the hub's variable and not from the last Evaluate.
    if (app->measure.stateWord.load() == -2 && app->engine.GetI1(MX_FILTER_PAUSE) != 0)
        return VariantToFloat(app->Var().GetVar(MX_INFO_CHQ_TEST_QUALITY, 0, mx::VT_R4, 1));
    return quality.load();
}

bool QualityTest::FaceCheck() {
    std::lock_guard lock(lock_);
    CMxEngine21& engine = app->engine;
    const std::int64_t now = Now();
    if (engine.GetI1(MX_VAR_NFRAME) < kEnoughFrames) {
        // Early in a run an old face is forgotten, so that it is not reported as lost once enough
        // frames have come.
        if (lastFaceTime_ != kNoFace && now - lastFaceTime_ > kFaceForgottenMs)
            lastFaceTime_ = kNoFace;
        return true;
    }
    // Having no known face is not the same as having lost one: then the width check below decides
    // alone.
    if (lastFaceTime_ != kNoFace && now - lastFaceTime_ > kFaceLostMs)
        return false;
    int width = 0;
    int height = 0;
    engine.GetI(MX_VAR_SIZE, width, height);
    if (width == 0 || height == 0)
        return true;
    const int smallest = engine.GetI1(MX_FACE_QUALITY_SIZE_MIN);
    // Only the width is compared, right median minus left. An engine setting of 0 means the
    // default of 200: medians of 300 and 480 give 180 and fail.
    return medians_[2] - medians_[0] >= (smallest != 0 ? smallest : kDefaultFaceSize);
}

std::int64_t QualityTest::LastFaceTime() {
    std::lock_guard lock(lock_);
    return lastFaceTime_;
}

// Returned by value under the lock, so the four edges belong to the same update.
std::array<int, 4> QualityTest::FaceMedians() {
    std::lock_guard lock(lock_);
    return medians_;
}

// Whatever cannot be judged passes: no picture size, the contour filter at 1, too few frames, no
// image or no level. Otherwise the level must lie strictly below levelLight.
bool QualityTest::EdgeLevelPasses() {
    CMxEngine21& engine = app->engine;
    int width = 0;
    int height = 0;
    engine.GetI(MX_VAR_SIZE, width, height);
    if (width == 0 || height == 0 || engine.GetI1(MX_FILTER_CONTOUR) == 1 ||
        engine.GetI1(MX_VAR_NFRAME) < kEnoughFrames)
        return true;
    const float* image = engine.GetImgMX(0);
    if (image == nullptr)
        return true;
    const std::optional<float> level = EdgeLevel(image, width, height);
    return !level || *level < levelLight.load();
}

// The mean brightness of two strips at the left and right edge, each an eighth of the width, over
// a third of the height that ends at 95 percent. For 640 x 480 these are rows 296 to 455 and
// columns 0 to 79 and 560 to 639, which makes 25600 samples.
std::optional<float> QualityTest::EdgeLevel(const float* image, int width, int height) {
    int y1 = 19 * height / 20;
    int y0 = y1 - height / 3;
    int x0 = width / 8;
    int x1 = width - width / 8;
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, width);
    // A height below 3 leaves no row, as a third of it is 0.
    if (y0 >= y1)
        return std::nullopt;
    double sum = 0;
    long long count = 0;
    for (int y = y0; y < y1; ++y) {
        const float* row = image + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < x0; ++x, ++count)
            sum += row[x] / 255.0;
        for (int x = x1; x < width; ++x, ++count)
            sum += row[x] / 255.0;
    }
    // A width below 8 makes both strips empty, and the division below would have no samples.
    if (count == 0)
        return std::nullopt;
    return static_cast<float>(sum / static_cast<double>(count) * 255.0);
}
