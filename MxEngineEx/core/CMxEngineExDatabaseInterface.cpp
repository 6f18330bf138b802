// The Database interface: a chain of objects, the host's in front and the hub's own session database last.
// What an object does not override goes on to the next one. The interface's own part is the table that turns
// a session file kind into its path.
#include <algorithm>
#include <cwchar>
#include <string>
#include <string_view>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/InterfaceConnection.h"
#include "MxEngineEx/include/CMxEngineExInterfaces.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/base/TextHelpers.h"

namespace CMxEngineExNS {

namespace {

constexpr int kSessionNameChars = 256;
constexpr int kItemFolderChars = 1040;
constexpr int kItemNameChars = 256;

// The kinds whose file is the item's folder, the session name and a suffix.
struct SuffixKind {
    std::wstring_view kind;
    std::wstring_view suffix;
};
constexpr SuffixKind kSuffixKinds[] = {
    {L"LD", L"_LD.txt"},
    {L"QTE", L"_e.txt"},
    {L"PE", L"_pe.txt"},
    {L"ROW", L"_row.txt"},
    {L"AVI", L".avi"},
    {L"SET", L"_set.xml"},
    {L"HIST_H", L"_histH.xml"},
    {L"HIST_IMG_H", L"_histH.png"},
    {L"HIST_IMG_T", L"_histT.png"},
    {L"IMG_XML", L"_img.xml"},
    {L"IMG_M", L"_M.png"},
    {L"M_XML", L"_M.xml"},
    {L"M_XML_LOG", L"_MLOG.xml"},
    {L"MT_XML", L"_T_M.xml"},
    {L"SS_PNG", L"_ss.png"},
    {L"AI_XML", L"_AI.xml"},
    {L"C5S_XML", L"_C5S.xml"},
    {L"IMG_AI", L"_AI.png"},
    {L"M_HTML", L"_M.html"},
    {L"PHOTO_ZIP", L"_photo.zip"},
    {L"MI_XML", L"_MI.xml"},
    {L"M_XLS", L"_M.xlsm"},
    {L"MT_XLS", L"_T_M.xlsm"},
    {L"PLP_XLS", L"_PLP.xlsm"},
    {L"MI_XLS", L"_MI.xlsm"},
};
// Kinds that are known and never stored.
constexpr std::wstring_view kUnstoredKinds[] = {L"HIST_H1", L"HIST_H2", L"HIST_T", L"HIST_T1", L"HIST_T2"};
// Kinds of pictures numbered by their callers: the three letters and the extension that follows the rest.
constexpr SuffixKind kImageKinds[] = {{L"BMP", L".bmp"}, {L"PNG", L".png"}, {L"JPG", L".jpg"}};

bool IsFile(const std::wstring& path) {
    return GetPathType(path) == 1;
}

// The first of the two that exists; the second, untested, otherwise.
std::wstring FirstExisting(std::wstring preferred, std::wstring fallback) {
    return IsFile(preferred) ? preferred : fallback;
}

// The question file's name for a template in place of the default's file name. A name that is no plain file
// name would reach outside the program's "excel" folder: the default stays.
std::wstring WithQuestionTemplate(const std::wstring& path, const std::wstring& name) {
    if (name.empty())
        return path;
    if (!IsPlainFileName(name)) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "the question file's template " + mx::WideToUtf8(name) +
                            " is no plain file name; the default template is used");
        return path;
    }
    return GetFolderPart(path) + name;
}

// The STF documents of an item are named after the item, without the characters that could not stand in a
// file name or a command line; an item without a name has "_RES_STF".
std::wstring StfFileStem(std::wstring_view itemName) {
    static constexpr std::wstring_view kRemoved = L"\\,/\r\n\a\t%?&*<>'`\"|";
    std::wstring stem;
    for (const wchar_t c : itemName) {
        if (kRemoved.find(c) == std::wstring_view::npos)
            stem += c;
    }
    return stem.empty() ? L"_RES_STF" : stem;
}

std::wstring TemplatePath(CMxExApp* app, std::wstring_view kind) {
    const std::wstring excel = GetProgramFolder() + L"excel/";
    CMxEngineExLangInterface* language = app != nullptr ? app->lang.load() : nullptr;
    const wchar_t* code = language != nullptr ? language->Get(L"lang", nullptr) : nullptr;
    const std::wstring lang = code != nullptr ? code : L"";
    const auto localised = [&](const wchar_t* base, const wchar_t* extension) {
        return FirstExisting(excel + base + L"_" + lang + extension, excel + base + extension);
    };
    const auto questionTemplate = [app](bool measurement) {
        return app != nullptr ? app->QuestionTemplate(measurement) : std::wstring();
    };
    if (kind == L"M_TEMPLATE_XLS") {
        std::wstring path;
        if (app != nullptr && VariantToInt(app->Var().GetVar(MX_INFO_AI_LIVE, 0, mx::VT_INT, 1)) != 0)
            path = localised(L"Mai", L".xlsm");
        if (!IsFile(path))
            path = localised(L"M", L".xlsm");
        return WithQuestionTemplate(path, questionTemplate(true));
    }
    if (kind == L"M_TEMPLATE_HTML")
        return WithQuestionTemplate(localised(L"M", L".html"), questionTemplate(true));
    if (kind == L"MI_TEMPLATE_XLS")
        return WithQuestionTemplate(localised(L"MI", L".xlsm"), questionTemplate(false));
    return localised(kind == L"STF_TEMPLATE_XLS" ? L"STF" : L"PLP", L".xlsm");
}

// The path of a kind for the session file names that begin with stem (the item's folder and the session
// name); empty for a kind that names no file.
std::wstring SessionFilePath(CMxEngineExDatabaseInterface& db, CMxExApp* app, std::wstring_view kind,
                             const std::wstring& stem) {
    const std::wstring folder = GetFolderPart(stem);
    for (const SuffixKind& entry : kSuffixKinds) {
        if (kind == entry.kind)
            return stem + std::wstring(entry.suffix);
    }
    if (kind == L"BASE")
        return folder;
    if (std::find(std::begin(kUnstoredKinds), std::end(kUnstoredKinds), kind) != std::end(kUnstoredKinds))
        return {};
    if (kind == L"IMG_ORIGINAL" || kind == L"IMG_FACE") {
        CMxEngineExAutoCaptureInterface* capture = app != nullptr ? app->autoCapture.load() : nullptr;
        const wchar_t* extension = capture != nullptr ? capture->GetImageExt() : nullptr;
        return stem + (kind == L"IMG_ORIGINAL" ? L"_org." : L"_face.") +
               (extension != nullptr ? extension : L"");
    }
    if (kind == L"STF_XML" || kind == L"STF_XLS") {
        wchar_t itemName[kItemNameChars] = {};
        db.GetItemData(L"name", itemName, kItemNameChars);
        return folder + StfFileStem(itemName) + (kind == L"STF_XML" ? L".xml" : L".xlsm");
    }
    for (const SuffixKind& entry : kImageKinds) {
        if (kind.substr(0, 3) == entry.kind)
            return stem + std::wstring(kind.substr(3)) + std::wstring(entry.suffix);
    }
    if (kind == L"M_TEMPLATE_XLS" || kind == L"M_TEMPLATE_HTML" || kind == L"STF_TEMPLATE_XLS" ||
        kind == L"PLP_TEMPLATE_XLS" || kind == L"MI_TEMPLATE_XLS")
        return TemplatePath(app, kind);
    return {};
}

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

// An object that goes while it heads its hub's chain hands the head to the object behind it, so that the hub
// never calls an object that is gone; its hub forgets it.
CMxEngineExDatabaseInterface::~CMxEngineExDatabaseInterface() {
    if (app != nullptr) {
        CMxEngineExDatabaseInterface* self = this;
        app->db.compare_exchange_strong(self, next);
    }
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

bool CMxEngineExDatabaseInterface::GetSessionFilePath(const wchar_t* kind, wchar_t* buffer, int size) {
    CopyWholeText(L"", buffer, size);
    if (kind == nullptr)
        return false;
    const std::wstring_view name = kind;
    std::wstring path;
    if (name == L"INFO_XML") {
        path = L"info.xml";
    } else {
        wchar_t session[kSessionNameChars] = {};
        if (!GetSessionName(session, kSessionNameChars))
            return false;
        const int item = GetCurrentItem();
        if (item < 0)
            return false;
        wchar_t folder[kItemFolderChars] = {};
        if (!GetItemBasePath(item, folder, kItemFolderChars))
            return false;
        path = SessionFilePath(*this, app, name, AddTrailingBackslash(folder) + session);
    }
    // A split core's files carry "_C" before the last "_" of their name, so that they stand beside the
    // parent's. Only the name is looked at: a folder's "_" would lead into another folder.
    if (app != nullptr && app->Parent() != nullptr && name.find(L"TEMPLATE") == std::wstring_view::npos) {
        const std::size_t nameStart = GetFolderPart(path).size();
        const std::size_t underscore = path.rfind(L'_');
        if (underscore != std::wstring::npos && underscore > 0 && underscore >= nameStart)
            path.insert(underscore, L"_C");
    }
    return CopyWholeText(path, buffer, size);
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
