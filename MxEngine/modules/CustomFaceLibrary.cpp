/*
 * Turns the path of a custom face file into a callable detector. Find answers from the map and
 * calls Load on a miss; Load reads the XML, passes the library name through ResolveLibrary and
 * opens only the path that comes back. A failure is stored like a success, so a file that failed
 * is not read again by the same object. Nothing here locks the map, so calls of Find must not
 * overlap.
 */
#include "MxEngine/modules/CustomFaceLibrary.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <pugixml.hpp>

#include "MxEngine/modules/FaceLibrary.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/System.h"
#include "platform/base/Text.h"

namespace {

constexpr int kLineBytes = 1024;

void LogRefusal(const std::wstring& customFile, const std::string& why) {
    mx::ReportEvent(kEngineLogSource, mx::EventType::Warning,
                    "custom face file " + mx::WideToUtf8(customFile) + ": " + why);
}

} // namespace

bool IsCustomFaceFile(const std::wstring& path) {
    std::FILE* file = std::fopen(mx::ToFsPath(path).c_str(), "r");
    if (file == nullptr)
        return false;
    char line[kLineBytes];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr)
        found = std::strstr(line, "<custom_face") != nullptr;
    std::fclose(file);
    return found;
}

CCustomFaceLibraries::CCustomFaceLibraries(std::wstring allowedFolder)
    : allowedFolder_(std::move(allowedFolder)) {}

CCustomFaceLibraries::~CCustomFaceLibraries() {
    for (auto& [file, entry] : entries_)
        if (entry.library != nullptr)
            mx::FreeLibrary(entry.library);
}

std::wstring CCustomFaceLibraries::ResolveLibrary(const std::wstring& name) const {
    namespace fs = std::filesystem;
    if (name.empty() || allowedFolder_.empty())
        return {};
    const fs::path given = mx::ToFsPath(mx::MapLibraryName(name));
    const fs::path folder = mx::ToFsPath(allowedFolder_);
    // Links and ".." are followed before the folder is compared, so neither can lead out of it.
    std::error_code error;
    // A path whose last parts do not exist is still resolved, so a missing library passes here and
    // fails later in LoadLibraryW.
    const fs::path file = fs::weakly_canonical(given.is_absolute() ? given : folder / given, error);
    if (error)
        return {};
    fs::path allowed = fs::weakly_canonical(folder, error);
    if (error)
        return {};
    // A folder written with a trailing slash can keep an empty last part; "/opt/mx/" would then
    // not equal "/opt/mx", the parent of a file in it.
    if (!allowed.has_filename())
        allowed = allowed.parent_path();
    // Only direct children pass: for "/opt/mx", "/opt/mx/libA.so" is accepted and
    // "/opt/mx/sub/libA.so" is not.
    if (file.parent_path() != allowed || !file.has_filename())
        return {};
    return mx::FromFsPath(file);
}

CCustomFaceLibraries::Entry CCustomFaceLibraries::Load(const std::wstring& customFile) {
    pugi::xml_document document;
    if (!document.load_file(mx::ToFsPath(customFile).c_str())) {
        LogRefusal(customFile, "not readable as XML");
        return {};
    }
    // The first element counts whatever its name. Without an element or a "dll" attribute
    // pugixml's null handles give "", which the next test catches.
    const pugi::xml_node first =
        document.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
    const std::wstring name = mx::Utf8ToWide(first.attribute("dll").as_string());
    if (name.empty()) {
        LogRefusal(customFile, "names no library");
        return {};
    }
    const std::wstring library = ResolveLibrary(name);
    if (library.empty()) {
        LogRefusal(customFile, "library " + mx::WideToUtf8(name) +
                                   " refused: libraries are loaded only from " +
                                   mx::WideToUtf8(allowedFolder_));
        return {};
    }
    Entry entry;
    entry.library = mx::LoadLibraryW(library.c_str());
    if (entry.library == nullptr) {
        LogRefusal(customFile,
                   "library " + mx::WideToUtf8(library) + " does not load (" + mx::GetLastLoadError() + ")");
        return {};
    }
    // Without the export the handle still stays in the entry, so the destructor frees the library.
    entry.detect = reinterpret_cast<CustomFaceDetectFn>(mx::GetProcAddress(entry.library, kCustomFaceExport));
    if (entry.detect == nullptr)
        LogRefusal(customFile, "library " + mx::WideToUtf8(library) + " has no " + kCustomFaceExport);
    return entry;
}

CCustomFaceLibraries::Entry CCustomFaceLibraries::Find(const std::wstring& customFile) {
    auto it = entries_.find(customFile);
    if (it == entries_.end())
        it = entries_.emplace(customFile, Load(customFile)).first;
    // The copy does not own the library: its function must not be called once this object is
    // destroyed.
    return it->second;
}
