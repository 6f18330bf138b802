// The tag names of the engine variables, as the front offers them.
#include <gtest/gtest.h>

#include <string>

#include "MxEngine/front/tests/support/EngineFront.h"

namespace {

// Checks the two-way mapping between variable ids and their wide-character names. The static Tag
// turns an id into a name or null, and a front's Tag2Id and GetID turn a name back into the id, or
// into -1 when nothing matches. A sweep over the table proves the round trip, and the
// parameterised cases then pin exact names, which the sweep alone would not notice changing.
TEST(FrontTags, EveryNamedIdRoundTripsAndOnlyTheReservedIdsHaveNoName) {
    EngineFront front;
    for (int id = 1; id < MX_VAR_CNT; ++id) {
        SCOPED_TRACE(id);
        const wchar_t* tag = CMxEngine21::Tag(id);
        if (id >= 470 && id <= 483) {
            EXPECT_EQ(tag, nullptr);
            continue;
        }
        // Fatal, because the next line builds a wstring from the pointer, which must not be null.
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(std::wstring(tag).rfind(L"MX_", 0), 0u);
        EXPECT_EQ(front.Tag2Id(tag), id);
        EXPECT_EQ(front.GetID(tag), id);
    }
}

TEST(FrontTags, TagIsNullForIdZeroAndOutsideTheTable) {
    for (const int id : {0, -1, int{MX_VAR_CNT}, int{MX_VAR_ENGINE_END}, 100000})
        EXPECT_EQ(CMxEngine21::Tag(id), nullptr) << id;
}

struct NamedId {
    int id;
    const wchar_t* name;
};

// GoogleTest finds this overload by the argument's type and prints the id instead of the raw bytes
// of the struct.
void PrintTo(const NamedId& n, std::ostream* os) {
    *os << n.id;
}

class FrontTagNames : public ::testing::TestWithParam<NamedId> {};

TEST_P(FrontTagNames, NameTheirIds) {
    EXPECT_STREQ(CMxEngine21::Tag(GetParam().id), GetParam().name);
}

// The ends of the table and of every run of numbered names.
INSTANTIATE_TEST_SUITE_P(
    Front, FrontTagNames,
    ::testing::Values(NamedId{1, L"MX_CRITICAL_START"}, NamedId{487, L"MX_VAR_LOG"},
                      NamedId{230, L"MX_VAR_STAT_RES_P13"}, NamedId{263, L"MX_VAR_STAT_RES_P46"},
                      NamedId{284, L"MX_VAR_STAT_RES_FN01"}, NamedId{293, L"MX_VAR_STAT_RES_FN10"},
                      NamedId{332, L"MX_VAR_STAT_PULSE_AVGX0"}, NamedId{351, L"MX_VAR_STAT_PULSE_SIGMAX9"},
                      NamedId{354, L"MX_VAR_STAT_ANDROID00"}, NamedId{393, L"MX_VAR_STAT_ANDROID39"},
                      NamedId{396, L"MX_VAR_STAT_EEG00"}, NamedId{435, L"MX_VAR_STAT_EEG39"},
                      NamedId{469, L"MX_VAR_STAT_CFG_HISTFN"}, NamedId{484, L"MX_VAR_CORE_MAX"}));

TEST(FrontTags, LookupIsExactAndCaseSensitive) {
    EngineFront front;
    // The lookup is not symmetric at zero: this name gives 0, while Tag(0) gives null.
    EXPECT_EQ(front.Tag2Id(L"MX_VAR_ENGINE_START"), 0);
    EXPECT_EQ(front.Tag2Id(L"MX_VAR_LOG"), MX_VAR_LOG);
    for (const wchar_t* tag :
         {L"mx_var_log", L"MX_VAR_Log", L"MX_VAR_LO", L"MX_VAR_LOGS", L" MX_VAR_LOG", L"", L"MX_VAR_CNT",
          L"MX_VAR_ENGINE_END", static_cast<const wchar_t*>(nullptr)}) {
        // Null gets a label of its own, since a wstring cannot be built from a null pointer.
        EXPECT_EQ(front.Tag2Id(tag), -1) << (tag != nullptr ? std::wstring(tag) : L"null").c_str();
        EXPECT_EQ(front.GetID(tag), -1);
    }
}

} // namespace
