// Language files (pugixml), the key numbering, selection with English underneath, and composed keys.
#include "MxEngineEx/core/CMxExLang.h"

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "MxEngineEx/include/HubUtilities.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// Builds a table of texts from XML files and answers lookups by number or key. Init lists the
// languages and calls Select, which loads English first and the chosen file over it through Load.
// Number ties each key to a fixed index in texts_, and Kept stores the strings those entries point
// to. The public methods lock a recursive mutex because they call one another; the private ones
// that touch the tables rely on their caller holding it.
constexpr int kStoredLanguageChars = 2048;
constexpr const wchar_t* kContourKey = L"INFO_CFG_FLT_CONTOUR_FACE10";

} // namespace

CMxExLang::CMxExLang() : folder_(GetModuleFolder() + L"lang/") {}

void CMxExLang::SetFolder(std::wstring folder) {
    std::lock_guard lock(mutex_);
    // Only the stored path changes here; the new folder is read at the next Init.
    folder_ = AddTrailingBackslash(folder);
}

const std::wstring* CMxExLang::Kept(std::wstring text) {
    // Inserting an equal text yields the copy already there. Set nodes never move, so the address
    // stays good as the pool grows.
    return &*pool_.insert(std::move(text)).first;
}

const wchar_t* CMxExLang::Cached(const std::wstring& from, std::wstring text) {
    const std::wstring* kept = Kept(std::move(text));
    cache_[from] = kept;
    return kept->c_str();
}

const wchar_t* CMxExLang::Rename(const wchar_t* text) {
    if (text == nullptr)
        return nullptr;
    std::lock_guard lock(mutex_);
    return Cached(text, mx::ReplaceAll(text, L"Murvex", L"ZUQ MURVEX"));
}

int CMxExLang::Number(const std::wstring& key) {
    // Number 0 is reserved for EMPTY, so the first key from a file gets 1.
    if (texts_.empty()) {
        numbers_[L"EMPTY"] = 0;
        texts_.push_back(Kept(L""));
    }
    // A new key takes the present table length and the table grows by one blank text; a known key
    // keeps its number. Numbers therefore survive a change of language.
    const auto [entry, added] = numbers_.try_emplace(key, static_cast<int>(texts_.size()));
    if (added)
        texts_.push_back(Kept(L""));
    return entry->second;
}

bool CMxExLang::Load(const std::wstring& file, bool clear) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(mx::ToFsPath(file).c_str());
    if (!parsed) {
        mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                        "the language file " + mx::WideToUtf8(file) +
                            " cannot be read: " + parsed.description());
        return false;
    }
    // Reached only after a successful parse, so an unreadable file leaves the current texts alone.
    // The texts are blanked but their numbers stay.
    if (clear)
        std::fill(texts_.begin(), texts_.end(), Kept(L""));
    for (const pugi::xml_node& element : document.document_element().children()) {
        if (element.type() != pugi::node_element)
            continue;
        const std::string_view tag = element.name();
        // The elements str and item carry their key in the id attribute; for other elements the
        // tag name is the key.
        const std::wstring key =
            mx::Utf8ToWide(tag == "str" || tag == "item" ? element.attribute("id").value() : element.name());
        if (key.empty())
            continue;
        const std::wstring text = mx::Utf8ToWide(element.text().get());
        const int number = Number(key);
        // A key loaded earlier has its text replaced here, which is how a chosen language covers
        // English. Rename takes the mutex again, hence the recursive type.
        texts_[static_cast<std::size_t>(number)] = Kept(Rename(text.c_str()));
    }
    currentFile_ = file;
    return true;
}

const wchar_t* CMxExLang::Get(int number, const wchar_t* defaultText) {
    std::lock_guard lock(mutex_);
    if (number < 0 || number >= static_cast<int>(texts_.size()))
        return defaultText;
    if (!contourKeyLooked_) {
        // The key is looked up once, at the first call with a valid number. If it is unknown then,
        // contourNumber_ stays -1, which no valid number equals.
        contourKeyLooked_ = true;
        contourNumber_ = Find(kContourKey);
    }
    const std::wstring*& text = texts_[static_cast<std::size_t>(number)];
    // Only the table entry is pointed at a new pool text, so pointers handed out before keep their
    // content. A text "10 mm" becomes "N mm"; a later Load brings the 10 back until the next call.
    if (number == contourNumber_)
        text = Kept(mx::ReplaceAll(*text, L"10", L"N"));
    return text->c_str();
}

int CMxExLang::Find(const wchar_t* key) {
    if (key == nullptr || *key == L'\0')
        return -1;
    std::lock_guard lock(mutex_);
    const auto found = numbers_.find(key);
    return found != numbers_.end() ? found->second : -1;
}

// Splits at the first pair of braces and recurses on the inside and the remainder. "{A}/{B}" gives
// the text of A, then handles "/{B}" as "/" plus the text of B; the empty remainder finds no key
// and adds nothing.
const wchar_t* CMxExLang::Composed(const std::wstring& key) {
    const std::size_t open = key.find(L'{');
    const std::size_t close = open == std::wstring::npos ? std::wstring::npos : key.find(L'}', open + 1);
    if (close == std::wstring::npos)
        return Get(Find(key.c_str()), nullptr);
    std::wstring text = key.substr(0, open);
    if (const wchar_t* inner = Composed(key.substr(open + 1, close - open - 1)))
        text += inner;
    if (const wchar_t* rest = Composed(key.substr(close + 1)))
        text += rest;
    return Cached(key, std::move(text));
}

const wchar_t* CMxExLang::Get(const wchar_t* key, const wchar_t* defaultText) {
    if (key == nullptr)
        return defaultText;
    std::lock_guard lock(mutex_);
    const std::wstring whole(key);
    const std::size_t open = whole.find(L'{');
    // Without a closing brace after the opening one, the whole string is looked up as a plain key.
    // Composed strings do not use defaultText.
    if (open != std::wstring::npos && whole.find(L'}', open + 1) != std::wstring::npos)
        return Composed(whole);
    return Get(Find(key), defaultText);
}

const wchar_t* CMxExLang::Name(int language) {
    std::lock_guard lock(mutex_);
    if (language < 0 || language >= static_cast<int>(languages_.size()))
        return L"";
    return languages_[static_cast<std::size_t>(language)].name.c_str();
}

bool CMxExLang::IsSelected(int language) {
    std::lock_guard lock(mutex_);
    if (language < 0 || language >= static_cast<int>(languages_.size()))
        return false;
    // Load sets currentFile_ last, so after English and another language have both loaded, the
    // latter counts as selected.
    return mx::LowerCase(languages_[static_cast<std::size_t>(language)].file) == mx::LowerCase(currentFile_);
}

void CMxExLang::StoreChoice(const std::wstring& id) {
    CMxEngineExNS::CMxEngineExRegInterface* settings = app != nullptr ? app->reg.load() : nullptr;
    if (settings == nullptr)
        return;
    wchar_t group[1024];
    settings->RegCoreGroup(L"Settings", group, std::size(group));
    settings->WriteProfileStringEx(group, L"lang", id.c_str());
}

bool CMxExLang::Select(int language) {
    std::lock_guard lock(mutex_);
    const auto english = std::find_if(languages_.begin(), languages_.end(),
                                      [](const Language& entry) { return entry.id == L"en"; });
    const bool hasEnglish = english != languages_.end();
    // English is loaded before the index is checked: with -1 its texts are in place although
    // Select returns false and stores no choice.
    const bool englishLoaded = hasEnglish && Load(english->file, false);
    if (hasEnglish && language == english - languages_.begin()) {
        if (englishLoaded)
            StoreChoice(english->id);
        return englishLoaded;
    }
    if (language < 0 || language >= static_cast<int>(languages_.size()))
        return false;
    const Language& chosen = languages_[static_cast<std::size_t>(language)];
    // Without English underneath, the old texts are blanked first, so the previous language does
    // not show through for keys this file lacks.
    if (!Load(chosen.file, !hasEnglish))
        return false;
    StoreChoice(chosen.id);
    return true;
}

void CMxExLang::Init(const wchar_t* name) {
    std::lock_guard lock(mutex_);
    std::wstring stored = L"zq";
    if (CMxEngineExNS::CMxEngineExRegInterface* settings = app != nullptr ? app->reg.load() : nullptr) {
        wchar_t group[1024];
        settings->RegCoreGroup(L"Settings", group, std::size(group));
        std::wstring text(kStoredLanguageChars, L'\0');
        settings->GetProfileStringEx(group, L"lang", text.data(), kStoredLanguageChars, L"zq");
        // The buffer is cut at its first null character, so that the comparison with the folder
        // names below sees only the stored text.
        text.resize(std::wcslen(text.c_str()));
        stored = text;
    }
    // The list is made afresh: a hub started again lists each language once.
    languages_.clear();
    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(mx::ToFsPath(folder_), error)) {
        std::error_code typeError;
        if (entry.is_directory(typeError))
            folders.push_back(entry.path());
    }
    // Directory order is unspecified; sorting gives the languages the same indexes for the same
    // folders.
    std::sort(folders.begin(), folders.end());
    const std::wstring fileName = std::wstring(name != nullptr ? name : L"") + L".xml";
    int remembered = -1;
    for (const std::filesystem::path& folder : folders) {
        const std::wstring file = mx::FromFsPath(folder / mx::ToFsPath(fileName));
        if (GetPathType(file) != 1)
            continue;
        pugi::xml_document document;
        if (!document.load_file(mx::ToFsPath(file).c_str())) {
            mx::ReportEvent("MxEngineEx", mx::EventType::Warning,
                            "the language file " + mx::WideToUtf8(file) + " does not parse and is left out");
            continue;
        }
        const std::wstring id = mx::LowerCase(mx::FromFsPath(folder.filename()));
        languages_.push_back(
            {mx::Utf8ToWide(document.document_element().attribute("lang_name").value()), file, id});
        // The index is taken after the push: the third language listed gets 2. With no match, -1
        // goes to Select.
        if (id == mx::LowerCase(stored))
            remembered = static_cast<int>(languages_.size()) - 1;
    }
    Select(remembered);
}
