// The two settings stores of the system, opened once per process: the user's own (read and written) and the
// machine-wide one (read only, kept by the administrator).
#pragma once

#include <filesystem>
#include <string>

#include "platform/settings/SettingsStore.h"

namespace mx {

enum class RegRoot {
    // $XDG_CONFIG_HOME/murvex/registry.db ($HOME/.config when the variable is unset or not absolute).
    CurrentUser,
    // murvex/registry.db in the first absolute folder of $XDG_CONFIG_DIRS (/etc/xdg when there is none).
    LocalMachine,
};

std::filesystem::path RegistryRootFile(RegRoot root);
// The user's folder of application settings: $XDG_CONFIG_HOME, or $HOME/.config when the variable is unset
// or not absolute.
std::filesystem::path UserConfigFolder();

// The store of a root, opened on first use and kept until the process ends. Never fails: a store that cannot
// be opened or is damaged is replaced by an empty read-only one, so the system starts with its defaults, and
// GetRegistryRootError tells why (empty when the store opened). A missing machine-wide store is no error.
SettingsStore& GetRegistryRoot(RegRoot root);
std::string GetRegistryRootError(RegRoot root);

// Closes both stores, so that the next use opens them again from the environment as it is then. Nothing may
// use a store across this call.
void CloseRegistryRootsForTesting();

} // namespace mx
