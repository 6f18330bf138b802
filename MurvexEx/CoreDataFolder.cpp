/*
 * Turns a core's settings base into a private folder below the user's state folder and creates it
 * level by level. A relative path in either environment variable is passed over, so the result
 * never depends on the working directory.
 */
#include "MurvexEx/CoreDataFolder.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/base/Text.h"

bool MakePrivateFolders(const std::string& folder) {
    std::error_code ec;
    std::filesystem::path made;
    for (const std::filesystem::path& part : std::filesystem::path(folder)) {
        made /= part;
        if (std::filesystem::is_directory(made, ec))
            continue;
        // mkdir also fails when another thread or process made the folder in the meantime, so the
        // check is repeated before giving up. Folders that already exist keep their mode.
        if (::mkdir(made.c_str(), 0700) != 0 && !std::filesystem::is_directory(made, ec))
            return false;
    }
    return std::filesystem::is_directory(folder, ec);
}

std::wstring CoreDataFolder(CMxEngineExNS::CMxEngineEx21& engine) {
    std::string state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/')
        state = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        state = std::string(home) + "/.local/state";
    CMxEngineExNS::CMxEngineExRegInterface* reg = engine.GetReg();
    const wchar_t* base = reg != nullptr ? reg->GetRegBase(false) : nullptr;
    if (state.empty() || base == nullptr)
        return {};
    // The settings base is a key path ("Base\Key\0"): its parts become folders, and none can lead out.
    std::string folder = state + "/murvex";
    std::string part;
    // The added separator makes the loop flush the last part too: "Base\Key\0" ends in
    // "/Base/Key/0".
    const std::string key = mx::WideToUtf8(base) + "\\";
    for (const char c : key) {
        if (c != '\\' && c != '/') {
            part += c;
            continue;
        }
        if (!part.empty() && part != "." && part != "..")
            folder += "/" + part;
        part.clear();
    }
    if (!MakePrivateFolders(folder))
        return {};
    return mx::Utf8ToWide(folder + "/");
}
