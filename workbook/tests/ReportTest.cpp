// The MI HTML report: the placeholder forms, their output run as JavaScript by node, values that try to break
// out of the page's script, placeholders that would never end, and the template folder.
#include <gtest/gtest.h>

#include "workbook/MiHtmlReport.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::OpenBook;

// Shared by the tests of this file, and its gaps and types matter as much as its values. X_ACC has
// a decimal comma, an error value, a plain text and a text that would close both a string and the
// script. In X, column B stops at row 3 and C mixes a number with a text. A is one row shorter
// than E, and F1 holds the very placeholder that reads it.
const std::vector<std::pair<std::string, wbtest::SheetCells>> kBook = {
    {"X_ACC", {{"B3", "12,5"}, {"B4", "#N/A"}, {"B5", "0.256"}, {"B6", "abc"}, {"B7", "x\"</script><b>\\"}}},
    {"X",
     {{"B2", "1"},
      {"B3", "2,5"},
      {"C2", "1"},
      {"C3", "abc"},
      {"D2", "1"},
      {"D3", "2"},
      {"D4", "3"},
      {"A2", "1"},
      {"A3", "2"},
      {"E2", "5"},
      {"E3", "6"},
      {"E4", "7"},
      {"F1", "{XLS:X!F1}"}}},
};

TEST(ReportTest, PlaceholderForms) {
    OpenBook book(kBook);
    ASSERT_TRUE(book.opened);
    // Worked values: 0.256 * 1,5 gives 0.384, and 08.3f pads 0.256 with zeros to eight characters.
    // Ranges leave out empty cells, so B2:B4 pushes twice. One text among the values quotes them
    // all, which is why the 1 of C2 comes out as "1". Of the pairs from A2:A3 and E2:E9 only two
    // appear, although E4 holds a value.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"X_ACC!B3", L"12.5"},
        {L"x_acc!b3", L"12.5"},
        {L"X_ACC!B4", L"#N/A"},
        {L"X_ACC!B9", L""},
        {L"X_ACC!B5*100/.1f", L"25.6"},
        {L"X_ACC!B5*1,5/g", L"0.384"},
        {L"X_ACC!B5/08.3f", L"0000.256"},
        {L"X_ACC!B5/lg", L"0.256"},
        {L"X_ACC!B6*s/x", L"\"abc\""},
        {L"X_ACC!B6", L"abc"},
        {L"X_ACC!B7", L"x\\\"\\u003C/script\\u003E\\u003Cb\\u003E\\\\"}, // as it may stand in a string
        {L"PUSH/data/X!B2:B4", L"data.push(1); \ndata.push(2.5); \n"},
        {L"PUSH/data/X!C2:C4", L"data.push(\"1\"); \ndata.push(\"abc\"); \n"},
        {L"PUSH/data/X!D2:D4*s", L"data.push(\"1\"); \ndata.push(\"2\"); \ndata.push(\"3\"); \n"},
        {L"ARRAY/X!D2:D4*10", L"10,20,30"},
        {L"ARRAY/X!C2:C3", L"\"1\",\"abc\""},
        {L"ARRAY/X!Z2:Z3", L""},
        {L"PUSH/pts/X!A2:A3/X!E2:E9", L"pts.push( { x: 1, y: 5} ); \npts.push( { x: 2, y: 6} ); \n"},
        {L"PUSH/pts/X!A2:A3*2/X!E2:E9*0,5", L"pts.push( { x: 2, y: 2.5} ); \npts.push( { x: 4, y: 3} ); \n"},
        {L"X!F1", L"{XLS:X!F1}"},
    };
    for (const auto& [expression, expansion] : cases) {
        // Comparing with an optional keeps two outcomes apart: an empty cell such as X_ACC!B9
        // expands to an empty text, while a refused expression yields nullopt.
        EXPECT_EQ(ExpandXlsPlaceholder(book.workbook, expression), std::optional<std::wstring>(expansion))
            << expression;
    }
}

// Conversions that are not one of a single number are never handed to the formatter.
TEST(ReportTest, OnlyNumberConversionsFormat) {
    OpenBook book(kBook);
    ASSERT_TRUE(book.opened);
    // In printf terms, s and n take a pointer, d an int and Lf a long double, so a double passed
    // for them would be undefined behaviour. f%n would smuggle in a second conversion.
    const wchar_t* refused[] = {L"X_ACC!B5/s",    L"X_ACC!B5/n",    L"X_ACC!B5/d",      L"X_ACC!B5/%s",
                                L"X_ACC!B5/999f", L"X_ACC!B5/*f",   L"X_ACC!B5/Lf",     L"X_ACC!B5/f%n",
                                L"X_ACC!B5/",     L"X_ACC!B5/.2ff", L"X_ACC!B5/-+ #0-f"};
    for (const wchar_t* expression : refused) {
        EXPECT_EQ(ExpandXlsPlaceholder(book.workbook, expression), std::nullopt) << expression;
    }
}

TEST(ReportTest, TextsCannotLeaveTheirString) {
    // Escaping <, > and & keeps the HTML parser from seeing a closing tag or a comment opener
    // inside the script. The \x01 stands last because a C++ hex escape swallows all hex digits
    // that follow it.
    EXPECT_EQ(JavaScriptString(L"a\"b\\c'd\ne\rf</script><!--&\u2028\x01"),
              L"\"a\\\"b\\\\c\\'d\\ne\\rf\\u003C/script\\u003E\\u003C!--\\u0026\\u2028\\u0001\"");
}

TEST(ReportTest, TheTemplateFolder) {
    // Only a dot after the last separator starts an extension, so the folder a.b keeps its name.
    EXPECT_EQ(TemplateFolder(L"D:\\rep\\MI.xlsm"), L"D:\\rep\\MI_template/");
    EXPECT_EQ(TemplateFolder(L"/data/a.b/report"), L"/data/a.b/report_template/");
    EXPECT_EQ(TemplateFolder(L"/data/rep/MI.xlsm"), L"/data/rep/MI_template/");
}

class ReportPageTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(book_.opened);
        // Must match the book.xlsx that Build passes, since the template folder's name is derived
        // from the workbook's path.
        folder_ = book_.folder / "book_template";
        std::filesystem::create_directories(folder_ / "en");
        std::filesystem::create_directories(folder_ / "js");
        wbtest::WriteBytes(folder_ / "en/lang.xml", "<lang>\r\n\t\"quoted\"   text\n</lang>");
        wbtest::WriteBytes(folder_ / "js/chart.js", "var chart = {XLS:X!D2};");
        wbtest::WriteBytes(folder_ / "js/cookie.js", "var cookie = 1;");
    }

    // Rewrites the page and the language cell before each build, so one test can call it
    // repeatedly.
    std::wstring Build(const std::string& page, const std::wstring& language, std::uint64_t& notAvailable) {
        wbtest::WriteBytes(folder_ / "MI.html", page);
        book_.workbook.GetCell(L"DEF!C2")->SetValue(language);
        std::wstring built;
        notAvailable = BuildMiHtmlReport(built, book_.workbook, book_.folder.Wide("book.xlsx"));
        return built;
    }

    OpenBook book_{{kBook[0], kBook[1], {"DEF", {{"C2", "en"}}}}};
    std::filesystem::path folder_;
};

TEST_F(ReportPageTest, FilesAndPlaceholders) {
    std::uint64_t notAvailable = 0;
    const std::wstring page =
        Build("<script>var l=\"{STR_LANG}\";{js/chart.js}{js/cookie.js}{js/mi_view.js}"
              "var a={XLS:X_ACC!B3},b={XLS:X_ACC!B4},c={XLS:X_ACC!B4};var s=\"{XLS:X!F1}\";"
              "{XLS:X_ACC!B5/s}{XLS:no end",
              L"en", notAvailable);
    // The language text loses its line breaks and has its quotes escaped, and the placeholder
    // inside chart.js is expanded too. mi_view.js, which SetUp does not create, leaves nothing
    // behind. The value of X!F1 is not expanded again, or it would never end; refused and unclosed
    // placeholders stay as written.
    EXPECT_EQ(page, L"<script>var l=\"<lang> \\\"quoted\\\" text</lang>\";var chart = 1;var cookie = 1;"
                    L"var a=12.5,b=#N/A,c=#N/A;var s=\"{XLS:X!F1}\";{XLS:X_ACC!B5/s}{XLS:no end");
    // Counts placeholders, not cells: b and c both read X_ACC!B4.
    EXPECT_EQ(notAvailable, 2u);
}

// The language folder comes from the data: only a plain folder name inside the template folder is read.
TEST_F(ReportPageTest, TheLanguageFolderStaysInsideTheTemplateFolder) {
    // Placed exactly where ".." and "en/../.." lead, so that following them would show "outside"
    // in the page.
    wbtest::WriteBytes(book_.folder / "lang.xml", "outside");
    std::uint64_t notAvailable = 0;
    for (const wchar_t* language : {L"..", L"../..", L"en/../..", L"/etc", L""}) {
        EXPECT_EQ(Build("[{STR_LANG}]", language, notAvailable), L"[]") << language;
    }
}

// The statements and literals the placeholders write are JavaScript that node runs, whatever the values.
TEST_F(ReportPageTest, TheScriptRuns) {
    if (!wbtest::HasProgram("node")) {
        GTEST_SKIP() << "node is not installed (Debian package nodejs)";
    }
    std::uint64_t notAvailable = 0;
    const std::wstring page =
        Build("var data=[],pts=[],texts=[];\n{XLS:PUSH/data/X!B2:B4}{XLS:PUSH/texts/X!C2:C4}"
              "{XLS:PUSH/pts/X!A2:A3/X!E2:E9}var arr=[{XLS:ARRAY/X!D2:D4*10}];\n"
              "var evil=\"{XLS:X_ACC!B7}\", evil2={XLS:X_ACC!B7*s/g}, plain=\"{XLS:X_ACC!B6}\";\n"
              "console.log(JSON.stringify([data,texts,pts,arr,evil,evil2,plain]));\n",
              L"en", notAvailable);
    // Checked on the text, because node parses no HTML and would accept a closing tag inside a
    // string.
    EXPECT_EQ(page.find(L"</script>"), std::wstring::npos);
    const auto script = book_.folder / "page.js";
    wbtest::WriteBytes(script, xl::ToUtf8(page));
    const auto run = wbtest::RunCommand("node '" + script.string() + "' 2>&1");
    ASSERT_EQ(run.status, 0) << run.output;
    // Both forms of X_ACC!B7, inside the page's quotes and with quotes of its own, must give back
    // the cell's exact text.
    EXPECT_EQ(run.output, "[[1,2.5],[\"1\",\"abc\"],[{\"x\":1,\"y\":5},{\"x\":2,\"y\":6}],[10,20,30],"
                          "\"x\\\"</script><b>\\\\\",\"x\\\"</script><b>\\\\\",\"abc\"]\n");
}

} // namespace
