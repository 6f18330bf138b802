// The Database interface: a chain of objects, the host's in front and the hub's own session database last.
// What an object does not override goes on to the next one.
#include <algorithm>
#include <cwchar>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "platform/base/TextHelpers.h"

namespace CMxEngineExNS {

namespace {

// The text into buffer, cut to size - 1 characters and terminated.
void CopyText(const std::wstring& text, wchar_t* buffer, int size) {
    if (buffer == nullptr || size <= 0)
        return;
    const std::size_t kept = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::wmemcpy(buffer, text.data(), kept);
    buffer[kept] = L'\0';
}

} // namespace

CMxEngineExDatabaseInterface::CMxEngineExDatabaseInterface(CMxEngineEx21* facade) {
    Connect(facade);
}

// Destroying the object does not disconnect it; its hub only forgets it.
CMxEngineExDatabaseInterface::~CMxEngineExDatabaseInterface() {
    LinkToHub(app, nullptr);
}

CMxExApp* CMxEngineExDatabaseInterface::Connect(CMxEngineEx21* facade) {
    if (facade == nullptr) {
        if (app != nullptr) {
            CMxEngineExDatabaseInterface* self = this;
            app->db.compare_exchange_strong(self, next);
        }
        LinkToHub(app, nullptr);
        return nullptr;
    }
    LinkToHub(app, facade->Hub());
    if (app != nullptr) {
        CMxEngineExDatabaseInterface* previous = app->db.load();
        // Connecting again must not make the object its own next one.
        if (previous != this)
            next = previous;
        app->db.store(this);
    }
    return app;
}

bool CMxEngineExDatabaseInterface::NewID(wchar_t* buffer, int size) {
    CopyText(FormatTimestamp(LocalNow()), buffer, size);
    return true;
}

// Placeholder: the session file kinds come with the sessions subsystem; until then every kind gives an empty
// path.
bool CMxEngineExDatabaseInterface::GetSessionFilePath(const wchar_t*, wchar_t* buffer, int size) {
    CopyText(L"", buffer, size);
    return false;
}

int CMxEngineExDatabaseInterface::GetBackupCount() {
    return 10000;
}

bool CMxEngineExDatabaseInterface::GetBasePath(wchar_t* buffer, int size) {
    return next != nullptr ? next->GetBasePath(buffer, size) : false;
}

bool CMxEngineExDatabaseInterface::SetBasePath(wchar_t* path) {
    return next != nullptr ? next->SetBasePath(path) : false;
}

int CMxEngineExDatabaseInterface::Reload() {
    return next != nullptr ? next->Reload() : 0;
}

int CMxEngineExDatabaseInterface::GetItemCount() {
    return next != nullptr ? next->GetItemCount() : 0;
}

bool CMxEngineExDatabaseInterface::GetItemBasePath(int item, wchar_t* buffer, int size) {
    return next != nullptr ? next->GetItemBasePath(item, buffer, size) : false;
}

int CMxEngineExDatabaseInterface::GetCurrentItem() {
    return next != nullptr ? next->GetCurrentItem() : -1;
}

bool CMxEngineExDatabaseInterface::SelectItem(int item, int lock) {
    return next != nullptr ? next->SelectItem(item, lock) : false;
}

int CMxEngineExDatabaseInterface::NewItem(const wchar_t* name) {
    return next != nullptr ? next->NewItem(name) : -1;
}

bool CMxEngineExDatabaseInterface::SetItemData(const wchar_t* key, const wchar_t* value) {
    return next != nullptr ? next->SetItemData(key, value) : false;
}

bool CMxEngineExDatabaseInterface::GetItemData(const wchar_t* key, wchar_t* buffer, int size) {
    return next != nullptr ? next->GetItemData(key, buffer, size) : false;
}

bool CMxEngineExDatabaseInterface::CheckItemID(const wchar_t* id, bool flag) {
    return next != nullptr ? next->CheckItemID(id, flag) : false;
}

bool CMxEngineExDatabaseInterface::IsStarted() {
    return next != nullptr ? next->IsStarted() : false;
}

bool CMxEngineExDatabaseInterface::StartSession(const wchar_t* prefix, const wchar_t* suffix) {
    return next != nullptr ? next->StartSession(prefix, suffix) : false;
}

bool CMxEngineExDatabaseInterface::IsAborted() {
    return next != nullptr ? next->IsAborted() : false;
}

bool CMxEngineExDatabaseInterface::AbortSession(bool wait) {
    return next != nullptr ? next->AbortSession(wait) : false;
}

bool CMxEngineExDatabaseInterface::StopSession(bool lock) {
    return next != nullptr ? next->StopSession(lock) : false;
}

bool CMxEngineExDatabaseInterface::GetSessionName(wchar_t* buffer, int size) {
    return next != nullptr ? next->GetSessionName(buffer, size) : false;
}

bool CMxEngineExDatabaseInterface::OnSessionStopped(const wchar_t* session) {
    return next != nullptr ? next->OnSessionStopped(session) : false;
}

bool CMxEngineExDatabaseInterface::AddReference(const wchar_t* path) {
    return next != nullptr ? next->AddReference(path) : false;
}

const wchar_t* CMxEngineExDatabaseInterface::GetLastFile(const wchar_t* kind) {
    return next != nullptr ? next->GetLastFile(kind) : nullptr;
}

bool CMxEngineExDatabaseInterface::WriteFile(const wchar_t* kind, const void* data, unsigned size,
                                             bool lock) {
    return next != nullptr ? next->WriteFile(kind, data, size, lock) : false;
}

unsigned CMxEngineExDatabaseInterface::ReadFile(const wchar_t* kind, void* data, unsigned size, bool lock) {
    return next != nullptr ? next->ReadFile(kind, data, size, lock) : 0;
}

bool CMxEngineExDatabaseInterface::CloseFile(const wchar_t* kind, bool lock, bool wait) {
    return next != nullptr ? next->CloseFile(kind, lock, wait) : false;
}

bool CMxEngineExDatabaseInterface::OnSessionClosed(const wchar_t* kind) {
    return next != nullptr ? next->OnSessionClosed(kind) : false;
}

mx::HBITMAP CMxEngineExDatabaseInterface::GetCapturedImage(int a, int b) {
    return next != nullptr ? next->GetCapturedImage(a, b) : nullptr;
}

unsigned CMxEngineExDatabaseInterface::GetLastSessionFiles(int index, wchar_t* buffer, int size) {
    return next != nullptr ? next->GetLastSessionFiles(index, buffer, size) : 0;
}

int CMxEngineExDatabaseInterface::GetDBMode() {
    return next != nullptr ? next->GetDBMode() : 0;
}

void CMxEngineExDatabaseInterface::SetDBMode(int mode) {
    if (next != nullptr)
        next->SetDBMode(mode);
}

void CMxEngineExDatabaseInterface::SetStatus(const wchar_t* session, const char* status) {
    if (next != nullptr)
        next->SetStatus(session, status);
}

void CMxEngineExDatabaseInterface::MakeBackup(const wchar_t* session) {
    if (next != nullptr)
        next->MakeBackup(session);
}

bool CMxEngineExDatabaseInterface::ValidateSessionFace() {
    return next != nullptr ? next->ValidateSessionFace() : true;
}

bool CMxEngineExDatabaseInterface::ProcessMeasureJSON(const wchar_t* xml, const wchar_t* templatePath,
                                                      const wchar_t* output) {
    return next != nullptr ? next->ProcessMeasureJSON(xml, templatePath, output) : false;
}

bool CMxEngineExDatabaseInterface::onResultJSON(const char* text, const wchar_t* path) {
    return next != nullptr ? next->onResultJSON(text, path) : false;
}

bool CMxEngineExDatabaseInterface::IsBusy() {
    return next != nullptr ? next->IsBusy() : false;
}

bool CMxEngineExDatabaseInterface::GetSavePhoto() {
    return next != nullptr ? next->GetSavePhoto() : false;
}

bool CMxEngineExDatabaseInterface::SetSavePhoto(bool save) {
    return next != nullptr ? next->SetSavePhoto(save) : false;
}

} // namespace CMxEngineExNS
