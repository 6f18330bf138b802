// The symbol table: numbers and names both ways, the standard content and new numbers.
#include "MxEngineEx/core/CMxExSymbols.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "MxEngine/front/CMxEngine21.h"
#include "MxEngineEx/include/CMxEngineEx21.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "platform/base/Text.h"

namespace {

using CMxExSymbols::Id2Tag;
using CMxExSymbols::Tag2Id;

std::wstring NameOf(int id) {
    const wchar_t* name = Id2Tag(id);
    return name != nullptr ? name : L"(none)";
}

TEST(SymbolTable, NumbersGiveTheNameRegisteredLastOrTheirFixedTag) {
    CMxExSymbols::Fill();
    const struct {
        int id;
        const wchar_t* name;
    } cases[] = {
        {2048, L"MX_RESULT_MX2_B"}, // after TBSTYLE_FLAT and CBRS_BORDER_BOTTOM
        {0, L"SNDM_OFF"},
        {61440, L"CBRS_ORIENT_ANY"},
        {1, CMxEngine21::Tag(1)}, // the engine's tag, whatever shares the number
        {487, CMxEngine21::Tag(487)},
        {10001, L""},
        {10002, L"MX_INFO_CORE_ID"},
        {10150, L"MX_NETSTATUS_HOST_PORT_TCP"},
        {10185, L"MX_INFO_TEST_START"},
        {10212, L"MX_INFO_TEST_END"},
        {10213, L"(none)"},
        {10134, L"(none)"},
        {488, L"(none)"},
        {-5, L"(none)"},
        {44091, L"ID_ACTION_RESETMX"},
        {44322, L"ID_VIEWMODEMX0B_WBG"},
        {44323, L"ID_VIEWMODEDELTA_A_SHOW"},
        {44334, L"ID_VIEWMODEDELTA_FB_WBG"},
        {44999, L"ID_VIDEOSETTINGS0_DEVICE99"},
        {44400, L"ID_SETTINGS_DEFAULTS_0"},
        {44599, L"ID_LOAD_LD_99"},
        {59392, L"ID_VIEW_TOOLBAR"},
        {57665, L"ID_APP_EXIT"},
        {49035, L"MX_INFO_Q_TXT_12"},
        {0x100000, L"MX_RESULT_SRC_0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NameOf(c.id), c.name) << c.id;
}

TEST(SymbolTable, NamesGiveTheirNumbers) {
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"123", 123},
        {"007", 7},
        {"", 0},
        {"TBSTYLE_FLAT", 2048},
        {"CBRS_BORDER_BOTTOM", 2048},
        {"CBRS_ALIGN_ANY", 61440},
        {"ID_VIEWMODEMX2A_SHOW", 44305},
        {"ID_MARKERS_S9", 44359},
        {"ID_AICFG_19", 47119},
        {"MX_INFO_TEST_END", 10212},
        {"MX_INFO_START", 0}, // 10001 is named by the empty name
        {"MX_VAR_ROOT_PATH", 18},
        {"SNDM_CR", 6},
        {"mx_var_root_path", 0}, // names are compared exactly
        {"-5", 0},               // a sign makes it a name
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tag2Id(c.name, false), c.id) << c.name;
    // Every framework tag and every engine tag finds its number.
    for (int id = MX_INFO_CORE_ID; id <= MX_INFO_END; ++id) {
        if (const wchar_t* tag = InfoTag(id); tag != nullptr && id != MX_INFO_END) {
            EXPECT_EQ(Tag2Id(mx::WideToUtf8(tag).c_str(), false), id) << id;
        }
    }
    for (int id = 1; id <= 487; ++id) {
        if (const wchar_t* tag = CMxEngine21::Tag(id)) {
            EXPECT_EQ(Tag2Id(mx::WideToUtf8(tag).c_str(), false), id) << id;
        }
    }
    EXPECT_EQ(Tag2Id("MX_INFO_END", false), 0) << "10213 is not in the table";
}

TEST(SymbolTable, NewNamesGetStableNumbersThatNoCommandOrNameHas) {
    const int first = Tag2Id("SymbolTableTest_NewName", true);
    EXPECT_EQ(Tag2Id("SymbolTableTest_NewName", true), first);
    EXPECT_EQ(Tag2Id("SymbolTableTest_NewName", false), first);
    EXPECT_EQ(NameOf(first), L"SymbolTableTest_NewName");
    EXPECT_EQ(Tag2Id("SymbolTableTest_Unknown", false), 0);
    EXPECT_EQ(Tag2Id("SymbolTableTest_Unknown", false), 0) << "a look-up without add adds nothing";
    // Command ids are 16-bit: new numbers lie above them.
    EXPECT_GE(first, CMxExSymbols::kFirstNewId);
    EXPECT_GT(first, 0xFFFF);

    // A host that takes the next free number for a name of its own does not get it twice.
    const int taken = first + 1;
    CMxExSymbols::AddId(taken, L"SymbolTableTest_HostName");
    const int next = Tag2Id("SymbolTableTest_Second", true);
    EXPECT_NE(next, taken);
    EXPECT_NE(next, first);
    EXPECT_EQ(NameOf(taken), L"SymbolTableTest_HostName");
    EXPECT_EQ(Tag2Id("SymbolTableTest_NewName", true), first);

    // Many new names: all different, none equal to a number the standard content names.
    std::set<int> seen;
    for (int n = 0; n < 5000; ++n) {
        const int id = Tag2Id(("SymbolTableTest_Many" + std::to_string(n)).c_str(), true);
        EXPECT_TRUE(seen.insert(id).second);
        ASSERT_GE(id, CMxExSymbols::kFirstNewId);
    }
    EXPECT_EQ(seen.count(0x100000), 0u) << "MX_RESULT_SRC_0 keeps its number alone";
}

TEST(SymbolTable, AHostNameForAFixedNumberIsFoundByNameOnly) {
    CMxEngineExNS::CMxEngineEx21 facade(0, 0);
    EXPECT_EQ(facade.AddId(10150, L"HOST_PORT"), 10150);
    EXPECT_EQ(NameOf(10150), L"MX_NETSTATUS_HOST_PORT_TCP");
    EXPECT_EQ(facade.Tag2Id(L"HOST_PORT", false), 10150);

    facade.AddId(44091, L"SymbolTableTest_Reset");
    EXPECT_EQ(std::wstring(facade.Id2Tag(44091)), L"SymbolTableTest_Reset");
    EXPECT_EQ(facade.Tag2Id(L"ID_ACTION_RESETMX", false), 44091);
    EXPECT_EQ(facade.Tag2Id(L"SymbolTableTest_Reset", false), 44091);
    facade.AddId(44091, L"ID_ACTION_RESETMX");
    EXPECT_EQ(facade.AddId(7, nullptr), 7);
}

} // namespace
