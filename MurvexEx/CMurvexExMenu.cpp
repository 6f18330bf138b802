/*
 * Turns an XML description into a tree of menus and hands the finished tree to the bar, keeping a
 * table that leads from a bar id back to the framework's id and the caption keys. CreateFromMenu
 * empties the table, BuildLevel walks the elements and calls itself for popups, and AppendList
 * expands list tags into runs of commands. List entries are not entered in the table, so lookups
 * for them fall back to the id itself and to text index 0. Create has to come before the first
 * build, since CreateFromMenu returns at once without a bar.
 */
#include "MurvexEx/CMurvexExMenu.h"

#include <pugixml.hpp>

#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "MurvexEx/TextConversion.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// A list tag of "item", the ids it stands for and how its entries get their texts.
enum class ListSource { MenuState, AiConfig, Language, Star, Cores };
// Both first and last belong to the range. An entry's position is its id minus first, so the id
// alone tells what was chosen: 44102 from the language list is position 2.
struct ListTag {
    const char* tag;
    int first;
    int last;
    ListSource source;
};
constexpr ListTag kListTags[] = {
    {"ID_VIDEOSETTINGS0*", 44009, 44024, ListSource::MenuState},
    {"ID_VIDEOSETTINGS0_DEVICE*", 44900, 44999, ListSource::MenuState},
    {"ID_AUDIOSETTINGS0*", 44608, 44624, ListSource::MenuState},
    {"ID_AUDIO_TH*", 44720, 44735, ListSource::MenuState},
    {"ID_AUDIOSETTINGS0_DEVICE*", 44625, 44634, ListSource::MenuState},
    {"ID_AICFG*", 47100, 47119, ListSource::AiConfig},
    {"ID_LANGUAGE*", 44100, 44119, ListSource::Language},
    {"ID_SETTINGS_DEFAULTS*", 44400, 44499, ListSource::Star},
    {"ID_LOAD_LD*", 44500, 44599, ListSource::Star},
    {"ID_SETTINGS_CORES*", 44800, 44899, ListSource::Cores},
};

// Compares the whole string, the closing star being an ordinary character: "ID_LANGUAGE*" finds
// its list, "ID_LANGUAGE1" gives null and is handled as a single command.
const ListTag* FindList(const std::string& tag) {
    for (const ListTag& list : kListTags)
        if (tag == list.tag)
            return &list;
    return nullptr;
}

CoreRecord* Current() {
    CMurvexExApp* app = CMurvexExApp::Get();
    return app != nullptr ? app->CurrentCore() : nullptr;
}

} // namespace

bool CMurvexExMenu::Create(mx::Window& frame) {
    if (frame.Handle() == nullptr)
        return false;
    bar_ = std::make_unique<mx::MenuBar>(frame);
    return true;
}

void CMurvexExMenu::Destroy() {
    bar_.reset();
    commands_.clear();
    basicCommands_.clear();
}

// An early return leaves the old menus and table as they were. Past that test both are replaced
// together, so a file that fails to load gives an empty menu and an empty table. BuildLevel and
// AppendList use the current core without a check of their own and rely on the test here.
void CMurvexExMenu::CreateFromMenu(const std::wstring& file) {
    CoreRecord* core = Current();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    if (base == nullptr || !bar_)
        return;
    mx::Menu menu;
    basicCommands_.clear();
    commands_.clear();
    pugi::xml_document description;
    const std::wstring path = file.empty() ? GetProgramFolder() + base + L"\\menu.xml" : file;
    if (description.load_file(mx::ToFsPath(path).c_str()))
        BuildLevel(menu, description.document_element(), 0);
    bar_->SetMenu(std::move(menu));
}

void CMurvexExMenu::Reload() {
    CreateFromMenu();
    CMurvexExApp* app = CMurvexExApp::Get();
    if (app != nullptr && app->m_pFrame != nullptr)
        app->m_pFrame->UpdateCaption();
}

void CMurvexExMenu::Show(bool show) {
    if (bar_)
        bar_->Show(show);
}

void CMurvexExMenu::BuildLevel(mx::Menu& menu, const pugi::xml_node& element, int level) {
    // Menus nest a few levels; a file nested deeper than this is no menu of ours.
    constexpr int kDeepestLevel = 16;
    if (level > kDeepestLevel)
        return;
    CoreRecord* core = Current();
    CMxEngineExNS::CMxEngineExLangInterface* language = core->framework.GetLang();
    // Read from the root element alone. It can switch hiding on but not off; a description without
    // it leaves the bar's setting as it is.
    if (level == 0 && std::string(element.attribute("hide").value()) == "true")
        bar_->SetAutoHide(true);
    for (const pugi::xml_node child : element.children()) {
        const std::string kind = child.name();
        if (kind != "popup" && kind != "item" && kind != "separator")
            continue;
        if (kind == "separator") {
            menu.AppendSeparator();
            continue;
        }
        const std::string tag = child.attribute("id").value();
        const std::wstring name = Utf8ToWide(child.attribute("name").value());
        const std::wstring checkedName = Utf8ToWide(child.attribute("cname").value());
        if (kind == "item" && FindList(tag) != nullptr) {
            AppendList(menu, tag);
            continue;
        }
        // An element without a tag gets id 0: its caption still appears, but it enters neither the
        // table nor basicCommands_.
        const int id = tag.empty() ? 0 : core->framework.Tag2Id(mx::Utf8ToWide(tag).c_str(), true);
        const int nameIndex = language != nullptr ? language->Find(name.c_str()) : -1;
        const wchar_t* text = language != nullptr ? language->Get(nameIndex, name.c_str()) : name.c_str();
        const std::wstring caption = text != nullptr ? text : name;
        const int checkedIndex = language != nullptr ? language->Find(checkedName.c_str()) : -1;
        // A command that is in the bar already gets an id of its own that leads to the same command.
        const int used =
            id > 0 && commands_.count(id) != 0 ? kDuplicateBase + static_cast<int>(commands_.size()) : id;
        if (kind == "popup")
            BuildLevel(menu.AppendPopup(caption, std::max(used, 0)), child, level + 1);
        else
            menu.AppendCommand(std::max(used, 0), caption);
        // The ranges left out are those of the two ID_VIDEOSETTINGS0 lists in kListTags.
        if (used != 0 && !(used >= 44009 && used <= 44024) && !(used >= 44900 && used <= 44999))
            basicCommands_.push_back(used);
        // With three entries in the table, 44100 among them, a second 44100 goes into the bar as
        // 60003 and is stored here under that id, so OriginalId(60003) gives 44100.
        if (used > 0)
            commands_[used] = {id, nameIndex, checkedIndex};
    }
}

// Adds a command for each id of the range that gets a text. An id without one is left out while
// the later ids keep their positions. The tag must be one that FindList knows, because its result
// is dereferenced.
void CMurvexExMenu::AppendList(mx::Menu& menu, const std::string& tag) {
    const ListTag& list = *FindList(tag);
    CMurvexExApp* app = CMurvexExApp::Get();
    CoreRecord* core = Current();
    const int cores = static_cast<int>(app->m_cores.size());
    for (int id = list.first; id <= list.last; ++id) {
        std::wstring text;
        switch (list.source) {
        case ListSource::MenuState: {
            int enable = 0, check = 0;
            // Zeroed anew for each id, so the previous entry's text cannot show up when none is
            // written.
            std::vector<wchar_t> buffer(256, L'\0');
            core->framework.GetMenuState(id, enable, check, buffer.data());
            if (enable != -1)
                text = buffer.data();
            break;
        }
        case ListSource::AiConfig:
            text = core->framework.GetVar(MX_INFO_AI_CONFIG, id - list.first, mx::VT_BSTR, 1).bstrVal();
            break;
        case ListSource::Language:
            if (CMxEngineExNS::CMxEngineExLangInterface* language = core->framework.GetLang())
                if (const wchar_t* named = language->Name(id - list.first))
                    text = named;
            break;
        case ListSource::Star:
            text = L"*";
            break;
        // With two cores, 44800 appears as "1" and 44801 as "2"; the remaining ids get no text.
        case ListSource::Cores:
            if (id - list.first < cores)
                text = mx::FormatCW(L"%d", id - list.first + 1);
            break;
        }
        if (!text.empty())
            menu.AppendCommand(id, text);
    }
}

int CMurvexExMenu::OriginalId(int id) const {
    const auto found = commands_.find(id);
    return found != commands_.end() ? found->second.frameworkId : id;
}

// A checkedIndex of 0 or less counts as no checked caption and the plain name's index is used.
// That index is -1 for an entry built without a language.
int CMurvexExMenu::TextIndex(int id, bool checked) const {
    const auto found = commands_.find(id);
    if (found == commands_.end())
        return 0;
    return checked && found->second.checkedIndex > 0 ? found->second.checkedIndex : found->second.nameIndex;
}
