// Engine settings through the host's profile: defaults, load, save and their guards. The defaults run as the
// engine's start runs them: while the start counter holds back the reactions to changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "MxEngine/base/FRAME_IMG.h"
#include "MxEngine/front/tests/support/TestHost.h"
#include "MxEngine/include/CMXEngineConfig.h"

namespace {

// Runs the settings store against a test host whose profile a test can fill, copy and inspect.
// Entries go into the host first; then Start, SetDefaults or Load carries them into the store's
// variables, where the test reads them back, while Save, RegSave and SaveStr carry values the
// other way. The table kKeys ties each profile key to a variable id and to one part of it, named
// by F, and serves both the defaults test and the round trip. Hosts and engines are local to a
// test or a loop pass, so no setting leaks from one to the next.
enum class F { I1, I2, F1, F2, Text };

// One row of kKeys. The id alone does not identify a row, because two keys can share a variable:
// filterCropX is I1 of 41 and filterCropY is I2 of 41. A Text row carries 0 as its default only to
// fill the column; the tests compare texts separately.
struct Key {
    const wchar_t* key;
    int id;
    F field;
    double defaultValue; // NaN: the defaults give the field no value
};

// NaN differs from every number and from itself, so a row with this value has to be recognised
// with std::isnan; a test with == would never match. Zero cannot do this job, since it is a real
// default of many rows.
constexpr double kUnset = NAN;

// The settings keys with the values SetDefaults gives them.
const std::vector<Key> kKeys = {
    {L"filterSP", 26, F::I1, 1},
    {L"filterDeltaLO", 22, F::F1, 8.0},
    {L"filterDeltaLOF", 23, F::F1, 8.0},
    {L"filterDeltaStretch", 24, F::I1, 0},
    {L"filterDeltaMSCONT", 25, F::I1, 0},
    {L"filterFPS2X", 56, F::I1, kUnset},
    {L"filterAM", 27, F::F1, 16.0},
    {L"filterCTf", 28, F::F1, 4.0},
    {L"filterBTf", 29, F::I1, 1},
    {L"filterFPSDIV", 55, F::I1, 0},
    {L"filterDISTORTION", 43, F::I1, 0},
    {L"filterStabX", 44, F::I1, 0},
    {L"filterStabY", 45, F::I1, 0},
    {L"dPt", 57, F::F1, 5.0},
    {L"filterCropX", 41, F::I1, 0},
    {L"filterCropY", 41, F::I2, 0},
    {L"filterCropXPos", 42, F::I1, 0},
    {L"filterCropYPos", 42, F::I2, 0},
    {L"filterCropXf", 39, F::F1, 0},
    {L"filterCropYf", 39, F::F2, 0},
    {L"filterCropXfPos", 40, F::F1, 0},
    {L"filterCropYfPos", 40, F::F2, 0},
    {L"filterMotion", 30, F::I1, 0},
    {L"filterMotion10X", 31, F::I1, 1},
    {L"filterMotionLevel", 32, F::F1, 0.1},
    {L"filterMotionLevel2", 33, F::F1, 150.0},
    {L"filterMotionAR", 35, F::I1, kUnset},
    {L"filterNSkip", 36, F::I1, 20},
    {L"filterHistNW", 37, F::I1, 1},
    {L"filterBwtF6Hi", 46, F::I1, 10},
    {L"filterBwtF6Lo", 47, F::I1, 0},
    {L"filterF6N", 48, F::I1, 100},
    {L"filterCAMPOS", 49, F::I1, 0},
    {L"filterCONTOUR", 50, F::I1, 0},
    {L"filterCONTOUR_FACES", 51, F::I1, 3},
    {L"filterGPU", 52, F::I1, 0},
    {L"filterGlobal", 53, F::I1, 0},
    {L"audioDelay", 81, F::F1, kUnset},
    {L"audioPeriod", 83, F::I1, 1000},
    {L"K", 4, F::F1, 1.0},
    {L"TH", 5, F::F1, 2.0},
    {L"N0", 9, F::I1, 100},
    {L"N1", 10, F::I1, 10},
    {L"N2", 11, F::I1, 2},
    {L"audioSensitivity", 454, F::F1, 5.0},
    {L"FPS_PERIOD", 65, F::F1, 2.0},
    {L"FPSMAXF", 72, F::F1, 0.0},
    {L"FPSMAXR", 73, F::F1, 5.0},
    {L"FPS_TURBO", 74, F::I1, 0},
    {L"statLD_Enable", 120, F::I1, 0},
    {L"statLD_Mode", 122, F::I1, kUnset},
    {L"statLD_ModeOpposite", 123, F::I1, kUnset},
    {L"statLD_ModeCmp", 124, F::I1, kUnset},
    {L"statLD_Period", 118, F::F1, 10.0},
    {L"statLD_PeriodBase", 119, F::F1, 3.0},
    {L"statLD_LTH", 121, F::F1, 0.25},
    {L"srcColor", 86, F::I1, 1},
    {L"statSin", 468, F::F1, 1.0},
    {L"histFn", 469, F::I1, 0},
    {L"virtualPosEnable", 88, F::I1, 0},
    {L"macroEnable", 94, F::I1, 0},
    {L"macroLevelL", 95, F::I1, 150},
    {L"macroLevelS", 96, F::F1, 5.0},
    {L"macroAura", 97, F::I1, 1},
    {L"macroFace", 98, F::I1, 0},
    {L"faceEnable", 455, F::I1, 1},
    {L"faceQuality", 456, F::I1, 4},
    {L"faceScale", 457, F::F1, 1.0},
    {L"faceQualitySizeMin", 458, F::I1, 200},
    {L"faceQualitySizeMax", 459, F::I1, 4000},
    {L"faceDraw", 460, F::I1, 0},
    {L"faceSync", 467, F::I1, 2},
    {L"facePath", 465, F::Text, 0},
    {L"facePath2", 466, F::Text, 0},
    {L"filterDisableA", 102, F::I1, 0},
    {L"filterDisableB", 103, F::I1, 0},
    {L"filterDisablePROCF", 104, F::I1, 1},
    {L"filterDisable2X", 105, F::I1, 0},
    {L"filterDisableMX0", 106, F::I1, 0},
    {L"filterDisableMX1", 107, F::I1, 0},
    {L"filterDisableMX2", 108, F::I1, 0},
    {L"filterDisableFFTU", 109, F::I1, 0},
    {L"filterDisableEntr", 110, F::I1, kUnset},
    {L"filterDisableAudio", 111, F::I1, 1},
    {L"filterDisableAutoDR", 112, F::I1, 0},
    {L"filterDisableP7", 113, F::I1, kUnset},
    {L"filterDisableP6", 114, F::I1, kUnset},
    {L"filterDisableF5X", 115, F::I1, kUnset},
    {L"stateCritical", 169, F::F1, 0.6},
    {L"stateCriticalL", 161, F::F1, 0.6},
    {L"stateCustomerL", 162, F::F1, 0.0},
    {L"stateCriticalS", 163, F::F1, kUnset},
    {L"stateCriticalK", 164, F::F1, kUnset},
    {L"faceCapture", 464, F::I1, kUnset},
    {L"STAT_RES_P7_LEVEL", 159, F::F1, 0.8},
    {L"STAT_RES_P6_LEVEL", 158, F::F1, 0.8},
    {L"STAT_RES_F5X_LEVEL", 160, F::F1, 0.8},
    {L"modeRelax", 17, F::I1, 0},
    {L"modeResult", 14, F::I1, 512},
    {L"modeAura", 15, F::I1, 771},
    {L"audioTH", 82, F::F1, 0.3},
    {L"bgColor", 85, F::I1, 0},
    {L"modeB", 16, F::I1, 1},
};

// Widens the chosen part to double, which holds every int and float exactly, so one return type
// serves both and the round trip can still compare ints for equality. The getter's result is
// dereferenced at once, so the id has to be one the store knows. Callers sort out Text rows first;
// the 0 returned for them is no value of the store.
double FieldOf(CMXEngineConfig& s, const Key& k) {
    switch (k.field) {
    case F::I1:
        return *s.GetI1(k.id, 0);
    case F::I2:
        return *s.GetI2(k.id, 0);
    case F::F1:
        return *s.GetF1(k.id, 0);
    case F::F2:
        return *s.GetF2(k.id, 0);
    case F::Text:
        return 0;
    }
    // Each enumerator has returned by now; this gives a result for a field outside the
    // enumeration, where control would otherwise run off the end of a function that must return a
    // value.
    return 0;
}

// Converts each wide character to one char by plain narrowing, with no encoding step. That suits
// the ASCII keys and number texts used here; a character beyond that range would come out altered
// in the trace.
std::string Narrow(const wchar_t* w) {
    return std::string(w, w + std::wcslen(w));
}

// Calls SetDefaults directly instead of Start, so the reads and values checked are those of the
// defaults alone. Rows marked kUnset must still be read from the profile; only their value is left
// unchecked.
TEST(SettingsTest, DefaultsReadEveryKeyAndLeaveTheDefaultValues) {
    TestHost host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    // With a frame size known, the reset that a filter switch asks for waits for the next frame instead of
    // clearing the statistics variables at once, so the defaults stay as written.
    store.PutI(MX_VAR_SIZE, 64, 48, 0, false);
    // Forgets what was read while the engine was created, or a key read only then would pass as
    // read by SetDefaults.
    host.reads.clear();
    store.SetDefaults();

    for (const Key& k : kKeys) {
        SCOPED_TRACE(Narrow(k.key));
        EXPECT_TRUE(host.WasRead(L"engine", k.key));
        if (!std::isnan(k.defaultValue) && k.field != F::Text) {
            EXPECT_NEAR(FieldOf(store, k), k.defaultValue, 1e-6);
        }
    }
    EXPECT_EQ(*store.GetI1(MX_VAR_N0_RQST, 0), 100);
    EXPECT_EQ(*store.GetI1(MX_VAR_N1_RQST, 0), 10);
    EXPECT_EQ(*store.GetI1(MX_VAR_N2_RQST, 0), 2);
    EXPECT_EQ(*store.GetI1(MX_VAR_CFG_INIT, 0), 1);
    // The table loop skips text values, so the two face paths are compared here. Each doubled
    // backslash is a single one in the stored path.
    EXPECT_STREQ(store.GetStr(MX_FACE_PATH), L".\\ocv\\ms_face.xml");
    EXPECT_STREQ(store.GetStr(MX_FACE_PATH2), L".\\ocv\\haarcascade_profileface.xml");
    const std::wstring root = store.GetStr(MX_VAR_ROOT_PATH);
    // The root path depends on where the test runs, so only its form is checked. The assertion has
    // to stop the test on an empty path, because back() on an empty string is undefined.
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(root.back(), L'/');
}

TEST(SettingsTest, HostThatLeavesTextsEmptyEmptiesTheFacePaths) {
    TestHost host;
    // Has to be set before Start, whose defaults read the texts: from then on the host answers a
    // text read with an empty text rather than the default it was offered. For a path the empty
    // answer is taken as the value.
    host.textReadsEchoDefault = false;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    host.Engine()->Start();
    EXPECT_STREQ(store.GetStr(MX_FACE_PATH), L"");
    EXPECT_STREQ(store.GetStr(MX_FACE_PATH2), L"");
    EXPECT_NEAR(*store.GetF1(MX_VAR_K, 0), 1.0, 1e-6); // an empty float text keeps the default
}

// Each row gets a value made from its place in the table, so two keys that were swapped, or two
// parts of a variable that were mixed up, show as a wrong number. filterCropX is row 15 and
// filterCropY row 16: variable 41 holds 1015 in I1 and 1016 in I2, and both must return from the
// profile.
TEST(SettingsTest, SaveWritesEveryKeyAndLoadBringsEveryFieldBack) {
    TestHost host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    host.Engine()->Start();

    // Give every keyed field a value of its own.
    int n = 0;
    for (const Key& k : kKeys) {
        ++n;
        switch (k.field) {
        case F::I1:
            store.PutI1(k.id, 1000 + n, 0, false);
            break;
        case F::I2:
            store.PutI2(k.id, 1000 + n, 0, false);
            break;
        // Quarters are exact in binary floating point, so the stored value has no rounding of its
        // own: dPt, row 14, gets 3.5.
        case F::F1:
            store.PutF1(k.id, 0.25f * n, 0, false);
            break;
        case F::F2:
            store.PutF2(k.id, 0.25f * n, 0, false);
            break;
        case F::Text:
            store.PutStr(k.id, (L"path" + std::to_wstring(n)).c_str(), false, 0, 0);
            break;
        }
    }
    // These puts have to follow the loop, which would otherwise overwrite the global filter's 0
    // with 1000 + n. The values 31 and 7 lie outside the loop's range, so they show that a save
    // takes the window in use and not the request the loop has set.
    store.PutI1(MX_VAR_N1, 31, 0, false);
    store.PutI1(MX_VAR_N2, 7, 0, false);
    store.PutI1(MX_FILTER_GLOBAL, 0, 0, false); // keep the plain layout for the statistics variable 169
    store.Save();
    for (const Key& k : kKeys)
        EXPECT_TRUE(host.Has(L"engine", k.key)) << Narrow(k.key);

    // A second host and engine share nothing with the first but the copied profile, so a value
    // found in the new store can only have come through it. The copy has to be made before Start,
    // which reads it.
    TestHost other;
    other.profile = host.profile;
    ASSERT_NE(other.CreateEngine(), nullptr);
    CMXEngineConfig& loaded = *other.Engine()->GetConfig();
    other.Engine()->Start();
    // Restarts the numbering; both loops walk kKeys in the same order, so a row meets the n it was
    // given before.
    n = 0;
    for (const Key& k : kKeys) {
        ++n;
        SCOPED_TRACE(Narrow(k.key));
        // The special ids come before the tests on the field, as they are integer rows too and
        // would otherwise be expected to hold 1000 + n.
        if (k.id == MX_VAR_N1_RQST) {
            EXPECT_EQ(*loaded.GetI1(k.id, 0), 31); // saved from the window in use
        } else if (k.id == MX_VAR_N2_RQST) {
            EXPECT_EQ(*loaded.GetI1(k.id, 0), 7);
        } else if (k.id == MX_FILTER_GLOBAL) {
            EXPECT_EQ(*loaded.GetI1(k.id, 0), 0);
        } else if (k.field == F::Text) {
            EXPECT_EQ(std::wstring(loaded.GetStr(k.id)), L"path" + std::to_wstring(n));
        } else if (k.field == F::F1 || k.field == F::F2) {
            // Floats travel through the profile as text, hence a tolerance here, while the
            // integers below must match exactly.
            EXPECT_NEAR(FieldOf(loaded, k), 0.25 * n, 1e-3);
        } else {
            EXPECT_EQ(FieldOf(loaded, k), 1000 + n);
        }
    }
}

// The keys are present and hold 0, which is not the same case as an absent key: a stored 0 must
// also give way to 100, 10 and 2.
TEST(SettingsTest, ZeroWindowRequestsLoadAsTheirDefaults) {
    TestHost host;
    for (const wchar_t* key : {L"N0", L"N1", L"N2"})
        host.WriteProfileIntEx(L"engine", key, 0);
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    host.Engine()->Start();
    EXPECT_EQ(*store.GetI1(MX_VAR_N0_RQST, 0), 100);
    EXPECT_EQ(*store.GetI1(MX_VAR_N1_RQST, 0), 10);
    EXPECT_EQ(*store.GetI1(MX_VAR_N2_RQST, 0), 2);
}

// Three cases differ. A text with no leading number gives 0; "  3.5xyz" gives 3.5, as leading
// blanks are skipped and reading stops at the x; an empty text counts as no value and leaves the
// default 5. Zero and both other results are exact as floats, so plain equality will do.
TEST(SettingsTest, FloatTextsThatAreNoNumberLoadAsZero) {
    TestHost host;
    host.WriteProfileStringEx(L"engine", L"K", L"abc");
    host.WriteProfileStringEx(L"engine", L"TH", L"  3.5xyz");
    host.WriteProfileStringEx(L"engine", L"dPt", L"");
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    host.Engine()->Start();
    EXPECT_EQ(*store.GetF1(MX_VAR_K, 0), 0.0f);
    EXPECT_EQ(*store.GetF1(MX_VAR_TH, 0), 3.5f);
    EXPECT_EQ(*store.GetF1(MX_FILTER_DPT, 0), 5.0f);
}

// Unlike "abc", these texts do parse, but not to a finite float, and they fall back to the default
// instead of 0. 1e39 is an ordinary double yet exceeds the largest float, about 3.4e38, so a check
// made before narrowing to float would let it through.
TEST(SettingsTest, FloatTextsThatAreNoFiniteFloatLoadAsTheDefault) {
    for (const wchar_t* text : {L"nan", L"NaN", L"inf", L"-inf", L"infinity", L"1e39", L"-1e39"}) {
        SCOPED_TRACE(Narrow(text));
        TestHost host;
        host.WriteProfileStringEx(L"engine", L"statSin", text);
        host.WriteProfileStringEx(L"engine", L"K", text);
        ASSERT_NE(host.CreateEngine(), nullptr);
        CMXEngineConfig& store = *host.Engine()->GetConfig();
        host.Engine()->Start();
        EXPECT_EQ(*store.GetF1(MX_VAR_STAT_CFG_SIN, 0), 1.0f);
        EXPECT_EQ(*store.GetF1(MX_VAR_K, 0), 1.0f);
        // Runs the signal on the loaded settings, because a NaN or infinity let in by the load
        // would spread through the arithmetic into the result.
        host.Engine()->TestSignal();
        EXPECT_TRUE(std::isfinite(*store.GetF1(MX_VAR_STAT_RES_SIN, 0)));
    }
}

// The LD statistics keep their settings with the store's: one load and one save of them per request.
TEST(SettingsTest, RegLoadAndRegSaveTakeTheLDSettingsOnce) {
    // Keeps the name of each integer write, as a plain total could not tell one key written twice
    // from two keys written once.
    class CountingHost : public TestHost {
    public:
        int WritesOf(const std::wstring& entry) const {
            return static_cast<int>(std::count(written.begin(), written.end(), entry));
        }
        // Still hands the write to TestHost, so the profile is filled as with the plain host. Only
        // integer entries pass through here, so WritesOf says nothing of texts or blocks.
        void WriteProfileIntEx(const wchar_t* section, const wchar_t* entry, int value) override {
            written.emplace_back(entry);
            TestHost::WriteProfileIntEx(section, entry, value);
        }
        std::vector<std::wstring> written;
    } host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    host.Engine()->Start();
    const std::wstring key = std::wstring(mxvars::TagName(MX_VAR_STAT_RES_A1)) + L"_Calc";
    // Start has already read settings, so the list is emptied to leave just the reads of RegLoad;
    // the list of writes is emptied before RegSave for the same reason.
    host.reads.clear();
    host.Engine()->RegLoad();
    EXPECT_EQ(std::count(host.reads.begin(), host.reads.end(), TestHost::Key{L"engine", key}), 1);
    host.written.clear();
    host.Engine()->RegSave();
    EXPECT_EQ(host.WritesOf(key), 1);
}

// The write counter is set to zero once and then runs on, so the later zero also proves that Start
// itself writes nothing. The last step, with the lock released, shows that RegSave does write once
// nothing holds it back.
TEST(SettingsTest, NothingIsSavedBeforeTheFirstDefaultsOrWhileLocked) {
    TestHost host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    host.writes = 0;
    store.Save();
    EXPECT_EQ(host.writes, 0);
    EXPECT_TRUE(host.profile.empty());

    host.Engine()->Start();
    // Set as the front sets it: the engine's threads read the flag meanwhile.
    std::atomic_ref<int>(*host.Engine()->GetLockCell()).store(1);
    store.Save();
    host.Engine()->RegSave();
    EXPECT_EQ(host.writes, 0);
    std::atomic_ref<int>(*host.Engine()->GetLockCell()).store(0);
    host.Engine()->RegSave();
    EXPECT_GT(host.writes, 0);
}

TEST(SettingsTest, FacePathIsWrittenOnlyWhenItDiffers) {
    TestHost host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    host.Engine()->Start();
    store.Save();
    ASSERT_TRUE(host.Has(L"engine", L"facePath"));
    // Replaces the entry through the host, so that the profile is known to hold exactly the path
    // the store has.
    host.profile.erase({L"engine", L"facePath"});
    host.WriteProfileStringEx(L"engine", L"facePath", L".\\ocv\\ms_face.xml");
    // Taken after the test's own write, so that the comparisons below count only what SaveStr
    // does.
    const int before = host.writes;
    store.SaveStr(MX_FACE_PATH, L"facePath");
    EXPECT_EQ(host.writes, before);
    store.PutStr(MX_FACE_PATH, L"other.xml", false, 0, 0);
    store.SaveStr(MX_FACE_PATH, L"facePath");
    EXPECT_EQ(host.writes, before + 1);
    EXPECT_EQ(host.Find(L"engine", L"facePath")->text, L"other.xml");
}

// 0.1f is really about 0.100000001, and printing it with more digits than a float needs would show
// that. The shortest form that reads back as the same float is 0.1, and 150 gets neither a decimal
// point nor an exponent.
TEST(SettingsTest, FloatsAreWrittenInShortestGeneralForm) {
    TestHost host;
    ASSERT_NE(host.CreateEngine(), nullptr);
    CMXEngineConfig& store = *host.Engine()->GetConfig();
    store.WriteProfileFloat(L"x", 0.1f);
    store.WriteProfileFloat(L"y", 150.0f);
    EXPECT_EQ(host.Find(L"engine", L"x")->text, L"0.1");
    EXPECT_EQ(host.Find(L"engine", L"y")->text, L"150");
}

// The stored width and height ask for 8 * 8 = 64 bytes. The 63 given are one short, and the mask
// must stay empty rather than be filled in part.
TEST(SettingsTest, MaskBlockOfTheWrongSizeIsNotLoaded) {
    TestHost host;
    host.WriteProfileIntEx(L"engine", L"srcMaskImgW", 8);
    host.WriteProfileIntEx(L"engine", L"srcMaskImgH", 8);
    std::vector<std::uint8_t> block(63, 255);
    host.WriteProfileBinEx(L"engine", L"srcMaskImg", block.data(), static_cast<int>(block.size()));
    ASSERT_NE(host.CreateEngine(), nullptr);
    host.Engine()->Start();
    EXPECT_TRUE(host.Engine()->GetSrcMaskStore()->IsEmpty());

    block.assign(64, 255);
    host.WriteProfileBinEx(L"engine", L"srcMaskImg", block.data(), 64);
    // Width and height are still in the profile, so only the block has changed. Load is called on
    // the running engine, which shows that a refused block does not keep a later good one out.
    host.Engine()->GetConfig()->Load();
    EXPECT_EQ(host.Engine()->GetSrcMaskStore()->Width(), 8);
    EXPECT_EQ(host.Engine()->GetSrcMaskStore()->Height(), 8);
}

} // namespace
