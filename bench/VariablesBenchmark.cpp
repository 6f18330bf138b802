// The costs of the framework's variables, names, texts and settings bundles: one read of an engine variable,
// of a free variable written in this run and of one kept in the settings store (read from the store every
// time, so that changes made there are seen), a name looked up both ways, a language text by key, and the
// export and import of the engine's settings group as a bundle.
//
//   bench_fwvars [reads]   reads per figure (default 100000)
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/TestHost.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class Body> double MicrosecondsEach(int count, Body body) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        body(i);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count;
}

} // namespace

int main(int argc, char** argv) {
    const int reads = argc > 1 ? std::atoi(argv[1]) : 100000;
    char folder[] = "/tmp/bench_fwvars_XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    setenv("XDG_CONFIG_HOME", folder, 1);
    {
        CMxEngineExNS::CMxEngineEx21 facade(0, 0);
        TestHostReg reg(0);
        reg.Connect(&facade);
        reg.WriteProfileStringEx(L"0\\VAR", L"MX_INFO_M_END", L"42");
        facade.PutVar(MX_INFO_M_START, 0, mx::Variant::Float(1.5f), 1);

        std::printf("variable reads (microseconds each)\n");
        std::printf("  engine float variable        %8.3f\n",
                    MicrosecondsEach(reads, [&](int) { facade.GetVar(MX_VAR_K, 0, mx::VT_R4, 1); }));
        std::printf("  free variable written here   %8.3f\n",
                    MicrosecondsEach(reads, [&](int) { facade.GetVar(MX_INFO_M_START, 0, mx::VT_R4, 1); }));
        std::printf("  free variable in the store   %8.3f\n", MicrosecondsEach(reads / 10, [&](int) {
                        facade.GetVar(MX_INFO_M_END, 0, mx::VT_I4, 1);
                    }));
        std::printf("names (microseconds each)\n");
        std::printf("  Tag2Id of a command          %8.3f\n",
                    MicrosecondsEach(reads, [](int) { CMxExSymbols::Tag2Id("ID_ACTION_RESETMX", false); }));
        std::printf("  Id2Tag of a command          %8.3f\n",
                    MicrosecondsEach(reads, [](int) { CMxExSymbols::Id2Tag(44091); }));
        CMxExLang& lang = facade.Hub()->language;
        lang.Init(L"murvex");
        lang.Select(1);
        std::printf("  language text by key         %8.3f\n",
                    MicrosecondsEach(reads, [&](int) { lang.Get(L"BUTTON_YES", L""); }));
        std::printf("  composed language text      %8.3f\n",
                    MicrosecondsEach(reads, [&](int) { lang.Get(L"{BUTTON_YES}/{BUTTON_NO}", L""); }));

        // The engine's own settings as a bundle.
        facade.GetEngine()->PutI1(MX_VAR_CFG_INIT, 1);
        {
            mx::SettingsStore::Transaction transaction = reg.Store().Begin();
            facade.GetEngine()->RegSave();
            transaction.Commit();
        }
        std::vector<char> buffer(8 * 1024 * 1024, '\0');
        const auto exported = Clock::now();
        reg.SaveSettings(buffer.data(), L"engine", false);
        const double exportMs = std::chrono::duration<double, std::milli>(Clock::now() - exported).count();
        const std::string bundle(buffer.data());
        const auto imported = Clock::now();
        reg.LoadSettings(bundle.c_str(), L"engine", nullptr);
        const double importMs = std::chrono::duration<double, std::milli>(Clock::now() - imported).count();
        std::printf(
            "settings bundle of the engine group: %zu bytes, export %.1f ms, import (with the engine's "
            "reload) %.1f ms\n",
            bundle.size(), exportMs, importMs);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
