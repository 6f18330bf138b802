// The facade's forwarding to the hub and its parts.
#include "MxEngineEx/include/CMxEngineEx21.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "platform/base/Text.h"

namespace CMxEngineExNS {

CMxEngineEx21::CMxEngineEx21(int coreIndex, int gpu) {
    // The hub stores itself into app while it is being built; a failure leaves no hub behind.
    try {
        // The result of new is dropped on purpose, as the hub's constructor is what sets app.
        new CMxExApp(this, gpu, coreIndex);
    } catch (...) {
        // app may already point to the hub whose constructor threw, and new has freed that memory.
        // Clearing it sends the other methods down their null branches.
        app = nullptr;
    }
}

CMxEngineEx21::~CMxEngineEx21() {
    // app keeps its value while the hub's destructor runs and is cleared only afterwards. After a
    // failed construction it is null, and deleting null does nothing.
    delete app;
    app = nullptr;
}

const wchar_t* CMxEngineEx21::GetConfigBase() {
    return L"config_ZAR_ZQ";
}

mx::HWND CMxEngineEx21::Start(mx::HWND parent) {
    return app != nullptr ? app->Start(parent) : nullptr;
}

void CMxEngineEx21::Stop() {
    if (app != nullptr)
        app->Stop();
}

bool CMxEngineEx21::IsStarted() {
    return app != nullptr && app->started.load();
}

mx::HWND CMxEngineEx21::GetWindow() {
    // The hub can exist without a frame, so both are tested; GetHist and GetGraph do the same.
    return app != nullptr && app->frame ? app->frame->GetSafeHwnd() : nullptr;
}

int CMxEngineEx21::PreTranslateMessage(mx::MSG* message) {
    return app != nullptr ? app->keyHook.PreTranslateMessage(message) : 0;
}

int CMxEngineEx21::OpenDocument(const wchar_t* document) {
    if (app != nullptr)
        app->OpenDocument(document);
    // The answer is 0 with or without a hub, so it says nothing about whether the document was
    // opened.
    return 0;
}

// Copies at most size - 1 characters and always terminates them: "abcdef" with size 4 gives "abc",
// and the result is still true. With no current document the buffer becomes the empty text and the
// result is false. When the first check fails, the buffer is left untouched.
bool CMxEngineEx21::GetCurrentDocument(wchar_t* buffer, int size) {
    if (app == nullptr || buffer == nullptr || size <= 0)
        return false;
    const std::wstring document = app->CurrentDocument();
    const std::size_t kept = std::min(document.size(), static_cast<std::size_t>(size) - 1);
    std::wmemcpy(buffer, document.data(), kept);
    buffer[kept] = L'\0';
    return !document.empty();
}

// Without a hub the caller gets an empty variant, so its type has to be checked before its value
// is used.
COleVariant CMxEngineEx21::GetVar(int number, int index, VARTYPE type, int which) {
    return app != nullptr ? app->Var().GetVar(number, index, type, which) : COleVariant();
}

bool CMxEngineEx21::PutVar(int number, int index, const COleVariant& value, int which) {
    return app != nullptr && app->Var().PutVar(number, index, value, which);
}

unsigned CMxEngineEx21::GetVersion(int) {
    return 1;
}

bool CMxEngineEx21::CanEdit(int) {
    return true;
}

bool CMxEngineEx21::CanEdit(const char*) {
    return true;
}

bool CMxEngineEx21::UpdateColor(int a, int index, int b, mx::DWORD* colour) {
    return app != nullptr && app->Var().UpdateColor(a, index, b, colour);
}

// The tag table is reached through static functions, so this method, Id2Tag and AddId work even
// when the hub could not be built. The table takes UTF-8, hence the conversion; a null tag is
// answered with -1 before it.
int CMxEngineEx21::Tag2Id(const wchar_t* tag, bool flag) {
    if (tag == nullptr)
        return -1;
    return CMxExSymbols::Tag2Id(mx::WideToUtf8(tag).c_str(), flag);
}

const wchar_t* CMxEngineEx21::Id2Tag(int id) {
    return CMxExSymbols::Id2Tag(id);
}

int CMxEngineEx21::AddId(int id, const wchar_t* tag) {
    return CMxExSymbols::AddId(id, tag);
}

bool CMxEngineEx21::OnMenu(int command) {
    return app != nullptr && app->menu.OnMenu(command);
}

bool CMxEngineEx21::GetMenuState(int command, int& enabled, int& checked, wchar_t* text) {
    return app != nullptr && app->menu.GetMenuState(command, enabled, checked, text);
}

// Points into the hub itself, so the pointer is good only while this facade lives and must not be
// deleted. The same goes for GetEngineCore, GetLDW, GetMeasure and GetStat.
CMxEngine21* CMxEngineEx21::GetEngine() {
    return app != nullptr ? &app->engine : nullptr;
}

CMxEngineCore* CMxEngineEx21::GetEngineCore() {
    return app != nullptr ? &app->engineCore : nullptr;
}

CAMCapWnd* CMxEngineEx21::GetVideo() {
    return app != nullptr ? app->video.GetCapWnd() : nullptr;
}

// Gives the hub's atomic pointer as it is at this moment, which may be null even with a hub.
// GetReg, GetLang and GetCapture work the same way, so callers should test each result.
CMxEngineExDatabaseInterface* CMxEngineEx21::GetDB() {
    return app != nullptr ? app->db.load() : nullptr;
}

CMxEngineExRegInterface* CMxEngineEx21::GetReg() {
    return app != nullptr ? app->reg.load() : nullptr;
}

CMxEngineExLangInterface* CMxEngineEx21::GetLang() {
    return app != nullptr ? app->lang.load() : nullptr;
}

CMxEngineExAutoCaptureInterface* CMxEngineEx21::GetCapture() {
    return app != nullptr ? app->autoCapture.load() : nullptr;
}

CMxEngineExLDWInterface* CMxEngineEx21::GetLDW() {
    return app != nullptr ? &app->ldwInterface : nullptr;
}

CMxEngineExMeasureInterface* CMxEngineEx21::GetMeasure() {
    return app != nullptr ? &app->measureInterface : nullptr;
}

CMxEngineExStatInterface* CMxEngineEx21::GetStat(int index) {
    // The bounds keep the adapter number below within 0 to 4: -2 becomes 2 + 2 = 4, while -3 would
    // become 5 and is refused here.
    if (app == nullptr || index < -2 || index > 4)
        return nullptr;
    // 0, 1, 2 as they are; -1 and -2 are adapters 3 and 4, which 3 and 4 also give.
    const int adapter = index < 0 ? 2 - index : index;
    return &app->stat.adapters[static_cast<std::size_t>(adapter)].statInterface;
}

CMxEngineExHistInterface* CMxEngineEx21::GetHist() {
    return app != nullptr && app->frame ? app->frame->HistInterface() : nullptr;
}

CMxEngineExGraphInterface* CMxEngineEx21::GetGraph() {
    return app != nullptr && app->frame ? app->frame->GraphInterface() : nullptr;
}

unsigned long long CMxEngineEx21::GetTimeMKS() {
    return app != nullptr ? static_cast<unsigned long long>(app->timer.GetTimeMKS()) : 0;
}

// Does nothing unless both facades have a hub. A null parentFacade is ignored too, so it cannot be
// used to detach a core from its parent.
void CMxEngineEx21::SetParent(CMxEngineEx21* parentFacade) {
    if (app != nullptr && parentFacade != nullptr && parentFacade->app != nullptr)
        app->SetParent(parentFacade->app);
}

} // namespace CMxEngineExNS
