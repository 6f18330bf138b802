// The control file: carried out once and deleted; other roots, malformed files, files of a folder or an owner
// that others could write for are left in place; the path option's quotes and separators.
#include "MxEngineEx/core/CMxExControlFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/VariantConversion.h"
#include "MxEngineEx/tests/support/TestHost.h"
#include "platform/base/EventLog.h"
#include "platform/base/Path.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"

namespace {

using namespace CMxEngineExNS;
using Result = CMxExControlFile::Result;

// Polls for a control file named on a host's command line and checks what became of it. Each test
// writes a file, usually into the temporary folder, calls PollWith, and then looks at the returned
// Result, at whether the file is still there, at the values that reached the engine or GetVar, and
// at the event log. One control object and one hub serve all polls of a test, so a later poll
// meets what an earlier one set or reported. The members depend on their order: the file path
// needs the folder, the hub reference the facade, and the control object the hub.
class ControlFile : public ::testing::Test {
protected:
    // A host whose command line names the file as given.
    Result PollWith(const std::wstring& option) {
        TestHostBase host({L"/control_file", option});
        host.Connect(&facade);
        const Result result = control.Poll();
        // The host above lives on this function's stack, so the hub's own base, which lives as
        // long as the hub, is connected again before the host is destroyed.
        facade.Hub()->defaultBase.Connect(&facade);
        return result;
    }
    // The stream is a temporary, closed at the end of the statement, so the whole text is on disk
    // before a poll follows. Text already in the file is replaced.
    void Write(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }

    mx::test::TempFolder folder; // made with mode 0700
    std::filesystem::path file = folder / "ctl.xml";
    CMxEngineEx21 facade{0, 0};
    CMxExApp& hub = *facade.Hub();
    CMxExControlFile control{&hub};
    mx::test::EventLogCapture log;
};

// Usable entries are mixed with ones to pass over: id 0, a name nobody has, the type "bool", an
// unknown element and a command with id 0. None of them stops the entries after it, changes the
// result from Done or leaves a report in the log.
TEST_F(ControlFile, AValidFileIsDeletedAndItsEntriesCarriedOutInOrder) {
    Write(file, "<?xml version=\"1.0\"?>\n<mx_set>\n"
                "  <set id=\"77\" type=\"int\">1</set>\n"
                "  <command id=\"44094\"/>\n"
                "  <set id=\"0\" type=\"int\">5</set>\n"
                "  <set id=\"NO_SUCH_NAME\" type=\"int\">5</set>\n"
                "  <set id=\"57\" type=\"float\">2.5</set>\n"
                "  <set id=\"20000\" type=\"string\">Grüße</set>\n"
                "  <set id=\"20001\" type=\"string\"><![CDATA[a<b]]></set>\n"
                "  <set id=\"20002\" type=\"bool\">1</set>\n"
                "  <unknown id=\"5\"/>\n"
                "  <command id=\"0\"/>\n"
                "</mx_set>\n");
    EXPECT_EQ(PollWith(file.wstring()), Result::Done);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 1);
    EXPECT_FLOAT_EQ(hub.engine.GetF1(MX_FILTER_DPT), 2.5f);
    // Numbers above 488 are framework variables, so these texts are read back through the facade
    // and not from the engine. The file's text arrives decoded, and the CDATA section gives a<b
    // without escapes.
    EXPECT_EQ(facade.GetVar(20000, 0, mx::VT_BSTR, 1).bstrVal(), L"Grüße");
    EXPECT_EQ(facade.GetVar(20001, 0, mx::VT_BSTR, 1).bstrVal(), L"a<b");
    EXPECT_EQ(facade.GetVar(20002, 0, mx::VT_BSTR, 1).vt(), mx::VT_EMPTY) << "an unknown type is skipped";
    EXPECT_EQ(PollWith(file.wstring()), Result::Nothing) << "carried out once";
    EXPECT_TRUE(log.Take().empty());
}

// The file's folder and the paths its lines set hold letters beyond ASCII; the process runs in the C locale.
TEST_F(ControlFile, PathsWithLettersBeyondAsciiInTheFileAndItsLines) {
    const std::filesystem::path own = folder / "Steuerung-\xC3\xA4";
    const std::filesystem::path sessions = folder / "Sitzungen-\xC3\xA9";
    std::filesystem::create_directory(own);
    // The mode is set explicitly because the one create_directory gives depends on the umask, and
    // a control file in a folder open to others is refused. The sessions folder needs no such
    // mode: it is only named as a value.
    chmod(own.c_str(), 0700);
    std::filesystem::create_directory(sessions);
    // The length is passed because the text holds zero bytes; built from the bare pointer, the
    // string would end after 5 of its 16 bytes.
    std::ofstream(sessions / "Alarm-\xC3\x9F.wav", std::ios::binary)
        << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    Write(own / "ctl-\xC3\xB6.xml", "<mx_set>\n"
                                    "  <set id=\"10056\" type=\"string\">" +
                                        sessions.string() +
                                        "</set>\n"
                                        "  <set id=\"10070\" type=\"string\">" +
                                        (sessions / "Alarm-\xC3\x9F.wav").string() +
                                        "</set>\n"
                                        "  <set id=\"10056\" type=\"string\">" +
                                        (sessions / "Fehlt-\xC3\xBC").string() +
                                        "</set>\n"
                                        "</mx_set>\n");
    EXPECT_EQ(PollWith(mx::FromFsPath(own / "ctl-\xC3\xB6.xml")), Result::Done);
    EXPECT_FALSE(std::filesystem::exists(own / "ctl-\xC3\xB6.xml"));
    EXPECT_EQ(facade.GetVar(10070, 0, mx::VT_BSTR, 1).bstrVal(),
              mx::FromFsPath(sessions / "Alarm-\xC3\x9F.wav"));
    // Exactly one report is expected, the one for the missing folder. The two good paths leave
    // none, and the refused value keeps neither the result from being Done nor the file from being
    // deleted.
    EXPECT_THAT(log.Take(),
                ::testing::ElementsAre(::testing::HasSubstr("Fehlt-\xC3\xBC\" is not an existing folder")));
}

TEST_F(ControlFile, FilesThatAreNoControlFilesStayWhereTheyAre) {
    const char* contents[] = {
        "<settings><set id=\"77\" type=\"int\">1</set></settings>",
        "<mx_set><set id=\"77\" type=\"int\">1</set>", // cut short
        "",
        "not xml at all",
    };
    for (const char* content : contents) {
        Write(file, content);
        EXPECT_EQ(PollWith(file.wstring()), Result::Nothing) << content;
        EXPECT_TRUE(std::filesystem::exists(file)) << content;
    }
    // The first two contents each hold a complete entry for 77. That the value is still 0 shows
    // that no entry is carried out before the whole file has been accepted, even when the entry
    // comes before the cut.
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 0);
    // Refused files stay on disk, so the last one has to go before the missing file can be tried
    // and before a folder can take its name.
    std::filesystem::remove(file);
    EXPECT_EQ(PollWith(file.wstring()), Result::Nothing) << "no file yet";
    std::filesystem::create_directory(file);
    EXPECT_EQ(PollWith(file.wstring()), Result::Nothing) << "a folder";
    // An option with an empty text counts as no option at all, the same answer a host without the
    // option gets below. Nothing is the answer when a path was given but held no usable file.
    EXPECT_EQ(PollWith(L""), Result::NoOption);
    TestHostBase none;
    none.Connect(&facade);
    EXPECT_EQ(control.Poll(), Result::NoOption);
}

TEST_F(ControlFile, TheOptionMayComeQuotedWithEitherSeparator) {
    std::wstring backslashed = file.wstring();
    for (wchar_t& c : backslashed)
        if (c == L'/')
            c = L'\\';
    for (const std::wstring& option : {L"\"" + file.wstring() + L"\"", L"'" + backslashed + L"'"}) {
        // Written anew for each spelling, because the poll before has deleted the file. The value
        // is also put back to 0 at the end of the pass, so that the second 3 can only come from
        // the second file.
        Write(file, "<mx_set><set id=\"77\" type=\"int\">3</set></mx_set>");
        EXPECT_EQ(PollWith(option), Result::Done);
        EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 3);
        hub.engine.PutI1(MX_FILTER_PAUSE, 0);
    }
}

TEST_F(ControlFile, OnlyAFileOfTheUsersOwnInAFolderOfNobodyElsesIsHonoured) {
    const std::string valid = "<mx_set><set id=\"77\" type=\"int\">1</set></mx_set>";
    // A folder the group may enter.
    const std::filesystem::path shared = folder / "shared";
    std::filesystem::create_directory(shared);
    chmod(shared.c_str(), 0750);
    Write(shared / "ctl.xml", valid);
    EXPECT_EQ(PollWith((shared / "ctl.xml").wstring()), Result::Nothing);
    // The second look at the same refused file is what tells one report from a report at each
    // look.
    EXPECT_EQ(PollWith((shared / "ctl.xml").wstring()), Result::Nothing);
    EXPECT_TRUE(std::filesystem::exists(shared / "ctl.xml"));
    const std::vector<std::string> reports = log.Take();
    ASSERT_EQ(reports.size(), 1u) << "reported once, not at every look";
    EXPECT_THAT(reports[0], ::testing::HasSubstr("mode 0700"));

    // A link to a file elsewhere.
    Write(shared / "target.xml", valid);
    // The link itself lies in the private folder and its target holds a valid text, so it is
    // refused for being a link. It is removed afterwards, or the next Write would go through it
    // into the target.
    std::filesystem::create_symlink(shared / "target.xml", file);
    EXPECT_EQ(PollWith(file.wstring()), Result::Nothing);
    EXPECT_TRUE(std::filesystem::exists(shared / "target.xml"));
    std::filesystem::remove(file);

    // A file of another user (only root can make one).
    if (geteuid() == 0) {
        Write(file, valid);
        // The text is valid and the folder private, which leaves the owner as the ground for
        // refusal.
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(PollWith(file.wstring()), Result::Nothing);
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_EQ(hub.engine.GetI1(MX_FILTER_PAUSE), 0);
    // The number of reports is left open, since the part with another user's file runs only as
    // root. Without root, the link alone must have brought this report.
    EXPECT_THAT(log.Take(),
                ::testing::Contains(::testing::HasSubstr("not a regular file of the user's own")));
}

} // namespace
