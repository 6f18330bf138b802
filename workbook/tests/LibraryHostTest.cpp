// A host of both libraries as the framework is one: each loaded by its Windows name through the platform's
// name rule, called through its exports with base64 tokens made by coreutils, and freed after every call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <set>
#include <thread>

#include "platform/base/System.h"
#include "platform/base/Text.h"
#include "workbook/MxWorkbookExports.h"
#include "workbook/tests/support/ResultXml.h"
#include "workbook/tests/support/TestFiles.h"

namespace {

using wbtest::TempFolder;

std::wstring Folder() {
    const std::wstring executable = mx::GetExecutablePath();
    return executable.substr(0, executable.rfind(L'/') + 1);
}

std::string Base64(const std::filesystem::path& path) {
    return wbtest::RunCommand("printf '%s' '" + path.string() + "' | base64 -w0").output;
}

// One library loaded for the life of a test, freed at its end.
class Library {
public:
    explicit Library(const std::wstring& name)
        : path_(Folder() + name), module_(mx::LoadLibraryW(path_.c_str())) {}
    ~Library() { Free(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <typename Function> Function Get(const char* name) const {
        return reinterpret_cast<Function>(mx::GetProcAddress(module_, name));
    }
    bool Loaded() const { return module_ != nullptr; }
    void Free() {
        if (module_ != nullptr) {
            mx::FreeLibrary(module_);
            module_ = nullptr;
        }
    }
    // The file the name rule maps the Windows name to.
    std::string File() const { return mx::WideToUtf8(mx::MapLibraryName(path_)); }

private:
    std::wstring path_;
    mx::HMODULE module_;
};

class LibraryHostTest : public testing::TestWithParam<const wchar_t*> {
protected:
    bool Full() const { return std::wstring(GetParam()) == L"MxXLSM.dll"; }
};

TEST_P(LibraryHostTest, ExportsWhatItsBuildHas) {
    Library library(GetParam());
    ASSERT_TRUE(library.Loaded()) << mx::GetLastLoadError();
    for (const char* name : {"processXLS2XML_fn", "makeXML", "processXLS2XML", "processXLS2XMLstr"}) {
        EXPECT_NE(library.Get<void*>(name), nullptr) << name;
    }
    EXPECT_EQ(library.Get<void*>("processXML2XLS_fn") != nullptr, Full());
    // Nothing else: the engine's classes stay inside.
    EXPECT_EQ(
        library.Get<void*>("_ZN10CXWorkbook4OpenERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEE"),
        nullptr);
}

// The framework's call: the quoted library path, the export's name, three tokens and "MIS_MI,open"; the
// report opened by the desktop's opener with the page as its one argument.
TEST_P(LibraryHostTest, TheFrameworksCall) {
    TempFolder folder;
    const auto session = folder.Path() / "ses sion \"1\"";
    std::filesystem::create_directories(session);
    std::filesystem::copy(wbtest::Fixture("report.xlsx"), session / "report.xlsx");
    std::filesystem::copy(wbtest::Fixture("report_template"), session / "report_template");
    std::filesystem::copy(wbtest::Fixture("session_MI.xml"), session / "S_MI.xml");
    std::filesystem::copy(wbtest::Fixture("session_M.xml"), session / "S_M.xml");
    // A stand-in for the desktop's opener that writes down its arguments.
    const auto opener = folder.Path() / "bin/xdg-open";
    std::filesystem::create_directories(opener.parent_path());
    wbtest::WriteBytes(
        opener,
        "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", (opener.parent_path().string() + ":" + path).c_str(), 1);

    Library library(GetParam());
    ASSERT_TRUE(library.Loaded()) << mx::GetLastLoadError();
    const auto call = library.Get<processXLS2XML_fn_t>("processXLS2XML_fn");
    ASSERT_NE(call, nullptr);
    const std::string line = "\"" + library.File() + "\",processXLS2XML_fn " + Base64(session / "S_MI.xml") +
                             " " + Base64(session / "report.xlsx") + " " +
                             Base64(session / "report.xlsm.xml") + " MIS_MI,open";
    call(nullptr, nullptr, line.c_str(), 0);
    library.Free();
    setenv("PATH", path.c_str(), 1);

    const std::string result = wbtest::ReadBytes(session / "report.xlsm.xml");
    EXPECT_TRUE(result.starts_with("<xls>\r\n\t<DEF>\r\n")) << result;
    EXPECT_NE(result.find("<MX_M>"), std::string::npos);
    EXPECT_NE(wbtest::ReadBytes(session / "S_MI.html").find("var score=" + std::string(Full() ? "6" : "10")),
              std::string::npos);
    // The opener runs on its own; wait (real time, a few seconds at most) until it has written its arguments.
    const auto written = opener.string() + ".args";
    for (int i = 0; i < 500 && !std::filesystem::exists(written); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Each run opens the page (the report's failed lookup asks for a second run).
    EXPECT_EQ(wbtest::ReadBytes(written), "1|" + (session / "S_MI.html").string() + "|");
    // Freed after the call, the library is gone from the process.
    EXPECT_EQ(dlopen(library.File().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_P(LibraryHostTest, TheFunctionExports) {
    TempFolder folder;
    const auto workbook = folder.Copy("basic.xlsx");
    Library library(GetParam());
    ASSERT_TRUE(library.Loaded()) << mx::GetLastLoadError();
    const std::wstring book = mx::Utf8ToWide(workbook.string());

    const auto text = library.Get<processXLS2XMLstr_t>("processXLS2XMLstr");
    std::uint64_t retryCount = 99;
    char* result = text(nullptr, book.c_str(), L"", &retryCount);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(std::string(result).starts_with("<xls>\n\t<DATA>\n")) << result;
    EXPECT_EQ(retryCount, 0u);
    std::free(result);
    result = text(nullptr, L"/no/such.xlsx", nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    EXPECT_STREQ(result, "");
    std::free(result);

    const auto file = library.Get<processXLS2XML_t>("processXLS2XML");
    char buffer[4096];
    const std::wstring output = folder.Wide("out.xml");
    const std::int64_t length = file(nullptr, book.c_str(), output.c_str(), L"", buffer, sizeof buffer);
    EXPECT_GT(length, 0);
    EXPECT_EQ(static_cast<std::int64_t>(std::strlen(buffer)), length);
    EXPECT_EQ(file(nullptr, L"/no/such.xlsx", nullptr, nullptr, nullptr, 0), 0);

    const auto make = library.Get<makeXML_t>("makeXML");
    EXPECT_EQ(make(nullptr, nullptr, nullptr, 0), -2);
    EXPECT_EQ(make(nullptr, nullptr, "a b", 0), -1);
    EXPECT_EQ(make(nullptr, nullptr,
                   ("\"\" \"" + workbook.string() + "\" \"" + (folder / "m.xml").string() + "\"").c_str(), 0),
              0);
    EXPECT_NE(wbtest::ReadBytes(folder / "m.xml").find("<DATA>\r\n"), std::string::npos);

    // Command lines that do nothing.
    const auto call = library.Get<processXLS2XML_fn_t>("processXLS2XML_fn");
    call(nullptr, nullptr, nullptr, 0);
    call(nullptr, nullptr, "processXLS2XML_fn a b c d", 0);
    call(nullptr, nullptr, "x,processXLS2XML_fn YWJj  YWJj YWJj MIS_MI", 0);
}

// One mode-STF conversion of the fixture report by each library: the result XMLs differ only where the two
// builds store texts differently.
TEST(LibraryBuildsTest, TheSameReportFromBothBuilds) {
    TempFolder folder;
    folder.Copy("stf.xlsx");
    folder.Copy("stf_session.xml");
    std::map<std::string, std::map<std::string, wbtest::ResultCell>> results;
    for (const wchar_t* name : {L"MxXLSM.dll", L"MxSTF.dll"}) {
        Library library(name);
        ASSERT_TRUE(library.Loaded()) << mx::GetLastLoadError();
        const auto convert = library.Get<processXLS2XMLstr_t>("processXLS2XMLstr");
        std::uint64_t retryCount = 99;
        char* result = convert(folder.Wide("stf_session.xml").c_str(), folder.Wide("stf.xlsx").c_str(),
                               L"STF", &retryCount);
        ASSERT_NE(result, nullptr);
        results[mx::WideToUtf8(name)] = wbtest::ReadResultXml(result);
        std::free(result);
        EXPECT_EQ(retryCount, 0u);
    }
    const auto& full = results["MxXLSM.dll"];
    const auto& light = results["MxSTF.dll"];
    ASSERT_GT(full.size(), 1000u);
    std::set<std::string> addresses;
    for (const auto* cells : {&full, &light}) {
        for (const auto& [address, cell] : *cells) {
            addresses.insert(address);
        }
    }
    // Formulas differ by design (MxXLSM keeps a calculated formula's value and stores texts as string
    // formulas, the empty one of a cell that only carries a colour too); values and colours must not, a cell
    // listed by one build only must be empty.
    std::set<std::string> differing;
    for (const std::string& address : addresses) {
        const auto a = full.find(address);
        const auto b = light.find(address);
        const wbtest::ResultCell none;
        const wbtest::ResultCell& x = a == full.end() ? none : a->second;
        const wbtest::ResultCell& y = b == light.end() ? none : b->second;
        const bool listedByBoth = a != full.end() && b != light.end();
        if (x.value != y.value || (listedByBoth && x.colour != y.colour)) {
            differing.insert(address);
        }
    }
    std::set<std::string> expected;
    // The header copies of M2_20 compute the string formulas that only MxXLSM gives the headers of M_20.
    for (int column = 2; column <= 21; ++column) {
        expected.insert("M2_20!" + std::string(1, static_cast<char>('A' + column - 1)) + "1");
    }
    // A template formula where the pass writes a value: MxSTF keeps the formula and shows its result.
    expected.insert("T!C5");
    EXPECT_EQ(differing, expected);
    EXPECT_EQ(light.at("T!C5").value, "2");
    EXPECT_EQ(full.at("M2_20!C1").value, full.at("M_20!C1").value);
}

INSTANTIATE_TEST_SUITE_P(Builds, LibraryHostTest, testing::Values(L"MxXLSM.dll", L"MxSTF.dll"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                             return std::wstring(info.param) == L"MxXLSM.dll" ? std::string("MxXLSM")
                                                                              : std::string("MxSTF");
                         });

} // namespace
