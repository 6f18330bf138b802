// The result images' buffers and their registration with the engine.
#include "MxEngineEx/core/CMxExImgResult.h"

#include <new>

#include "MxEngineEx/core/CMxExApp.h"

namespace {

// Keeps the pixel buffers in step with the engine's chosen results and frame size. OnNewVar
// decides whether a variable change calls for a refresh. Refresh, inside the engine's result lock,
// frees the buffers of deselected results, then sizes and registers the selected ones. Each
// registration change adds one to resultChanges.
constexpr int kThermalWidth = 640;
constexpr int kThermalHeight = 480;

// Makes the slot's buffer width x height pixels; the remembered size changes only when that worked, so the
// next refresh tries a failed size again.
void Size(CMxExImgResult::Slot& slot, int width, int height) {
    if (slot.width == width && slot.height == height)
        return;
    try {
        // The cast comes before the multiplication, so the product is not computed in int; a
        // negative side counts as 0. 640 x 480 gives 307200 zeroed elements.
        slot.pixels.assign(static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0), 0u);
        slot.width = width;
        slot.height = height;
    } catch (const std::bad_alloc&) {
    }
}

} // namespace

int CMxExImgResult::GetCoreId() {
    return app->GetCoreId();
}

void CMxExImgResult::OnNewVar(int id, int) {
    if (id == MX_VAR_SIZE) {
        Refresh();
        return;
    }
    if (id != MX_MODE_RESULT)
        return;
    int width = 0;
    int height = 0;
    app->engine.GetI(MX_VAR_SIZE, width, height);
    const int flags = app->engine.GetI1(MX_MODE_RESULT);
    {
        std::lock_guard guard(appliedMutex_);
        if (flags == appliedFlags_ && width == appliedWidth_ && height == appliedHeight_)
            return;
    }
    // Called after the guard's block has ended, because Refresh locks the same non-recursive
    // mutex.
    Refresh();
}

void CMxExImgResult::Refresh() {
    CMxExEngine& engine = app->engine;
    const int flags = engine.GetI1(MX_MODE_RESULT);
    int width = 0;
    int height = 0;
    engine.GetI(MX_VAR_SIZE, width, height);
    {
        std::lock_guard guard(appliedMutex_);
        appliedFlags_ = flags;
        appliedWidth_ = width;
        appliedHeight_ = height;
    }
    // The engine draws into no buffer while it is replaced.
    void* token = engine.LockResult(true, nullptr);
    for (int i = 0; i < 32; ++i) {
        const int bit = static_cast<int>(1u << i);
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        std::lock_guard guard(slot.mutex);
        if ((flags & bit) == 0 && !slot.pixels.empty()) {
            // The engine is given a null pointer before the memory is freed. The size zeroed below
            // makes Size allocate again when the result is next selected.
            engine.SetResultPtr(bit, nullptr, width, height, false);
            slot.pixels.clear();
            slot.pixels.shrink_to_fit();
            slot.width = 0;
            slot.height = 0;
            app->resultChanges.fetch_add(1);
        }
    }
    for (int i = 0; i < 32; ++i) {
        const int bit = static_cast<int>(1u << i);
        if ((flags & bit) == 0)
            continue;
        Slot& slot = slots_[static_cast<std::size_t>(i)];
        std::lock_guard guard(slot.mutex);
        void* buffer = nullptr;
        if (i == kThermalSlot) {
            // The thermal slot keeps its fixed size whatever the frame size, and is registered
            // with a null buffer, as the blank slot is.
            Size(slot, kThermalWidth, kThermalHeight);
        } else if (i != kBlankSlot) {
            Size(slot, width, height);
            buffer = slot.pixels.empty() ? nullptr : slot.pixels.data();
        }
        engine.SetResultPtr(bit, buffer, width, height, false);
        app->resultChanges.fetch_add(1);
    }
    engine.LockResult(false, token);
}
