// The folders a test process keeps to itself: the user's and the machine's settings stores and the lock
// folder of the named mutexes live in a temporary folder for the life of the object, so that tests running
// at the same time (and other programs of the user) neither see nor hold what a test writes or locks.
#pragma once

#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

class OwnFolders {
public:
    OwnFolders() { mx::CloseRegistryRootsForTesting(); }
    ~OwnFolders() { mx::CloseRegistryRootsForTesting(); }
    OwnFolders(const OwnFolders&) = delete;
    OwnFolders& operator=(const OwnFolders&) = delete;

    const std::filesystem::path& Path() const { return folder_.Path(); }

private:
    mx::test::TempFolder folder_;
    mx::test::EnvScope user_{"XDG_CONFIG_HOME", (folder_.Path() / "user").string()};
    mx::test::EnvScope machine_{"XDG_CONFIG_DIRS", (folder_.Path() / "machine").string()};
    mx::test::EnvScope runtime_{"XDG_RUNTIME_DIR", folder_.Path().string()};
};
