// Result XML read as tables, the numbers in its cells, the correlation helpers and the 40 inputs of a crafted
// document whose values were worked out by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "MXAI/ExtractFeatures.h"
#include "MXAI/XmlTable.h"
#include "MXAI/tests/ResultXml.h"

namespace mxai {
namespace {

using test::ResultXml;
using test::ResultXmlFeatures;
using test::ResultXmlShape;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A malformed text is recorded as a failure, but the document is still returned and the test goes
// on. pugixml nodes are handles into their document, so callers keep the result in a local while
// they use its nodes.
pugi::xml_document Parse(const std::string& text) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << text;
    return document;
}

TEST(XmlFeatures, ColumnNamesRunLikeASpreadsheets) {
    // Column numbers start at 1 and the letters have no zero digit, so the cases sit on both sides
    // of each carry: 26 is the last single letter and 702 = 26 * 26 + 26 the last pair.
    const std::pair<std::size_t, const char*> cases[] = {
        {1, "A"},   {2, "B"},   {26, "Z"},   {27, "AA"},   {28, "AB"},
        {52, "AZ"}, {53, "BA"}, {702, "ZZ"}, {703, "AAA"},
    };
    for (const auto& [n, name] : cases) {
        EXPECT_EQ(ColumnName(n), name) << n;
    }
}

TEST(XmlFeatures, CellTextsAsNumbers) {
    // A comma serves as the decimal point, and reading stops at the first character that cannot
    // continue the number, so "3,5,2" gives 3.5. A text without a leading number gives 0, the same
    // as an absent one.
    const std::pair<std::optional<std::string_view>, double> cases[] = {
        {"0,75", 0.75},     {"1.5e3", 1500.0}, {"high", 0.0},     {std::nullopt, 0.0}, {"", 0.0},
        {" -2,5e1", -25.0}, {"3,5,2", 3.5},    {"7 apples", 7.0}, {"12.25", 12.25},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TextToNumber(text), expected) << (text ? std::string(*text) : "(absent)");
    }
    // Only the first 255 characters of a text with a comma are read.
    EXPECT_EQ(TextToNumber(std::string(254, '0') + "12,5"), 1.0);
}

TEST(XmlFeatures, TableRowsAreChildNodesFromRowTwoAndCellsFillColumnsFromA) {
    // By default pugixml drops text between elements that is only white space, so indentation
    // would take no row number; the stray text here does.
    const pugi::xml_document document =
        Parse("<T><r><c>1</c><c>x</c></r>stray text<r><c><![CDATA[2,5]]></c><c/><c>z</c></r>"
              "<r><c>4</c></r></T>");
    const XmlTable table(document.first_child());
    // The text between the rows is row 3 and reaches no column.
    EXPECT_EQ(table.EntryCount("A"), 4u);
    // A column that holds cells counts one entry more than its cells: B has two, "x" and the empty
    // one, and gives 3. D is reached by no row and gives 0, not 1.
    EXPECT_EQ(table.EntryCount("B"), 3u);
    EXPECT_EQ(table.EntryCount("C"), 2u);
    EXPECT_EQ(table.EntryCount("D"), 0u);
    EXPECT_EQ(table.Text("A", 2), "1");
    EXPECT_EQ(table.Text("A", 3), std::nullopt);
    EXPECT_EQ(table.Text("A", 4), "2,5");
    EXPECT_EQ(table.Text("B", 4), ""); // present, without text
    EXPECT_EQ(table.Text("C", 4), "z");
    EXPECT_EQ(table.Text("A", 5), "4");
    EXPECT_EQ(table.Text("Q", 2), std::nullopt);
    EXPECT_THAT(table.ColumnValues("A"), ElementsAre(1.0, 2.5, 4.0));
    EXPECT_THAT(table.ColumnValues("B"), ElementsAre(0.0, 0.0));
    EXPECT_THAT(table.ColumnValues("D"), IsEmpty());
    // Both row bounds are inclusive and a row without the cell does not enter the divisor: rows 2
    // to 4 give (1 + 2.5) / 2. The upper bound may lie past the table, and a range without cells
    // gives NaN rather than 0.
    EXPECT_EQ(table.ColumnMean("A", 2, 4), 1.75);
    EXPECT_EQ(table.ColumnMean("A", 3, 100000), 3.25);
    EXPECT_TRUE(std::isnan(table.ColumnMean("A", 6, 100000)));
    EXPECT_TRUE(std::isnan(table.ColumnMean("D", 2, 100000)));

    const XmlTable empty(pugi::xml_node{});
    EXPECT_EQ(empty.EntryCount("A"), 0u);
}

TEST(XmlFeatures, PearsonCorrelation) {
    // The third argument is the first index used and the fourth the result when no correlation
    // exists; 9 lies outside -1 to 1, so it cannot be mistaken for one. For (1, 1, 2), sxy = 1,
    // sxx = 2 and syy = 2 / 3, so r = sqrt 3 / 2.
    const std::vector<double> rising = {1, 2, 3};
    EXPECT_DOUBLE_EQ(PearsonR(rising, {1, 1, 2}, 0, 9.0), std::sqrt(3.0) / 2.0);
    EXPECT_DOUBLE_EQ(PearsonR(rising, {6, 4, 2}, 0, 9.0), -1.0);
    // From index 1 on: (2, 3) against (1, 5).
    EXPECT_DOUBLE_EQ(PearsonR(rising, {7, 1, 5}, 1, 9.0), 1.0);
    EXPECT_EQ(PearsonR(rising, {1, 2}, 0, 9.0), 9.0);    // lengths differ
    EXPECT_EQ(PearsonR(rising, {4, 4, 4}, 0, 9.0), 9.0); // constant
    EXPECT_EQ(PearsonR(rising, {1, 2, 3}, 2, 9.0), 9.0); // one value left: constant
    EXPECT_EQ(PearsonR(rising, {1, 2, 3}, 3, 9.0), 9.0); // nothing left
    EXPECT_EQ(PearsonR({}, {}, 0, 9.0), 9.0);
}

TEST(XmlFeatures, TrailingWindows) {
    // The window at j covers indices j - 7 to j - 3, cut to the series: j = 9 gives 2 to 6, j = 14
    // gives 7 to 9, and j = 2 ends before the first value.
    const std::vector<double> s = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_THAT(TrailingWindow(s, 2), IsEmpty());
    EXPECT_THAT(TrailingWindow(s, 3), ElementsAre(0));
    EXPECT_THAT(TrailingWindow(s, 6), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(TrailingWindow(s, 9), ElementsAre(2, 3, 4, 5, 6));
    EXPECT_THAT(TrailingWindow(s, 14), ElementsAre(7, 8, 9));
    EXPECT_THAT(TrailingWindow(s, 20), IsEmpty());

    // WindowCorrelation maps r to (r + 1) / 2, so 0 stands both for r = -1 and for windows without
    // a correlation.
    const std::vector<double> c = {1, 2, 3, 0, 0, 0};
    for (std::size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(WindowCorrelation(c, {2, 4, 7, 0, 0, 0}, j), 0.0) << j;
        EXPECT_EQ(WindowSpread(c, j), 0.0) << j;
    }
    EXPECT_EQ(WindowSpread(c, 3), 0.0); // one value
    // Windows (1, 2, 3) and (2, 4, 7): sxy = 5, sxx = 2, syy = 114 / 9, r = 15 / sqrt 228.
    EXPECT_DOUBLE_EQ(WindowCorrelation(c, {2, 4, 7, 0, 0, 0}, 5), (15.0 / std::sqrt(228.0) + 1.0) * 0.5);
    EXPECT_DOUBLE_EQ(WindowCorrelation(c, {7, 4, 1, 0, 0, 0}, 5), 0.0); // r = -1
    EXPECT_EQ(WindowCorrelation(c, {5, 5, 5, 0, 0, 0}, 5), 0.0);        // constant: no correlation
    EXPECT_EQ(WindowCorrelation(c, {2, 4}, 5), 0.0);                    // windows of different lengths
    // The spread is six population standard deviations: the window at 7 is (1, 2, 3, 4, 5), with
    // variance 10 / 5 = 2.
    EXPECT_DOUBLE_EQ(WindowSpread({1, 2, 3, 4, 5, 0, 0, 0}, 7), 6.0 * std::sqrt(2.0));
}

TEST(XmlFeatures, DifferenceSeries) {
    // Each value is the step of the first series less the step of the second, starting from 0: (4
    // - 1) - (1 - 0) = 2, then (2 - 4) - (5 - 1) = -6.
    EXPECT_THAT(DiffSeries({1, 4, 2}, {0, 1, 5}), ElementsAre(0, 2, -6));
    // Values d lacks count as 0.
    EXPECT_THAT(DiffSeries({1, 4, 2}, {2}), ElementsAre(0, 5, -2));
    EXPECT_THAT(DiffSeries({}, {1, 2}), IsEmpty());
}

TEST(XmlFeatures, LogCouplingNeedsMoreThanThreeRows) {
    // Perfectly correlated columns, but nothing is left after skipping three values.
    const pugi::xml_document document = Parse("<log>" + test::Row({"0", "0", "1", "0", "0", "1", "2"}) +
                                              test::Row({"0", "0", "2", "0", "0", "2", "4"}) +
                                              test::Row({"0", "0", "3", "0", "0", "3", "6"}) + "</log>");
    EXPECT_EQ(LogCoupling(XmlTable(document.first_child())), 0.0);
}

TEST(XmlFeatures, TheFortyInputsOfACraftedResult) {
    const pugi::xml_document document = Parse(ResultXml());
    std::vector<double> features;
    // The XML declaration is not kept as a node under pugixml's default options, so the first
    // child is the stat element.
    ASSERT_TRUE(ExtractFeatures(document.first_child(), features));
    const std::vector<double> expected = ResultXmlFeatures();
    ASSERT_EQ(features.size(), kXmlFeatureCount);
    ASSERT_EQ(expected.size(), kXmlFeatureCount);
    // Inputs 0 to 2 come from row 5 of M, 3 to 29 from rows 6 to 14, 30 to 35 from rows 22 and 23,
    // 36 to 38 from FT, and 39 from the log.
    for (std::size_t i = 0; i < kXmlFeatureCount; ++i) {
        EXPECT_DOUBLE_EQ(features[i], expected[i]) << "input " << i;
    }
}

TEST(XmlFeatures, HalvesOfTheFtRowsFollowColumnA) {
    // Two more rows with a first cell alone: A = 1 .. 11, entry count 12, P = 5; rows 2 .. 6 and 7 .. 12:
    // ((75 - 30) - (8.5 - 3) + 1) / 2.
    const pugi::xml_document document = Parse(ResultXml({.ftRowsWithOnlyA = 2}));
    std::vector<double> features;
    ASSERT_TRUE(ExtractFeatures(document.first_child(), features));
    // The added rows have no B cell, so this input stays at the mean of 10 to 90, while the next
    // one follows A's mean from 5 to 6.
    EXPECT_DOUBLE_EQ(features[36], 50.0);
    EXPECT_DOUBLE_EQ(features[37], 6.0);
    EXPECT_DOUBLE_EQ(features[38], 20.25);
}

TEST(XmlFeatures, DocumentsWithoutWhatTheInputsNeed) {
    struct Case {
        ResultXmlShape shape;
        bool accepted;
    };
    // Nine FT rows with a B cell and five FH_info cells are the smallest accepted counts. Eight B
    // rows plus five with A alone are still refused, so A's length does not make up for B's.
    const Case cases[] = {
        {{.ftRowsWithB = 8}, false}, {{.ftRowsWithB = 8, .ftRowsWithOnlyA = 5}, false},
        {{.ftRowsWithB = 9}, true},  {{.fhCells = 0}, false},
        {{.fhCells = 4}, false},     {{.fhCells = 5}, true},
    };
    for (const Case& c : cases) {
        const pugi::xml_document document = Parse(ResultXml(c.shape));
        std::vector<double> features;
        EXPECT_EQ(ExtractFeatures(document.first_child(), features), c.accepted) << (&c - cases);
    }
    // A missing log does not refuse the document, unlike short FT or FH_info tables; its input
    // becomes 0.
    const pugi::xml_document noLog = Parse(ResultXml({.log = false}));
    std::vector<double> features;
    ASSERT_TRUE(ExtractFeatures(noLog.first_child(), features));
    EXPECT_EQ(features.at(39), 0.0);
}

} // namespace
} // namespace mxai
