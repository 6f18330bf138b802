// What a question test leaves in a started framework instance: the auto markers behind their framework
// variables and the settings, the statistics blocks of the measurement result, the positions of the
// questions in the measurement's samples and the ranking text and MI data of a whole test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <string>

#include "MxEngine/include/MxEngineVars.h"
#include "MxEngineEx/core/CMxExApp.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/ChartResults.h"
#include "MxEngineEx/tests/support/MemoryReg.h"
#include "MxEngineEx/tests/support/QuestionHub.h"
#include "platform/base/Text.h"

namespace {

class QuestionAnalysis : public QuestionHub {
protected:
    QuestionAnalysis() { reg.Connect(&facade); }
    ~QuestionAnalysis() override { reg.Connect(nullptr); }

    void SetDocument(const std::wstring& path) {
        wchar_t group[256];
        reg.RegCoreGroup(L"Settings0", group, 256);
        reg.WriteProfileStringEx(group, L"Document", path.c_str());
    }
    void Write(int id, const std::wstring& text) { facade.PutVar(id, 0, mx::Variant::Text(text), 1); }
    std::wstring Read(int id) { return facade.GetVar(id, 0, mx::VT_BSTR, 1).bstrVal(); }
    std::wstring Stored(const std::wstring& document) {
        return reg.Text(L"AutoMarkers", CMxExLD::AutoMarkerKey(document)).value_or(L"(none)");
    }

    MemoryReg reg;
};

MeasureSample Sample(double time, int question, float p) {
    MeasureSample s;
    s.time = time;
    s.question = question;
    s.questionStart = question > 0 ? 0.0 : -100.0;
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
    EXPECT_EQ(Stored(first), L"/1:30;2:5");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_RQ), L"1:30;2:5");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"");
    Write(MX_INFO_AUTO_MARKERS_CQ, L"45");
    EXPECT_EQ(Stored(first), L"45/1:30;2:5");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"0:45");
    // The replay reads the lists: 89.75 s is within 0.3 s of 90.
    ASSERT_TRUE(ld.StartTest());
    hub.video.lastVideoTime.store(89.75);
    Advance(1100);
    ld.OnInfoEvent(MX_INFO_TIME_VIDEO);
    EXPECT_EQ(ld.MarkerCount(-4), 1);

    Write(MX_INFO_AUTO_MARKERS_CQ, L"1:2:3");
    EXPECT_EQ(Read(MX_INFO_AUTO_MARKERS_CQ), L"") << "three parts add nothing";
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
    hub.video.lastVideoTime.store(65.4);
    Marker(-5);
    EXPECT_EQ(Stored(second), L"1:5/0:10");
    EXPECT_EQ(Stored(first), L"abc;;1:/1:30;2:5");
    EXPECT_EQ(CMxExLD::AutoMarkerKey(L""), L"*null");
    EXPECT_EQ(CMxExLD::AutoMarkerKey(L"clip.avi"), L"clip.avi");
}

TEST_F(QuestionAnalysis, StatisticsBlocksOfTheThreeWindowsArriveWhole) {
    HistBlock many;
    for (int i = 0; i < 36000; ++i)
        many.push_back(charttest::BlockItem(i * 0.1, 7, 0.25f, i));
    charttest::SetBlockItems(hub.stat.adapters[0], many);
    charttest::SetBlockItems(hub.stat.adapters[2], {charttest::BlockItem(1.0, 3, 0.5f, 2)});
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
    pugi::xml_node text = document.append_child(pugi::node_pcdata);
    ld.WriteQuestionStat(1, text);
    EXPECT_FALSE(text.first_child()) << "a text node takes no block";
}

TEST_F(QuestionAnalysis, PositionsAreAddedOnceAndReplacedByTheRanking) {
    for (int r = 0; r < 6; ++r)
        hub.measure.PushSampleForTesting(Sample(r * 0.1, r < 3 ? 1 : 2, static_cast<float>(r)));
    ld.BuildQuestionPositions();
    QuestionPositionTable table = ld.QuestionPositions();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(2).at("pos1"), 5);
    EXPECT_EQ(table.at(2).at("DP"), 2);
    hub.measure.PushSampleForTesting(Sample(0.6, 2, 9));
    hub.measure.PushSampleForTesting(Sample(0.7, 3, 1));
    ld.BuildQuestionPositions();
    table = ld.QuestionPositions();
    ASSERT_EQ(table.size(), 3u) << "only question 3 is new";
    EXPECT_EQ(table.at(2).at("DP"), 2) << "question 2 keeps its values";
    // The ranking scans afresh; with no asked questions the counts disagree and |DP| ranks.
    const std::vector<RankedTriple> ranking = ld.RankQuestions();
    table = ld.QuestionPositions();
    EXPECT_EQ(table.at(2).at("DP"), 6);
    ASSERT_EQ(ranking.size(), 3u);
    EXPECT_EQ(ranking[1].rank, 1);
    EXPECT_EQ(ranking[0].a, 2);
    EXPECT_TRUE(ld.QuestionPairs().empty());
}
