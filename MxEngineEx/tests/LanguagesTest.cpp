// Languages: the shipped English and German texts, English underneath the chosen language, composed keys,
// the product name, the language list made once per Init, and languages without English or that do not parse.
#include "MxEngineEx/core/CMxExLang.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

namespace {

using namespace CMxEngineExNS;

// Maps null to a visible marker, because building a std::wstring from null is undefined. The
// checks can then tell "no text" from an empty text.
std::wstring Text(const wchar_t* text) {
    return text != nullptr ? text : L"(null)";
}

// Members are built in the order they stand and torn down in reverse. The folder must exist before
// config points XDG_CONFIG_HOME at it, and both must come before the facade; lang only refers into
// the facade's hub, so it must follow the facade.
class Languages : public ::testing::Test {
protected:
    Languages() { reg.Connect(&facade); }

    // Reads the setting back through reg, so a test sees what Init or Select really stored.
    // "(none)" comes back when no value is there.
    std::wstring StoredChoice() {
        wchar_t text[16] = {};
        reg.GetProfileStringEx(L"0\\Settings", L"lang", text, 16, L"(none)");
        return text;
    }

    mx::test::TempFolder folder;
    mx::test::EnvScope config{"XDG_CONFIG_HOME", folder.Path().string()};
    FreshSettingsRoots roots;
    CMxEngineEx21 facade{0, 0};
    CMxExLang& lang = facade.Hub()->language;
    TestHostReg reg{0};
};

TEST_F(Languages, GermanOverEnglishAndEnglishOverGerman) {
    // Stored in capitals on purpose: Init still has to find German, and the value read back below
    // is the lower-case "de".
    reg.WriteProfileStringEx(L"0\\Settings", L"lang", L"DE");
    lang.Init(L"murvex");
    EXPECT_EQ(Text(lang.Name(0)), L"Deutsch");
    EXPECT_EQ(Text(lang.Name(1)), L"English");
    // An index past the end gives an empty name, not null, which Text would show as "(null)".
    EXPECT_EQ(Text(lang.Name(2)), L"");
    EXPECT_TRUE(lang.IsSelected(0));
    EXPECT_FALSE(lang.IsSelected(1));
    EXPECT_EQ(Text(lang.Get(L"BUTTON_YES", nullptr)), L"Ja");
    EXPECT_EQ(Text(lang.Get(L"MESSAGE_LD_WARNING_FPS", nullptr)),
              L"The frame rate is too low for a question test.");
    EXPECT_EQ(Text(lang.Get(L"STR_ONLY_GERMAN", nullptr)), L"Nur auf Deutsch");
    EXPECT_EQ(StoredChoice(), L"de");

    ASSERT_TRUE(lang.Select(1));
    EXPECT_EQ(Text(lang.Get(L"BUTTON_YES", nullptr)), L"Yes");
    EXPECT_EQ(Text(lang.Get(L"STR_ONLY_GERMAN", nullptr)), L"Nur auf Deutsch")
        << "a key English lacks keeps its text";
    EXPECT_TRUE(lang.IsSelected(1));
    EXPECT_EQ(StoredChoice(), L"en");
    // With two languages the valid indexes are 0 and 1, so these try one step beyond each end.
    EXPECT_FALSE(lang.Select(2));
    EXPECT_FALSE(lang.Select(-1));

    // A second Init lists each language once.
    lang.Init(L"murvex");
    EXPECT_EQ(Text(lang.Name(1)), L"English");
    EXPECT_EQ(Text(lang.Name(2)), L"");
    EXPECT_TRUE(lang.IsSelected(1)) << "the stored choice, English, is selected again";
}

TEST_F(Languages, TextsByKeyNumberAndComposition) {
    lang.Init(L"murvex");
    EXPECT_EQ(StoredChoice(), L"(none)") << "the stored \"zq\" selects nothing";
    EXPECT_EQ(Text(lang.Get(L"BUTTON_YES", L"default")), L"Yes")
        << "English is loaded underneath all the same";
    ASSERT_TRUE(lang.Select(1));
    // Text in front of a braced key is kept, as the slash is here, but text after the last key is
    // dropped. A composed string with an unknown key gives an empty text even when the default is
    // null.
    EXPECT_EQ(Text(lang.Get(L"{BUTTON_YES}/{BUTTON_NO}", nullptr)), L"Yes/No");
    EXPECT_EQ(Text(lang.Get(L"Answer: {BUTTON_YES}", nullptr)), L"Answer: Yes");
    EXPECT_EQ(Text(lang.Get(L"{BUTTON_YES} please", nullptr)), L"Yes")
        << "plain words after the key are no key";
    EXPECT_EQ(Text(lang.Get(L"{BUTTON_YES}{BUTTON_NO}", nullptr)), L"YesNo");
    EXPECT_EQ(Text(lang.Get(L"{NO_SUCH_KEY}!", nullptr)), L"");
    EXPECT_EQ(Text(lang.Get(L"NO_SUCH_KEY", L"fallback")), L"fallback");
    EXPECT_EQ(Text(lang.Get(L"NO_SUCH_KEY", nullptr)), L"(null)");
    EXPECT_EQ(Text(lang.Get(L"EMPTY", nullptr)), L"");
    // Number 0 belongs to the key EMPTY, whose text is empty, so a failed search shows as -1 and
    // not as 0.
    EXPECT_EQ(lang.Find(L"EMPTY"), 0);
    EXPECT_EQ(lang.Find(L""), -1);
    EXPECT_EQ(lang.Find(nullptr), -1);
    const int yes = lang.Find(L"BUTTON_YES");
    EXPECT_GT(yes, 0);
    EXPECT_EQ(Text(lang.Get(yes, nullptr)), L"Yes");
    EXPECT_EQ(Text(lang.Get(100000, L"out")), L"out");

    EXPECT_EQ(Text(lang.Get(L"STR_FRAME_CAPTION", nullptr)), L"ZUQ MURVEX");
    EXPECT_EQ(Text(lang.Get(L"STR_LANGUAGE_FILE", nullptr)), L"murvex.xml");
    // Each occurrence of the name is replaced, not just the first.
    EXPECT_EQ(Text(lang.Rename(L"Murvex and Murvex")), L"ZUQ MURVEX and ZUQ MURVEX");
    EXPECT_EQ(Text(lang.Get(L"INFO_CFG_FLT_CONTOUR_FACE10", nullptr)),
              L"Face contour over N frames (N at most)");
}

TEST_F(Languages, WithoutEnglishEachLanguageStandsAloneAndBrokenFilesAreLeftOut) {
    mx::test::TempFolder languages;
    for (const char* id : {"fr", "it", "xx"})
        std::filesystem::create_directories(languages / id);
    // Covers three forms of entry: an item with an id, an element whose own name is the key, and
    // an empty id, which is skipped. The unnamed stream closes at the end of the statement, so the
    // file is complete before Init reads it.
    std::ofstream(languages / "fr" / "murvex.xml") << "<t lang_name=\"Français\"><item id=\"A\">Oui</item>"
                                                      "<B>Non</B><str id=\"\">skipped</str></t>";
    std::ofstream(languages / "it" / "murvex.xml")
        << "<t lang_name=\"Italiano\"><str id=\"C\">Ciao</str></t>";
    std::ofstream(languages / "xx" / "murvex.xml") << "<t lang_name=\"Broken\"><str id=\"A\">";
    // A folder bearing the file's name, so there is an entry at that path but no file to parse.
    std::filesystem::create_directories(languages / "yy" / "murvex.xml");
    lang.SetFolder(languages.Path().wstring());
    reg.WriteProfileStringEx(L"0\\Settings", L"lang", L"fr");
    lang.Init(L"murvex");
    EXPECT_EQ(Text(lang.Name(0)), L"Français");
    EXPECT_EQ(Text(lang.Name(1)), L"Italiano");
    EXPECT_EQ(Text(lang.Name(2)), L"");
    EXPECT_EQ(Text(lang.Get(L"A", nullptr)), L"Oui");
    EXPECT_EQ(Text(lang.Get(L"B", nullptr)), L"Non");
    ASSERT_TRUE(lang.Select(1));
    EXPECT_EQ(Text(lang.Get(L"C", nullptr)), L"Ciao");
    // Key A is still known from French, so the result is its cleared, empty text and not the
    // default.
    EXPECT_EQ(Text(lang.Get(L"A", L"default")), L"") << "cleared: there is no English underneath";

    // A language whose file broke after the listing cannot be selected.
    std::ofstream(languages / "fr" / "murvex.xml") << "<t";
    // The list from Init still holds French at 0, so Select fails on reading the file, and the
    // Italian texts must survive that.
    EXPECT_FALSE(lang.Select(0));
    EXPECT_EQ(Text(lang.Get(L"C", nullptr)), L"Ciao");

    // No folder: no languages, every text its default.
    CMxExLang none;
    none.SetFolder((languages / "missing").wstring());
    none.Init(L"murvex");
    EXPECT_EQ(Text(none.Name(0)), L"");
    EXPECT_EQ(Text(none.Get(L"A", L"default")), L"default");
}

} // namespace
