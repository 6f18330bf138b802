// Where the detector reads a cascade that the settings name: the named file, or a packaged cascade standing
// in for it when the named file is missing (the rule is written out in COCV_Face.h).
#pragma once

#include <filesystem>
#include <string_view>

namespace mx {

struct CascadeFolders {
    std::filesystem::path program; // relative names count from here
    std::filesystem::path library; // its "ocv" folder is searched for a stand-in first
    std::filesystem::path system;  // the packaged cascades
};

// The folders of this process: the executable's, the one holding this library, and the cascade folder that
// the build found.
CascadeFolders InstalledCascadeFolders();

// The file to load for the named cascade: the named path (made absolute against the program folder) when
// something exists there or no stand-in is found, else the first stand-in found.
std::filesystem::path ResolveCascadePath(std::wstring_view named, const CascadeFolders& folders);

} // namespace mx
