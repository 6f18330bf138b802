// The setting of an application object in a test: its own settings store, runtime folder (for the named
// locks) and, when asked, the headless window system, so that tests never meet each other's state.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "MurvexEx/CMurvexExApp.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"
#include "platform/settings/SettingsStore.h"

namespace murvex::test {

struct AppEnvironment {
    AppEnvironment() {
        std::filesystem::create_directories(folder / "config");
        std::filesystem::create_directories(folder / "run");
        ::chmod((folder / "run").c_str(), 0700);
    }

    mx::SettingsStore& Store() { return mx::GetRegistryRoot(mx::RegRoot::CurrentUser); }

    mx::test::TempFolder folder;
    mx::test::EnvScope config{"XDG_CONFIG_HOME", (folder / "config").string()};
    mx::test::EnvScope runtime{"XDG_RUNTIME_DIR", (folder / "run").string()};
    mx::test::EnvScope state{"XDG_STATE_HOME", (folder / "state").string()};
    FreshSettingsRoots roots;
};

// The store key of a profile section of an application object with a registry key.
inline std::wstring SectionKey(const CMurvexExApp& app, const wchar_t* section) {
    return app.AppKeyPath() + L"\\" + section;
}

} // namespace murvex::test
