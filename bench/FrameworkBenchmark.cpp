// The framework core's costs per frame and per setting: the time of one new-variable dispatch with its
// listeners doing nothing (serial and spread over the workers), and the time of one settings write on its
// own and inside a transaction of many.
//
//   bench_framework [dispatches]   dispatches per figure (default 20000)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MxEngineEx/include/CNewVarEvent.h"
#include "platform/settings/SettingsStore.h"

namespace {

using Clock = std::chrono::steady_clock;

class Idle : public CNewVarEvent {
public:
    Idle() { Listen(); }
    ~Idle() override { StopListening(); }
    int GetCoreId() override { return 0; }
};

// The first listener doubles as the sender, so listeners must be at least 1, and dispatches must
// be above 0 because the elapsed time is divided by it. The listeners live until the return, so
// each figure is taken with its own set.
double MicrosecondsPerDispatch(int listeners, int id, int dispatches) {
    std::vector<std::unique_ptr<Idle>> all;
    for (int i = 0; i < listeners; ++i)
        all.push_back(std::make_unique<Idle>());
    CNewVarEvent::Dispatch(all.front().get(), id, 0, 0); // makes the workers
    const auto start = Clock::now();
    for (int i = 0; i < dispatches; ++i)
        CNewVarEvent::Dispatch(all.front().get(), id, i, 0);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / dispatches;
}

// The clock starts before the transaction is opened and is read after its commit, so a grouped run
// spreads both costs over its writes: 1000 writes in 5 ms give 0.005.
double MillisecondsPerWrite(mx::SettingsStore& store, int writes, bool grouped) {
    const auto start = Clock::now();
    std::optional<mx::SettingsStore::Transaction> transaction;
    if (grouped)
        transaction.emplace(store.Begin());
    // The value names run from 0 to writes - 1, so main's second call, with 1000 writes, meets the
    // 200 names of the first again and adds 800.
    for (int i = 0; i < writes; ++i)
        store.SetDword(L"bench\\engine", std::to_wstring(i), static_cast<mx::DWORD>(i));
    if (transaction)
        transaction->Commit();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / writes;
}

} // namespace

int main(int argc, char** argv) {
    const int dispatches = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::printf("dispatch, listeners doing nothing (microseconds per event)\n");
    for (int listeners : {2, 5, 10}) {
        // Both figures are arguments of one printf, so which is measured first is unspecified.
        std::printf("  %2d listeners: serial id 84 %7.2f   per-frame id 62 %7.2f\n", listeners,
                    MicrosecondsPerDispatch(listeners, 84, dispatches),
                    MicrosecondsPerDispatch(listeners, 62, dispatches));
    }

    // The process id keeps simultaneous runs apart, and the folder of its own lets one remove_all
    // clear whatever lies beside the database.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("mx_bench_settings_" + std::to_string(getpid())) / "registry.db";
    std::string error;
    auto store = mx::SettingsStore::Open(file, mx::StoreAccess::ReadWrite, &error);
    if (!store) {
        std::printf("settings store: %s\n", error.c_str());
        return 1;
    }
    std::printf("settings store in %s (milliseconds per write)\n", file.parent_path().c_str());
    std::printf("  each write its own synced transaction: %.3f\n", MillisecondsPerWrite(*store, 200, false));
    std::printf("  1000 writes in one transaction:        %.4f\n", MillisecondsPerWrite(*store, 1000, true));
    // The store is let go before its folder is deleted.
    store.reset();
    std::filesystem::remove_all(file.parent_path());
    return 0;
}
