// libMxEngine.so as the system's libraries use it: linked, exporting the class CMxEngine21 and nothing else,
// and finding the engine builds beside itself.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"

namespace {

// Demangled names of the symbols the library defines for the dynamic linker.
std::vector<std::string> ExportedSymbols(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "nm -DC --defined-only '" + path + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return names;
    std::array<char, 1024> line{};
    while (fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        std::string text(line.data());
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // "<address> <type> <name>"
        const std::size_t type = text.find(' ');
        if (type != std::string::npos && type + 3 <= text.size())
            names.push_back(text.substr(type + 3));
    }
    return names;
}

TEST(FrontLibrary, ExportsTheClassAndNothingElse) {
    const std::vector<std::string> names = ExportedSymbols(MX_ENGINE_LIBRARY_FILE);
    ASSERT_FALSE(names.empty());
    bool constructor = false;
    for (const std::string& name : names) {
        EXPECT_NE(name.find("CMxEngine21"), std::string::npos) << name;
        constructor = constructor || name == "CMxEngine21::CMxEngine21(int, int)";
    }
    EXPECT_TRUE(constructor);
}

TEST(FrontLibrary, AFrontMadeThroughTheLibraryRunsAnEngineOfTheBuildBesideIt) {
    CMxEngine21 front;
    const unsigned int before = front.GetVersion(MX_VAR_TFRAME_IN);
    front.PutF1(MX_VAR_TFRAME_IN, 2.5f);
    EXPECT_EQ(front.GetF1(MX_VAR_TFRAME_IN), 2.5f);
    EXPECT_EQ(front.GetVersion(MX_VAR_TFRAME_IN), before + 1);
    EXPECT_NE(front.GetPal(), nullptr);
    front.Stop(false);
}

} // namespace
