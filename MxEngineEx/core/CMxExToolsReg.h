// Settings bundles: registry keys with all their subkeys and values as XML text (root "murvex"), exported
// from and imported into the user's settings store below SOFTWARE\<base key>. A bundle writes only inside the
// key it is imported into; secrets (the password hashes) never travel in a bundle.
#pragma once

#include <string>
#include <string_view>

namespace mx {
class SettingsStore;
}

class CMxExToolsReg {
public:
    // base: the registry base key ("OBRIX\Murvex10_ZAR_ZQ"); core: the index "{CORE}" stands for.
    CMxExToolsReg(std::wstring base, int core);
    CMxExToolsReg(std::wstring base, int core, mx::SettingsStore& store);
    virtual ~CMxExToolsReg() = default;

    // Imports the sections of the bundle whose "base" is sourceBase (empty: the target itself) into the key
    // target, with sections inside "core" elements only for this core. All of it lands or none: a key name
    // with "\", "/", "..", control characters or no characters, a section that leads outside the target, or a
    // store that cannot be written ends the import with nothing changed (logged). True when a matching
    // section was found.
    bool LoadSettings(const char* text, std::wstring_view target, std::wstring_view sourceBase);
    // Exports the key keyPath into bundle, replacing its section where it stands or appending one; text that
    // is no bundle starts a new one. False (bundle unchanged) when the key path is not a valid one.
    bool SaveSettings(std::string& bundle, std::wstring_view keyPath);

    // A bundle holding no section: the declaration and an empty "murvex" element.
    static std::string EmptyBundle();

    // The value names that are never exported nor imported: the stored password hashes.
    static bool IsSecretValue(std::wstring_view name);

private:
    // The store path of a bundle key path: SOFTWARE\<base>\<path> with "{CORE}" made the core index.
    std::wstring StorePath(std::wstring_view keyPath) const;

    std::wstring base_;
    int core_;
    mx::SettingsStore& store_;
};
