/*
 * Turns one group's statistics into a pointer position once per frame. Run binds the engine and
 * group, then either follows the activity level or fits a circle to edge points, and results leave
 * through Publish. The level mode carries its state, previous level and last local point from
 * frame to frame, so one object should follow one group. In circle mode the fit comes before the
 * patch sampling that reads it, and the flip comes last so that drawing uses the finished patch.
 */
#include "MxEngine/modules/CMXEngineVPos.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/QRDecomposition.h"
#include "MxEngine/modules/StatLineSet.h"
#include "platform/base/Beep.h"
#include "platform/base/Sync.h"

namespace {

constexpr int kModeLevel = 1;
constexpr int kModeCircle = 2;
// Source slots of the two modes' pictures.
constexpr std::size_t kLevelSlot = 2;
constexpr std::size_t kCircleSlot = 1;
// Rows taken on each side of the found row, so the centroid covers up to seven rows.
constexpr int kMarkHalf = 3;
constexpr std::uint32_t kSimpleBeep = 0xFFFFFFFFu;

// The aura statistic set (slot, group), or null when the engine has none.
const StatLineSet* AuraSet(CMXEngineBaseRef* engine, std::size_t slot, int group) {
    const std::vector<StatLineSetGroup>* sets = engine->GetAuraStatSets();
    if (sets == nullptr || slot >= sets->size() || group < 0 || group >= MX_BANK_CNT)
        return nullptr;
    return &(*sets)[slot][static_cast<std::size_t>(group)];
}

double RoundHalfAway(double v) {
    return std::round(v);
}

} // namespace

// ---- mode 2 ----

void CMXEngineVPos2::Bind(CMXEngineBaseRef* engine, int group) {
    engine_ = engine;
    group_ = group;
}

bool CMXEngineVPos2::FitCircle(const Vector2<double>* points, int n, Vector2<double>& centre,
                               double& radius) {
    if (points == nullptr || n < 3)
        return false;
    double mx = 0.0, my = 0.0, mm = 0.0;
    for (int i = 0; i < n; ++i) {
        mx += points[i].x;
        my += points[i].y;
        mm += points[i].x * points[i].x + points[i].y * points[i].y;
    }
    // Subtracting the mean equation cancels the term holding the radius, which leaves a linear
    // system in the centre alone. For (0,0), (2,0) and (0,2) the means are 2/3, 2/3 and 8/3, and
    // the solution is (1,1).
    mx /= n;
    my /= n;
    mm /= n;
    // (x - x̄) cx + (y - ȳ) cy = ((x² + y²) - mean(x² + y²)) / 2 for every point of the circle.
    Matrix a = Matrix::Make(static_cast<unsigned>(n), 2);
    std::vector<double> b(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        a.rows[i][0] = points[i].x - mx;
        a.rows[i][1] = points[i].y - my;
        b[static_cast<std::size_t>(i)] = (points[i].x * points[i].x + points[i].y * points[i].y - mm) / 2.0;
    }
    QRDecomposition qr = QRDecompose(a);
    double solution[2] = {0.0, 0.0};
    if (!QRSolve(qr, b.data(), solution))
        return false;
    // The outputs are written only after a successful solve, so a failed fit leaves the caller's
    // values alone. The radius is not an unknown of the system; it is averaged from the distances,
    // about 1.414 in the example above.
    centre = {solution[0], solution[1]};
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += std::hypot(points[i].x - centre.x, points[i].y - centre.y);
    radius = sum / n;
    return true;
}

bool CMXEngineVPos2::Update() {
    if (engine_ == nullptr)
        return false;
    const StatLineSet* set = AuraSet(engine_, kCircleSlot, group_);
    CMXEngineConfig* store = engine_->GetConfig();
    if (set == nullptr || store == nullptr)
        return false;
    const AuraStatBlock& half = set->a;
    const int height = store->I2(MX_VAR_SIZE);
    const int first = half.firstRow;
    // Both edge lists are indexed by the same row, so the shorter one limits the range.
    const int end = std::min<int>(half.lastRow,
                                  static_cast<int>(std::min(half.leftEdges.size(), half.rightEdges.size())));
    // Each row can give two points, one per edge, hence twice the height. The buffer only grows.
    if (points_.size() < static_cast<std::size_t>(2 * std::max(height, 1)))
        points_.SetSize(static_cast<std::size_t>(2 * std::max(height, 1)));
    // At most the last quarter of the picture height is fitted. With height 480 and rows 100 to
    // 399, start becomes 280; a range of 120 rows or fewer is used whole.
    const int start = end - first > height / 4 ? end - height / 4 : first;
    int n = 0;
    for (int k = std::max(start, 0); k < end && n + 2 <= static_cast<int>(points_.size()); ++k) {
        const int f = half.leftEdges[static_cast<std::size_t>(k)];
        const int r = half.rightEdges[static_cast<std::size_t>(k)];
        // An edge of 0 or less counts as absent, so a row may add none, one or two points.
        if (f > 0)
            points_[static_cast<std::size_t>(n++)] = {static_cast<double>(f), static_cast<double>(k)};
        if (r > 0)
            points_[static_cast<std::size_t>(n++)] = {static_cast<double>(r), static_cast<double>(k)};
    }
    Vector2<double> centre{};
    double r = 0.0;
    if (!FitCircle(points_.data(), n, centre, r))
        return false;
    radiusInt = static_cast<int>(r + 0.5);
    centreX = static_cast<float>(centre.x);
    pointY = static_cast<float>(centre.y - r * 0.25);
    radius = static_cast<float>(r);
    centreXInt = static_cast<int>(centre.x + 0.5);
    pointYInt = static_cast<int>(pointY + 0.5f);
    return true;
}

void CMXEngineVPos2::SamplePatch() {
    if (engine_ == nullptr)
        return;
    mmx_array2<unsigned char>& patch = patches_[static_cast<std::size_t>(patchIndex_)];
    if (patch.width() != kPatchSide || patch.height() != kPatchSide)
        patch.SetSize(kPatchSide, kPatchSide);
    // The lock is held until the method returns, because the pixels are read straight from the
    // shared grey picture. The picture's pointer is declared after the lock and so is released
    // before it.
    MXResultObject* locks = engine_->GetResultObject();
    std::unique_lock<mx::CriticalSection> source;
    if (locks != nullptr && locks->grey != nullptr)
        source = std::unique_lock<mx::CriticalSection>(*locks->grey);
    const std::shared_ptr<FRAME_IMG<unsigned char>> grey = engine_->GetSrcGrey();
    const int wg = grey ? grey->Width() : 0;
    const int hg = grey ? grey->Height() : 0;
    const unsigned char* pixels = grey && !grey->IsEmpty() ? grey->GetImage()->data() : nullptr;
    // Clearing comes before the checks: the two patches alternate, so an early return would
    // otherwise show an older close-up. Positions outside the source also stay black.
    std::fill(patch.begin(), patch.end(), static_cast<unsigned char>(0));
    if (radius == 0.0f || pixels == nullptr)
        return;
    // Patch indices become angles from -22.5 to just under 22.5 degrees, so index 128 falls on the
    // tracked point and samples lie closer together towards the borders. With radius 100, index 0
    // reads about 54 pixels left of the point and 81 above it, since rows are stretched by 1.5.
    const double s = std::sin(std::numbers::pi / 4.0);
    const double r = radius;
    for (int i = 0; i < kPatchSide; ++i) {
        const double row =
            RoundHalfAway(1.5 * r * std::sin((i - 128) * (std::numbers::pi / 4.0) / 256.0) / s + pointY);
        if (row < 0 || row >= hg)
            continue;
        for (int j = 0; j < kPatchSide; ++j) {
            // The range is tested on the double, before the conversion to an index.
            const double column =
                RoundHalfAway(r * std::sin((j - 128) * (std::numbers::pi / 4.0) / 256.0) / s + centreX);
            if (column >= 0 && column < wg)
                patch(j, i) = pixels[static_cast<std::size_t>(row) * wg + static_cast<std::size_t>(column)];
        }
    }
}

void CMXEngineVPos2::Draw(std::uint32_t* picture, int width, int height) const {
    if (picture == nullptr || width <= 0 || height <= 0)
        return;
    const auto put = [&](int x, int y, std::uint32_t colour) {
        if (x >= 0 && x < width && y >= 0 && y < height)
            picture[static_cast<std::size_t>(y) * width + x] = colour;
    };
    // Only a quarter turn is computed, and each step is mirrored into the four quadrants. The
    // half-width is radius / 1.5 and the half-height is the radius.
    for (int step = 0; step * 0.02 < std::numbers::pi / 2.0; ++step) {
        const double a = step * 0.02;
        const int dx = static_cast<int>(std::cos(a) * radius / 1.5 + 0.5);
        const int dy = static_cast<int>(std::sin(a) * radius + 0.5);
        put(centreXInt + dx, pointYInt + dy, 0xFFFFFFu);
        put(centreXInt - dx, pointYInt + dy, 0xFFFFFFu);
        put(centreXInt + dx, pointYInt - dy, 0xFFFFFFu);
        put(centreXInt - dx, pointYInt - dy, 0xFFFFFFu);
    }
    // The patch is copied unscaled into the top left corner, over any part of the ellipse there.
    // The factor puts the grey value into the second and third bytes and leaves the lowest at
    // zero: 0x80 becomes 0x808000.
    const mmx_array2<unsigned char>& patch = LastPatch();
    for (int i = 0; i < std::min(patch.height(), height); ++i)
        for (int j = 0; j < std::min(patch.width(), width); ++j)
            picture[static_cast<std::size_t>(i) * width + j] =
                static_cast<std::uint32_t>(patch(j, i)) * 0x010100u;
}

// ---- mode 1 and the step ----

void CMXEngineVPos::Publish(int id, int x, int y) {
    CMXEngineConfig* store = engine_->GetConfig();
    store->PutI(id, x, y, group_, true);
    // Group 0 has already written bank 0 above. Another group repeats its result there only while
    // it is the chosen one.
    if (group_ != 0 && store->I1(MX_FACE_MAX) == group_)
        store->PutI(id, x, y, 0, true);
}

void CMXEngineVPos::Run(CMXEngineBaseRef* engine, int group) {
    engine_ = engine;
    group_ = group;
    mode2_.Bind(engine, group);
    CMXEngineConfig* store = engine != nullptr ? engine->GetConfig() : nullptr;
    if (store == nullptr || group < 0 || group >= MX_BANK_CNT)
        return;
    switch (store->I1(MX_VIRTUAL_POS_ENABLE)) {
    case kModeLevel:
        ProcessLevel();
        break;
    case kModeCircle:
        if (mode2_.Update()) {
            localX_ = mode2_.centreXInt;
            localY_ = mode2_.pointYInt;
            Publish(MX_VIRTUAL_POS_POS_LOCAL, localX_, localY_);
        }
        // Sampling runs even when no circle was found. The last circle is then applied to the
        // current grey picture, and nothing is published.
        mode2_.SamplePatch();
        mode2_.FlipPatch();
        break;
    default:
        break;
    }
}

void CMXEngineVPos::ProcessLevel() {
    CMXEngineConfig* store = engine_->GetConfig();
    const float level = store->F1(MX_VAR_STAT_INTEGR2A, group_);
    const float threshold = store->F1(MX_VIRTUAL_POS_INTEGR_LEVEL);
    const int w = store->I1(MX_VAR_SIZE);
    const int h = store->I2(MX_VAR_SIZE);
    const int sx = store->I1(MX_VIRTUAL_POS_SIZE);
    const int sy = store->I2(MX_VIRTUAL_POS_SIZE);
    int px = store->I1(MX_VIRTUAL_POS_POS, group_);
    int py = store->I2(MX_VIRTUAL_POS_POS, group_);
    // Kept to detect a change at the end; px and py hold these values whenever no new position is
    // found.
    const int storedX = px;
    const int storedY = py;
    if (level >= threshold) {
        // -1 is sticky while the level stays at or above the threshold. With threshold 10, the
        // levels 4, 12, 15, 14, 16, 8, 12 give the states 0, 1, 2, -1, -1, 0, 1, so the position
        // is followed only at 12, 15 and the final 12.
        if (state_ != -1)
            ++state_;
        // The active window in picture pixels: for 640 x 480, x starts at 80 and spans 480, y
        // starts at 256 and spans 208.
        const int x0 = w / 8;
        const int wx = 6 * w / 8;
        const int y0 = 16 * h / 30;
        const int span = 13 * h / 30;
        const int y1 = y0 + span;
        const StatLineSet* set = AuraSet(engine_, kLevelSlot, group_);
        const std::vector<MXSourceSlot>* slots = engine_->GetImagesMX();
        if (level >= previousLevel_ && state_ > 0) {
            if (set != nullptr && span > 0 && wx > 0 && slots != nullptr && slots->size() > kLevelSlot) {
                const mmx_array<float>& rows = set->rowA.values;
                float u = 0.0f;
                for (const float v : rows)
                    u = std::max(u, v);
                int v = -1;
                // The last match wins, giving the lowest row above an eighth of the peak: for 8,
                // 3, 0.9 the limit is 1 and the row is 1. With no positive row v stays -1, and the
                // clamp below moves it to the top of the window.
                for (std::size_t k = 0; k < rows.size(); ++k)
                    if (rows[k] > u * 0.125f)
                        v = static_cast<int>(k);
                // The vertical axis is inverted. With a window of 256 to 463 and sy of 1000, row
                // 256 gives 1000, row 360 gives 500 and row 463 gives 5.
                localY_ = std::min(std::max(v, y0), y1 - 1);
                // The position sizes are the host's settings: the products are taken in 64 bits and the
                // results kept within the size.
                py = static_cast<int>(sy - static_cast<long long>(localY_ - y0) * sy / span);
                FRAME_IMG<short>& image = *(*slots)[kLevelSlot].shortPlanes;
                const short* a = image.GetImage()->data();
                if (a != nullptr && image.Width() == w && image.Height() >= h) {
                    // The horizontal position is the value-weighted mean column of the band, taken
                    // over the full picture width and not just the window.
                    double sum = 0.0;
                    double weighted = 0.0;
                    for (int y = std::max(localY_ - kMarkHalf, 0); y <= std::min(localY_ + kMarkHalf, h - 1);
                         ++y)
                        for (int x = 0; x < w; ++x) {
                            const double value = a[static_cast<std::size_t>(y) * w + x];
                            sum += value;
                            weighted += x * value;
                        }
                    // Without a positive sum there is no usable centroid, so the previous
                    // horizontal values stay.
                    if (sum > 0.0) {
                        const double c = weighted / sum;
                        localX_ = static_cast<int>(c + 0.5);
                        // With x0 80, wx 480 and sx 1000, a centroid of 320 gives 500. Clamping
                        // before the conversion keeps the value within what an int can hold.
                        px = static_cast<int>(
                            std::clamp((c - x0) * sx / wx + 0.5, 0.0, std::max(sx - 1.0, 0.0)));
                    }
                }
                // This also covers a stored px kept without a new centroid, which may exceed a
                // range made smaller since. The inner max keeps the upper bound from falling below
                // the lower one.
                px = std::clamp(px, 0, std::max(sx, 1) - 1);
            }
        } else {
            // A falling level freezes the position until the level drops below the threshold.
            state_ = -1;
        }
    } else {
        // The level has just risen through half its threshold.
        if (level >= threshold / 2 && threshold / 2 > previousLevel_)
            mx::MessageBeep(kSimpleBeep);
        // Being below the threshold is what ends the blocked state and allows the next rise to be
        // followed.
        state_ = 0;
    }
    // The scaled position decides for both: a local point that moves without changing px or py is
    // not published.
    if (px != storedX || py != storedY) {
        Publish(MX_VIRTUAL_POS_POS, px, py);
        Publish(MX_VIRTUAL_POS_POS_LOCAL, localX_, localY_);
    }
    // Updated on every path, since both the rise test and the beep compare with the preceding
    // frame.
    previousLevel_ = level;
}
