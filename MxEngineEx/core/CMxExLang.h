// The hub's language object: every text the framework or its host shows, looked up by key in the current
// language. Each language is a folder of "lang" beside the framework library holding one XML file; English,
// when there, lies underneath the chosen language, so that a key the language lacks shows its English text.
// The product name in every text becomes the edition's caption. Every text handed out stays valid and
// unchanged for the object's life, whatever language is selected later.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MxEngineEx/include/CMxEngineExInterfaces.h"

class CMxExLang : public CMxEngineExNS::CMxEngineExLangInterface {
public:
    CMxExLang();

    // The text numbered number, default when there is none.
    const wchar_t* Get(int number, const wchar_t* defaultText) override;
    // The text of a key; "label {KEY}" and "{A}/{B}" compose the texts of the keys in braces.
    const wchar_t* Get(const wchar_t* key, const wchar_t* defaultText) override;
    // -1 for an unknown, empty or missing key.
    int Find(const wchar_t* key) override;
    // The display name of a listed language; empty out of range.
    const wchar_t* Name(int language) override;
    // Every "Murvex" becomes "ZUQ MURVEX".
    const wchar_t* Rename(const wchar_t* text) override;
    bool IsSelected(int language) override;
    // Loads a listed language (English first, underneath it) and remembers it as the setting "lang".
    bool Select(int language) override;
    // Lists the languages that have the file name.xml, then selects the stored one. A second call lists them
    // afresh.
    void Init(const wchar_t* name) override;

    // The folder that holds the language folders ("lang" beside the framework library).
    void SetFolder(std::wstring folder);

private:
    struct Language {
        std::wstring name;
        std::wstring file;
        std::wstring id; // the folder's name in lower case
    };

    bool Load(const std::wstring& file, bool clear);
    int Number(const std::wstring& key);
    const wchar_t* Composed(const std::wstring& key);
    const wchar_t* Cached(const std::wstring& from, std::wstring text);
    // The one kept copy of a text; it lives as long as the object.
    const std::wstring* Kept(std::wstring text);
    void StoreChoice(const std::wstring& id);

    std::recursive_mutex mutex_; // every reader and writer of what follows
    std::wstring folder_;
    std::wstring currentFile_;
    std::vector<Language> languages_;
    // Every text handed out points into the pool, whose texts never change or go: a text another thread still
    // reads stays whole when the language changes.
    std::set<std::wstring> pool_;
    std::vector<const std::wstring*> texts_; // by number
    std::map<std::wstring, int> numbers_;
    std::map<std::wstring, const std::wstring*> cache_; // renamed and composed texts by their source
    bool contourKeyLooked_ = false;
    int contourNumber_ = -1;
};
