// Settings bundles: each core element into the core of its id, a repeated (id, base) pair loaded once, an
// element without an id into core 0, the one-core form into the current core, and bundles that cannot be used
// refused before anything changes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "MurvexEx/tests/support/AppEnvironment.h"
#include "MurvexEx/tests/support/RacingClock.h"

namespace {

using murvex::test::AppEnvironment;
using murvex::test::SectionKey;

// The framework's own base key, which the program's registry key is in a real run.
constexpr const wchar_t* kBase = L"OBRIX\\Murvex10_ZAR_ZQ";

// A core element with the given attributes that sets the one value "a" in the capture settings of
// the core put in for {CORE}. Each element of a test gets a different number, so the value read
// back tells which element was loaded.
std::string Core(const std::string& attributes, int value) {
    return "<core " + attributes + "><reg base=\"MurvexEx\\{CORE}\\Capture\"><reg key=\"a\" type=\"DWORD\">" +
           std::to_string(value) + "</reg></reg></core>";
}

// An application with two cores, core 0 being the current one, on a store of its own. Members are
// made in the order clock, environment, application and go in the reverse order, so the
// application never outlives what it runs on.
class Bundles : public ::testing::Test {
protected:
    Bundles() {
        app.SetRegistryKey(kBase);
        app.m_cores.reserve(kMaxCores);
        // The core count is stored first, since CreateCores takes the number of cores from the
        // settings here.
        environment.Store().SetDword(SectionKey(app, L"Settings"), L"cores", 2);
        app.CreateCores(-1);
        app.SetCurrentCore(0);
    }

    std::wstring Write(const std::string& text, const char* name = "bundle.xml") {
        const std::filesystem::path file = environment.folder / name;
        std::ofstream(file, std::ios::binary) << text;
        return file.wstring();
    }
    // The value a bundle put into a core's capture settings, -1 for none.
    long long Loaded(int core) {
        const std::optional<mx::DWORD> value = environment.Store().GetDword(
            SectionKey(app, (std::to_wstring(core) + L"\\Capture").c_str()), L"a");
        return value ? static_cast<long long>(*value) : -1;
    }

    murvex::test::RacingClock clock;
    AppEnvironment environment;
    CMurvexExApp app;
};

// The elements stand in reverse order, so loading them by position would swap the two values.
TEST_F(Bundles, EachCoreElementGoesToTheCoreOfItsId) {
    const std::wstring file =
        Write("<murvex cores=\"2\">" + Core("id=\"1\"", 11) + Core("id=\"0\"", 10) + "</murvex>");
    EXPECT_TRUE(app.LoadSettingsBundle(file, false, false));
    EXPECT_EQ(Loaded(0), 10);
    EXPECT_EQ(Loaded(1), 11);
    EXPECT_EQ(app.m_cores.size(), 2u) << "the same number of cores: no restart";
    // The lock on the settings is back at zero once the load is done.
    EXPECT_EQ(app.m_nRegLocked, 0);
}

// The first element counts as (0, x), so the second is a repeat and its 2 is left out. Core 1 gets
// 3 and then 4, because the pairs differ in their base. Ids 7 and -1 name no core, and their 5 and
// 6 turn up nowhere.
TEST_F(Bundles, ARepeatedPairIsLoadedOnceAndNoIdMeansCoreZero) {
    const std::wstring file =
        Write("<murvex cores=\"2\">" + Core("base=\"x\"", 1) + Core("id=\"0\" base=\"x\"", 2) +
              Core("id=\"1\" base=\"x\"", 3) + Core("id=\"1\" base=\"y\"", 4) + Core("id=\"7\"", 5) +
              Core("id=\"-1\"", 6) + "</murvex>");
    EXPECT_TRUE(app.LoadSettingsBundle(file, false, false));
    EXPECT_EQ(Loaded(0), 1) << "the first (0, x) only";
    EXPECT_EQ(Loaded(1), 4) << "(1, x) and then (1, y), in document order";
}

TEST_F(Bundles, TheOneCoreFormGoesToTheCurrentCore) {
    // Core 1 is made current so that the result differs from that of an element without an id,
    // which goes to core 0.
    app.SetCurrentCore(1);
    const std::wstring file =
        Write("<murvex><reg base=\"MurvexEx\\{CORE}\\Capture\"><reg key=\"a\" type=\"DWORD\">"
              "21</reg></reg></murvex>");
    EXPECT_TRUE(app.LoadSettingsBundle(file, false, false));
    EXPECT_EQ(Loaded(1), 21);
    EXPECT_EQ(Loaded(0), -1);
}

// In turn: no XML, a root that is not closed, four core counts that are no number or out of range,
// and a well-formed bundle with 8 MiB of text in its second element.
TEST_F(Bundles, ABundleThatCannotBeUsedChangesNothing) {
    const std::string large(8 * 1024 * 1024, 'x');
    const std::string cases[] = {
        "not a bundle",
        "<murvex cores=\"2\">" + Core("id=\"0\"", 1),
        "<murvex cores=\"abc\">" + Core("id=\"0\"", 1) + "</murvex>",
        "<murvex cores=\"-1\">" + Core("id=\"0\"", 1) + "</murvex>",
        "<murvex cores=\"0\">" + Core("id=\"0\"", 1) + "</murvex>",
        "<murvex cores=\"5000\">" + Core("id=\"0\"", 1) + "</murvex>",
        "<murvex cores=\"2\">" + Core("id=\"0\"", 1) + "<core id=\"1\"><v>" + large + "</v></core></murvex>",
    };
    const std::wstring settings = SectionKey(app, L"Settings");
    for (const std::string& text : cases) {
        EXPECT_FALSE(app.LoadSettingsBundle(Write(text), false, false)) << text.substr(0, 40);
        // Each bundle with elements has a good one for core 0, so -1 shows that not even the
        // usable part was loaded. The stored core count must stay as well.
        EXPECT_EQ(Loaded(0), -1) << text.substr(0, 40);
        EXPECT_EQ(environment.Store().GetDword(settings, L"cores"), 2u);
    }
    EXPECT_FALSE(app.LoadSettingsBundle((environment.folder / "missing.xml").wstring(), false, false));
    EXPECT_EQ(app.m_cores.size(), 2u);
}

} // namespace
