// Loading a settings bundle: one XML file with the framework settings of every core. The whole file is
// checked before anything is applied, so a bundle that cannot be used changes nothing.
#include <pugixml.hpp>

#include <set>
#include <sstream>
#include <string_view>
#include <utility>

#include "MurvexEx/CMurvexExApp.h"
#include "MurvexEx/CMurvexExDoc.h"
#include "MurvexEx/CMurvexExFrame.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"

namespace {

// The settings text of one core fills at most the framework's settings buffer.
constexpr std::size_t kCoreSettingsBytes = 8388608;

struct CoreSettings {
    int id;
    std::string text;
};

// The number of cores a bundle asks for: a decimal number of cores the program can run; nothing otherwise.
std::optional<int> BundleCores(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, last - first + 1);
    if (text.size() > 3 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    int cores = 0;
    for (const char digit : text)
        cores = cores * 10 + (digit - '0');
    if (cores < 1 || cores > kMaxCores)
        return std::nullopt;
    return cores;
}

} // namespace

bool CMurvexExApp::LoadSettingsBundle(const std::wstring& path, bool restartNow, bool saveFirst) {
    // The whole bundle is read and checked before the running cores are touched at all.
    pugi::xml_document bundle;
    if (!bundle.load_file(mx::ToFsPath(path).c_str()))
        return false;
    const pugi::xml_node root = bundle.document_element();
    const char* coresText = root.attribute("cores").value();
    const bool multiCore = *coresText != '\0';
    std::optional<int> cores;
    std::vector<CoreSettings> loads;
    if (multiCore) {
        cores = BundleCores(coresText);
        if (!cores)
            return false;
        std::set<std::pair<int, std::string>> seen;
        for (const pugi::xml_node child : root.children()) {
            if (child.type() != pugi::node_element)
                continue;
            const int id = child.attribute("id").as_int(0);
            if (id < 0 || id >= static_cast<int>(m_cores.size()))
                continue;
            if (!seen.emplace(id, child.attribute("base").value()).second)
                continue;
            pugi::xml_document one;
            one.append_copy(child).set_name("murvex");
            std::ostringstream text;
            one.save(text);
            if (text.tellp() >= static_cast<std::streamoff>(kCoreSettingsBytes))
                return false;
            loads.push_back({id, text.str()});
        }
    }

    CloseSectionKeys();
    bool countChanged = false;
    ShowSplash();
    SkipFrames(true);
    if (saveFirst)
        SaveWorkspace();
    m_hLauncher.Send(LauncherLink::kBusy, 1);
    if (!multiCore) {
        CoreRecord* current = CurrentCore();
        if (current != nullptr && current->settings.LoadSettings(path.c_str(), nullptr) != 0)
            m_hLauncher.Send(LauncherLink::kBusy, 1);
    } else {
        countChanged = *cores != static_cast<int>(m_cores.size());
        WriteProfileInt(L"Settings", L"cores", *cores);
        if (countChanged && restartNow) {
            // The new program loads the whole bundle with the new number of cores.
            Restart(true, {L"/load_config", path});
        }
        for (const CoreSettings& load : loads) {
            m_cores[static_cast<std::size_t>(load.id)]->settings.LoadSettings(load.text.c_str(), nullptr,
                                                                              nullptr);
            m_hLauncher.Send(LauncherLink::kBusy, 1);
        }
    }
    if (m_pFrame != nullptr)
        m_pFrame->Panes().RefreshPanes();
    CloseSplash();
    if (countChanged) {
        // Nothing of the running configuration may overwrite what was just loaded while the program ends.
        if (!IsSettingsWriteLocked())
            m_nRegLocked = 1;
        Restart(true);
    }
    SkipFrames(false);
    return true;
}
