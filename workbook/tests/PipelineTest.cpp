// The report pipeline behind the exports: modes and options, the companion data and the HTML report beside
// the input, the retry rule, the output file, the buffer, showing the report, and waiting for locked files.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "workbook/MxWorkbookExports.h"
#include "workbook/ReportConversion.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::TempFolder;

// Records every request to show a file and answers as told.
struct ShowRecorder {
    std::vector<std::wstring> shown;
    bool answer = true;
    xl::ShowFileHook Hook() {
        return [this](const std::wstring& path) {
            shown.push_back(path);
            return answer;
        };
    }
};

// The report fixture copied into a folder: workbook, data, companion and template.
struct ReportFolder {
    ReportFolder() {
        folder.Copy("report.xlsx");
        folder.Copy("report_template");
        folder.Copy("session_MI.xml");
        folder.Copy("session_M.xml");
    }
    std::wstring Input() const { return folder.Wide("session_MI.xml"); }
    std::wstring Workbook() const { return folder.Wide("report.xlsx"); }
    std::wstring Output() const { return folder.Wide("result.xml"); }
    TempFolder folder;
};

// A file held locked by another open file description, as a writer that is not finished holds it.
class HeldLock {
public:
    explicit HeldLock(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        ::flock(fd_, LOCK_EX);
    }
    ~HeldLock() { Release(); }
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_;
};

TEST(PipelineTest, TheMiReportRun) {
    wbtest::SteppingClock clock;
    ReportFolder report;
    ShowRecorder recorder;
    ReportConversion conversion(recorder.Hook());
    std::uint64_t retryCount = 99;
    const std::string result = conversion.Run(report.Input(), report.Workbook(), L"mis_mi,open", retryCount);
    // The placeholder of a failed lookup reads "#N/A": the count asks for another run.
    EXPECT_EQ(retryCount, 1u);
    EXPECT_EQ(recorder.shown, std::vector<std::wstring>{report.folder.Wide("session_MI.html")});
    // Data, aliases and companion: DEF and STAT from the input, IEQ into IEQMX, the companion's tables into
    // the MX_ sheets; a data text beginning with "=" stays a text, a table of no data sheet is skipped.
    const char* expected[] = {
        "<DEF>\n\t\t<cell addr=\"A1\"",
        "<cell addr=\"C2\"",
        ">en</cell>",
        "<cell addr=\"B4\"",
        ">=1+1</cell>",
        "<MX_M>\n\t\t<cell addr=\"A1\"",
        ">FPS</cell>",
        "<MX_IEQMX>\n\t\t<cell addr=\"A1\"",
        ">0.5</cell>",
        "<LOGIC>\n\t\t<cell addr=\"A1\"",
        ">keep</cell>",
        "<cell addr=\"A2\"",
        ">q2</cell>", // the ranking sorted by score: 5, 5, 4, 3, ...
    };
    for (const char* text : expected) {
        EXPECT_NE(result.find(text), std::string::npos) << text << "\n" << result;
    }
    const std::string page = wbtest::ReadBytes(report.folder / "session_MI.html");
    EXPECT_NE(page.find("var lang=\"<lang name=\\\"en\\\"> <item>a \\\"quoted\\\" word</item></lang>\";"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("function chart() { return 1; }"), std::string::npos);
    // MxSTF computes the accumulated results again from the sorted ranking; MxXLSM keeps the values its first
    // calculation left in place of their formulas, those of the ranking before the sort.
    const char* values = xl::kFullBuild
                             ? "var top=\"q1\";\nvar score=6;\nvar sum=5.5;\nvar m=25;\nvar miss=#N/A;"
                             : "var top=\"q2\";\nvar score=10;\nvar sum=5.5;\nvar m=25;\nvar miss=#N/A;";
    EXPECT_NE(page.find(values), std::string::npos) << page;
}

TEST(PipelineTest, ModesAndOptions) {
    wbtest::SteppingClock clock;
    const struct {
        const wchar_t* options;
        bool input;
        bool html;
        bool shown;
    } cases[] = {
        {L"MIS_MI", true, true, false},       {L"MIS_MI,Open", true, true, false},
        {L"MIS_MI,open,x", true, true, true}, {L"MIS_MI,open", false, false, false},
        {L"STF", false, false, false},        {L"", true, false, false},
        {L"other,open", true, false, false},
    };
    for (const auto& c : cases) {
        ReportFolder report;
        ShowRecorder recorder;
        ReportConversion conversion(recorder.Hook());
        std::uint64_t retryCount = 0;
        const auto input = c.input ? std::optional<std::wstring>(report.Input()) : std::nullopt;
        EXPECT_FALSE(conversion.Run(input, report.Workbook(), c.options, retryCount).empty()) << c.options;
        EXPECT_EQ(std::filesystem::exists(report.folder / "session_MI.html"), c.html) << c.options;
        EXPECT_EQ(recorder.shown.size(), c.shown ? 1u : 0u) << c.options;
    }
}

TEST(PipelineTest, ThePathsBesideTheInput) {
    wbtest::SteppingClock clock;
    TempFolder folder;
    std::filesystem::create_directories(folder / "a.b");
    folder.Copy("report.xlsx");
    folder.Copy("report_template");
    wbtest::WriteBytes(folder / "a.b/name", "<stat/>");
    ReportConversion conversion([](const std::wstring&) { return true; });
    std::uint64_t retryCount = 0;
    conversion.Run(folder.Wide("a.b/name"), folder.Wide("report.xlsx"), L"MIS_MI", retryCount);
    EXPECT_TRUE(std::filesystem::exists(folder / "a.b/name.html"));
    // Folders may be written with "\" too.
    wbtest::WriteBytes(folder / "a.b/other.xml", "<stat/>");
    conversion.Run(xl::FromUtf8((folder / "a.b").string()) + L"\\other.xml", folder.Wide("report.xlsx"),
                   L"MIS_MI", retryCount);
    EXPECT_TRUE(std::filesystem::exists(folder / "a.b/other.html"));
}

// A workbook that does not open: four runs, an empty output file written twice, a length of 0.
TEST(PipelineTest, TheRetryRuleWithAWorkbookThatDoesNotOpen) {
    wbtest::SteppingClock clock;
    TempFolder folder;
    wbtest::WriteBytes(folder / "result.xml", "old content");
    ReportConversion conversion;
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(conversion.ProcessWithRetry(std::nullopt, folder.Wide("missing.xlsx"),
                                          folder.Wide("result.xml"), L"", buffer, sizeof buffer),
              0);
    EXPECT_EQ(conversion.Runs(), 4);
    EXPECT_EQ(wbtest::ReadBytes(folder / "result.xml"), "");
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    // The wait for a file that does not exist returns at once.
    EXPECT_EQ(clock.sleeps, 0);
}

// A report value that reads "#N/A" asks for one more run. A plain conversion counts the failed lookups of its
// last calculation, which finds every cell calculated already: its result is final.
TEST(PipelineTest, TheRetryRuleWithAFailedLookup) {
    wbtest::SteppingClock clock;
    ReportFolder report;
    ReportConversion conversion([](const std::wstring&) { return true; });
    EXPECT_GT(conversion.ProcessWithRetry(report.Input(), report.Workbook(), L"", L"MIS_MI", nullptr, 0), 0);
    EXPECT_EQ(conversion.Runs(), 2);
    ReportConversion plain;
    EXPECT_GT(plain.ProcessWithRetry(std::nullopt, report.Workbook(), L"", L"", nullptr, 0), 0);
    EXPECT_EQ(plain.Runs(), 1);
}

TEST(PipelineTest, TheOutputFileAndTheBuffer) {
    wbtest::SteppingClock clock;
    wbtest::OpenBook book({{"X", {{"A1", "1"}, {"A2", "=A1*2"}}}});
    ASSERT_TRUE(book.opened);
    const std::wstring workbook = book.folder.Wide("book.xlsx");
    ReportConversion conversion;
    std::uint64_t retryCount = 0;
    const std::string result = conversion.Run(std::nullopt, workbook, L"", retryCount);
    const std::string expected =
        xl::kFullBuild
            ? "<xls>\n\t<X>\n\t\t<cell addr=\"A1\">1</cell>\n\t\t<cell addr=\"A2\">2</cell>\n\t</X>\n</xls>\n"
            : "<xls>\n\t<X>\n\t\t<cell addr=\"A1\">1</cell>\n\t\t<cell addr=\"A2\" "
              "fn=\"A1*2\">2</cell>\n\t</X>\n</xls>\n";
    ASSERT_EQ(result, expected);
    const auto length = static_cast<std::int64_t>(result.size());
    std::vector<char> buffer(result.size() + 8, 'x');
    // Exactly the length: no room for the terminator, so the buffer stays all zeros.
    EXPECT_EQ(conversion.ProcessFile(std::nullopt, workbook, book.folder.Wide("out.xml"), L"", buffer.data(),
                                     length, retryCount),
              length);
    EXPECT_EQ(std::string(buffer.data(), result.size()), std::string(result.size(), '\0'));
    EXPECT_EQ(conversion.ProcessFile(std::nullopt, workbook, book.folder.Wide("out.xml"), L"", buffer.data(),
                                     length + 1, retryCount),
              length);
    EXPECT_EQ(std::string(buffer.data()), result);
    // The file has CR LF line ends, and XML readers accept it.
    std::string crlf;
    for (const char c : result) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(wbtest::ReadBytes(book.folder / "out.xml"), crlf);
    const auto lint = wbtest::RunCommand("xmllint --noout '" + (book.folder / "out.xml").string() + "' 2>&1");
    EXPECT_EQ(lint.status, 0) << lint.output;
}

TEST(PipelineTest, ShowingTheReport) {
    wbtest::SteppingClock clock;
    ReportFolder report;
    ShowRecorder recorder;
    recorder.answer = false;
    ReportConversion conversion(recorder.Hook());
    std::uint64_t retryCount = 0;
    const std::uint64_t before = clock.TickMs();
    conversion.Run(report.Input(), report.Workbook(), L"MIS_MI,open", retryCount);
    // MxXLSM tries ten times, each after 500 ms and another 500 ms after each failure; MxSTF once after 500
    // ms.
    EXPECT_EQ(recorder.shown.size(), xl::kFullBuild ? 10u : 1u);
    EXPECT_EQ(clock.TickMs() - before, xl::kFullBuild ? 10000u : 500u);
    // With the failed lookup in its report the call makes a second run, which writes the page again but
    // does not open it a second time.
    ShowRecorder once;
    ReportConversion retried(once.Hook());
    retried.ProcessWithRetry(report.Input(), report.Workbook(), report.Output(), L"MIS_MI,open", nullptr, 0);
    EXPECT_EQ(retried.Runs(), 2);
    EXPECT_EQ(once.shown.size(), 1u);
}

TEST(PipelineTest, WaitingForFiles) {
    wbtest::SteppingClock clock;
    TempFolder folder;
    const auto file = folder / "data.xml";
    wbtest::WriteBytes(file, "<stat/>");
    const std::wstring path = xl::FromUtf8(file.string());
    EXPECT_FALSE(xl::WaitFileUnlocked(folder.Wide("missing.xml"), xl::WaitBudget()));
    EXPECT_EQ(clock.sleeps, 0);
    EXPECT_TRUE(xl::WaitFileUnlocked(path, xl::WaitBudget()));
    EXPECT_TRUE(xl::WaitFileUnlocked(xl::FromUtf8(folder.Path().string()), xl::WaitBudget()));
    {
        // Held for good: the wait ends when its budget is spent.
        HeldLock lock(file);
        const std::uint64_t before = clock.TickMs();
        EXPECT_FALSE(xl::WaitFileUnlocked(path, xl::WaitBudget()));
        EXPECT_EQ(clock.TickMs() - before, xl::WaitBudget::kBudgetMs);
    }
    {
        // Released after 200 ms: the wait ends then.
        HeldLock lock(file);
        const std::uint64_t before = clock.TickMs();
        clock.onSleep = [&](std::uint64_t now) {
            if (now - before >= 200) {
                lock.Release();
            }
        };
        EXPECT_TRUE(xl::WaitFileUnlocked(path, xl::WaitBudget()));
        EXPECT_EQ(clock.TickMs() - before, 200u);
        clock.onSleep = nullptr;
    }
    // The file never moved.
    EXPECT_EQ(wbtest::ReadBytes(file), "<stat/>");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// A workbook that stays locked costs one call the budget once, not once for each of its waits and runs.
TEST(PipelineTest, AllWaitsOfACallShareOneBudget) {
    wbtest::SteppingClock clock;
    ReportFolder report;
    HeldLock workbook(report.folder / "report.xlsx");
    HeldLock input(report.folder / "session_MI.xml");
    ReportConversion conversion([](const std::wstring&) { return true; });
    const std::uint64_t before = clock.TickMs();
    conversion.ProcessWithRetry(report.Input(), report.Workbook(), report.Output(), L"MIS_MI", nullptr, 0);
    EXPECT_EQ(conversion.Runs(), 2);
    EXPECT_LE(clock.TickMs() - before, xl::WaitBudget::kBudgetMs + 10);
}

TEST(PipelineTest, MakeXml) {
    wbtest::SteppingClock clock;
    ReportFolder report;
    ReportConversion conversion;
    const std::string folder = report.folder.Path().string();
    EXPECT_EQ(MakeXml(nullptr, conversion), -2);
    EXPECT_EQ(
        MakeXml(("\"" + folder + "/session_MI.xml\" \"" + folder + "/report.xlsx\"").c_str(), conversion),
        -1);
    EXPECT_EQ(
        MakeXml(("in.xml \"" + folder + "/none.xlsx\" \"" + folder + "/out1.xml\"").c_str(), conversion), -3);
    EXPECT_TRUE(std::filesystem::exists(report.folder / "out1.xml"));
    EXPECT_EQ(MakeXml(("\"" + folder + "/session_MI.xml\" \"" + folder + "/report.xlsx\" \"" + folder +
                       "/out2.xml\" \"'MIS_MI'\"")
                          .c_str(),
                      conversion),
              0);
    EXPECT_NE(wbtest::ReadBytes(report.folder / "out2.xml").find("<MX_M>\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(report.folder / "session_MI.html"));
}

} // namespace
