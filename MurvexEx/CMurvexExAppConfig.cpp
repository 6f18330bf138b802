// The fingerprint of the shell's description files: when "menu.xml", the toolbar files or anything else
// directly in the edition's configuration folder changed since the last start, the saved window layout (which
// may name panes, bars or commands that are gone) is dropped, so the new files are laid out afresh.
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include "MurvexEx/CMurvexExApp.h"
#include "MxEngineEx/include/FileHelpers.h"
#include "platform/base/MxMD5.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

std::wstring CMurvexExApp::ConfigFingerprint(const std::wstring& folder) {
    // Upper-cased names in ordinal order; a later file of the same upper-cased name stands for both.
    std::map<std::wstring, std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mx::ToFsPath(folder), error)) {
        std::error_code kind;
        if (entry.is_directory(kind))
            continue;
        files[mx::UpperCase(mx::Utf8ToWide(entry.path().filename().string()))] = entry.path();
    }
    if (error)
        return {};
    MD5_CTX context;
    MD5Init(&context);
    for (const auto& [name, path] : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            continue; // an unreadable file is not part of the fingerprint
        // The name and a zero byte first, so that a renamed, added or emptied file changes the fingerprint.
        const std::string upper = mx::WideToUtf8(name);
        MD5Update(&context, upper.data(), static_cast<unsigned>(upper.size()));
        MD5Update(&context, "", 1);
        std::vector<char> block(65536);
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
            MD5Update(&context, block.data(), static_cast<unsigned>(in.gcount()));
    }
    MD5Finish(&context);
    std::wstring text;
    for (const std::uint8_t byte : context.digest)
        text += mx::FormatCW(L"%0.2X", byte);
    return text;
}

void CMurvexExApp::CheckConfigVersion() {
    CoreRecord* core = CurrentCore();
    const wchar_t* base = core != nullptr ? core->framework.GetConfigBase() : nullptr;
    if (base == nullptr)
        return;
    const std::wstring fingerprint = ConfigFingerprint(GetProgramFolder() + base + L"\\");
    if (fingerprint == GetProfileString(L"Settings", L"configVer", L""))
        return;
    // The layout goes only with a stored fingerprint: otherwise it would go at every start.
    if (WriteProfileString(L"Settings", L"configVer", fingerprint.c_str()))
        ResetSavedLayout(nullptr);
}

void CMurvexExApp::ResetSavedLayout(const wchar_t* name) {
    const std::wstring root = L"SOFTWARE\\" + m_strRegBase + L"\\MurvexEx\\";
    if (name != nullptr) {
        DeleteRegistryTree(root + name);
        return;
    }
    for (const wchar_t* tree : {L"Workspace", L"Property", L"Docking"})
        DeleteRegistryTree(root + tree);
}
