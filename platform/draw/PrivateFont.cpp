/*
 * Keeps a count of holders for each private font file and registers the file with fontconfig while
 * that count is above zero. Adding reads the family name from the file first, then takes the lock,
 * so a file without a readable family never reaches the registry. Each change of the registered
 * set raises a generation number, which SizedDescription compares to know that its cached sizes
 * are stale.
 */
#include "platform/draw/PrivateFont.h"

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/draw/FontLookup.h"

namespace mx {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, int> holders; // file -> number of holders
    // Atomic, so PrivateFontGeneration can read it without taking the lock.
    std::atomic<std::uint64_t> generation{0};
};

Registry& Fonts() {
    static Registry registry;
    return registry;
}

const FcChar8* FcText(const std::string& text) {
    return reinterpret_cast<const FcChar8*>(text.c_str());
}

std::wstring FirstFamily(const std::string& file) {
    int faces = 0;
    FcPattern* pattern = FcFreeTypeQuery(FcText(file), 0, nullptr, &faces);
    if (pattern == nullptr)
        return {};
    FcChar8* family = nullptr;
    std::wstring name;
    // The family string belongs to the pattern, so it is converted before the pattern is
    // destroyed.
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr)
        name = Utf8ToWide(reinterpret_cast<const char*>(family));
    FcPatternDestroy(pattern);
    return name;
}

// Normalising lets "a/x/../f.ttf" and "a/f.ttf" share one count. It works on the text alone, so
// two links to the same file stay separate entries.
std::string FileKey(std::wstring_view path) {
    return ToFsPath(path).lexically_normal().string();
}

} // namespace

std::wstring AddPrivateFont(std::wstring_view path) {
    const std::string file = FileKey(path);
    std::error_code ec;
    if (file.empty() || !std::filesystem::is_regular_file(file, ec))
        return {};
    const std::wstring family = FirstFamily(file);
    if (family.empty())
        return {};

    Registry& fonts = Fonts();
    std::lock_guard guard(fonts.lock);
    // A new entry starts at 0, which marks the file as not yet registered. If fontconfig refuses
    // it, the entry must go again, or a later removal of another file would try to add it back.
    int& holders = fonts.holders[file];
    if (holders == 0) {
        if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), FcText(file))) {
            fonts.holders.erase(file);
            return {};
        }
        fonts.generation.fetch_add(1);
    }
    ++holders;
    return family;
}

void RemovePrivateFont(std::wstring_view path) {
    const std::string file = FileKey(path);
    Registry& fonts = Fonts();
    std::lock_guard guard(fonts.lock);
    const auto found = fonts.holders.find(file);
    if (found == fonts.holders.end())
        return;
    if (--found->second > 0)
        return;
    fonts.holders.erase(found);
    // fontconfig removes application fonts only all at once: the files other holders still need go back in.
    FcConfig* config = FcConfigGetCurrent();
    FcConfigAppFontClear(config);
    for (const auto& [other, count] : fonts.holders)
        FcConfigAppFontAddFile(config, FcText(other));
    // Raised after the other files are back: a size measured while the set was half rebuilt
    // carries the old number and is dropped at the next lookup.
    fonts.generation.fetch_add(1);
}

std::vector<std::wstring> RegisteredPrivateFontFiles() {
    std::lock_guard guard(Fonts().lock);
    std::vector<std::wstring> files;
    FcFontSet* set = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
    // The set may be null when there are no application fonts. A file with several faces has a
    // pattern for each, so its path can appear more than once.
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file != nullptr)
            files.push_back(Utf8ToWide(reinterpret_cast<const char*>(file)));
    }
    return files;
}

std::uint64_t PrivateFontGeneration() {
    return Fonts().generation.load();
}

} // namespace mx
