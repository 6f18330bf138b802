// The variable object: engine variables by class, free framework variables kept as text and persisted by tag,
// the events of framework variable writes, and the cell colours.
#include "MxEngineEx/core/CMxExVar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/core/CMxExSymbols.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/EventRecorder.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;

mx::Variant I4(int v) {
    return mx::Variant::Int(mx::VT_I4, v);
}
mx::Variant R4(float v) {
    return mx::Variant::Float(v);
}
mx::Variant Text(const wchar_t* v) {
    return mx::Variant::Text(v);
}

// Members are built in declaration order and destroyed in reverse. The folder and the
// XDG_CONFIG_HOME override therefore have to stand before the settings roots and the facade, so
// that a test works on its own temporary settings. The override is undone only after the facade is
// gone.
class VariableAccess : public ::testing::Test {
protected:
    // The settings host and the event host are connected in the constructor body, when the facade
    // and both hosts are complete. They are declared after the facade, so they are also destroyed
    // before it.
    VariableAccess() {
        reg.Connect(&facade);
        host.Connect(&facade);
    }

    mx::test::TempFolder folder;
    mx::test::EnvScope config{"XDG_CONFIG_HOME", folder.Path().string()};
    FreshSettingsRoots roots;
    CMxEngineEx21 facade{0, 0};
    // The hub, the variable object and the engine are references into what the facade gives out,
    // so they must not be used once the facade is destroyed.
    CMxExApp& hub = *facade.Hub();
    CMxExVar& var = hub.Var();
    CMxEngine21& engine = hub.engine;
    TestHostReg reg{0};
    EventRecorder host;
};

// The last argument of GetVar picks the field: 1 reads the first stored value, while 0 and 2 both
// read the second here. The requested type converts within the class of the variable and cannot
// change that class.
TEST_F(VariableAccess, EngineVariablesAreReadInTheirClass) {
    engine.PutStr(MX_VAR_ROOT_PATH, L"/srv/murvex", 0);
    EXPECT_EQ(var.GetVar(MX_VAR_ROOT_PATH, 0, mx::VT_R4, 1), Text(L"/srv/murvex"))
        << "a text whatever is asked";

    // Number 284 holds a text and a float side by side, and the requested type chooses between
    // them. VT_BSTR gives "fn01", VT_R4 gives 1.5, and VT_I4 gives the float cut to 1.
    engine.PutStr(284, L"fn01", 0);
    engine.PutF1(284, 1.5f);
    EXPECT_EQ(var.GetVar(284, 0, mx::VT_BSTR, 1), Text(L"fn01"));
    EXPECT_EQ(var.GetVar(284, 0, mx::VT_R4, 1), R4(1.5f));
    EXPECT_EQ(var.GetVar(284, 0, mx::VT_I4, 1), I4(1));

    engine.PutF(MX_VAR_K, 1.5f, 2.5f);
    EXPECT_EQ(var.GetVar(MX_VAR_K, 0, mx::VT_R4, 1), R4(1.5f));
    EXPECT_EQ(var.GetVar(MX_VAR_K, 0, mx::VT_R4, 2), R4(2.5f));
    EXPECT_EQ(var.GetVar(MX_VAR_K, 0, mx::VT_BSTR, 2), Text(L"2.5"));

    engine.PutI(MX_VAR_N0, 7, 9);
    EXPECT_EQ(var.GetVar(MX_VAR_N0, 0, mx::VT_R8, 1), mx::Variant::Double(7));
    EXPECT_EQ(var.GetVar(MX_VAR_N0, 0, mx::VT_BSTR, 0), Text(L"9"));

    // Both numbers read as an empty variant, but they differ on writing: 488 refuses the integer,
    // while the next test shows 1 taking it.
    EXPECT_EQ(var.GetVar(1, 0, mx::VT_I4, 1), mx::Variant()) << "unsupported";
    EXPECT_EQ(var.GetVar(488, 0, mx::VT_I4, 1), mx::Variant()) << "no class";
    EXPECT_FALSE(var.PutVar(488, 0, I4(1), 1));
}

// These numbers start without a class and read as empty. The first accepted write fixes text,
// float or integer, and later writes are converted to that class or refused.
TEST_F(VariableAccess, TheFirstWriteDecidesTheClassOf152To157) {
    for (int n = 152; n <= 157; ++n)
        EXPECT_EQ(var.GetVar(n, 0, mx::VT_I4, 1), mx::Variant()) << n;
    // The text is written at index 3 and read at index 0, so the index does not select a separate
    // value for this number.
    EXPECT_TRUE(var.PutVar(152, 3, Text(L"first"), 1));
    EXPECT_EQ(var.GetVar(152, 0, mx::VT_R4, 1), Text(L"first"));
    EXPECT_TRUE(var.PutVar(152, 0, R4(2.5f), 1)) << "a number goes into a text variable as its text";
    EXPECT_EQ(var.GetVar(152, 0, mx::VT_I4, 1), Text(L"2.5"));

    // The first write may go to the second field and still makes the whole variable a float, so a
    // text for the first field is refused afterwards.
    EXPECT_TRUE(var.PutVar(153, 0, R4(0.25f), 2));
    EXPECT_EQ(var.GetVar(153, 0, mx::VT_R8, 2), mx::Variant::Double(0.25));
    EXPECT_FALSE(var.PutVar(153, 0, Text(L"no"), 1));

    // A refused first write must leave the number without a class. Otherwise the bool that follows
    // could not settle it as an integer variable, which then reads as 1.
    EXPECT_FALSE(var.PutVar(154, 0, mx::Variant(), 1)) << "a type that decides nothing";
    EXPECT_EQ(var.GetVar(154, 0, mx::VT_I4, 1), mx::Variant());
    EXPECT_TRUE(var.PutVar(154, 0, mx::Variant::Bool(true), 1));
    EXPECT_EQ(var.GetVar(154, 0, mx::VT_I4, 1), I4(1));
    // An unsupported number takes the class of its first value too.
    EXPECT_TRUE(var.PutVar(1, 0, I4(4), 1));
    EXPECT_EQ(var.GetVar(1, 0, mx::VT_I4, 1), I4(4));
}

// The rows run in order against one engine, so moving a row can break its neighbours. A refused
// row expects the value left by the last accepted one: the text "7" is refused for MX_VAR_K, which
// still reads 1.0 from the bool before it.
TEST_F(VariableAccess, EveryEngineWriteIsEitherMadeOrRefused) {
    const struct {
        int number;
        mx::Variant value;
        bool accepted;
        // VT_EMPTY here means that the row checks only the result of the write and reads nothing
        // back.
        mx::VARTYPE readAs;
        mx::Variant reads;
    } cases[] = {
        {MX_VAR_K, I4(3), true, mx::VT_R4, R4(3.0f)}, // an integer into a float variable
        {MX_VAR_K, mx::Variant::Double(0.5), true, mx::VT_R4, R4(0.5f)},
        {MX_VAR_K, mx::Variant::Bool(true), true, mx::VT_R4, R4(1.0f)},
        {MX_VAR_K, Text(L"7"), false, mx::VT_R4, R4(1.0f)},
        {MX_VAR_K, mx::Variant(), false, mx::VT_R4, R4(1.0f)},
        {MX_VAR_N0, R4(2.9f), true, mx::VT_I4, I4(2)}, // a float into an integer variable, truncated
        {MX_VAR_N0, mx::Variant::Int(mx::VT_UI1, 200), true, mx::VT_I4, I4(200)},
        {MX_VAR_N0, Text(L"5"), false, mx::VT_I4, I4(200)},
        {MX_VAR_ROOT_PATH, I4(12), true, mx::VT_BSTR, Text(L"12")},
        {MX_VAR_ROOT_PATH, mx::Variant(mx::VT_NULL), false, mx::VT_BSTR, Text(L"12")},
        {MX_VAR_STAT_RES_FN01, Text(L"named"), true, mx::VT_BSTR, Text(L"named")},
        {MX_VAR_STAT_RES_FN01, I4(6), true, mx::VT_R4, R4(6.0f)},
        {-1, I4(0), true, mx::VT_EMPTY, mx::Variant()}, // a framework number
    };
    for (const auto& c : cases) {
        EXPECT_EQ(var.PutVar(c.number, 0, c.value, 1), c.accepted) << c.number << " " << c.value.vt();
        if (c.readAs != mx::VT_EMPTY) {
            EXPECT_EQ(var.GetVar(c.number, 0, c.readAs, 1), c.reads) << c.number << " " << c.value.vt();
        }
    }
}

// Reads the registry directly, past the variable object, so a test can tell a value held in memory
// from one that is really saved. A missing value comes back as nullopt.
std::optional<std::wstring> StoredVar(const wchar_t* tag) {
    return mx::GetRegistryRoot(mx::RegRoot::CurrentUser)
        .GetString(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\0\\VAR", tag);
}

TEST_F(VariableAccess, FreeVariablesAreKeptAsTextAndPersistedByTag) {
    // The tag becomes the name of the saved value, which is why StoredVar looks for the same text
    // below.
    const int named = CMxExSymbols::Tag2Id("VariableAccessTest_Kept", true);
    EXPECT_TRUE(var.PutVar(named, 0, Text(L"kept text"), 1));
    // The value is kept as the text "1.9" and converted on every read: as VT_I4 it is cut to 1, as
    // VT_R4 it is 1.9 again.
    EXPECT_TRUE(var.PutVarFloat(MX_INFO_M_START, 1.9f));
    EXPECT_EQ(var.GetVar(MX_INFO_M_START, 0, mx::VT_I4, 1), I4(1));
    EXPECT_EQ(var.GetVar(MX_INFO_M_START, 0, mx::VT_R4, 1), R4(1.9f));
    EXPECT_TRUE(var.PutVar(9999, 0, I4(5), 1)) << "a number without a tag";
    EXPECT_EQ(var.GetVar(9999, 0, mx::VT_BSTR, 1), Text(L"5"));
    EXPECT_TRUE(var.PutVar(MX_INFO_USERINFO_NAME, 0, Text(L"Ann"), 1));
    EXPECT_EQ(var.GetVar(MX_INFO_USERINFO_NAME, 0, mx::VT_BSTR, 1), Text(L"Ann"));
    EXPECT_EQ(StoredVar(L"VariableAccessTest_Kept"), std::nullopt) << "nothing is written before the save";

    // Saving goes by tag, so 9999 has no name to be saved under, and user information is left out
    // although it has one.
    var.SaveVarList();
    EXPECT_EQ(StoredVar(L"VariableAccessTest_Kept"), L"kept text");
    EXPECT_EQ(StoredVar(L"MX_INFO_M_START"), L"1.9");
    EXPECT_EQ(StoredVar(L"MX_INFO_USERINFO_NAME"), std::nullopt) << "user information stays in memory";
    // Counting the group's values shows that nothing else slipped in: only the named variable and
    // MX_INFO_M_START are there.
    EXPECT_EQ(mx::GetRegistryRoot(mx::RegRoot::CurrentUser)
                  .EnumValues(L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx\\0\\VAR")
                  .size(),
              2u);

    // A new hub reads the saved values.
    CMxEngineEx21 again(0, 0);
    TestHostReg againReg(0);
    againReg.Connect(&again);
    EXPECT_EQ(again.GetVar(named, 0, mx::VT_BSTR, 1), Text(L"kept text"));
    // The float was saved as "1.9" and not with the digits of its double value, so reading it as
    // VT_R8 gives exactly 1.9.
    EXPECT_EQ(again.GetVar(MX_INFO_M_START, 0, mx::VT_R8, 1), mx::Variant::Double(1.9))
        << "kept as the shortest text";
    EXPECT_EQ(again.GetVar(9999, 0, mx::VT_BSTR, 1), mx::Variant());
    EXPECT_EQ(again.GetVar(MX_INFO_USERINFO_NAME, 0, mx::VT_BSTR, 1), mx::Variant());
}

// A read of a variable this run has not written goes to the settings each time, so a cached first
// read would fail here at the change from 42 to 43.
TEST_F(VariableAccess, AFreeVariableNotWrittenHereShowsEveryChangeOfTheSettings) {
    EXPECT_EQ(var.GetVar(MX_INFO_M_END, 0, mx::VT_I4, 1), I4(0)) << "missing: the empty text, as a number 0";
    EXPECT_EQ(var.GetVar(MX_INFO_M_END, 0, mx::VT_BSTR, 1), Text(L""));
    reg.WriteProfileStringEx(L"0\\VAR", L"MX_INFO_M_END", L"42");
    EXPECT_EQ(var.GetVar(MX_INFO_M_END, 0, mx::VT_I4, 1), I4(42));
    reg.WriteProfileStringEx(L"0\\VAR", L"MX_INFO_M_END", L"43");
    EXPECT_EQ(var.GetVar(MX_INFO_M_END, 0, mx::VT_I4, 1), I4(43));
    // This run's own write wins until the written values are forgotten (a bundle loaded the group).
    var.PutVar(MX_INFO_M_END, 0, I4(7), 1);
    reg.WriteProfileStringEx(L"0\\VAR", L"MX_INFO_M_END", L"44");
    EXPECT_EQ(var.GetVar(MX_INFO_M_END, 0, mx::VT_I4, 1), I4(7));
    // Forgetting drops the 7 held in memory, and the 44 written to the settings meanwhile becomes
    // visible.
    var.ForgetWrittenValues();
    EXPECT_EQ(var.GetVar(MX_INFO_M_END, 0, mx::VT_I4, 1), I4(44));
}

// Events depend on the started flag, which the test sets by hand instead of starting the hub. The
// value is stored either way; only the announcement is held back.
TEST_F(VariableAccess, EachWriteRaisesItsEventOnceInOrderWhileStarted) {
    var.PutVar(MX_INFO_M_END, 0, I4(1), 1);
    EXPECT_TRUE(host.Take().empty()) << "not started";
    hub.started.store(true);
    var.PutVar(MX_INFO_M_END, 3, I4(1), 1);
    var.PutVar(MX_INFO_CAPTURE_LOG, 0, I4(2), 1);
    var.PutVar(MX_INFO_TEST_BG, 0, I4(3), 1); // the test source's parameters raise none
    var.PutVar(MX_INFO_TEST_MODE, 0, I4(1), 1);
    var.PutVar(MX_INFO_GRAPH_HIST_PERIOD, 0, I4(1), 1); // changes nothing, still announced
    var.PutVar(MX_INFO_CAPTURE_COM, 0, I4(1), 1);
    EXPECT_FALSE(var.PutVar(MX_NETSTATUS_HOST_IP, 0, Text(L"no host!"), 1)) << "a refused write raises none";
    var.PutVarInt(9999, 0, 5);
    // ElementsAre checks order and number together. Eight writes follow the start, and five
    // announce themselves: the two test source parameters and the refused host name are missing.
    // Index 3 on the first write still gives a single event.
    EXPECT_THAT(host.Take(), ElementsAre(MX_INFO_M_END, MX_INFO_CAPTURE_LOG, MX_INFO_GRAPH_HIST_PERIOD,
                                         MX_INFO_CAPTURE_COM, 9999));
    EXPECT_EQ(engine.GetI1(MX_VAR_TEST_MODE), 1) << "the test mode reaches the engine";
    // This variable gives back the integer that was written even when a float is asked for, unlike
    // the free variables, which convert on reading.
    EXPECT_EQ(var.GetVar(MX_INFO_TEST_BG, 0, mx::VT_R4, 1), I4(3)) << "returned as stored";
    EXPECT_TRUE(hub.video.testImage.IsEnabled());
    // The flag was raised by hand, so it is lowered by hand before the fixture takes the facade
    // down.
    hub.started.store(false);
}

TEST_F(VariableAccess, StatisticsCellsAreColouredOnlyWhileAQuestionTestRuns) {
    // An arbitrary start value, so that the last check can show that no refused call wrote to the
    // colour.
    mx::DWORD colour = 0x123456;
    EXPECT_FALSE(var.UpdateColor(MX_INFO_STAT_VAR, 200, 0, &colour)) << "no question test";
    EXPECT_FALSE(var.UpdateColor(MX_INFO_STAT_VAR, 100, 0, &colour)) << "not a statistics variable";
    EXPECT_FALSE(var.UpdateColor(MX_INFO_M_M, 200, 0, &colour)) << "no measurement result";
    EXPECT_FALSE(var.UpdateColor(MX_INFO_STAT_CALC, 200, 0, &colour));
    EXPECT_FALSE(var.UpdateColor(MX_INFO_STAT_VAR, 200, 0, nullptr));
    EXPECT_EQ(colour, 0x123456u);
}

} // namespace
