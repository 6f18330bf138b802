// Settings stores of the test's own: the user's and the machine-wide store live in a temporary folder for the
// lifetime of the object, and the process's stores are reopened from there.
#pragma once

#include <filesystem>
#include <string>

#include "platform/image/tests/support/ImageMagick.h"
#include "platform/settings/Registry.h"

class IsolatedSettings {
public:
    explicit IsolatedSettings(const std::string& name) : folder_(name) {
        setenv("XDG_CONFIG_HOME", (folder_.Path() / "user").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (folder_.Path() / "machine").c_str(), 1);
        mx::CloseRegistryRootsForTesting();
    }
    ~IsolatedSettings() { mx::CloseRegistryRootsForTesting(); }
    IsolatedSettings(const IsolatedSettings&) = delete;
    IsolatedSettings& operator=(const IsolatedSettings&) = delete;

    // The machine-wide store, writable for the test (the process opens it read-only).
    std::unique_ptr<mx::SettingsStore> OpenMachineStore() {
        const std::filesystem::path file = mx::RegistryRootFile(mx::RegRoot::LocalMachine);
        std::filesystem::create_directories(file.parent_path());
        auto store = mx::SettingsStore::Open(file, mx::StoreAccess::ReadWriteShared);
        mx::CloseRegistryRootsForTesting();
        return store;
    }
    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    mx::test::TempFolder folder_;
};
