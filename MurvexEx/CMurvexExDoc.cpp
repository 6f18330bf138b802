/*
 * Keeps the document name in the caption in step with what the current core has open. Opening,
 * clearing and the framework's own commands lead to UpdateTitle, which asks the core for the name,
 * and then to SetTitle, which stores it and has the frame rebuild its caption. The document
 * registers with the application and as an event listener for as long as it lives.
 */
#include "MurvexEx/CMurvexExDoc.h"

#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"

namespace {

// Both ids must equal the frame's kTitleTimer and kOpenSourcesTimer, because the timers are set on
// the frame's window.
constexpr unsigned kTitleTimer = 2;
constexpr unsigned kOpenSourcesTimer = 4;
// The framework's command that stops the video.
constexpr int kStopVideo = 44037;
// Bit of an MX_INFO_MENU index: the command has been executed.
constexpr int kAfterCommand = 0x10000;

} // namespace

CMurvexExDoc::CMurvexExDoc(CMurvexExApp& app) : app_(app) {
    app_.m_pDoc = this;
    Listen();
}

CMurvexExDoc::~CMurvexExDoc() {
    StopListening();
    // Another document may have taken the pointer over, so it is cleared only while it still
    // points here.
    if (app_.m_pDoc == this)
        app_.m_pDoc = nullptr;
}

void CMurvexExDoc::SetTitle(const std::wstring& title) {
    title_ = !title.empty() && title != kUntitled ? title : std::wstring();
    if (app_.m_pFrame != nullptr)
        app_.m_pFrame->UpdateCaption();
}

void CMurvexExDoc::UpdateTitle(unsigned delayMs) {
    if (app_.m_bCoresStopped)
        return;
    if (delayMs > 0) {
        if (app_.m_pFrame != nullptr)
            app_.m_pFrame->SetTimer(kTitleTimer, delayMs);
        return;
    }
    CoreRecord* core = app_.CurrentCore();
    // The buffer is zero-filled, so without a core the title comes out empty.
    std::vector<wchar_t> document(1040, L'\0');
    if (core != nullptr)
        core->framework.GetCurrentDocument(document.data(), static_cast<int>(document.size()));
    SetTitle(document.data());
}

bool CMurvexExDoc::OnOpenDocument(const std::wstring& path) {
    app_.OpenDocumentInCore(app_.CurrentCoreIndex(), path);
    UpdateTitle(0);
    app_.CloseSectionKeys();
    if (app_.m_pFrame != nullptr)
        app_.m_pFrame->Menu().Reload();
    return true;
}

void CMurvexExDoc::DeleteContents() {
    if (CoreRecord* core = app_.CurrentCore())
        core->framework.OnMenu(kStopVideo);
    UpdateTitle(0);
    app_.CloseSectionKeys();
}

bool CMurvexExDoc::OnNewDocument() {
    if (app_.m_pFrame == nullptr)
        return false;
    // A new document starts from an empty one, as the window framework's own does.
    DeleteContents();
    app_.m_pFrame->SetTimer(kOpenSourcesTimer, 1000);
    return true;
}

void CMurvexExDoc::OnNewVar(int id, int index) {
    if (id != MX_INFO_MENU)
        return;
    CoreRecord* core = app_.CurrentCore();
    const int fileOpen = core != nullptr ? core->framework.Tag2Id(L"ID_FILE_OPEN", true) : -1;
    // Only the event after the command counts: stop arrives as 44037 + 65536 = 109573. The delay
    // of 1 ms leaves the update to the frame's timer instead of asking the core from within its
    // own event.
    if (index == fileOpen + kAfterCommand || index == kStopVideo + kAfterCommand)
        UpdateTitle(1);
}
