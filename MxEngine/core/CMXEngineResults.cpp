// Result images drawn on the calling thread (the source pictures with the virtual-position mark, faces, guide
// lines, the AI frame, the auras of every group), the drawing frame the workers draw from, blank frames, and
// the slots that hand out a row and a column of a plane, the projections of a set and the aura lines.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "MxEngine/base/CallGuard.h"
#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineConfigCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineDistortion.h"

namespace {

// The three ids drawn from the source pictures. PrepareResultDrawing copies the grey, mask and
// colour planes only when one of these has a usable buffer, and DrawGuideLinesAll runs over the
// same list.
constexpr int kSourceIds[] = {MX_RESULT_SRC_0, MX_RESULT_SRC_A, MX_RESULT_SRC_B};
// Side of the square black picture in FeedBlankFrames: 64 x 64 pixels at 3 bytes each make 12288
// bytes.
constexpr int kBlankSide = 64;
constexpr int kVirtualPositionDrawn = 2; // MX_VIRTUAL_POS_ENABLE mode with a mark of its own

// Row y of a width x height plane into row and column x into column, each when not null.
template <class T, class Convert>
void CopyCross(const T* plane, int width, int height, int x, int y, float* row, float* column,
               Convert convert) {
    // Neither x nor y is checked here, so the callers must do it first. With width 640, x 5 and y
    // 2 the row starts at element 1280, and the column reads elements 5, 645, 1285 and so on. The
    // cast makes the product a size_t, so large planes do not overflow an int.
    if (row != nullptr)
        for (int i = 0; i < width; ++i)
            row[i] = convert(plane[static_cast<std::size_t>(y) * width + i]);
    // The column array must hold height values, the row array above width values.
    if (column != nullptr)
        for (int i = 0; i < height; ++i)
            column[i] = convert(plane[static_cast<std::size_t>(i) * width + x]);
}

} // namespace

// ---- host buffers ----

std::uint32_t* CMXEngineBaseCPU::FrameSizedBuffer(int id) {
    // The buffer registered under the id, or null unless its recorded size equals the present
    // frame size. Drawing code takes width and height from the frame, so a buffer registered for
    // another size would be overrun or filled with skewed rows. The lookup takes no lock itself.
    const auto it = resultBuffers_.find(id);
    const auto [w, h] = FrameSize();
    if (it == resultBuffers_.end() || it->second.pixels == nullptr || w <= 0 || h <= 0 ||
        it->second.width != w || it->second.height != h)
        return nullptr;
    return it->second.pixels;
}

// Maps a pixel pointer handed in by the caller back to its registration, so that only known
// buffers of the current frame size are drawn into. A null or unregistered pointer gives null, and
// so does a registered one whose size no longer fits.
std::uint32_t* CMXEngineBaseCPU::RegisteredBuffer(const int* pixels) {
    for (const auto& [id, buffer] : resultBuffers_)
        if (pixels != nullptr && reinterpret_cast<const std::uint32_t*>(pixels) == buffer.pixels)
            return FrameSizedBuffer(id);
    return nullptr;
}

// ---- the drawing frame ----

void CMXEngineBaseCPU::PrepareResultDrawing(int ids) {
    // Fills drawFrame_ once per drawing pass: settings and palettes are read here, so one pass
    // does not mix old and new values of them. The caller's ids are a bit mask; an id without a
    // fitting buffer simply gets no target.
    CMXEngineConfigCPU& store = *store_;
    ResultDrawFrame& frame = drawFrame_;
    const auto [w, h] = FrameSize();
    frame.width = w;
    frame.height = h;
    frame.ids = ids;
    frame.auraIds = store.I1(MX_MODE_AURA);
    frame.whiteIds = store.I1(MX_MODE_WBG);
    frame.macroAura = store.I1(MX_MACRO_AURA) != 0;
    frame.locked = CellValue(lockFlag_) != 0;
    frame.palette = mxdraw::MakePalette(palette_.data(), false);
    frame.whitePalette = mxdraw::MakePalette(palette_.data(), true);
    // Targets of the previous pass must go, or FinishResultDrawing would warp pictures that were
    // not drawn this time.
    frame.targets.clear();
    std::vector<int> warped;
    for (std::size_t i = 0; i < std::size(kMxDrawnResultIds); ++i) {
        const int id = kMxDrawnResultIds[i];
        std::uint32_t* buffer = (ids & id) != 0 ? FrameSizedBuffer(id) : nullptr;
        if (buffer == nullptr)
            continue;
        frame.targets[id] = buffer;
        // The order of kMxDrawnResultIds matters: its first kMxWarpedResultIds entries are the
        // ones handed to the distortion set-up, so a new id has to be inserted on the right side
        // of that border.
        if (i < kMxWarpedResultIds)
            warped.push_back(id);
    }
    // Called even with an empty list, and before the early return below, so the distortion follows
    // each pass and not only those with source pictures.
    core_->distortion->Setup(warped);

    // Both flags are reset before the early return; otherwise a pass without source pictures would
    // keep the answers of an earlier one.
    frame.colour = false;
    frame.masked = false;
    const bool source = std::any_of(std::begin(kSourceIds), std::end(kSourceIds),
                                    [&](int id) { return frame.targets.count(id) != 0; });
    // The planes are left uncopied here, so they may still hold an earlier pass's pixels.
    if (!source)
        return;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    {
        // The lock is held just for the copies, so the later drawing reads the frame's own planes
        // without it. It is released before the colour lock is taken, and the two are not nested
        // here.
        CritSecGuard hold(locks_[kSourceLock]);
        const mmx_array2<unsigned char>& grey = *srcGrey_->GetImage();
        frame.grey.SetSize(w, h);
        // After a size change the grey picture may not match the frame yet; the copy is then black
        // instead of reading beyond the smaller plane.
        if (grey.width() == w && grey.height() == h)
            MxMemcpy(frame.grey.data(), grey.data(), pixels);
        else
            MxMemset(frame.grey.data(), 0, pixels);
        if (store.I1(MX_MODE_COLOR) != 0) {
            RebuildMask();
            const mmx_array2<unsigned char>& mask = *srcMask_->GetImage();
            // A mask counts only when it fits the frame and has at least one non-zero pixel. An
            // all-zero mask is treated as no mask, and its copy is skipped.
            frame.masked = mask.width() == w && mask.height() == h &&
                           std::any_of(mask.begin(), mask.end(), [](unsigned char m) { return m != 0; });
            if (frame.masked) {
                frame.mask.SetSize(w, h);
                MxMemcpy(frame.mask.data(), mask.data(), pixels);
            }
        }
    }
    if (store.I1(MX_MODE_COLOR) != 0) {
        CritSecGuard hold(locks_[kColourLock]);
        const mmx_array2<mx::tagRGBTRIPLE>& colour = *srcColour_->GetImage();
        // A colour picture of another size turns the colour flag off, and the frame's colour plane
        // is left as it was.
        frame.colour = colour.width() == w && colour.height() == h;
        if (frame.colour) {
            frame.colourPicture.SetSize(w, h);
            MxMemcpy(frame.colourPicture.data(), colour.data(), pixels * sizeof(mx::tagRGBTRIPLE));
        }
    }
}

// Belongs after PrepareResultDrawing, which chooses the targets, and after all drawing into them,
// because the warp works on finished pixels. RenderSourceResults warps each picture itself, so
// calling this as well would warp its pictures twice.
void CMXEngineBaseCPU::FinishResultDrawing() {
    CMXEngineDistortion& distortion = *core_->distortion;
    for (const auto& [id, target] : drawFrame_.targets)
        distortion.Process(id, target, 0, drawFrame_.height);
}

// ---- slots drawing on the caller's thread ----

void CMXEngineBaseCPU::RenderSourceResults() {
    // The published aura sets and slot 0's images that the overlays read belong to the emission while it
    // holds the ring lock, which it takes before the result-buffer lock.
    CritSecGuard ring(locks_[kRingLock]);
    // Any code needing both locks must keep this order, ring first; the reverse order could
    // deadlock against the emission.
    CritSecGuard hold(locks_[kResultBufferLock]);
    const auto [w, h] = FrameSize();
    if (w <= 0 || h <= 0)
        return;
    PrepareResultDrawing(MX_RESULT_SRC_MASK);
    // A local worker object that is used only for its drawing code: DrawSource runs on this thread
    // and reads the frame just prepared.
    CMXEngineThread worker(this, 0, 0, h);
    CMXEngineDistortion& distortion = *core_->distortion;
    // Each picture is warped as soon as it is drawn: the mark goes on top of the warped picture.
    const auto draw = [&](int id) {
        std::uint32_t* buffer = FrameSizedBuffer(id);
        if (buffer != nullptr) {
            worker.DrawSource(id);
            distortion.Process(id, buffer, 0, h);
        }
        // Null tells the caller that nothing was drawn, so the marks below are skipped too.
        return buffer;
    };
    if (std::uint32_t* buffer = draw(MX_RESULT_SRC_0)) {
        const int groups = groupCount_.load();
        const int mode = store_->I1(MX_VIRTUAL_POS_ENABLE);
        // Each group's mark at the local position it publishes in its own bank (bank 0 for a single group).
        for (int g = groups > 1 ? 1 : 0; g < groups && mode != 0; ++g) {
            // In this mode the group's own mark is drawn first and the common mark goes over it;
            // the other non-zero modes get the common mark alone.
            if (mode == kVirtualPositionDrawn)
                DrawVirtualPositionMark(g, buffer, w, h);
            mxdraw::DrawMark(buffer, w, h, store_->I1(MX_VIRTUAL_POS_POS_LOCAL, g),
                             store_->I2(MX_VIRTUAL_POS_POS_LOCAL, g));
        }
    }
    draw(MX_RESULT_SRC_A);
    draw(MX_RESULT_SRC_B);
    DrawFaceResults();
    DrawAiFrames();
    // Raised after the last overlay and still under both locks. The early return for an empty
    // frame leaves the number as it was.
    std::atomic_ref<int>(resultVersion_).fetch_add(1);
}

void CMXEngineBaseCPU::DrawVirtualPositionMark(int group, std::uint32_t* buffer, int width, int height) {
    // The records are made by the emission, which holds the ring lock like the caller.
    const auto it = virtualPositions_.find(group);
    // A group the emission has made no record for gets no mark of its own.
    if (it != virtualPositions_.end())
        it->second.Mode2().Draw(buffer, width, height);
}

void CMXEngineBaseCPU::DrawAiFrame(int* buffer) {
    // DrawAiFrames gets here with this lock already held by RenderSourceResults, so the lock has
    // to allow the same thread to enter again.
    CritSecGuard hold(locks_[kResultBufferLock]);
    std::uint32_t* target = RegisteredBuffer(buffer);
    if (target == nullptr || store_->I1(MX_MODE_AI_DRAW) == 0)
        return;
    const auto [w, h] = FrameSize();
    mxdraw::DrawAiFrame(target, w, h, store_->F1(MX_VAR_STAT_RES_P38), store_->F1(MX_VAR_STAT_RES_P42));
}

void CMXEngineBaseCPU::DrawAiFrames() {
    // Walks the registrations without locking, so the caller must hold the result-buffer lock. All
    // registered buffers are offered, not just the source pictures; DrawAiFrame drops those of
    // another size.
    for (const auto& [id, buffer] : resultBuffers_)
        if (buffer.pixels != nullptr)
            DrawAiFrame(reinterpret_cast<int*>(buffer.pixels));
}

void CMXEngineBaseCPU::DrawGuideLines(int* buffer) {
    CritSecGuard hold(locks_[kResultBufferLock]);
    if (std::uint32_t* target = RegisteredBuffer(buffer)) {
        const auto [w, h] = FrameSize();
        mxdraw::DrawGuideLines(target, w, h);
    }
}

void CMXEngineBaseCPU::DrawGuideLinesAll() {
    // Held over the whole loop, because FrameSizedBuffer reads the registrations; DrawGuideLines
    // then enters the same lock again.
    CritSecGuard hold(locks_[kResultBufferLock]);
    for (const int id : kSourceIds)
        if (std::uint32_t* buffer = FrameSizedBuffer(id))
            DrawGuideLines(reinterpret_cast<int*>(buffer));
}

void CMXEngineBaseCPU::DrawGroupAuras(int id) {
    // The aura objects belong to the emission while it holds the ring lock.
    CritSecGuard ring(locks_[kRingLock]);
    CritSecGuard hold(locks_[kResultBufferLock]);
    std::uint32_t* buffer = FrameSizedBuffer(id);
    if (buffer == nullptr)
        return;
    const auto [w, h] = FrameSize();
    // The cast turns a negative slot into a huge number, so the single comparison with the object
    // count in the loop also rejects it.
    const auto level = static_cast<std::size_t>(MxResultSourceSlot(id));
    std::vector<std::vector<CMXEngineAura6>>& auras = MxResultIsB(id) ? core_->auraB : core_->auraA;
    const mxdraw::Palette palette = mxdraw::EnginePalette(palette_.data());
    // The contour set-up sizes the aura lists separately from the group count, so the smaller
    // number wins. With 5 groups and lists for 3, groups 1 and 2 are drawn; with a single group,
    // index 0 is.
    const int groups = std::min(groupCount_.load(), static_cast<int>(auras.size()));
    for (int g = groups > 1 ? 1 : 0; g < groups; ++g) {
        std::vector<CMXEngineAura6>& objects = auras[static_cast<std::size_t>(g)];
        if (level >= objects.size())
            continue;
        CMXEngineAura6& aura = objects[level];
        aura.SetGroupIndex(g);
        aura.DrawZones(buffer, palette.data(), w, h, 0, 0);
    }
}

void CMXEngineBaseCPU::DrawAllAuras() {
    // Each call takes and releases both locks, so unless the caller holds them the emission may
    // run between two of these pictures.
    for (const int id : {MX_RESULT_MX2_A, MX_RESULT_MX2_B, MX_RESULT_MX1_A, MX_RESULT_MX1_B, MX_RESULT_MX0_A,
                         MX_RESULT_MX0_B})
        DrawGroupAuras(id);
}

// ---- rows, columns, projections and aura lines ----

bool CMXEngineBaseCPU::GetSrcLine(int x, int y, float* row, float* column) {
    // Copies one row and one column of the plane chosen by MX_MODE_RESULT, not by an argument. Row
    // must hold the frame width in floats and column the frame height; either may be null.
    CritSecGuard ring(locks_[kRingLock]);
    const auto [w, h] = FrameSize();
    if (frameRing_.empty() || x < 0 || y < 0 || x >= w || y >= h)
        return false;
    const std::size_t plane = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const auto same = [](float v) { return v; };
    const int mode = store_->I1(MX_MODE_RESULT);
    switch (mode) {
    case MX_RESULT_SRC_A:
    case MX_RESULT_SRC_B:
    case MX_RESULT_SRC_0: {
        // All three source modes read the same plane, the grey picture at the front of the ring.
        FRAME_IMG<float>& grey = *frameRing_.front();
        if (grey.Width() == w && grey.Height() == h)
            CopyCross(grey.GetImage()->data(), w, h, x, y, row, column, same);
        return true;
    }
    case MX_RESULT_MX0_A:
    case MX_RESULT_MX1_A:
    case MX_RESULT_MX2_A:
    case MX_RESULT_MX0_B:
    case MX_RESULT_MX1_B:
    case MX_RESULT_MX2_B: {
        const auto slot = static_cast<std::size_t>(MxResultSourceSlot(mode));
        if (slot >= outputs_.size())
            return false;
        FRAME_IMG<float>& planes = *outputs_[slot].floatPlanes;
        // The float image holds four planes of frame size stacked vertically, hence the height of
        // 4 * h. At 640 x 480 a plane has 307200 values, so the A result starts at element 614400
        // (plane 2) and the B result at 921600 (plane 3).
        if (planes.Width() != w || planes.Height() != 4 * h)
            return false;
        CopyCross(planes.GetImage()->data() + (MxResultIsB(mode) ? 3 : 2) * plane, w, h, x, y, row, column,
                  same);
        return true;
    }
    case MX_RESULT_DELTA_A:
    case MX_RESULT_DELTA_B: {
        if (deltaRing_.empty() || deltaRing_.front()->Width() != w || deltaRing_.front()->Height() != h)
            return false;
        const float* delta = deltaRing_.front()->GetImage()->data();
        if (mode == MX_RESULT_DELTA_A)
            CopyCross(delta, w, h, x, y, row, column, same);
        else
            CopyCross(delta, w, h, x, y, row, column, [](float v) { return v != 0.0f ? 255.0f : 0.0f; });
        return true;
    }
    default:
        return false;
    }
}

bool CMXEngineBaseCPU::GetSrcLineGrey(int x, int y, float* row, float* column) {
    // Bounds come from the grey picture itself and not from FrameSize, so the source lock is
    // enough and an empty picture fails the test for every x and y.
    CritSecGuard hold(locks_[kSourceLock]);
    const mmx_array2<unsigned char>& grey = *srcGrey_->GetImage();
    const int w = grey.width();
    const int h = grey.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return false;
    CopyCross(grey.data(), w, h, x, y, row, column, [](unsigned char v) { return static_cast<float>(v); });
    return true;
}

bool CMXEngineBaseCPU::GetSumHist(int id, float* columns, float* rows, int group) {
    CritSecGuard ring(locks_[kRingLock]);
    const auto [w, h] = FrameSize();
    const auto slot = static_cast<std::size_t>(MxResultSourceSlot(id));
    // Source and delta ids have no statistic set and are refused. The group is checked against the
    // number of banks, not against the groups in use.
    if (w <= 0 || h <= 0 || (id & (MX_RESULT_SRC_MASK | MX_RESULT_DELTA_MASK)) != 0 || group < 0 ||
        group >= MX_BANK_CNT || slot >= mainStatSets_.size())
        return false;
    const StatLineSet& set = mainStatSets_[slot][static_cast<std::size_t>(group)];
    const bool b = MxResultIsB(id);
    const CMXEngineXHist& across = b ? set.columnB : set.columnA;
    const CMXEngineXHist& down = b ? set.rowB : set.rowA;
    // The host's arrays come without a length, so exactly w and h values are promised. Both
    // histograms must match before either is copied, which leaves the arrays untouched on failure.
    if (across.values.size() != static_cast<std::size_t>(w) ||
        down.values.size() != static_cast<std::size_t>(h))
        return false;
    if (columns != nullptr)
        std::copy(across.values.begin(), across.values.end(), columns);
    if (rows != nullptr)
        std::copy(down.values.begin(), down.values.end(), rows);
    return true;
}

bool CMXEngineBaseCPU::GetAura(int* out1, int* out2, int* out3, int* out4, int slot, bool half, int group,
                               int capacity) {
    CritSecGuard ring(locks_[kRingLock]);
    if (slot < 0 || group < 0 || slot >= sourceSlots_.load() || group >= groupCount_.load())
        return false;
    // Before the first emission there is no published set: no records.
    if (static_cast<std::size_t>(slot) >= auraStatSets_.size())
        return true;
    // Reads the published copy of the sets, not mainStatSets_, which the frame's accumulation
    // works on.
    const StatLineSet& set = auraStatSets_[static_cast<std::size_t>(slot)][static_cast<std::size_t>(group)];
    const mmx_array<tagAURA_STAT_LINE>& lines = (half ? set.b : set.a).lines;
    // Negative capacities are raised to 0 before the cast, which would otherwise make them huge.
    // With 480 lines a capacity of 100 copies 100 and one of -5 copies none; the number copied is
    // not reported.
    const std::size_t n = std::min(lines.size(), static_cast<std::size_t>(std::max(capacity, 0)));
    for (std::size_t i = 0; i < n; ++i) {
        const tagAURA_STAT_LINE& line = lines[i];
        // Note the order: the third array takes the right colour and the fourth the left one,
        // while the means go left first. Null arrays are skipped one by one.
        for (const auto& [out, value] : {std::pair{out1, line.leftMean}, std::pair{out2, line.rightMean},
                                         std::pair{out3, line.rightColour}, std::pair{out4, line.leftColour}})
            if (out != nullptr)
                out[i] = value;
    }
    return true;
}

void CMXEngineBaseCPU::FeedBlankFrames() {
    // Three bytes per pixel, matching the depth of 24 passed with each frame below.
    const std::vector<unsigned char> blank(static_cast<std::size_t>(kBlankSide * kBlankSide * 3), 0);
    AddImage(nullptr, 0, 0, 0, 0.0, 0);
    // The times rise by one from frame to frame, and the same black picture serves all three; an
    // AddImage call without pixels stands before and after the run.
    for (const double time : {0.0, 1.0, 2.0})
        AddImage(blank.data(), kBlankSide, kBlankSide, 24, time, 0);
    AddImage(nullptr, 0, 0, 0, 0.0, 0);
}
