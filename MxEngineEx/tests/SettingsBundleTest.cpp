// Settings bundles: the exact export text, imports on another core and for one core only, the all-groups load
// with its exclusions and the docking workspace, refused bundles that change nothing, secrets that never
// travel, and a bundle too large for the host's buffer. The host's profile and the bundles meet in one store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/EventLog.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/settings/Registry.h"

namespace {

using namespace CMxEngineExNS;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// SaveSettings is handed a pointer and no length, so every buffer given to it must have this full
// size.
constexpr std::size_t kBuffer = 8 * 1024 * 1024;
// Groups of a core lie under its number, as in "\0\Capture"; shared groups such as "\Settings" lie
// directly below this key.
const std::wstring kRoot = L"SOFTWARE\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx";

// Gives each test a temporary settings store, a first core with its host, and a zeroed buffer. The
// order of the members matters: the configuration folder is redirected before the settings roots,
// the core and the host are built, and it is restored only after they are gone.
class Bundles : public ::testing::Test {
protected:
    Bundles() : buffer(kBuffer, '\0') { reg.Connect(&facade); }

    mx::SettingsStore& Store() { return mx::GetRegistryRoot(mx::RegRoot::CurrentUser); }
    // Reads up to the first zero byte, so bytes behind the end of a bundle are not seen.
    std::string Text() const { return std::string(buffer.data()); }
    // Clears the whole buffer first, which also supplies the terminator. The text must be shorter
    // than the buffer; this is not checked.
    void Put(const std::string& text) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        std::memcpy(buffer.data(), text.data(), text.size());
    }

    mx::test::TempFolder folder;
    mx::test::EnvScope config{"XDG_CONFIG_HOME", folder.Path().string()};
    FreshSettingsRoots roots;
    CMxEngineEx21 facade{0, 0};
    TestHostReg reg{0};
    std::vector<char> buffer;
    mx::test::EventLogCapture log;
};

TEST_F(Bundles, AGroupExportsAsThisExactText) {
    // The host's profile writes where the bundles read.
    reg.WriteProfileIntEx(L"0\\Capture", L"a", -1);
    // Has letters beyond ASCII, which stay as they are in the UTF-8 text, and the marks & < >,
    // which must come out as entities.
    reg.WriteProfileStringEx(L"0\\Capture", L"name", L"Grüße & <Co>");
    const unsigned char blob[] = {0x00, 0xAB, 0x10};
    reg.WriteProfileBinEx(L"0\\Capture", L"blob", const_cast<unsigned char*>(blob), 3);
    reg.WriteProfileIntEx(L"0\\Capture\\sub", L"x", 5);
    Store().CreateKey(kRoot + L"\\0\\Capture\\empty");
    // A 64-bit value has no type of its own in a bundle: it is exported as a bare element without
    // type or content, just like the empty key.
    Store().SetQword(kRoot + L"\\0\\Capture", L"wide", 7);

    ASSERT_EQ(reg.SaveSettings(buffer.data(), L"Capture", false), 1);
    // Subkeys come before values, and "empty" before "sub" although it was made later; the values
    // follow in the order they were written. A DWORD is printed with its sign, hence -1. Only the
    // declaration ends in CR LF, all other lines in LF, so an editor or a formatter that unifies
    // line ends would break the comparison.
    EXPECT_EQ(Text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<murvex>\n"
                      "\t<reg base=\"MurvexEx\\{CORE}\\Capture\">\n"
                      "\t\t<reg key=\"empty\" />\n"
                      "\t\t<reg key=\"sub\">\n"
                      "\t\t\t<reg key=\"x\" type=\"DWORD\">5</reg>\n"
                      "\t\t</reg>\n"
                      "\t\t<reg key=\"a\" type=\"DWORD\">-1</reg>\n"
                      "\t\t<reg key=\"name\" type=\"SZ\">Grüße &amp; &lt;Co&gt;</reg>\n"
                      "\t\t<reg key=\"blob\" type=\"BINARY\">00AB10</reg>\n"
                      "\t\t<reg key=\"wide\" />\n"
                      // The face capture writes its settings into the group before it is exported.
                      "\t\t<reg key=\"tImageAutoLifeTime\" type=\"DWORD\">30000</reg>\n"
                      "\t\t<reg key=\"nImageAuto\" type=\"DWORD\">3</reg>\n"
                      "\t\t<reg key=\"dImageAuto\" type=\"DWORD\">0</reg>\n"
                      "\t\t<reg key=\"bImageFile\" type=\"DWORD\">0</reg>\n"
                      "\t\t<reg key=\"bImageFileXML\" type=\"DWORD\">0</reg>\n"
                      "\t\t<reg key=\"bImageFileOriginal\" type=\"DWORD\">0</reg>\n"
                      "\t\t<reg key=\"bImageFileFace\" type=\"DWORD\">0</reg>\n"
                      "\t\t<reg key=\"bImagePrintSuspect\" type=\"DWORD\">0</reg>\n"
                      "\t\t<reg key=\"bFileCaptureGroupBy\" type=\"DWORD\">0</reg>\n"
                      "\t</reg>\n"
                      "</murvex>\n");

    // Saved again into the same text: one section, where it stood; another group comes after it.
    reg.WriteProfileIntEx(L"0\\Capture", L"a", 3);
    // Without reset the new section is added to the bundle already in the buffer, so the buffer is
    // input as well as output here.
    ASSERT_EQ(reg.SaveSettings(buffer.data(), L"DB", false), 1);
    ASSERT_EQ(reg.SaveSettings(buffer.data(), L"Capture", false), 1);
    const std::string text = Text();
    const std::string section = "MurvexEx\\{CORE}\\Capture\"";
    EXPECT_LT(text.find(section), text.find("MurvexEx\\{CORE}\\DB"));
    EXPECT_NE(text.find("<reg key=\"a\" type=\"DWORD\">3</reg>"), std::string::npos);
    // The first and the last occurrence are the same, so the second export replaced the old
    // section instead of adding another.
    EXPECT_EQ(text.find(section), text.rfind(section));
}

TEST_F(Bundles, AnImportRestoresEveryValueOnTheCoreThatLoadsIt) {
    reg.WriteProfileIntEx(L"0\\Capture", L"a", -1);
    const unsigned char blob[] = {0x00, 0xAB, 0x10};
    reg.WriteProfileBinEx(L"0\\Capture", L"blob", const_cast<unsigned char*>(blob), 3);
    reg.WriteProfileStringEx(L"0\\Capture\\sub\\deeper", L"text", L"Grüße");
    Store().CreateKey(kRoot + L"\\0\\Capture\\empty");
    ASSERT_EQ(reg.SaveSettings(buffer.data(), L"Capture", false), 1);
    // A copy, so that the import below depends on nothing but the text of the bundle.
    const std::string bundle = Text();

    CMxEngineEx21 other(2, 0);
    other.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 2), 1);
    TestHostReg otherReg(2);
    otherReg.Connect(&other);
    ASSERT_EQ(otherReg.LoadSettings(bundle.c_str(), L"Capture", nullptr), 1);
    // The bundle names its section with {CORE}, which the loading core fills in with its own
    // number: saved from 0, it lands under 2.
    const std::wstring key = kRoot + L"\\2\\Capture";
    // The stored DWORD is unsigned, so -1 appears as 0xFFFFFFFF; the host's integer call further
    // down turns it back into -1.
    EXPECT_EQ(Store().GetDword(key, L"a"), 0xFFFFFFFFu);
    EXPECT_EQ(Store().GetBinary(key, L"blob"), (std::vector<std::uint8_t>{0x00, 0xAB, 0x10}));
    EXPECT_EQ(Store().GetString(key + L"\\sub\\deeper", L"text"), L"Grüße");
    // Keys come into being only when a value is written below them, and the bundle's element for
    // this one holds none.
    EXPECT_FALSE(Store().KeyExists(key + L"\\empty")) << "a key without values is made by nothing";
    EXPECT_EQ(otherReg.GetProfileIntEx(L"2\\Capture", L"a", 0), -1);
}

TEST_F(Bundles, SectionsInsideACoreElementApplyToThatCoreOnly) {
    // Two sections for the same group, told apart only by the core element around them: the first
    // is for core 1, the second names no core.
    const char* bundle =
        "<murvex><core id=\"1\"><reg base=\"MurvexEx\\{CORE}\\DB\">"
        "<reg key=\"mode\" type=\"DWORD\">4</reg></reg></core>"
        "<core><reg base=\"MurvexEx\\{CORE}\\DB\"><reg key=\"zero\" type=\"DWORD\">1</reg></reg></core>"
        "</murvex>";
    ASSERT_EQ(reg.LoadSettings(bundle, L"DB", nullptr), 1);
    // The load answered 1 although the section for core 1 was passed over; core 0 must not show
    // its value.
    EXPECT_EQ(Store().GetDword(kRoot + L"\\0\\DB", L"mode"), std::nullopt);
    EXPECT_EQ(Store().GetDword(kRoot + L"\\0\\DB", L"zero"), 1u) << "a core element without an id is core 0";

    CMxEngineEx21 second(1, 0);
    second.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    TestHostReg secondReg(1);
    secondReg.Connect(&second);
    ASSERT_EQ(secondReg.LoadSettings(bundle, L"DB", nullptr), 1);
    EXPECT_EQ(Store().GetDword(kRoot + L"\\1\\DB", L"mode"), 4u);
}

TEST_F(Bundles, TheAllGroupsLoadSkipsTheExcludedAndFillsTheWorkspaceFromTheDockingPanes) {
    // Every section brings one value, so each rule of the load can be read from a single key: a
    // pane, an excluded group, both Settings groups, and a group that this kind of load leaves
    // out.
    const char* bundle =
        "<?xml version=\"1.0\"?><murvex>"
        "<reg base=\"MurvexEx\\Docking\"><reg key=\"pane\"><reg key=\"w\" type=\"DWORD\">300</reg>"
        "</reg></reg>"
        "<reg base=\"MurvexEx\\{CORE}\\Graph\"><reg key=\"period\" type=\"SZ\">30</reg></reg>"
        "<reg base=\"MurvexEx\\{CORE}\\Settings\"><reg key=\"lang\" type=\"SZ\">de</reg></reg>"
        "<reg base=\"MurvexEx\\Settings\"><reg key=\"default_set\" type=\"SZ\">A</reg></reg>"
        "<reg base=\"MurvexEx\\{CORE}\\VAR\"><reg key=\"MX_INFO_M_END\" type=\"SZ\">1</reg></reg>"
        "</murvex>";
    // A null group loads all groups, and the third argument lists those to leave out, separated by
    // "|".
    ASSERT_EQ(reg.LoadSettings(bundle, nullptr, L"engine|Graph"), 1);
    EXPECT_EQ(Store().GetDword(kRoot + L"\\Docking\\pane", L"w"), 300u);
    // The bundle has no Workspace section; the load writes the docking panes there a second time.
    EXPECT_EQ(Store().GetDword(kRoot + L"\\Workspace\\pane", L"w"), 300u);
    EXPECT_FALSE(Store().KeyExists(kRoot + L"\\0\\Graph")) << "excluded";
    EXPECT_EQ(Store().GetString(kRoot + L"\\0\\Settings", L"lang"), L"de");
    EXPECT_EQ(Store().GetString(kRoot + L"\\Settings", L"default_set"), L"A");
    EXPECT_FALSE(Store().KeyExists(kRoot + L"\\0\\VAR")) << "not one of the all-groups load";
    // The host is told once for the whole load, not once per group.
    EXPECT_EQ(reg.settingsLoads, 1);

    // "Settings" excludes the core's own settings group and the shared one.
    ASSERT_EQ(
        reg.LoadSettings("<murvex><reg base=\"MurvexEx\\{CORE}\\Settings\"><reg key=\"lang\" type=\"SZ\">"
                         "en</reg></reg></murvex>",
                         nullptr, L"Settings"),
        1);
    // The bundle carried "en", so the value from the first load shows that the exclusion held.
    EXPECT_EQ(Store().GetString(kRoot + L"\\0\\Settings", L"lang"), L"de");
    // The bundle is a good one; 0 comes from the unknown group name alone.
    EXPECT_EQ(reg.LoadSettings(bundle, L"NoSuchGroup", nullptr), 0);
}

TEST_F(Bundles, ABundleThatWouldLeaveItsGroupChangesNothing) {
    reg.WriteProfileIntEx(L"0\\Capture", L"kept", 1);
    // The first five keys are no single path component: they climb, contain a separator, are empty
    // or are missing. The last two sections name a base outside the group. "CaptureMore" begins
    // with the group's own name, so a plain comparison of the beginning would let it through.
    const char* bad[] = {
        "<reg key=\"..\"><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
        "<reg key=\"a/b\"><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
        "<reg key=\"a\\b\"><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
        "<reg key=\"\"><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
        "<reg><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
        "<reg base=\"MurvexEx\\{CORE}\\engine\"><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
        "<reg base=\"MurvexEx\\{CORE}\\CaptureMore\"><reg key=\"x\" type=\"DWORD\">1</reg></reg>",
    };
    for (const char* element : bad) {
        // Two good values stand before the bad element. A load that wrote while it was reading
        // would already have stored them, so the whole bundle has to be checked before the first
        // write.
        const std::string bundle =
            std::string("<murvex><reg base=\"MurvexEx\\{CORE}\\Capture\">") +
            "<reg key=\"kept\" type=\"DWORD\">2</reg><reg key=\"y\" type=\"SZ\">new</reg>" + element +
            "</reg></murvex>";
        // The answer 1 only says that the group is known; whether anything was imported has to be
        // read from the store.
        EXPECT_EQ(reg.LoadSettings(bundle.c_str(), L"Capture", nullptr), 1) << element;
        EXPECT_EQ(Store().GetDword(kRoot + L"\\0\\Capture", L"kept"), 1u) << element;
        EXPECT_EQ(Store().GetString(kRoot + L"\\0\\Capture", L"y"), std::nullopt) << element;
    }
    // Neither "engine" nor "CaptureMore" has appeared beside the group, and below it no subkey was
    // left behind.
    EXPECT_EQ(Store().EnumKeys(kRoot + L"\\0"), std::vector<std::wstring>{L"Capture"});
    EXPECT_EQ(Store().EnumKeys(kRoot + L"\\0\\Capture"), std::vector<std::wstring>{});
    // One log entry for each refused bundle, seven in all.
    EXPECT_EQ(log.Take().size(), std::size(bad));

    // A section inside the group lands inside it.
    ASSERT_EQ(
        reg.LoadSettings("<murvex><reg base=\"MurvexEx\\{CORE}\\Capture\"><reg base=\"MurvexEx\\{CORE}\\"
                         "Capture\\Cam\"><reg key=\"fps\" type=\"DWORD\">25</reg></reg></reg></murvex>",
                         L"Capture", nullptr),
        1);
    EXPECT_EQ(Store().GetDword(kRoot + L"\\0\\Capture\\Cam", L"fps"), 25u);

    // Text that is no bundle imports nothing; the group is still known.
    for (const char* text : {"", "<settings/>", "<murvex><reg", "\xFF\xFE<"})
        EXPECT_EQ(reg.LoadSettings(text, L"Capture", nullptr), 1);
    EXPECT_EQ(Store().GetDword(kRoot + L"\\0\\Capture", L"kept"), 1u);
}

TEST_F(Bundles, PasswordHashesNeverTravelInABundle) {
    reg.WriteProfileStringEx(L"0\\Settings", L"pwd1", L"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    reg.WriteProfileStringEx(L"0\\Settings", L"pwdLock", L"$argon2id$...");
    reg.WriteProfileStringEx(L"0\\Settings", L"lang", L"en");
    // The group may also be named with the core's number in front, as the host's profile calls do.
    ASSERT_EQ(reg.SaveSettings(buffer.data(), L"0\\Settings", false), 1);
    // Shows that the section was written at all; without this, the missing "pwd" below would also
    // hold for an empty text.
    EXPECT_THAT(Text(), HasSubstr("lang"));
    EXPECT_EQ(Text().find("pwd"), std::string::npos);

    ASSERT_EQ(
        reg.LoadSettings("<murvex><reg base=\"MurvexEx\\{CORE}\\Settings\"><reg key=\"PWD1\" type=\"SZ\">"
                         "plain</reg><reg key=\"lang\" type=\"SZ\">de</reg></reg></murvex>",
                         L"0\\Settings", nullptr),
        1);
    // The bundle spells the name in capitals, so the filter must not depend on case. Unlike a
    // bundle that leaves its group, this one is not refused: the password entry is skipped and the
    // language is still taken over.
    EXPECT_EQ(Store().GetString(kRoot + L"\\0\\Settings", L"pwd1"),
              L"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA");
    EXPECT_EQ(Store().GetString(kRoot + L"\\0\\Settings", L"lang"), L"de");
}

TEST_F(Bundles, SavingGroupsByNameAndAll) {
    // Known text in the buffer makes it visible whether a call has written anything.
    Put("kept");
    EXPECT_EQ(reg.SaveSettings(buffer.data(), L"NoSuchGroup", false), 0);
    EXPECT_EQ(Text(), "kept");
    EXPECT_EQ(reg.SaveSettings(nullptr, L"DB", false), 0);

    // The docking panes are the first core's to export.
    CMxEngineEx21 second(1, 0);
    second.PutVar(10002, 0, mx::Variant::Int(mx::VT_INT, 1), 1);
    TestHostReg secondReg(1);
    secondReg.Connect(&second);
    // The second core gets the answer 1, as the group is known, but the buffer stays as it was.
    EXPECT_EQ(secondReg.SaveSettings(buffer.data(), L"Docking", false), 1);
    EXPECT_EQ(Text(), "kept");

    // Written without a core number, so it belongs to the shared part of the store and its base
    // carries no {CORE}.
    reg.WriteProfileIntEx(L"Panes", L"p", 1);
    ASSERT_EQ(reg.SaveSettings(buffer.data(), nullptr, true), 1);
    const std::string all = Text();
    EXPECT_EQ(all.find("kept"), std::string::npos) << "reset starts a new bundle";
    // Hardly any of these groups has been written to, yet each gets its section. The search
    // includes both quotation marks, so a longer base that merely begins the same way cannot pass
    // for a shorter one.
    for (const char* base :
         {"MurvexEx\\{CORE}\\Capture", "MurvexEx\\{CORE}\\DB", "MurvexEx\\{CORE}\\engine",
          "MurvexEx\\{CORE}\\Frame", "MurvexEx\\{CORE}\\FTP", "MurvexEx\\{CORE}\\Graph",
          "MurvexEx\\{CORE}\\NetStatus", "MurvexEx\\{CORE}\\QualityTest", "MurvexEx\\Settings",
          "MurvexEx\\{CORE}\\Settings", "MurvexEx\\Docking", "MurvexEx\\Panes"})
        EXPECT_NE(all.find(std::string("base=\"") + base + "\""), std::string::npos) << base;
    EXPECT_NE(all.find("<reg key=\"p\" type=\"DWORD\">1</reg>"), std::string::npos);
}

TEST_F(Bundles, ABundleLargerThanTheHostsBufferIsNotWritten) {
    // Each byte takes two hexadecimal digits in the bundle, so a block fills 131072 characters. 64
    // blocks are already 8388608, the size of the whole buffer; the 66 written here cannot fit.
    const std::vector<std::uint8_t> block(65536, 0x5A);
    {
        // Groups the 66 writes into one transaction, which is committed before its scope ends.
        mx::SettingsStore::Transaction transaction = Store().Begin();
        for (int n = 0; n < 66; ++n)
            Store().SetBinary(kRoot + L"\\0\\FTP", L"block" + std::to_wstring(n), block.data(), block.size());
        ASSERT_TRUE(transaction.Commit());
    }
    Put("kept");
    // The size is checked before anything is copied: the call fails, and the earlier text is
    // whole, not partly overwritten.
    EXPECT_EQ(reg.SaveSettings(buffer.data(), L"FTP", false), 0);
    EXPECT_EQ(Text(), "kept");
    EXPECT_THAT(log.Take(), ElementsAre(HasSubstr("does not fit")));
    // Without three blocks, 63 remain with 8257536 characters, which leaves 131072 for the
    // elements around them.
    for (const wchar_t* name : {L"block0", L"block1", L"block2"})
        Store().DeleteValue(kRoot + L"\\0\\FTP", name);
    EXPECT_EQ(reg.SaveSettings(buffer.data(), L"FTP", false), 1);
    // Strictly smaller, because the terminating zero needs a place in the buffer too.
    EXPECT_LT(Text().size(), kBuffer);
}

TEST_F(Bundles, ASettingsFileIsLoadedWhole) {
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // disk before it is loaded.
    std::ofstream(folder / "set.xml") << "<murvex><reg base=\"MurvexEx\\Settings\"><reg key=\"default_set\" "
                                         "type=\"SZ\">B</reg></reg></murvex>";
    EXPECT_EQ(reg.LoadSettings((folder / "set.xml").wstring().c_str(), nullptr), 1);
    EXPECT_EQ(Store().GetString(kRoot + L"\\Settings", L"default_set"), L"B");
    EXPECT_EQ(reg.LoadSettings((folder / "missing.xml").wstring().c_str(), nullptr), 0);
    // A folder exists but is no file to read, and gives 0 like a missing path.
    EXPECT_EQ(reg.LoadSettings(folder.Path().wstring().c_str(), nullptr), 0);
    // Only the successful load was reported to the host; the two failures add nothing.
    EXPECT_EQ(reg.settingsLoads, 1);
}

} // namespace
