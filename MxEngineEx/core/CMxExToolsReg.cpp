// Bundle import and export over pugixml and the settings store.
#include "MxEngineEx/core/CMxExToolsReg.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/base/EventLog.h"
#include "platform/base/Text.h"
#include "platform/settings/Registry.h"
#include "platform/settings/SettingsStore.h"

namespace {

constexpr std::size_t kMaxExportedValueBytes = 65536;
constexpr std::size_t kMaxExportedName = 4096;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

void Log(const std::string& text) {
    mx::ReportEvent("MxEngineEx", mx::EventType::Warning, "settings bundle: " + text);
}

std::wstring Attribute(const pugi::xml_node& node, const char* name) {
    return mx::Utf8ToWide(node.attribute(name).value());
}

// Whether path is prefix itself or lies below it.
bool IsWithin(std::wstring_view path, std::wstring_view prefix) {
    return path.substr(0, prefix.size()) == prefix &&
           (path.size() == prefix.size() || path[prefix.size()] == L'\\');
}

// One key component: no separators, dots alone, control characters or empty names.
bool IsKeyName(std::wstring_view name) {
    return name.find_first_of(L"\\/") == std::wstring_view::npos && mx::SettingsStore::IsValidKeyPath(name) &&
           !name.empty();
}

std::optional<std::vector<std::uint8_t>> HexBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        unsigned value = 0;
        char rest = 0;
        const std::string pair = text.substr(i, 2);
        if (std::sscanf(pair.c_str(), "%2x%c", &value, &rest) != 1 || !std::isxdigit(pair[0]) ||
            !std::isxdigit(pair[1]))
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// The import of one bundle into a store transaction.
class Import {
public:
    Import(mx::SettingsStore& store, std::function<std::wstring(std::wstring_view)> storePath,
           std::wstring target, std::wstring source)
        : store_(store), storePath_(std::move(storePath)), target_(std::move(target)),
          source_(std::move(source)) {}

    // Children of a "reg" element into the key path P.
    bool Children(const pugi::xml_node& element, const std::wstring& path) {
        for (const pugi::xml_node& child : element.children("reg")) {
            if (!Element(child, path))
                return false;
        }
        return true;
    }

private:
    bool Element(const pugi::xml_node& element, const std::wstring& path) {
        const std::wstring base = Attribute(element, "base");
        if (!base.empty()) {
            // A section of its own, which must lie inside the one imported: it lands at the same place below
            // the target.
            if (!IsWithin(base, source_))
                return Refuse("the section \"" + mx::WideToUtf8(base) + "\" lies outside \"" +
                              mx::WideToUtf8(source_) + "\"");
            return Children(element, target_ + base.substr(source_.size()));
        }
        const std::wstring name = Attribute(element, "key");
        const std::wstring type = Attribute(element, "type");
        if (type.empty()) {
            if (!IsKeyName(name))
                return Refuse("the key name \"" + mx::WideToUtf8(name) + "\" is refused");
            return Children(element, path + L"\\" + name);
        }
        return Value(element, path, name, type);
    }

    bool Value(const pugi::xml_node& element, const std::wstring& path, const std::wstring& name,
               const std::wstring& type) {
        if (CMxExToolsReg::IsSecretValue(name)) {
            Log("the value \"" + mx::WideToUtf8(name) + "\" is never imported");
            return true;
        }
        const std::string text = element.first_child().value();
        mx::RegValue value;
        if (type == L"DWORD") {
            value = mx::RegValue::Dword(
                static_cast<mx::DWORD>(static_cast<std::int32_t>(mx::ParseLongC(mx::Utf8ToWide(text)))));
        } else if (type == L"SZ") {
            value = mx::RegValue::String(mx::Utf8ToWide(text));
        } else if (type == L"BINARY") {
            const std::optional<std::vector<std::uint8_t>> bytes = HexBytes(text);
            if (!bytes) {
                Log("the binary value \"" + mx::WideToUtf8(name) + "\" is not hexadecimal and is skipped");
                return true;
            }
            value = mx::RegValue::Binary(bytes->data(), bytes->size());
        }
        const std::wstring key = storePath_(path);
        if (!mx::SettingsStore::IsValidKeyPath(key))
            return Refuse("the key \"" + mx::WideToUtf8(key) + "\" is refused");
        // A value of a type no bundle carries still makes its key.
        if (value.type == mx::REG_NONE ? !store_.CreateKey(key) : !store_.SetValue(key, name, value))
            return Refuse("the store cannot be written: " + mx::SettingsStore::LastError());
        return true;
    }

    bool Refuse(const std::string& reason) {
        Log(reason + "; nothing of the bundle is imported");
        return false;
    }

    mx::SettingsStore& store_;
    std::function<std::wstring(std::wstring_view)> storePath_;
    const std::wstring target_;
    const std::wstring source_;
};

// The sections of the bundle element (the root or a "core" element) that apply to this core.
void CollectSections(const pugi::xml_node& node, int core, const std::wstring& source,
                     std::vector<pugi::xml_node>& sections) {
    for (const pugi::xml_node& child : node.children()) {
        if (std::string_view(child.name()) == "core") {
            if (child.attribute("id").as_int(0) == core)
                CollectSections(child, core, source, sections);
        } else if (std::string_view(child.name()) == "reg" && Attribute(child, "base") == source) {
            sections.push_back(child);
        }
    }
}

// Subkeys first, then the values, each in the store's order.
void FillElement(mx::SettingsStore& store, const std::wstring& key, pugi::xml_node element) {
    for (const std::wstring& name : store.EnumKeys(key)) {
        if (name.size() > kMaxExportedName)
            continue;
        pugi::xml_node child = element.append_child("reg");
        child.append_attribute("key") = mx::WideToUtf8(name).c_str();
        FillElement(store, key + L"\\" + name, child);
    }
    for (const std::wstring& name : store.EnumValues(key)) {
        if (name.size() > kMaxExportedName || CMxExToolsReg::IsSecretValue(name))
            continue;
        const std::optional<mx::RegValue> value = store.GetValue(key, name);
        if (!value)
            continue;
        std::string text;
        const char* type = nullptr;
        switch (value->type) {
        case mx::REG_DWORD:
            type = "DWORD";
            text = std::to_string(static_cast<std::int32_t>(value->number));
            break;
        case mx::REG_SZ:
            if ((value->text.size() + 1) * 2 > kMaxExportedValueBytes)
                continue;
            type = "SZ";
            text = mx::WideToUtf8(value->text.substr(0, value->text.find(L'\0')));
            break;
        case mx::REG_BINARY:
            if (value->bytes.size() > kMaxExportedValueBytes)
                continue;
            type = "BINARY";
            for (const std::uint8_t byte : value->bytes)
                text += mx::FormatC("%02X", byte);
            break;
        default:
            break;
        }
        pugi::xml_node child = element.append_child("reg");
        child.append_attribute("key") = mx::WideToUtf8(name).c_str();
        if (type != nullptr) {
            child.append_attribute("type") = type;
            child.text() = text.c_str();
        }
    }
}

} // namespace

CMxExToolsReg::CMxExToolsReg(std::wstring base, int core)
    : CMxExToolsReg(std::move(base), core, mx::GetRegistryRoot(mx::RegRoot::CurrentUser)) {}

CMxExToolsReg::CMxExToolsReg(std::wstring base, int core, mx::SettingsStore& store)
    : base_(std::move(base)), core_(core), store_(store) {}

bool CMxExToolsReg::IsSecretValue(std::wstring_view name) {
    // Value names compare without regard to case, as the store compares them.
    return mx::EqualsNoCase(name, L"pwd1") || mx::EqualsNoCase(name, L"pwdLock");
}

std::wstring CMxExToolsReg::StorePath(std::wstring_view keyPath) const {
    return mx::ReplaceAll(L"SOFTWARE\\" + base_ + L"\\" + std::wstring(keyPath), L"{CORE}",
                          std::to_wstring(core_));
}

bool CMxExToolsReg::LoadSettings(const char* text, std::wstring_view target, std::wstring_view sourceBase) {
    const std::wstring source(sourceBase.empty() ? target : sourceBase);
    pugi::xml_document document;
    if (text == nullptr || !document.load_string(text) ||
        std::string_view(document.first_child().name()) != "murvex") {
        Log("the text is no settings bundle; nothing is imported");
        return false;
    }
    std::vector<pugi::xml_node> sections;
    CollectSections(document.first_child(), core_, source, sections);
    if (sections.empty())
        return false;
    mx::SettingsStore::Transaction transaction = store_.Begin();
    Import import(
        store_, [this](std::wstring_view path) { return StorePath(path); }, std::wstring(target), source);
    for (const pugi::xml_node& section : sections) {
        if (!import.Children(section, std::wstring(target)))
            return true; // the transaction goes back
    }
    if (!transaction.Commit())
        Log("the store could not keep the import: " + mx::SettingsStore::LastError());
    return true;
}

namespace {

std::string Printed(const pugi::xml_document& document) {
    std::ostringstream out;
    out << kDeclaration;
    document.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    return out.str();
}

} // namespace

std::string CMxExToolsReg::EmptyBundle() {
    pugi::xml_document document;
    document.append_child("murvex");
    return Printed(document);
}

bool CMxExToolsReg::SaveSettings(std::string& bundle, std::wstring_view keyPath) {
    const std::wstring key = StorePath(keyPath);
    if (!mx::SettingsStore::IsValidKeyPath(key))
        return false;
    pugi::xml_document document;
    pugi::xml_node root;
    if (document.load_string(bundle.c_str()) && document.first_child().type() == pugi::node_element)
        root = document.first_child();
    else {
        document.reset();
        root = document.append_child("murvex");
    }
    const std::string path = mx::WideToUtf8(keyPath);
    pugi::xml_node section = root.find_child_by_attribute("reg", "base", path.c_str());
    if (section) {
        while (section.first_child())
            section.remove_child(section.first_child());
    } else {
        section = root.append_child("reg");
        section.append_attribute("base") = path.c_str();
    }
    if (store_.KeyExists(key))
        FillElement(store_, key, section);
    bundle = Printed(document);
    return true;
}
