// A fresh settings store and runtime folder for a benchmark's program or application object, as a first start
// of the program has them: made before anything opens the store, removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "platform/settings/Registry.h"

namespace bench {

class FreshHome {
public:
    FreshHome() {
        char pattern[] = "/tmp/mx_bench_XXXXXX";
        folder_ = ::mkdtemp(pattern);
        std::filesystem::create_directories(folder_ / "config");
        std::filesystem::create_directories(folder_ / "run");
        ::chmod((folder_ / "run").c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (folder_ / "state").c_str(), 1);
        mx::CloseRegistryRootsForTesting();
    }
    ~FreshHome() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    FreshHome(const FreshHome&) = delete;
    FreshHome& operator=(const FreshHome&) = delete;

private:
    std::filesystem::path folder_;
};

} // namespace bench
