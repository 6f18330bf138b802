// libMxEngine.so as the system's libraries use it: linked, exporting the class CMxEngine21 and nothing else,
// and finding the engine builds beside itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "platform/base/tests/DynamicSymbols.h"

namespace {

TEST(FrontLibrary, ExportsTheClassAndNothingElse) {
    const std::vector<std::string> names =
        mx::test::DefinedDynamicSymbols(MX_ENGINE_LIBRARY_FILE, mx::test::SymbolNames::Demangled);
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
