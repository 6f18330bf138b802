// The key bursts: collected while the keys come within 50 ms of each other, turned into a database item at
// the ending key.
#include "MxEngineEx/core/CMxExKeyHook.h"

#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/window/WindowSystem.h"

namespace {

bool EndsABurst(mx::WPARAM key) {
    return key == mx::VK_TAB || key == 10 || key == mx::VK_RETURN || key == 94;
}

} // namespace

int CMxExKeyHook::PreTranslateMessage(const mx::MSG* message) {
    if (message == nullptr || message->message != mx::WM_KEYDOWN)
        return 0;
    // Typing into a text field is never collected.
    if (mx::FocusedWindowClass() == L"Edit")
        return 0;
    std::unique_lock guard(mutex_);
    if (EndsABurst(message->wParam)) {
        // The burst is used up either way, so a later ending key does not make the same item again.
        std::wstring text;
        for (const Key& key : keys_)
            text.push_back(static_cast<wchar_t>(key.key));
        const bool burst = keys_.size() >= kMinBurst;
        keys_.clear();
        guard.unlock();
        if (!burst)
            return 0;
        const std::int64_t state = app->measure.stateWord.load();
        if (state >= 0 || state == -4)
            return 0;
        app->Var().PutVar(MX_INFO_USER_NEW, 0, mx::Variant::Text(text), 1);
        return 1;
    }
    keys_.push_back({message->wParam, message->time});
    while (keys_.size() > kMaxKept || message->time - keys_.front().time > kBurstGapMs)
        keys_.pop_front();
    return 0;
}
