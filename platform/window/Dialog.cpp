#include "platform/window/Dialog.h"

#include <mutex>
#include <utility>

#include "platform/window/WindowCore.h"
#include "platform/window/WindowSystem.h"

namespace mx {
namespace {

struct Script {
    std::mutex lock;
    std::function<void(Dialog&)> standIn;
};

Script& TheScript() {
    static Script script;
    return script;
}

} // namespace

int Dialog::DoModal(Window* owner, std::wstring_view caption, SIZE clientSize) {
    WindowCore& core = WindowCore::Get();
    if (!core.IsGuiThread() || core.Backend() == nullptr)
        return -1;
    const RECT over =
        owner != nullptr && owner->Handle() != nullptr ? owner->WindowRect() : core.Backend()->ScreenRect();
    const LONG left = over.left + (over.right - over.left - clientSize.cx) / 2;
    const LONG top = over.top + (over.bottom - over.top - clientSize.cy) / 2;
    ended_ = false;
    result_ = IDCANCEL;
    if (!CreateTopLevel(caption, {left, top, left + clientSize.cx, top + clientSize.cy}))
        return -1;
    OnInitDialog();
    std::function<void(Dialog&)> standIn;
    {
        std::lock_guard guard(TheScript().lock);
        standIn = TheScript().standIn;
    }
    if (standIn)
        standIn(*this);
    if (!ended_ && (standIn || core.Kind() != WindowSystemKind::Display))
        EndDialog(IDCANCEL);
    if (!ended_)
        RunMessageLoopUntil([this] { return ended_ || Handle() == nullptr; }, INFINITE);
    Destroy();
    return result_;
}

void Dialog::EndDialog(int result) {
    if (ended_)
        return;
    ended_ = true;
    result_ = result;
}

namespace testing {

void SetDialogScript(std::function<void(Dialog& dialog)> script) {
    std::lock_guard guard(TheScript().lock);
    TheScript().standIn = std::move(script);
}

} // namespace testing
} // namespace mx
