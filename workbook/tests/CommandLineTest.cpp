// The command lines of the exports: splitting, the base64 path tokens (made by coreutils, as the framework's
// will be), the four items after the marker, and the Windows argument rules of makeXML.
#include <gtest/gtest.h>

#include "workbook/CommandLine.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

std::string CoreutilsBase64(const std::string& bytes) {
    wbtest::TempFolder folder;
    wbtest::WriteBytes(folder / "in", bytes);
    return wbtest::RunCommand("base64 -w0 '" + (folder / "in").string() + "'").output;
}

TEST(CommandLineTest, Splitting) {
    const struct {
        const wchar_t* text;
        const wchar_t* separator;
        std::vector<std::wstring> items;
    } cases[] = {
        {L"a//b", L"/", {L"a", L"", L"b"}},
        {L"a/", L"/", {L"a", L""}},
        {L"", L"/", {}},
        {L"/", L"/", {L"", L""}},
        {L"a<>b<>", L"<>", {L"a", L"b", L""}},
        {L"MIS_MI,open,x", L",", {L"MIS_MI", L"open", L"x"}},
        {L"abc", L"", {L"abc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(xl::SplitString(c.text, c.separator), c.items) << c.text;
    }
    EXPECT_EQ(xl::SplitStringA("a  b ", " "), (std::vector<std::string>{"a", "", "b", ""}));
}

TEST(CommandLineTest, Base64) {
    EXPECT_EQ(xl::Base64Decode("YWJj").bytes, "abc");
    EXPECT_EQ(xl::Base64Decode("YQ==").bytes, "a");
    EXPECT_EQ(xl::Base64Decode("YWI=").bytes, "ab");
    const xl::Base64Result wrongLength = xl::Base64Decode("YWJ");
    EXPECT_EQ(wrongLength.bytes, "");
    EXPECT_EQ(wrongLength.message, "Input data size is not a multiple of 4");
    EXPECT_EQ(xl::Base64Decode("").message, "");
    // A stray character changes the bytes around it and raises nothing.
    const xl::Base64Result stray = xl::Base64Decode("Y*Jj");
    EXPECT_EQ(stray.message, "");
    EXPECT_EQ(stray.bytes.size(), 3u);
    EXPECT_NE(stray.bytes, "abc");
    for (const std::string& text :
         {std::string("/tmp/a b/\xc3\xbc\xf0\x9f\x98\x80.xml"), std::string(1000, 'x'),
          std::string("\x00\xff\x80", 3), std::string("1"), std::string("12")}) {
        EXPECT_EQ(xl::Base64Decode(CoreutilsBase64(text)).bytes, text);
    }
}

TEST(CommandLineTest, PathTokensInUtf8OrCesu8) {
    const std::wstring path = L"/tmp/Pr\u00fcfung \U0001F600/s_MI.xml";
    EXPECT_EQ(xl::DecodeArgument(CoreutilsBase64("/tmp/Pr\xc3\xbc"
                                                 "fung \xf0\x9f\x98\x80/s_MI.xml")),
              path);
    // The framework's writer encodes the two UTF-16 units of U+1F600 one by one.
    EXPECT_EQ(xl::DecodeArgument(CoreutilsBase64("/tmp/Pr\xc3\xbc"
                                                 "fung \xed\xa0\xbd\xed\xb8\x80/s_MI.xml")),
              path);
    EXPECT_EQ(xl::DecodeArgument("abc"), L"");
}

TEST(CommandLineTest, TheFourItemsAfterTheMarker) {
    const std::string a = CoreutilsBase64("/in.xml");
    const std::string b = CoreutilsBase64("/book.xlsx");
    const std::string c = CoreutilsBase64("/out.xml");
    const std::string marker = "processXLS2XML_fn ";
    const auto call = xl::ReadExportCall(
        "\"/lib/libMxSTF.so\",processXLS2XML_fn " + a + " " + b + " " + c + " MIS_MI,open", marker);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->first, L"/in.xml");
    EXPECT_EQ(call->second, L"/book.xlsx");
    EXPECT_EQ(call->third, L"/out.xml");
    EXPECT_EQ(call->options, L"MIS_MI,open");
    EXPECT_TRUE(xl::ReadExportCall("x," + marker + a + " " + b + " " + c + " MIS_MI", marker));
    const std::string refused[] = {
        marker + a + " " + b + " " + c + " MIS_MI",         // the marker at the very start is kept
        "x," + marker + a + "  " + b + " " + c + " MIS_MI", // two blanks
        "x," + marker + a + " " + b + " " + c + " MIS_MI ", // a trailing blank
        "x," + marker + a + " " + b + " " + c,              // three items
        "",
    };
    for (const std::string& line : refused) {
        EXPECT_FALSE(xl::ReadExportCall(line, marker)) << line;
    }
    EXPECT_EQ(xl::ExportArguments(marker + "1 2 3 4", marker).size(), 5u);
}

// Command lines made by Python's subprocess.list2cmdline, which writes them by the same rules, split back
// into the arguments they were made of.
TEST(CommandLineTest, WindowsArgumentRules) {
    const std::vector<std::vector<std::string>> argumentLists = {
        {"in.xml", "book.xlsx", "out.xml"},
        {"C:\\a b\\in.xml", "book.xlsx", "out file.xml", "'MIS_MI'"},
        {"a\"b", "c\\\"d", "e\\\\", "f g\\"},
        {"", "x", "\\\\server\\share\\\"q\""},
        {"tab\tin", "\"quoted\""},
    };
    for (const auto& arguments : argumentLists) {
        std::string pythonList = "[";
        for (const std::string& argument : arguments) {
            pythonList += "bytes.fromhex('";
            for (const unsigned char c : argument) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", c);
                pythonList += hex;
            }
            pythonList += "').decode(),";
        }
        pythonList += "]";
        const auto made = wbtest::RunCommand(
            std::string(wbtest::kPython) +
            " -c \"import subprocess,sys;sys.stdout.write(subprocess.list2cmdline(" + pythonList + "))\"");
        ASSERT_EQ(made.status, 0);
        const std::vector<std::wstring> split =
            xl::SplitWindowsCommandLine(xl::FromUtf8("prog.exe " + made.output));
        ASSERT_EQ(split.size(), arguments.size() + 1) << made.output;
        EXPECT_EQ(split[0], L"prog.exe");
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            EXPECT_EQ(split[i + 1], xl::FromUtf8(arguments[i])) << made.output;
        }
    }
    // The first argument ends at the next quote or blank and knows no escapes.
    EXPECT_EQ(xl::SplitWindowsCommandLine(L"\"C:\\x y\\\" a"),
              (std::vector<std::wstring>{L"C:\\x y\\", L"a"}));
    EXPECT_EQ(xl::SplitWindowsCommandLine(L"a\\\"b c"), (std::vector<std::wstring>{L"a\\\"b", L"c"}));
    EXPECT_EQ(xl::SplitWindowsCommandLine(L""), (std::vector<std::wstring>{L""}));
}

} // namespace
