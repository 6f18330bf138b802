/*
 * Steadies 24-bit frames by tracking how far the picture moved and shifting it back by whole
 * pixels. Process copies the frame, has the workers measure its gradients, folds these into
 * running edge levels, scores every candidate shift against the previous frame and adds the best
 * one to dx_ and dy_, which ApplyShift then uses to write the corrected frame into input_. If just
 * one axis has a search range, a child object searches a reduced picture and the parent only
 * applies its result. The workers share all pictures without a lock: RunTask waits for every part
 * before the next stage begins.
 */
#include "MxEngine/modules/CMXEngineStab.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "MxEngine/base/MxMemory.h"
#include "MxEngine/include/CMXEngineBaseRef.h"
#include "MxEngine/include/CMXEngineConfig.h"
#include "MxEngine/modules/StabScore.h"

namespace {

constexpr std::size_t kWorkerStackBytes = 64 * 1024;
// The gradient and shift pictures need no more than this of the shift task.
constexpr int kShiftLevels = 3;

using Pixel = mx::tagRGBTRIPLE;

// The largest difference over the three colour bytes.
inline std::uint32_t ColourDistance(const Pixel& a, const Pixel& b) {
    const int db = std::abs(a.rgbtBlue - b.rgbtBlue);
    const int dg = std::abs(a.rgbtGreen - b.rgbtGreen);
    const int dr = std::abs(a.rgbtRed - b.rgbtRed);
    return static_cast<std::uint32_t>(std::max({db, dg, dr}));
}

// Rows [first, end) of part a of b of n rows.
inline int PartStart(int a, int b, int n) {
    // Each part ends where the next begins, so no row is missed or done twice: 10 rows in 4 parts
    // start at 0, 2, 5 and 7, and part 4 gives the end, 10. The product is formed in 64 bits so
    // that it cannot overflow.
    return static_cast<int>(static_cast<long long>(a) * n / b);
}

} // namespace

CMXEngineStab::CMXEngineStab(CMXEngineBaseRef* engine) : engine_(engine) {}

// The threads use this object's members, so they are joined before any member goes.
CMXEngineStab::~CMXEngineStab() {
    StopWorkers();
    child_.reset();
}

bool CMXEngineStab::Process(int width, int height, int bitsPerPixel, const unsigned char* pixels,
                            bool topLevel) {
    if (stop_.load())
        return false;
    CMXEngineConfig& store = *engine_->GetConfig();
    const int x = store.I1(MX_FILTER_STAB_X);
    const int y = store.I1(MX_FILTER_STAB_Y);
    // Levels, correction and child all belong to the old ranges, so a change starts the learning
    // again.
    if (x != rangeX_ || y != rangeY_) {
        rangeX_ = x;
        rangeY_ = y;
        Reset();
    }
    try {
        // Made only when exactly one range is nonzero. If Prepare then finds a new picture size,
        // its Reset drops the child again, and that frame takes the full search below.
        if (topLevel && !child_ && (x != 0) != (y != 0))
            child_ = std::make_unique<CMXEngineStab>(engine_);
        if ((x == 0 && y == 0) || !Prepare(width, height, bitsPerPixel) || pixels == nullptr ||
            !RangesFit(width, height))
            return false;
        const auto* frame = reinterpret_cast<const Pixel*>(pixels);
        // Three bytes per pixel and no padding: the rows of pixels have to follow one another
        // directly.
        const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
        // input_ is also where ApplyShift writes, so starting it as a plain copy gives the edges
        // that a shift leaves uncovered the pixels of the current frame. A child works on its
        // parent's reduced picture and needs no copy.
        if (topLevel) {
            input_.SetSize(width, height);
            MxMemcpy(input_.data(), pixels, bytes);
            frame = input_.data();
        }
        StartWorkers();

        bool corrected = false;
        if (child_) {
            // Only the axis without a range is halved, so the child's shift is already in
            // full-size pixels. For 640 x 480 with a range in x alone the child sees 640 x 240,
            // and its row 100 is row 200 of the frame.
            const int w = x != 0 ? width : width / 2;
            const int h = y != 0 ? height : height / 2;
            childInput_.SetSize(w, h);
            for (int i = 0; i < h; ++i) {
                const Pixel* from = frame + static_cast<long long>(i) * height / h * width;
                Pixel* to = childInput_.data() + static_cast<std::size_t>(i) * w;
                for (int j = 0; j < w; ++j)
                    to[j] = from[static_cast<long long>(j) * width / w];
            }
            // ApplyShift reads colours_[current_], and the frame is copied to entry 0 below.
            current_ = 0;
            if (child_->Process(w, h, bitsPerPixel,
                                reinterpret_cast<const unsigned char*>(childInput_.data()), false)) {
                // The level count is taken over as well, because ApplyShift does nothing while it
                // is too low.
                dx_ = child_->dx_;
                dy_ = child_->dy_;
                levelCount_ = child_->levelCount_;
                MxMemcpy(colours_[0].data(), frame, bytes);
                RunTask(kShift);
                corrected = true;
            }
        } else {
            MxMemcpy(colours_[static_cast<std::size_t>(current_)].data(), frame, bytes);
            SplitColours(frame, width, height);
            RunTask(kGradient);
            // Every frame feeds the levels until kLevelFrames are gathered; after that only every
            // kLevelRefreshFrames-th does.
            if (frames_ % kLevelRefreshFrames == 0 || levelCount_ < kLevelFrames)
                UpdateLevels();
            // The first frame after a reset has no previous frame to be matched against: a shift found
            // against the cleared picture would stay in the correction.
            if (frames_ > 0)
                Search();
            // The search already runs during the learning frames, so dx_ and dy_ hold the motion
            // since the second frame when the first corrected picture appears. A child reports
            // true without shifting anything; its parent does that.
            corrected = levelCount_ == kLevelFrames && frames_ >= kLearningFrames;
            if (corrected && topLevel)
                RunTask(kShift);
            // Makes this frame the previous one for the next call.
            current_ = 1 - current_;
        }
        ++frames_;
        return corrected;
    } catch (const std::bad_alloc&) {
        // A picture that cannot be had leaves the frames uncorrected; the next frame tries again.
        Reset();
        return false;
    }
}

bool CMXEngineStab::RangesFit(int width, int height) const {
    // Leaves at least one row and column whose shifted partners all lie inside the picture: a
    // width of 640 allows a range of up to 319. Negative ranges are refused.
    return rangeX_ >= 0 && rangeY_ >= 0 && 2LL * rangeX_ < width && 2LL * rangeY_ < height;
}

bool CMXEngineStab::Prepare(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0)
        return false;
    // Resets only while pictures are held, so a run of frames in another format does not repeat
    // the work.
    if (bitsPerPixel != 24) {
        if (colours_[0].data() != nullptr || gradients_[0].data() != nullptr)
            Reset();
        return false;
    }
    if (width != gradients_[0].width() || height != gradients_[0].height()) {
        Reset();
        SizePictures(width, height);
    }
    // A picture that is too small is still sized above, so the next one like it does not reset
    // again.
    return width > kSmallestSide && height > kSmallestSide;
}

void CMXEngineStab::SizePictures(int width, int height) {
    // The edge sums and the ring have to start at zero together, since UpdateLevels adds only the
    // difference between a new gradient and the one it replaces. The gradients' border, which
    // Gradient leaves alone, has to be zero too.
    for (auto* picture : {&gradients_[0], &gradients_[1], &edges_})
        picture->SetSize(width, height, true);
    edgeLevels_.SetSize(width, height, true);
    for (auto& picture : planes_)
        for (mmx_array2<float>& plane : picture)
            plane.SetSize(width, height, true);
    for (mmx_array2<std::uint32_t>& picture : ring_)
        picture.SetSize(width, height, true);
    for (mmx_array2<Pixel>& picture : colours_)
        picture.SetSize(width, height, true);
}

// Leaves the worker threads alone, so it must run only between tasks. With the gradients at size 0
// the next Prepare sees a mismatch and builds the pictures again.
void CMXEngineStab::Reset() {
    input_.SetSize(0, 0);
    for (auto* picture : {&gradients_[0], &gradients_[1], &edges_})
        picture->SetSize(0, 0);
    for (mmx_array2<std::uint32_t>& picture : ring_)
        picture.SetSize(0, 0);
    for (mmx_array2<Pixel>& picture : colours_)
        picture.SetSize(0, 0);
    edgeLevels_.SetSize(0, 0);
    for (auto& picture : planes_)
        for (mmx_array2<float>& plane : picture)
            plane.SetSize(0, 0);
    childInput_.SetSize(0, 0);
    levelCount_ = 0;
    frames_ = 0;
    ringIndex_ = 0;
    current_ = 0;
    dx_ = 0;
    dy_ = 0;
    child_.reset();
}

void CMXEngineStab::SplitColours(const Pixel* frame, int width, int height) {
    auto& planes = planes_[static_cast<std::size_t>(current_)];
    for (const mmx_array2<float>& plane : planes)
        if (plane.width() != width || plane.height() != height)
            return;
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    float* blue = planes[0].data();
    float* green = planes[1].data();
    float* red = planes[2].data();
    for (std::size_t p = 0; p < n; ++p) {
        blue[p] = frame[p].rgbtBlue;
        green[p] = frame[p].rgbtGreen;
        red[p] = frame[p].rgbtRed;
    }
}

// A pixel's gradient is its largest colour distance to the four direct neighbours: (10, 20, 30)
// beside (10, 25, 70) counts as 40. Part a writes only its own rows but reads one row beyond them
// on either side.
void CMXEngineStab::Gradient(int a, int b) {
    const mmx_array2<Pixel>& colour = colours_[static_cast<std::size_t>(current_)];
    mmx_array2<std::uint32_t>& gradient = gradients_[static_cast<std::size_t>(current_)];
    const int w = colour.width();
    const int h = colour.height();
    if (b <= 0 || a < 0 || a >= b || gradient.width() != w || gradient.height() != h)
        return;
    // The border is left out because its pixels lack a neighbour; row 0 would read before the
    // start of the picture.
    const int first = std::max(1, PartStart(a, b, h));
    int end = PartStart(a + 1, b, h);
    if (end >= h - 1)
        end = h - 2;
    for (int i = first; i < end; ++i) {
        const Pixel* row = colour.data() + static_cast<std::size_t>(i) * w;
        std::uint32_t* out = gradient.data() + static_cast<std::size_t>(i) * w;
        for (int j = 1; j < w - 1; ++j) {
            const Pixel& p = row[j];
            out[j] = std::max({ColourDistance(p, row[j - 1]), ColourDistance(p, row[j + 1]),
                               ColourDistance(p, row[j - w]), ColourDistance(p, row[j + w])});
        }
    }
}

// Keeps in edges_ the sum of the gradients held in ring_, so a frame costs one pass however many
// gradients the sum covers.
void CMXEngineStab::UpdateLevels() {
    const mmx_array2<std::uint32_t>& gradient = gradients_[static_cast<std::size_t>(current_)];
    mmx_array2<std::uint32_t>& oldest = ring_[static_cast<std::size_t>(ringIndex_)];
    const int w = gradient.width();
    const int h = gradient.height();
    if (h < 3 || edges_.width() != w || edges_.height() != h || oldest.width() != w || oldest.height() != h ||
        edgeLevels_.width() != w || edgeLevels_.height() != h)
        return;
    std::uint32_t largest = 0;
    std::uint64_t sum = 0;
    const std::size_t first = static_cast<std::size_t>(w);
    const std::size_t end = static_cast<std::size_t>(h - 1) * w;
    std::uint32_t* edges = edges_.data();
    std::uint32_t* kept = oldest.data();
    const std::uint32_t* g = gradient.data();
    float* levels = edgeLevels_.data();
    for (std::size_t p = first; p < end; ++p) {
        // The difference may wrap below zero, but unsigned arithmetic brings the sum out right:
        // 100 with 5 replacing 40 gives 65.
        edges[p] += g[p] - kept[p];
        kept[p] = g[p];
        largest = std::max(largest, edges[p]);
        sum += edges[p];
        levels[p] = static_cast<float>(edges[p]);
    }
    levelCount_ = std::min(levelCount_ + 1, kLevelFrames);
    const auto c = static_cast<std::uint32_t>(levelCount_);
    // Divides by the gradients really gathered, so the levels are averages per frame even before
    // the ring is full. With 10 gathered and a sum of 120000 over 1000 pixels the mean level is
    // 12.
    peakLevel_ = largest / c;
    meanLevel_ = static_cast<std::uint32_t>(sum / c / (end - first));
    ringIndex_ = (ringIndex_ + 1) % kLevelFrames;
}

// Lists the shifts row by row, so ranges of 2 in x and 1 in y give 5 * 3 = 15 candidates, the
// first being (-2, -1). The lowest score wins, and of equal scores the first in the list.
void CMXEngineStab::Search() {
    candidateCount_ = 0;
    for (int dy = -rangeY_; dy <= rangeY_ && candidateCount_ < kMaxCandidates; ++dy)
        for (int dx = -rangeX_; dx <= rangeX_ && candidateCount_ < kMaxCandidates; ++dx) {
            StabCandidate& c = candidates_[static_cast<std::size_t>(candidateCount_++)];
            c.dx = dx;
            c.dy = dy;
            c.score = 0;
        }
    if (candidateCount_ == 0)
        return;
    RunTask(kScore);
    // Integer sums: the parts add up to the same score in any order.
    for (int i = 0; i < candidateCount_; ++i) {
        std::uint64_t score = 0;
        for (const auto& part : partialScores_)
            score += part[static_cast<std::size_t>(i)];
        candidates_[static_cast<std::size_t>(i)].score = static_cast<std::uint32_t>(score);
    }
    const StabCandidate* best = &candidates_[0];
    for (int i = 1; i < candidateCount_; ++i)
        if (candidates_[static_cast<std::size_t>(i)].score < best->score)
            best = &candidates_[static_cast<std::size_t>(i)];
    // A candidate says where the current pixels were in the previous frame, so the correction
    // moves the opposite way. If the content went 2 pixels to the right, the best dx is -2, dx_
    // grows by 2, and ApplyShift fetches each pixel from 2 columns further right.
    dx_ -= best->dx;
    dy_ -= best->dy;
    bool dropped = false;
    // A correction of more than a tenth of the picture is given up, each axis for itself: at a
    // width of 640 anything beyond 64 pixels falls back to 0.
    if (std::abs(dx_) > edges_.width() / 10) {
        dx_ = 0;
        dropped = true;
    }
    if (std::abs(dy_) > edges_.height() / 10) {
        dy_ = 0;
        dropped = true;
    }
    if (dropped)
        engine_->GetConfig()->PutI1(MX_VAR_RESET, 1, 0, true);
}

void CMXEngineStab::ScoreCandidates(int a, int b) {
    // Each part adds into its own row of sums, so the workers need no lock. The row is zeroed
    // before the checks below, so a part that leaves early adds nothing instead of its sums from
    // the frame before.
    std::array<std::uint64_t, kMaxCandidates>& sums = partialScores_[static_cast<std::size_t>(a)];
    std::fill(sums.begin(), sums.end(), 0);
    const auto& now = planes_[static_cast<std::size_t>(current_)];
    const auto& before = planes_[static_cast<std::size_t>(1 - current_)];
    const int w = edgeLevels_.width();
    const int h = edgeLevels_.height();
    for (const auto* picture : {&now, &before})
        for (const mmx_array2<float>& plane : *picture)
            if (plane.width() != w || plane.height() != h)
                return;
    if (levelCount_ == 0 || b <= 0 || a < 0 || a >= b || h <= 2 * rangeY_ || w <= 2 * rangeX_)
        return;
    // Row by row through every candidate: the rows a candidate compares with lie within the search range, so
    // they are still at hand for the next candidate.
    const int rows = h - 2 * rangeY_;
    const int end = rangeY_ + PartStart(a + 1, b, rows);
    for (int r = rangeY_ + PartStart(a, b, rows); r < end; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * w + static_cast<std::size_t>(rangeX_);
        StabRowInput input{edgeLevels_.data() + row, nullptr, {}, {}, w - 2 * rangeX_};
        for (int c = 0; c < 3; ++c)
            input.now[c] = now[static_cast<std::size_t>(c)].data() + row;
        for (int i = 0; i < candidateCount_; ++i) {
            const StabCandidate& candidate = candidates_[static_cast<std::size_t>(i)];
            // One offset moves both the edge levels and the previous frame's colours, while the
            // current colours stay in place.
            const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(candidate.dy) * w + candidate.dx;
            input.shifted = input.edges + offset;
            for (int c = 0; c < 3; ++c)
                input.before[c] = before[static_cast<std::size_t>(c)].data() + row + offset;
            sums[static_cast<std::size_t>(i)] += StabRowScore(input, levelCount_, meanLevel_, peakLevel_);
        }
    }
}

// Reads from colours_ and writes to input_; as these are separate pictures, the row copies cannot
// overlap and the parts can run in any order.
void CMXEngineStab::ApplyShift(int a, int b) {
    const mmx_array2<Pixel>& colour = colours_[static_cast<std::size_t>(current_)];
    const int w = colour.width();
    const int h = colour.height();
    if (levelCount_ < kShiftLevels || b <= 0 || a < 0 || a >= b || input_.width() != w ||
        input_.height() != h)
        return;
    const int end = std::min(PartStart(a + 1, b, h), h - 1);
    const int shift = std::abs(dx_);
    // Also keeps w - shift above 0, which would otherwise wrap to a huge byte count.
    if (shift >= w)
        return;
    const std::size_t count = static_cast<std::size_t>(w - shift) * sizeof(Pixel);
    for (int i = PartStart(a, b, h); i < end; ++i) {
        // Rows that would come from outside the picture repeat its first or last row.
        const int source = std::clamp(i + dy_, 0, h - 1);
        const Pixel* from = colour.data() + static_cast<std::size_t>(source) * w;
        Pixel* to = input_.data() + static_cast<std::size_t>(i) * w;
        // At a width of 640 a dx_ of 3 copies columns 3 to 639 to 0 to 636, and columns 637 to 639
        // keep the unshifted frame. A dx_ of -3 fills columns 3 to 639 and leaves the first three.
        if (dx_ >= 0)
            MxMemcpy(to, from + dx_, count);
        else
            MxMemcpy(to + shift, from, count);
    }
}

void CMXEngineStab::RunPart(Task task, int index) {
    switch (task) {
    case kGradient:
        Gradient(index, kWorkers);
        break;
    case kScore:
        ScoreCandidates(index, kWorkers);
        break;
    case kShift:
        ApplyShift(index, kWorkers);
        break;
    default:
        break;
    }
}

// Returns only when all parts are finished, which is what lets the stages of Process share their
// pictures.
void CMXEngineStab::RunTask(Task task) {
    for (Worker& worker : workers_)
        if (worker.started) {
            // Reset before the task is posted; afterwards it could wipe the signal of a worker
            // that has already finished.
            worker.done.Reset();
            worker.tasks[static_cast<std::size_t>(task)].Set();
        }
    // A part whose thread could not be started is done here by the caller, while the other workers
    // run.
    for (int i = 0; i < kWorkers; ++i)
        if (!workers_[static_cast<std::size_t>(i)].started)
            RunPart(task, i);
    for (Worker& worker : workers_)
        if (worker.started)
            worker.done.Wait();
}

void CMXEngineStab::RunWorker(int index) {
    Worker& self = workers_[static_cast<std::size_t>(index)];
    // The events stand in the order of Task, so the index that fired is the task itself.
    std::array<mx::Event*, kTaskCount> events;
    for (int t = 0; t < kTaskCount; ++t)
        events[static_cast<std::size_t>(t)] = &self.tasks[static_cast<std::size_t>(t)];
    while (!stop_.load()) {
        const int fired = mx::WaitAny(events.data(), kTaskCount);
        if (fired < 0)
            continue;
        // Reset before the part runs, so that a request made after done is not lost.
        self.tasks[static_cast<std::size_t>(fired)].Reset();
        if (fired == kStop)
            stop_.store(true);
        else
            RunPart(static_cast<Task>(fired), index);
        self.done.Set();
    }
}

// Called for every frame, so a thread that failed to start is tried again with the next one.
void CMXEngineStab::StartWorkers() {
    for (int i = 0; i < kWorkers; ++i) {
        Worker& worker = workers_[static_cast<std::size_t>(i)];
        if (!worker.started)
            worker.started = worker.thread.Start([this, i] { RunWorker(i); }, kWorkerStackBytes);
    }
}

void CMXEngineStab::StopWorkers() {
    // One flag serves all workers. Process also checks it and refuses further frames, as nothing
    // here lowers it again.
    stop_.store(true);
    for (Worker& worker : workers_)
        worker.tasks[kStop].Set();
    for (Worker& worker : workers_)
        worker.thread.Join();
}
