// What the hub gives the measurement of the parts below it: the main window's timers and state, the close
// request, and the relax pictures.
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/window/WindowSystem.h"

// Reaches the main window by passing a function to WithFrame, which may not run it.
// MainWindowReady and AskHostToClose therefore start from false, so an absent window counts as not
// ready or not posted. The relax player is created on the first tick and shared under relaxMutex_.
void CMxExApp::SetMainWindowTimer(std::uintptr_t id, unsigned periodMs) {
    WithFrame([&](CMxExFrame& window) { window.SetTimer(id, periodMs); });
}

void CMxExApp::KillMainWindowTimer(std::uintptr_t id) {
    WithFrame([&](CMxExFrame& window) { window.KillTimer(id); });
}

bool CMxExApp::MainWindowReady() {
    bool ready = false;
    WithFrame(
        [&](CMxExFrame& window) { ready = window.Handle() != nullptr && window.busyCount.load() == 0; });
    return ready;
}

// Off the GUI thread the request is posted to the window. On the GUI thread, or when posting
// fails, MX_INFO_CLOSE_RQST is set directly.
void CMxExApp::AskHostToClose() {
    bool posted = false;
    if (!mx::IsGuiThread()) {
        WithFrame([&](CMxExFrame& window) {
            posted = window.Handle() != nullptr &&
                     mx::PostMessage(window.Handle(), CMxExFrame::kCloseRequestMessage);
        });
    }
    if (!posted)
        Var().PutVar(MX_INFO_CLOSE_RQST, 0, mx::Variant::Int(mx::VT_I4, 1), 1);
}

void CMxExApp::TickRelaxPictures() {
    std::shared_ptr<CMxExRelax> player;
    {
        // The lock covers only creating and copying the pointer; the copy keeps the player alive
        // while Tick runs unlocked.
        std::lock_guard lock(relaxMutex_);
        if (!relax)
            relax = std::make_shared<CMxExRelax>(this);
        player = relax;
    }
    player->Tick();
}

void CMxExApp::ClearRelaxPictures() {
    std::shared_ptr<CMxExRelax> player;
    {
        std::lock_guard lock(relaxMutex_);
        player = relax;
    }
    if (player)
        player->Clear();
}
