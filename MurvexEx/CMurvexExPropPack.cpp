/*
 * Creates the program's panes and moves their values between the grid and the current core. Each
 * service looks the core up again on every call, so a change of core needs no rebinding, and with
 * no core it answers a fallback, zero or false. Values pass through one pair of methods:
 * PutItemValue scales, converts and stores, GetItemValue reads, converts and scales back. The role
 * map holds plain pointers to panes that the pack owns, so entries must go when their pane goes;
 * Forget and DeleteAll see to that.
 */
#include "MurvexEx/CMurvexExPropPack.h"

#include "MurvexEx/CMurvexExAIV.h"
#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExHostPanes.h"
#include "MurvexEx/CMurvexExIndicatorPanes.h"
#include "MurvexEx/CMurvexExProp.h"
#include "MurvexEx/CMurvexExVPos.h"
#include "MurvexEx/CMurvexExView.h"
#include "MurvexEx/CUserQText.h"
#include "MurvexEx/CoreRecord.h"
#include "platform/base/Text.h"

namespace {

CoreRecord* Current() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

CMxEngineExNS::CMxEngineExLangInterface* Language() {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetLang() : nullptr;
}

CMxEngineExNS::CMxEngineExRegInterface* Settings() {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.GetReg() : nullptr;
}

// The field of the variable a type code addresses: 2 for the second, 1 for the first.
int FieldOf(int typeCode) {
    return typeCode == 1 || typeCode == 3 || typeCode == 6 || typeCode == 8 ? 2 : 1;
}

} // namespace

CMurvexExPropPack::~CMurvexExPropPack() {
    // The panes go while the pack's services are still this class's.
    DeleteAll();
}

// The flag in each entry settles which pane keeps the role when a kind occurs twice: with two "qt"
// panes the first stays, with two "graph" panes the second takes over. Unknown kinds give None and
// set the flag to false.
CMurvexExPropPack::Role CMurvexExPropPack::RoleOfKind(const std::string& kind, bool* first) {
    static const std::map<std::string, std::pair<Role, bool>> kinds = {
        {"graph", {Role::Graph, false}},   {"histogram", {Role::Histogram, false}},
        {"qt", {Role::QualityTest, true}}, {"ait", {Role::AiCollection, true}},
        {"aiv", {Role::AiValues, true}},   {"ld", {Role::QuestionTest, false}},
        {"sv", {Role::SV, false}},         {"ldr", {Role::QuestionResult, false}},
        {"ai", {Role::AiCapture, false}},  {"vpos", {Role::VideoPosition, false}},
    };
    const auto found = kinds.find(kind);
    if (first != nullptr)
        *first = found != kinds.end() && found->second.second;
    return found != kinds.end() ? found->second.first : Role::None;
}

bool CMurvexExPropPack::CanLoadState() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->m_nRestoringState.load() > 0;
}

std::wstring CMurvexExPropPack::GetConfigFolder() {
    CoreRecord* core = Current();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    return base != nullptr ? base : CPropertiesPack::GetConfigFolder();
}

// True only when the pane became a tab of the main view. The view gets a plain pointer; the record
// goes on owning the pane.
bool CMurvexExPropPack::PlaceInView(PaneRecord& record) {
    CMurvexExApp* app = CMurvexExApp::Get();
    CMurvexExView* view = app != nullptr ? app->m_pView : nullptr;
    // Without a slash find gives npos and substr takes the whole text, so "view" and "view/2" both
    // yield "view".
    const std::string first = record.tab.substr(0, record.tab.find('/'));
    if (view == nullptr)
        return false;
    if (first != "view") {
        view->AddTabWindow(nullptr);
        return false;
    }
    record.pane->MakeSimple();
    const std::wstring title = mx::Utf8ToWide(record.title);
    // The title is both the language key and the fallback, so an untranslated title shows as
    // written.
    view->AddTabWindow(record.pane.get(), LangGet(title, title));
    return true;
}

// An unknown kind gives null. A new kind needs a branch here, and an entry in RoleOfKind if
// PaneWithRole is to find it.
std::unique_ptr<CPropertiesWndBase> CMurvexExPropPack::CreatePaneObject(const std::string& kind, int id,
                                                                        const std::wstring& idText) {
    std::unique_ptr<CPropertiesWndBase> pane;
    if (kind == "property") {
        pane = std::make_unique<CMurvexExProp>(this, idText, id);
    } else if (kind == "vpos") {
        pane = std::make_unique<CMurvexExVPos>(this, idText);
    } else if (kind == "graph") {
        pane = std::make_unique<CMurvexExGraph>(this, idText, id);
    } else if (kind == "histogram") {
        pane = std::make_unique<CMurvexExHist>(this, idText, id);
    } else if (kind == "histstat") {
        pane = std::make_unique<CMurvexExHistStat>(this, idText, id);
    } else if (kind == "ld") {
        pane = std::make_unique<CMurvexExLD>(this, idText, id);
    } else if (kind == "ai") {
        pane = std::make_unique<CMurvexExAI>(this, idText, id);
    } else if (kind == "sv") {
        pane = std::make_unique<CMurvexExSV>(this, idText, id);
    } else if (kind == "ldr") {
        pane = std::make_unique<CMurvexExLDR>(this, idText, id);
    } else if (kind == "ait") {
        pane = std::make_unique<CMurvexExAIT>(this, idText, id);
    } else if (kind == "qt") {
        pane = std::make_unique<CMurvexExQT>(this, idText, id);
    } else if (kind == "aiv") {
        pane = std::make_unique<CMurvexExAIV>(this, idText, id);
    }
    return pane;
}

CPropertiesWndBase* CMurvexExPropPack::AddPane(const pugi::xml_node& element) {
    CPropertiesWndBase* pane = CPropertiesPack::AddPane(element);
    bool first = false;
    const Role role = RoleOfKind(element.name(), &first);
    // A first-wins role is taken only while it is free; other roles pass to the newest pane.
    if (pane != nullptr && role != Role::None && (!first || PaneWithRole(role) == nullptr))
        roles_[role] = pane;
    return pane;
}

// Goes through all entries because one pane can hold several roles: a main property pane may be
// both Database and Measurement.
void CMurvexExPropPack::Forget(const CPropertiesWndBase& pane) {
    std::erase_if(roles_, [&](const auto& entry) { return entry.second == &pane; });
}

// The codes steer PutItemValue and GetItemValue: 1 is a framework variable, 2 a user text, and 0
// is refused by both.
int CMurvexExPropPack::SourceKind(const std::string& source) {
    if (source == "engine" || source == "app" || source == "frame")
        return 1;
    return source == "user" ? 2 : 0;
}

// True means that the value was handed on, not that the target accepted it. Type codes 5 and 6 are
// written as booleans, 7 and 8 as the number of the chosen option, and the others as scaled.
bool CMurvexExPropPack::PutItemValue(CPropertiesWnd::VALUE& value) {
    CoreRecord* core = Current();
    if (value.id <= 0 || core == nullptr || value.typeCode > 8 ||
        (value.sourceKind != 1 && value.sourceKind != 2))
        return false;
    mx::Variant written = ScaleValue(value.value, value, Direction::ToSource);
    switch (value.typeCode) {
    case 5:
    case 6:
        written = mx::Variant::Bool(written.uiVal() != 0);
        break;
    case 7:
    case 8:
        // The grid holds the option's text, while the source wants its number; GetItemValue makes
        // the opposite step with OptionText.
        written = mx::Variant::Int(mx::VT_I4, OptionValue(value, written.bstrVal()));
        break;
    default:
        break;
    }
    if (value.sourceKind == 1)
        core->framework.PutVar(value.id, value.index, written, FieldOf(value.typeCode));
    else
        PutUserQText(core->index, value.id, written);
    return true;
}

bool CMurvexExPropPack::PutItems(CPropertiesWnd::ITEM& item) {
    bool any = false;
    // The call stands before the "or" so that short-circuiting cannot skip the values after the
    // first success.
    for (CPropertiesWnd::VALUE& value : item.values)
        any = PutItemValue(value) || any;
    return any;
}

// On failure value.value keeps its old content, so the grid can go on showing the last reading.
bool CMurvexExPropPack::GetItemValue(CPropertiesWnd::VALUE& value, mx::VARTYPE wanted) {
    CoreRecord* core = Current();
    if (value.id <= 0 || core == nullptr || value.typeCode > 8 ||
        (value.sourceKind != 1 && value.sourceKind != 2))
        return false;
    const bool select = value.typeCode == 7 || value.typeCode == 8;
    // An option is read as an integer whatever type was asked for, since OptionText needs its
    // number.
    const mx::VARTYPE type = select ? static_cast<mx::VARTYPE>(mx::VT_INT) : wanted;
    mx::Variant read = value.sourceKind == 1
                           ? core->framework.GetVar(value.id, value.index, type, FieldOf(value.typeCode))
                           : GetUserQText(core->index, value.id, type);
    if (read.vt() == mx::VT_EMPTY)
        return false;
    if (select)
        read = mx::Variant::Text(OptionText(value, read.lVal()));
    // Scaling comes last here and first in PutItemValue, so that the two directions mirror each
    // other.
    value.value = ScaleValue(read, value, Direction::ToDisplay);
    return true;
}

bool CMurvexExPropPack::GetItems(std::vector<CPropertiesWnd::VALUE>& values, mx::VARTYPE wanted) {
    bool any = false;
    // The wanted type applies to the first value only; each later one is read in the type it
    // already holds.
    for (std::size_t i = 0; i < values.size(); ++i)
        any = GetItemValue(values[i], i == 0 ? wanted : values[i].value.vt()) || any;
    return any;
}

// Without a core the answer is 0, an id that PutItemValue and GetItemValue refuse.
int CMurvexExPropPack::Tag2Id(const std::string& text) {
    CoreRecord* core = Current();
    return core != nullptr ? core->framework.Tag2Id(mx::Utf8ToWide(text).c_str(), true) : 0;
}

std::wstring CMurvexExPropPack::LangGet(const std::wstring& key, const std::wstring& fallback) {
    CMxEngineExNS::CMxEngineExLangInterface* language = Language();
    const wchar_t* text = language != nullptr ? language->Get(key.c_str(), fallback.c_str()) : nullptr;
    // The fallback also covers a language that answers null, which a std::wstring must not be
    // built from.
    return text != nullptr ? text : fallback;
}

std::wstring CMurvexExPropPack::LangGet(int textId, const std::wstring& fallback) {
    CMxEngineExNS::CMxEngineExLangInterface* language = Language();
    const wchar_t* text = language != nullptr ? language->Get(textId, fallback.c_str()) : nullptr;
    return text != nullptr ? text : fallback;
}

int CMurvexExPropPack::LangFind(const std::wstring& key) {
    CMxEngineExNS::CMxEngineExLangInterface* language = Language();
    return language != nullptr ? language->Find(key.c_str()) : -1;
}

int CMurvexExPropPack::GetProfileIntEx(const std::wstring& section, const std::wstring& key, int fallback) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = Settings();
    return settings != nullptr ? settings->GetProfileIntEx(section.c_str(), key.c_str(), fallback) : fallback;
}

void CMurvexExPropPack::WriteProfileIntEx(const std::wstring& section, const std::wstring& key, int value) {
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Settings())
        settings->WriteProfileIntEx(section.c_str(), key.c_str(), value);
}

std::wstring CMurvexExPropPack::GetProfileStringEx(const std::wstring& section, const std::wstring& key,
                                                   const std::wstring& fallback) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = Settings();
    if (settings == nullptr)
        return fallback;
    // The buffer fixes the longest text that can be read: 2048 characters, any terminator
    // included.
    std::wstring buffer(2048, L'\0');
    settings->GetProfileStringEx(section.c_str(), key.c_str(), buffer.data(), static_cast<int>(buffer.size()),
                                 fallback.c_str());
    // Cuts the text at its first null. A wstring keeps a null behind its last character, so the
    // count ends even when the buffer is full.
    buffer.resize(std::wcslen(buffer.c_str()));
    return buffer;
}

void CMurvexExPropPack::WriteProfileStringEx(const std::wstring& section, const std::wstring& key,
                                             const std::wstring& value) {
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = Settings())
        settings->WriteProfileStringEx(section.c_str(), key.c_str(), value.c_str());
}

bool CMurvexExPropPack::HasSplitOption() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr && app->m_cmdInfo.Has(L"/split");
}

// The roles go first, so that PaneWithRole cannot hand out a pane while the base class is deleting
// it.
void CMurvexExPropPack::DeleteAll() {
    roles_.clear();
    CPropertiesPack::DeleteAll();
}

CPropertiesWndBase& CMurvexExPropPack::AddPane(std::unique_ptr<CPropertiesWndBase> pane, Role role) {
    // The pane moves into the pack here; the reference stays usable only as long as the pack keeps
    // the pane.
    CPropertiesWndBase& added = *Adopt(std::move(pane), "program").pane;
    if (role != Role::None)
        roles_[role] = &added;
    return added;
}

// Panes that already have a window are passed over, so a second call makes only what is absent.
// Create stands before the "and", so one failure does not keep the later panes from being tried;
// the result is false if any failed.
bool CMurvexExPropPack::CreatePanes(mx::Window& frame) {
    SetFrame(frame);
    bool made = true;
    for (CPropertiesWndBase* pane : Panes())
        if (pane->Handle() == nullptr)
            made = pane->Create(&frame, {0, 0, 200, 200}, mx::WS_CHILD) && made;
    return made;
}

// Replaces any earlier holder without a check, unlike AddPane from XML, which respects first-wins
// roles.
void CMurvexExPropPack::SetRole(Role role, CPropertiesWndBase* pane) {
    roles_[role] = pane;
}

CPropertiesWndBase* CMurvexExPropPack::PaneWithRole(Role role) const {
    const auto found = roles_.find(role);
    return found != roles_.end() ? found->second : nullptr;
}
