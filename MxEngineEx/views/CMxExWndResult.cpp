// The result window: the engine's result pixels handed to the video display window under the engine's
// result lock.
#include "MxEngineEx/views/CMxExWndResult.h"

#include <bit>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxExHub.h"

CMxExWndResult::CMxExWndResult(CMxExHub* hub, unsigned kind) : app_(hub), kind_(kind) {
    if (kind != 0)
        slot_ = &hub->ResultSlot(std::countr_zero(kind));
}

bool CMxExWndResult::OnCreate() {
    if (slot_ != nullptr)
        SetTimer(kPollTimer, 20);
    return true;
}

void CMxExWndResult::OnTimer(mx::UINT_PTR id) {
    if (id == kPollTimer)
        Poll();
    else
        CDirectShowWnd::OnTimer(id);
}

void CMxExWndResult::OnSize(int width, int height) {
    CDirectShowWnd::OnSize(width, height);
    ++redrawCount_;
}

void CMxExWndResult::Poll() {
    const unsigned version = app_->Engine().GetResultVer();
    if (redrawCount_ == 0 && version == lastVersion_)
        return;
    if (slot_ != nullptr) {
        // The engine draws into the buffer under the same lock, and the buffer is replaced only under it.
        void* token = app_->Engine().LockResult(true, nullptr);
        {
            std::lock_guard guard(slot_->mutex);
            if (!slot_->pixels.empty())
                PutFrame(slot_->pixels.data(), slot_->width, -slot_->height, 0, slot_->width * 4);
        }
        app_->Engine().LockResult(false, token);
    }
    redrawCount_ = 0;
    lastVersion_ = version;
}
