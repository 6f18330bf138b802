// The dispatcher's common steps: finding a command in the three families' tables, the two menu events and the
// last-run tick around an action, the state rules' shared conditions, and the framework main window's timers
// that belong to commands.
#include "MxEngineEx/views/CMxExMenu.h"

#include <algorithm>
#include <array>
#include <cwchar>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"

namespace {

constexpr int ID_MX_EVENT_UPDATE_MENU_VIDEO = 44200;
// Timers 1 to 100 stand for the device numbers 0 to 99.
constexpr unsigned kLastDeviceTimer = 100;

} // namespace

void CMxExMenu::State::SetText(std::wstring_view value) const {
    if (text == nullptr)
        return;
    // A longer text is cut to leave room for the terminator, so the caller's buffer must hold
    // kTextChars characters.
    const std::size_t length = std::min<std::size_t>(value.size(), kTextChars - 1);
    std::copy_n(value.data(), length, text);
    text[length] = L'\0';
}

CMxExMenu::CMxExMenu(CMxExApp* hub) : app_(hub) {}

CMxExMenu::~CMxExMenu() = default;

const CMxExMenu::Command* CMxExMenu::Find(int id) const {
    // The video devices (44900-44999) come before the cores (44800-44899), as the host's menus expect.
    for (const std::span<const Command> family : {DeviceCommands(), SessionCommands(), ViewCommands()}) {
        // Both ends of a command's range are included, and the first match wins: where ranges
        // overlap, the family order and then the table order decide.
        const auto found = std::find_if(family.begin(), family.end(), [id](const Command& command) {
            return id >= command.first && id <= command.last;
        });
        if (found != family.end())
            return &*found;
    }
    return nullptr;
}

bool CMxExMenu::OnMenu(int id) {
    if (!app_->frame || app_->frame->Handle() == nullptr)
        return false;
    const Command* command = Find(id);
    if (command == nullptr)
        return false;
    Fire(MX_INFO_MENU, id);
    // While the settings are locked, a lockable command skips only its action: both events still
    // fire, the tick is still stored and the caller still gets true.
    if (!(command->lockable && Locked()))
        command->action(*this, id);
    // Stored after the action, so an action that asks LastRun for its own id sees the previous
    // run.
    lastRun_[id] = mx::GetTickCount64();
    Fire(MX_INFO_MENU, id | kMenuEventIndexDone);
    return true;
}

bool CMxExMenu::GetMenuState(int id, int& enabled, int& checked, wchar_t* text) {
    if (!app_->frame || app_->frame->Handle() == nullptr)
        return false;
    const Command* command = Find(id);
    if (command == nullptr)
        return false;
    const State state{enabled, checked, text};
    // The text is emptied before the state rule runs, so a rule that sets its own text still has
    // the last word.
    if (command->text == Text::Empty)
        state.SetText(L"");
    command->state(*this, id, state);
    return true;
}

bool CMxExMenu::OnTimer(unsigned id) {
    if (id >= 1 && id <= kLastDeviceTimer) {
        // The device opens once the hub runs; until then the timer fires again.
        if (!Ready() || Stopping())
            return true;
        // Killed before the open, so that the timer is spent after one try and cannot fire again
        // during a slow open. A child core or a locked camera uses it up as well, without opening
        // anything.
        KillFrameTimer(id);
        if (ChildCore() || CameraLocked())
            return true;
        // Timer ids start at 1 and device numbers at 0, padded to two digits: timer 1 opens
        // "*VIDEO:*menu*00", timer 100 "*VIDEO:*menu*99".
        const std::wstring device = mx::FormatCW(L"*VIDEO:*menu*%0.2i", static_cast<int>(id) - 1);
        app_->OpenDocument(device.c_str());
        Fire(ID_MX_EVENT_UPDATE_MENU_VIDEO, 0);
        return true;
    }
    if (id == kResetTimer) {
        // The kill comes first, so a timer set again under this id during ResetTimer would
        // survive. The result is false here, as for an unknown id.
        KillFrameTimer(kResetTimer);
        ResetTimer(true);
    }
    return false;
}

bool CMxExMenu::Locked() const {
    // The pointer is loaded once, so the null check and the call use the same value; without
    // settings nothing counts as locked.
    CMxEngineExNS::CMxEngineExRegInterface* settings = app_->reg.load();
    return settings != nullptr && settings->IsLocked();
}

bool CMxExMenu::ChildCore() const {
    return app_->Parent() != nullptr;
}

CMxExCapWnd* CMxExMenu::CapWnd() const {
    return app_->video.CapWnd();
}

bool CMxExMenu::CameraLocked() const {
    return VarInt(MX_INFO_CAMERA_LOCK) != 0;
}

bool CMxExMenu::Ready() const {
    return app_->started.load();
}

bool CMxExMenu::Stopping() const {
    return app_->stopping.load();
}

bool CMxExMenu::Recording() const {
    return app_->video.IsRecording();
}

bool CMxExMenu::MeasurementRunning() const {
    return app_->measure.IsStarted();
}

std::uint64_t CMxExMenu::LastRun(int id) const {
    // A command that has not run yields 0, and asking adds no entry to the map.
    const auto found = lastRun_.find(id);
    return found != lastRun_.end() ? found->second : 0;
}

int CMxExMenu::VarInt(int id, int index) const {
    return VariantToInt(app_->Var().GetVar(id, index, mx::VT_INT, 1));
}

float CMxExMenu::VarFloat(int id, int index) const {
    return VariantToFloat(app_->Var().GetVar(id, index, mx::VT_R4, 1));
}

void CMxExMenu::PutInt(int id, int value, int index) {
    app_->Var().PutVarInt(id, index, value);
}

void CMxExMenu::PutFloat(int id, float value) {
    app_->Var().PutVarFloat(id, value);
}

void CMxExMenu::SetFrameTimer(unsigned id, unsigned periodMs) {
    // Without a main window the request is dropped, not kept for later.
    if (app_->frame)
        app_->frame->SetTimer(id, periodMs);
}

void CMxExMenu::KillFrameTimer(unsigned id) {
    if (app_->frame)
        app_->frame->KillTimer(id);
}

std::wstring CMxExMenu::Lang(const wchar_t* key) const {
    CMxEngineExNS::CMxEngineExLangInterface* language = app_->lang.load();
    // A missing language object or an unknown key ends as an empty string, since a std::wstring
    // must not be built from a null pointer.
    const wchar_t* text = language != nullptr ? language->Get(key, nullptr) : nullptr;
    return text != nullptr ? text : L"";
}

void CMxExMenu::Fire(int id, int index) {
    // Events fired before the hub has started are dropped, not queued: OnMenu then still runs its
    // action, but neither of its events is dispatched.
    if (Ready())
        CNewVarEvent::Dispatch(app_, id, index, app_->GetCoreId());
}
