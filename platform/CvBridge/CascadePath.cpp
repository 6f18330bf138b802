// The stand-in rule for cascade files. The settings name cascade files that this system does not ship, so
// where such a file is missing the cascade that Debian packages for the same pose is read instead.
#include "platform/CvBridge/CascadePath.h"

#include <array>
#include <system_error>
#include <utility>

#include "platform/base/Path.h"
#include "platform/base/System.h"

#ifndef MX_CASCADE_SYSTEM_DIR
#error "MX_CASCADE_SYSTEM_DIR must name the folder of the packaged cascades"
#endif

namespace mx {

namespace {

namespace fs = std::filesystem;

// Named file -> the packaged cascade that stands in for it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kStandIns{{
    {"ms_face.xml", "haarcascade_frontalface_default.xml"},
    {"haarcascade_profileface.xml", "haarcascade_profileface.xml"},
}};

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

} // namespace

CascadeFolders InstalledCascadeFolders() {
    return CascadeFolders{
        .program = ToFsPath(GetExecutablePath()).parent_path(),
        .library = ToFsPath(GetModuleFolder(reinterpret_cast<const void*>(&InstalledCascadeFolders))),
        .system = fs::path(MX_CASCADE_SYSTEM_DIR),
    };
}

fs::path ResolveCascadePath(std::wstring_view named, const CascadeFolders& folders) {
    fs::path path = ToFsPath(named);
    if (path.is_relative() && !folders.program.empty())
        path = (folders.program / path).lexically_normal();
    if (Exists(path))
        return path;
    const std::string fileName = path.filename().string();
    const fs::path besideLibrary = folders.library.empty() ? fs::path() : folders.library / "ocv";
    for (const auto& [missing, standIn] : kStandIns) {
        if (fileName != missing)
            continue;
        for (const fs::path& folder : {besideLibrary, folders.system}) {
            if (!folder.empty() && Exists(folder / standIn))
                return folder / standIn;
        }
    }
    return path;
}

} // namespace mx
