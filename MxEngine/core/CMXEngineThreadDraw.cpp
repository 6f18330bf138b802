// The worker's result drawing (event 10): the source pictures with their overlays, the slot images and the
// delta images, each with the aura lines, into the worker's rows of the host's buffers. Everything is read
// from the engine's drawing frame, which the emission took before it sent the event.
#include <algorithm>

#include "MxEngine/core/CMXEngineBaseCPU.h"
#include "MxEngine/core/CMXEngineProcCore.h"
#include "MxEngine/core/CMXEngineThread.h"
#include "MxEngine/include/MxEngineResults.h"
#include "MxEngine/modules/CMXEngineDistortion.h"
#include "MxEngine/modules/MxResultDraw.h"

// Every worker walks the same list of ids and writes only rows firstRow_ up to, but not including,
// endRow_ of each picture. The bands do not overlap, so the workers share one buffer without a
// lock.
void CMXEngineThread::DrawResults() {
    for (const int id : kMxDrawnResultIds) {
        // The ids are single bits of one mask. The halt test is repeated for each id, so a stop
        // takes effect between two pictures.
        if ((engine_->drawFrame_.ids & id) == 0 || Halted())
            continue;
        switch (id) {
        case MX_RESULT_SRC_0:
        case MX_RESULT_SRC_A:
        case MX_RESULT_SRC_B:
            DrawSource(id);
            break;
        case MX_RESULT_DELTA_A:
        case MX_RESULT_DELTA_B:
            DrawDelta(id);
            break;
        default:
            DrawSlotImage(id);
            break;
        }
    }
}

// The host's entry is looked up first, so an id without one yields null even if the distortion has
// a buffer for it.
std::uint32_t* CMXEngineThread::DrawTarget(int id) const {
    const auto& targets = engine_->drawFrame_.targets;
    const auto it = targets.find(id);
    if (it == targets.end())
        return nullptr;
    std::uint32_t* warped = engine_->core_->distortion->Buffer(id);
    return warped != nullptr ? warped : it->second;
}

// With one group the loops draw group 0. With several, group 0 is left out: a count of 3 draws
// groups 1 and 2.
int CMXEngineThread::FirstGroup() const {
    return engine_->groupCount_.load() > 1 ? 1 : 0;
}

void CMXEngineThread::DrawSource(int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    if (frame.colour)
        DrawSource24(id);
    else
        DrawSource8(id);
}

void CMXEngineThread::DrawSource8(int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    std::uint32_t* image = DrawTarget(id);
    // The rows are addressed with the frame's width, so a grey picture of another size must not be
    // read.
    if (image == nullptr || Halted() || frame.grey.width() != frame.width ||
        frame.grey.height() != frame.height)
        return;
    mxdraw::GreyRows(frame.grey.data(), image, frame.width, firstRow_, endRow_);
    DrawSourceOverlay(image, id);
}

void CMXEngineThread::DrawSource24(int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    std::uint32_t* image = DrawTarget(id);
    if (image == nullptr || Halted())
        return;
    // A null mask stands for an unmasked frame.
    mxdraw::ColourRows(frame.colourPicture.data(), frame.masked ? frame.mask.data() : nullptr, image,
                       frame.width, firstRow_, endRow_);
    DrawSourceOverlay(image, id);
}

// Runs after the source rows are written, because it changes the pixels already in the image. Id
// MX_RESULT_SRC_0 stays plain, and so does every source picture while the frame is locked.
void CMXEngineThread::DrawSourceOverlay(std::uint32_t* image, int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    if ((id != MX_RESULT_SRC_A && id != MX_RESULT_SRC_B) || frame.locked)
        return;
    // Without any statistic sets the macro aura has nothing to blend, so slot 0's image is laid
    // over instead.
    if (frame.macroAura && !engine_->auraStatSets_.empty()) {
        for (int g = FirstGroup(); g < engine_->groupCount_.load(); ++g)
            BlendAuraLines(0, image, id, g);
    } else {
        DrawImageOverlay(image, id);
    }
}

void CMXEngineThread::DrawImageOverlay(std::uint32_t* image, int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    if (engine_->outputs_.empty())
        return;
    FRAME_IMG<short>& shorts = *engine_->outputs_[0].shortPlanes;
    // The buffer holds four planes stacked by height, so it is 1920 rows high for a 480-row frame.
    // On a mismatch the source picture keeps no overlay.
    if (shorts.Width() != frame.width || shorts.Height() != 4 * frame.height)
        return;
    const std::size_t plane = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    // The A plane comes first and B follows one plane later: at 640 x 480, B starts at value
    // 307200.
    const short* values = shorts.GetImage()->data() + (MxResultIsB(id) ? plane : 0);
    mxdraw::OverlayRows(values, frame.PaletteOf(id), image, frame.width, firstRow_, endRow_);
}

void CMXEngineThread::DrawSlotImage(int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    std::uint32_t* image = DrawTarget(id);
    if (image == nullptr || Halted())
        return;
    const auto slot = static_cast<std::size_t>(MxResultSourceSlot(id));
    const std::size_t plane = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    FRAME_IMG<short>* shorts =
        slot < engine_->outputs_.size() ? engine_->outputs_[slot].shortPlanes.get() : nullptr;
    // The slot is unsigned here, so a negative number would turn into a huge one and fail the
    // bound test. Planes of another size than the frame are treated like a missing slot.
    if (shorts == nullptr || shorts->Width() != frame.width || shorts->Height() != 4 * frame.height) {
        // A source slot the engine does not have draws as black.
        const std::size_t first = static_cast<std::size_t>(firstRow_) * frame.width;
        // Only this worker's band is cleared: rows 120 to 180 at width 640 are pixels 76800 up to
        // 115200. An empty band fills nothing.
        std::fill(image + first, image + static_cast<std::size_t>(endRow_) * frame.width, 0u);
        return;
    }
    const short* values = shorts->GetImage()->data() + (MxResultIsB(id) ? plane : 0);
    mxdraw::PaletteRows(values, frame.PaletteOf(id), image, frame.width, firstRow_, endRow_);
    // The lines go on last, or the palette rows would cover them.
    for (int g = FirstGroup(); g < engine_->groupCount_.load(); ++g)
        DrawAuraLines(static_cast<int>(slot), image, id, g);
}

void CMXEngineThread::DrawDelta(int id) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    const auto it = frame.targets.find(id);
    const auto& deltas = engine_->deltaRing_;
    // The test for an empty ring must stay ahead of the size tests, which read its front entry.
    if (it == frame.targets.end() || Halted() || deltas.empty() || deltas.front()->Width() != frame.width ||
        deltas.front()->Height() != frame.height)
        return;
    // Takes the host's buffer directly, without asking the distortion for one as DrawTarget does.
    std::uint32_t* image = it->second;
    // Both delta ids read the same ring entry; the flag tells the B picture from the A picture.
    mxdraw::DeltaRows(deltas.front()->GetImage()->data(), id == MX_RESULT_DELTA_B, frame.PaletteOf(id), image,
                      frame.width, firstRow_, endRow_);
    for (int g = FirstGroup(); g < engine_->groupCount_.load(); ++g)
        DrawAuraLines(0, image, id, g);
}

// The result points into the engine's own sets and is not a copy, so it must not be kept beyond
// the drawing. Null also covers an id whose aura was not asked for.
const AuraStatBlock* CMXEngineThread::PublishedBlock(int slot, int id, int group) const {
    const auto& sets = engine_->auraStatSets_;
    if ((engine_->drawFrame_.auraIds & id) == 0 || slot < 0 ||
        static_cast<std::size_t>(slot) >= sets.size() || group < 0 || group >= MX_BANK_CNT)
        return nullptr;
    const StatLineSet& set = sets[static_cast<std::size_t>(slot)][static_cast<std::size_t>(group)];
    return MxResultIsB(id) ? &set.b : &set.a;
}

void CMXEngineThread::DrawAuraLines(int slot, std::uint32_t* image, int id, int group) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    // Without a block the picture stays as it is.
    if (const AuraStatBlock* block = PublishedBlock(slot, id, group))
        mxdraw::DrawAuraLines(*block, frame.PaletteOf(id), image, frame.width, frame.height, firstRow_,
                              endRow_);
}

// Finds its block as DrawAuraLines does, but serves the source pictures, where the lines are mixed
// with the image below.
void CMXEngineThread::BlendAuraLines(int slot, std::uint32_t* image, int id, int group) {
    const CMXEngineBaseCPU::ResultDrawFrame& frame = engine_->drawFrame_;
    if (const AuraStatBlock* block = PublishedBlock(slot, id, group))
        mxdraw::BlendAuraLines(*block, frame.PaletteOf(id), image, frame.width, frame.height, firstRow_,
                               endRow_);
}
