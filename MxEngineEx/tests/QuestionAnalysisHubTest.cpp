// What a question test leaves in a started framework instance: the auto markers behind their framework
// variables and the settings, the statistics blocks of the measurement result, the positions of the
// questions in the measurement's samples and the ranking text and MI data of a whole test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <sstream>
#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngine/tests/support/PythonReference.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/ChartResults.h"
#include "MxEngineEx/tests/support/MemoryReg.h"
#include "MxEngineEx/tests/support/QuestionHub.h"
#include "platform/base/Text.h"
#include "workbook/MxWorkbookExports.h"

namespace {

// Fixture that adds a registry in memory to the question hub, so the settings a question test
// writes can be read back as raw text. The helpers go through the framework variables and markers
// rather than the lists behind them.
class QuestionAnalysis : public QuestionHub {
protected:
    QuestionAnalysis() { reg.Connect(&facade); }
    // The registry is a member of this class and is destroyed before the base with its facade, so
    // it has to be disconnected first.
    ~QuestionAnalysis() override { reg.Connect(nullptr); }

    // Sets which video is the current one. The marker lists are stored under a key made from this
    // path, so a test calls it before writing the variables.
    void SetDocument(const std::wstring& path) {
        wchar_t group[256];
        reg.RegCoreGroup(L"Settings0", group, 256);
        reg.WriteProfileStringEx(group, L"Document", path.c_str());
    }
    void Write(int id, const std::wstring& text) { facade.PutVar(id, 0, mx::Variant::Text(text), 1); }
    std::wstring Read(int id) { return facade.GetVar(id, 0, mx::VT_BSTR, 1).bstrVal(); }
    std::wstring Stored(const std::wstring& document) {
        // This reads the stored text itself, not the normalised form the variables return. The
        // fallback tells a missing entry from an empty one.
        return reg.Text(L"AutoMarkers", CMxExLD::AutoMarkerKey(document)).value_or(L"(none)");
    }

    // A question opened by its marker and answered Yes (-21) or No (-22), or not at all (0).
    void Ask(int marker, int answer, double reaction) {
        // The marker comes first because the answer belongs to the question it opens. With answer
        // 0 the question stays open and no reaction time is added.
        Marker(marker);
        if (answer != 0) {
            Marker(answer);
            // Marker -4 goes with the RQ list and the other answered marker, -5, with CQ. The
            // reaction time is also added to 100 for the third argument, so both values grow
            // together.
            ld.AddAnswer(marker == -4 ? L"RQ" : L"CQ", reaction, 100 + reaction, 0);
        }
    }

    MemoryReg reg;
};

// Builds a measurement sample with all values zero except the one the position scan looks at. A
// sample outside a question gets a start of -100 instead of 0.
MeasureSample Sample(double time, int question, float p) {
    MeasureSample s;
    s.time = time;
    s.question = question;
    s.questionStart = question > 0 ? 0.0 : -100.0;
    // The list is given its full length first, so that the indexed write in the next line stays
    // within it.
    s.values.assign(kMeasureVariableCount, 0.0f);
    s.values[MX_VAR_STAT_RES_IP] = p;
    return s;
}

} // namespace

TEST_F(QuestionAnalysis, AutoMarkerTextsAreStoredPerDocument) {
    const std::wstring first = L"C:\\videos\\a\\clip.avi";
    const std::wstring second = L"/videos/b/clip.avi";
    SetDocument(first);
    Write(MX_INFO_AUTO_MARKERS_RQ, L"1:30;2:5");
    // One text holds both lists, CQ before the slash and RQ after it. With nothing written for CQ
    // it begins with the slash.
    EXPECT_EQ(Stored(first), L"/1:30;2:5");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_RQ), L"1:30;2:5");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"");
    Write(MX_INFO_AUTO_MARKERS_CQ, L"45");
    EXPECT_EQ(Stored(first), L"45/1:30;2:5");
    // A piece without a colon counts as seconds: 45 is stored as written but comes back as 0:45.
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"0:45");
    // The replay reads the lists: 89.75 s is within 0.3 s of 90.
    ASSERT_TRUE(ld.StartTest());
    // The entry 1:30 of the RQ list means 90 s, so the replay must set a marker -4 here, which the
    // count below confirms.
    hub.video.lastVideoTime.store(89.75);
    Advance(1100);
    ld.OnInfoEvent(MX_INFO_TIME_VIDEO);
    EXPECT_EQ(ld.MarkerCount(-4), 1);

    Write(MX_INFO_AUTO_MARKERS_CQ, L"1:2:3");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"") << "three parts add nothing";
    // The first piece reads as 0:0, the empty one is dropped, and 1 with nothing after its colon
    // reads as 0:1. The odd text itself is stored unchanged, as the check after the change of
    // document shows.
    Write(MX_INFO_AUTO_MARKERS_CQ, L"abc;;1:");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"0:0;0:1")
        << "no digits read as 0; an empty piece adds nothing";
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_RQ), L"1:30;2:5");

    // A video of the same name in another folder keeps a list of its own.
    SetDocument(second);
    Write(MX_INFO_AUTO_MARKERS_RQ, L"0:10");
    EXPECT_EQ(Stored(second), L"/0:10");
    EXPECT_EQ(Stored(first), L"abc;;1:/1:30;2:5");
    // Recording stores the lists with the current document.
    ld.autoMarkersOn.store(1);
    // 65.4 s is recorded as 1:5, one minute and five whole seconds. Marker -5 belongs to CQ, so it
    // appears before the slash while the RQ list 0:10 stays.
    hub.video.lastVideoTime.store(65.4);
    Marker(-5);
    EXPECT_EQ(Stored(second), L"1:5/0:10");
    // The first document's entry must not change, since recording follows the document that is
    // current at that moment.
    EXPECT_EQ(Stored(first), L"abc;;1:/1:30;2:5");
    // Without a document there is still a usable key, and a bare file name is its own key.
    EXPECT_EQ(CMxExLD::AutoMarkerKey(L""), L"*null");
    EXPECT_EQ(CMxExLD::AutoMarkerKey(L"clip.avi"), L"clip.avi");
}

TEST_F(QuestionAnalysis, StatisticsBlocksOfTheThreeWindowsArriveWhole) {
    HistBlock many;
    // The running number i is the last argument and comes back as nq, so reading 35999 from the
    // last item shows that the block was not cut off.
    for (int i = 0; i < 36000; ++i)
        many.push_back(charttest::BlockItem(i * 0.1, 7, 0.25f, i));
    charttest::SetBlockItems(hub.stat.adapters[0], many);
    // The second window is left empty on purpose: its block must still be written, with no items,
    // between the other two.
    charttest::SetBlockItems(hub.stat.adapters[2], {charttest::BlockItem(1.0, 3, 0.5f, 2)});
    // Called without a buffer, the function returns the length it would need. The 36000 items
    // together take more than 16 MiB, which a block must survive whole.
    const int length = WriteStatXml(hub.stat.adapters[0], nullptr, 0);
    ASSERT_GT(length, 16 * 1024 * 1024) << "a block above the old fixed buffer";
    pugi::xml_document document;
    pugi::xml_node stat = document.append_child("stat");
    ld.WriteQuestionStat(-1, stat);
    std::string names;
    for (pugi::xml_node child : stat.children())
        names += std::string(child.name()) + ",";
    EXPECT_EQ(names, "statX1,statX2,statX3,");
    EXPECT_EQ(stat.child("statX1").select_nodes("item").size(), 36000u);
    EXPECT_STREQ(stat.child("statX1").last_child().child_value("nq"), "35999");
    EXPECT_EQ(stat.child("statX2").select_nodes("item").size(), 0u);
    EXPECT_EQ(stat.child("statX3").select_nodes("item").size(), 1u);
    // A text node cannot have children, so the writer has to cope with a failed append and leave
    // the node as it was.
    pugi::xml_node text = document.append_child(pugi::node_pcdata);
    ld.WriteQuestionStat(1, text);
    EXPECT_FALSE(text.first_child()) << "a text node takes no block";
}

TEST_F(QuestionAnalysis, PositionsAreAddedOnceAndReplacedByTheRanking) {
    // Question 1 gets the values 0 to 2 and question 2 the values 3 to 5, so question 2 ends at
    // sample 5 with a difference of 5 - 3 = 2.
    for (int r = 0; r < 6; ++r)
        hub.measure.PushSampleForTesting(Sample(r * 0.1, r < 3 ? 1 : 2, static_cast<float>(r)));
    ld.BuildQuestionPositions();
    QuestionPositionTable table = ld.QuestionPositions();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(2).at("pos1"), 5);
    EXPECT_EQ(table.at(2).at("DP"), 2);
    // This later sample of question 2 would change its difference, but building the positions
    // again adds only questions the table lacks, so it stays at 2.
    hub.measure.PushSampleForTesting(Sample(0.6, 2, 9));
    hub.measure.PushSampleForTesting(Sample(0.7, 3, 1));
    ld.BuildQuestionPositions();
    table = ld.QuestionPositions();
    ASSERT_EQ(table.size(), 3u) << "only question 3 is new";
    EXPECT_EQ(table.at(2).at("DP"), 2) << "question 2 keeps its values";
    // The ranking scans afresh; with no asked questions the counts disagree and |DP| ranks.
    const std::vector<RankedTriple> ranking = ld.RankQuestions();
    table = ld.QuestionPositions();
    // After the fresh scan question 2 runs from 3 to 9, a difference of 6.
    EXPECT_EQ(table.at(2).at("DP"), 6);
    ASSERT_EQ(ranking.size(), 3u);
    // The differences are 2, 6 and 0 for the three questions, so the second entry takes rank 1.
    EXPECT_EQ(ranking[1].rank, 1);
    EXPECT_EQ(ranking[0].a, 2);
    EXPECT_TRUE(ld.QuestionPairs().empty());
}

namespace {

// Returns the text of the first match. Nothing found also gives an empty string, so a check
// against "" does not prove that the element exists.
std::string XPath(const pugi::xml_document& document, const char* path) {
    return document.select_node(path).node().text().as_string();
}

} // namespace

// Two CQ and RQ pairs are asked: Yes then No with times 2.0 and 3.0, and Yes then Yes with 2.0 and
// 2.1. The checks on the YN tables at the end go back to these numbers.
TEST_F(QuestionAnalysis, AWholeTestLeavesItsRankingTextAndItsMIData) {
    ASSERT_TRUE(ld.StartTest());
    Ask(-5, -21, 2.0);
    Ask(-4, -22, 3.0);
    Ask(-5, -21, 2.0);
    Ask(-4, -21, 2.1);
    Ask(-7, 0, 0);
    // The main phase's ranking of two asked questions: one pair, whose record the MI data carries.
    for (int r = 0; r < 4; ++r)
        hub.measure.PushSampleForTesting(Sample(r * 0.1, r < 2 ? 1 : 2, static_cast<float>(r)));
    // The references are brought up to date after the samples are in and before the ranking uses
    // them.
    hub.measure.UpdateQuestionRefs();
    {
        // The history belongs to the question window and is filled under its lock, which the
        // braces release again before the ranking is called.
        std::lock_guard lock(ld.window.lock);
        for (int number : {1, 2}) {
            // Two asked questions match the two found in the samples. This agreement leads to a
            // pair, where the earlier test without asked questions got none.
            LDQuestion& asked = ld.window.history.emplace_back();
            asked.number = number;
            asked.sign = 1;
            asked.answerCode = 6;
        }
    }
    ASSERT_EQ(ld.RankQuestions().size(), 1u);
    ASSERT_EQ(ld.QuestionPairs().size(), 1u);
    // The pair has to exist before the test ends, because ending it writes both files read below.
    End();
    ASSERT_EQ(ld.lists[kEQ].size(), 5u) << "two CQ, two RQ and the EQ question";

    const std::string ranking = SessionFile(L"QTE");
    EXPECT_THAT(ranking, ::testing::HasSubstr("\r\n\r\n\r\n\r\nR\tA\tI\tS\tS1\tAt\tIt\tM\r\n1\t"));
    // The sum in brackets is seven times the list position, from 7 for the first question to 35
    // for the fifth. The same 7 returns as the rate in the MI data.
    EXPECT_THAT(ranking, ::testing::HasSubstr("\r\n\r\nR: 1 (7), 2 (14), 3 (21), 4 (28), 5 (35)\r\n\r\n"))
        << "equal numbers rank by list position";
    EXPECT_THAT(ranking, ::testing::HasSubstr("I:  ? P5\r\nS:  A/( t(max(P5))-t(P5>0) )\r\n"));
    EXPECT_THAT(ranking, ::testing::EndsWith("\r\n\r\n\r\n\r\n\n\n\r\n")) << "no IE pairs";

    const std::filesystem::path file = sessiontest::PathFrom(hub.database.GetLastFile(L"MI_XML"));
    ASSERT_TRUE(std::filesystem::exists(file));
    // An independent parser checks that the file is well formed, apart from the library that reads
    // it below.
    EXPECT_EQ(sessiontest::RunCommand("xmllint --noout " + sessiontest::Quoted(file)).status, 0);
    const std::string text = sessiontest::ReadBytes(file);
    // Searching backwards from position 0 can match only at the start, so this tests the file's
    // first bytes, line ends included.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<stat>\n\t<def>\n", 0), 0u)
        << text.substr(0, 80);
    // The declaration has 38 characters and its line end two more, so position 40 is the first
    // after it.
    EXPECT_EQ(text.find('\r', 40), std::string::npos) << "line feeds after the declaration";
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    std::string tables;
    for (pugi::xml_node table : document.child("stat").children())
        tables += std::string(table.name()) + ",";
    // Both the names and their order are fixed here, and a table added or left out makes the text
    // differ.
    EXPECT_EQ(tables, "def,stat,IE,IEA,IEQ,IEV,YN,YNQ,IEQset,logPV,") << "no colours";
    EXPECT_EQ(XPath(document, "/stat/IEQset/item/ng"), "1");
    EXPECT_EQ(XPath(document, "/stat/IEQset/item/yn"), "100") << "Yes and Yes";
    // The single pair is reported on the first row, where two Yes answers give 100. Numbers of
    // this kind are written with sixteen decimals, hence the long texts.
    EXPECT_EQ(XPath(document, "/stat/stat/item[1]/preYN"), "100.0000000000000000");
    EXPECT_EQ(XPath(document, "/stat/stat/item[2]/preYN"), "") << "one pair record";
    EXPECT_EQ(document.select_nodes("/stat/logPV/item").size(), 2u);
    EXPECT_EQ(XPath(document, "/stat/def/item/tag"), "name");
    EXPECT_EQ(XPath(document, "/stat/def/item/lang"), "zq");
    EXPECT_EQ(XPath(document, "/stat/def/item/file"), "1");
    EXPECT_EQ(document.select_nodes("/stat/stat/item").size(), 5u);
    EXPECT_EQ(XPath(document, "/stat/stat/item[1]/rate"), "7");
    EXPECT_EQ(XPath(document, "/stat/stat/item[2]/rA"), "2");
    EXPECT_EQ(XPath(document, "/stat/stat/item[1]/YN"), "NO") << "no answer code recorded in the window";
    EXPECT_EQ(document.select_nodes("/stat/YN/item").size(), 2u);
    EXPECT_EQ(XPath(document, "/stat/YN/item[1]/R"), "DI");
    // The first pair's reaction times are 2.0 and 3.0 s, which gives a difference of 1.
    EXPECT_EQ(XPath(document, "/stat/YN/item[1]/dT"), "1.0000000000000000");
    EXPECT_EQ(XPath(document, "/stat/YN/item[2]/R"), "INC");
    EXPECT_EQ(document.select_nodes("/stat/YNQ/item").size(), 4u);
    // The second answered question was the RQ with No, which also appears as -1 in the next
    // column.
    EXPECT_EQ(XPath(document, "/stat/YNQ/item[2]/ans"), "NO");
    EXPECT_EQ(XPath(document, "/stat/YNQ/item[2]/xans"), "-1");
}

// Three ways to end up without MI data: no question asked, an aborted test, and a measurement
// whose results are not kept. No file may appear in an early case, or the later checks for null
// would find it.
TEST_F(QuestionAnalysis, NoMIDataWithoutRankingOrWhenResultsAreNotSaved) {
    ASSERT_TRUE(ld.StartTest());
    End();
    EXPECT_EQ(hub.database.GetLastFile(L"MI_XML"), nullptr) << "no EQ ranking";
    EXPECT_EQ(hub.database.GetLastFile(L"QTE"), nullptr);

    ASSERT_TRUE(ld.StartTest());
    Ask(-5, -21, 2.0);
    Ask(-4, -22, 3.0);
    End(true);
    EXPECT_EQ(hub.database.GetLastFile(L"MI_XML"), nullptr) << "aborted";

    // A measurement that must not store results: ranked, but no MI data.
    ASSERT_TRUE(ld.StartTest());
    Ask(-5, -21, 2.0);
    // The flag is set before the end, where the decision to write is made, and taken back only
    // after it.
    hub.measure.wholeRef.htmlOnly.store(true);
    End();
    hub.measure.wholeRef.htmlOnly.store(false);
    ASSERT_EQ(ld.lists[kEQ].size(), 1u);
    // The sum 7 is position 1 times seven, so the ranking ran although nothing was saved.
    EXPECT_EQ(ld.lists[kEQ].front().rankSum, 7) << "ranked";
    EXPECT_EQ(hub.database.GetLastFile(L"MI_XML"), nullptr) << "results not to be saved";
}

// The MI data of a whole test fills a workbook through the workbook engine, and LibreOffice reads the same
// values out of its "stat" sheet.
TEST_F(QuestionAnalysis, TheMIDataFillsTheMIWorkbook) {
    // Both tools are looked for before anything starts, so a machine without them skips the test
    // instead of failing halfway.
    if (const std::string missing = pyref::MissingModule("openpyxl", "python3-openpyxl"); !missing.empty())
        GTEST_SKIP() << missing;
    if (sessiontest::RunCommand("command -v soffice").status != 0)
        GTEST_SKIP() << "soffice is not installed (Debian package libreoffice-calc-nogui)";
    ASSERT_TRUE(ld.StartTest());
    Ask(-5, -21, 2.0);
    Ask(-4, -22, 3.0);
    Ask(-7, 0, 0);
    End();
    const std::filesystem::path data = sessiontest::PathFrom(hub.database.GetLastFile(L"MI_XML"));
    ASSERT_TRUE(std::filesystem::exists(data));

    const std::filesystem::path folder = program.Path() / "book";
    std::filesystem::create_directories(folder);
    const std::filesystem::path book = folder / "mi.xlsx";
    // The script makes an empty workbook with the sheets to be filled. "stat" is created right
    // after "def", which makes it the second sheet, the one the CSV export picks.
    const std::string script = "import openpyxl, sys\n"
                               "wb = openpyxl.Workbook()\n"
                               "wb.active.title = 'def'\n"
                               "for name in ['stat', 'IE', 'IEA', 'IEQMX', 'IEV', 'YNMX', 'YNQ', 'logPV']:\n"
                               "    wb.create_sheet(name)\n"
                               "wb.save(sys.argv[1])\n";
    sessiontest::WriteBytes(folder / "book.py", script);
    ASSERT_EQ(sessiontest::RunCommand(std::string(pyref::kPython) + " " +
                                      sessiontest::Quoted(folder / "book.py") + " " +
                                      sessiontest::Quoted(book))
                  .status,
              0);
    // The paths travel in a command split at blanks, so they are encoded. printf adds no line end
    // and -w0 prevents wrapping, which keeps each path one word.
    const auto base64 = [](const std::filesystem::path& path) {
        return sessiontest::RunCommand("printf %s " + sessiontest::Quoted(path) + " | base64 -w0").output;
    };
    const std::string command = "\"" + std::string(MX_XLSM_FILE) + "\",processXML2XLS_fn " + base64(data) +
                                " " + base64(book) + " " + base64(folder / "unused") + " XML2XLS_MI";
    void* library = dlopen(MX_XLSM_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The cast takes its signature from the workbook's header; the loader cannot check it, so the
    // two have to match.
    const auto fill = reinterpret_cast<processXML2XLS_fn_t>(dlsym(library, "processXML2XLS_fn"));
    ASSERT_NE(fill, nullptr);
    fill(nullptr, nullptr, command.c_str(), 0);
    // The library is closed after the call has returned, and the function pointer must not be used
    // from here on.
    dlclose(library);

    // Sheet 2 ("stat") as CSV, comma-separated, in a LibreOffice profile of the test's own.
    const sessiontest::CommandResult converted = sessiontest::RunCommand(
        "cd " + sessiontest::Quoted(folder) +
        " && soffice --headless --norestore -env:UserInstallation=file://" + (folder / "profile").string() +
        " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,false,false,false,false,2' "
        "--outdir out mi.xlsx 2>&1");
    ASSERT_EQ(converted.status, 0) << converted.output;
    const std::string csv = sessiontest::ReadBytes(folder / "out" / "mi-stat.csv");
    ASSERT_FALSE(csv.empty()) << converted.output;

    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
        // Line ends may come as a carriage return and a line feed; the first would otherwise stick
        // to the last cell.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string>& row = rows.emplace_back();
        std::istringstream cells(line);
        // Splitting at commas is enough while no value contains one. Outer quotes are removed, and
        // an empty last cell yields no entry at all.
        for (std::string cell; std::getline(cells, cell, ',');)
            row.push_back(cell.size() >= 2 && cell.front() == '"' ? cell.substr(1, cell.size() - 2) : cell);
    }
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(data.c_str()));
    const pugi::xpath_node_set items = document.select_nodes("/stat/stat/item");
    ASSERT_EQ(items.size(), 3u);
    // One row of column names and three rows of data are needed, since item r is compared with row
    // r + 1.
    ASSERT_GE(rows.size(), 4u) << csv;
    int compared = 0;
    for (std::size_t r = 0; r < items.size(); ++r) {
        std::size_t column = 0;
        for (pugi::xml_node value : items[r].node().children()) {
            ASSERT_LT(column, rows[0].size()) << csv;
            EXPECT_EQ(rows[0][column], value.name()) << "the column names in the first row";
            // A row may be shorter than the header when its last cells are empty, so a missing
            // cell counts as an empty text.
            const std::string cell = column < rows[r + 1].size() ? rows[r + 1][column] : "";
            const std::string expected = value.child_value();
            char* end = nullptr;
            const double number = std::strtod(expected.c_str(), &end);
            // A value counts as a number if the conversion used all of it. An empty text would
            // pass that test too and is excluded, so it is compared as text.
            if (!expected.empty() && *end == '\0')
                EXPECT_NEAR(std::strtod(cell.c_str(), nullptr), number, 1e-9) << value.name() << " row " << r;
            else
                EXPECT_EQ(cell, expected) << value.name() << " row " << r;
            ++column;
            ++compared;
        }
    }
    // The total guards the loops: with columns missing from the MI data they would compare less
    // and still succeed.
    EXPECT_EQ(compared, 3 * 31) << "31 columns a row";
}

// The evaluation records as the MI data writes them: the time base of "IEV", "P" of a record without change.
TEST_F(QuestionAnalysis, EvaluationRecordsInTheMIData) {
    ASSERT_TRUE(ld.StartTest());
    {
        std::lock_guard lock(ld.testLock);
        // The first record stays as created and has no items; the second carries the values the
        // checks below calculate with.
        ld.peEntryRecords.resize(2);
        PEEvalRecord& second = ld.peEntryRecords.back();
        second.index = 1;
        second.ERc = 3;
        second.IRc = 4;
        for (double t : {5.0, 6.5}) {
            CMxStatHist::tagPE& pe = second.items.emplace_back();
            pe.t = t;
            pe.nq = 2;
            pe.E = 0.5f;
        }
        ld.iePairRecords.resize(1);
        ld.iePairRecords.front().verdict = L"INC";
    }
    // As the end of a test runs it: under both locks, while the session's writer closes the file on the
    // clock.
    WhileTheClockMoves([&] {
        // The window's lock is taken before the test's lock, and both are held for the whole
        // analysis.
        std::lock_guard windowLock(ld.window.lock);
        std::lock_guard lock(ld.testLock);
        ld.AnalyseLdSession();
    });
    const std::filesystem::path file = sessiontest::PathFrom(hub.database.GetLastFile(L"MI_XML"));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(file.c_str()));
    EXPECT_EQ(document.select_nodes("/stat/IEQ/item").size(), 2u);
    EXPECT_EQ(document.select_nodes("/stat/IEV/item").size(), 2u) << "the items of the second record";
    EXPECT_EQ(XPath(document, "/stat/IEV/item[1]/n"), "2");
    EXPECT_EQ(XPath(document, "/stat/IEV/item[1]/t"), "0.0000000000000000");
    // Times count from the record's first item, so 5.0 and 6.5 become 0 and 1.5.
    EXPECT_EQ(XPath(document, "/stat/IEV/item[2]/t"), "1.5000000000000000");
    // |3| x 2 x 4 / 5 + 4
    EXPECT_EQ(XPath(document, "/stat/IEV/item[1]/P"), "8.8000000000000007");
    EXPECT_EQ(XPath(document, "/stat/IE/item/res"), "INC");
    // The untouched first record is still written, with zero.
    EXPECT_EQ(XPath(document, "/stat/IEQ/item[1]/eRe"), "0.0000000000000000");
    // The test is ended as aborted once the file has been checked, since its analysis has already
    // run.
    End(true);
}
