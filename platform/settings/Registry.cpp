// Where the two settings stores live and how a process opens them once.
#include "platform/settings/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/base/EventLog.h"

namespace mx {

namespace {

// Keeps one settings store per RegRoot in a two-slot array, with the file found through the XDG
// variables. Both public getters take g_rootsMutex and go through Opened, which fills a slot at
// the first request and returns it as it is from then on. When a file does not open, its reason
// stays in the slot beside an empty store and goes to the event log.
constexpr const char* kStoreFolder = "murvex";
constexpr const char* kStoreFile = "registry.db";

// Takes the first absolute entry. With "cfg::/opt/a:/opt/b" the relative "cfg" and the empty entry
// are passed over and /opt/a is returned, whether or not it holds a store.
std::filesystem::path MachineConfigFolder() {
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view rest = dirs != nullptr ? dirs : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && folder.front() == '/')
            return std::filesystem::path(folder);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return "/etc/xdg";
}

struct Root {
    std::unique_ptr<SettingsStore> store;
    std::string error;
};

std::mutex g_rootsMutex;
Root g_roots[2];

// The caller must hold g_rootsMutex. While the slot has a store, the environment is not read again
// and no second warning is reported.
Root& Opened(RegRoot root) {
    Root& slot = g_roots[root == RegRoot::CurrentUser ? 0 : 1];
    if (slot.store)
        return slot;
    const std::filesystem::path file = RegistryRootFile(root);
    std::error_code ec;
    // Checked before the open, which would leave an error for a file that need not exist.
    if (root == RegRoot::LocalMachine && !std::filesystem::exists(file, ec)) {
        slot.store = SettingsStore::OpenEmpty();
        return slot;
    }
    if (root == RegRoot::CurrentUser) {
        // A store that another process holds busy, or that is damaged, is tried again at the next write.
        slot.store = SettingsStore::OpenOrRetry(file, StoreAccess::ReadWrite, &slot.error);
    } else {
        slot.store = SettingsStore::Open(file, StoreAccess::ReadOnly, &slot.error);
        if (!slot.store)
            slot.store = SettingsStore::OpenEmpty();
    }
    if (!slot.error.empty()) {
        slot.error += root == RegRoot::CurrentUser
                          ? "; starting with the default settings, the store is tried again at the next write"
                          : "; starting with the default settings";
        ReportEvent("Murvex", EventType::Warning, slot.error);
    }
    return slot;
}

} // namespace

std::filesystem::path UserConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // HOME is unset or relative, so the password database is asked; /tmp is the last resort.
        const passwd* entry = getpwuid(getuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".config";
}

std::filesystem::path RegistryRootFile(RegRoot root) {
    const std::filesystem::path folder =
        root == RegRoot::CurrentUser ? UserConfigFolder() : MachineConfigFolder();
    return folder / kStoreFolder / kStoreFile;
}

// The reference outlives the lock, since a filled slot is replaced only by
// CloseRegistryRootsForTesting.
SettingsStore& GetRegistryRoot(RegRoot root) {
    std::lock_guard lock(g_rootsMutex);
    return *Opened(root).store;
}

std::string GetRegistryRootError(RegRoot root) {
    std::lock_guard lock(g_rootsMutex);
    const Root& slot = Opened(root);
    // The user's store may have opened at a later write.
    return root == RegRoot::CurrentUser && !slot.store->IsReadOnly() ? std::string() : slot.error;
}

void CloseRegistryRootsForTesting() {
    std::lock_guard lock(g_rootsMutex);
    for (Root& root : g_roots)
        root = Root{};
}

} // namespace mx
