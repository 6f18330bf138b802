// The result document as its outside readers take it: the workbook engine reading its tables into an
// openpyxl-made workbook, and the neural model evaluator taking its 40 inputs from it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <map>
#include <pugixml.hpp>

#include "MXAI/CMxAI.h"
#include "MXAI/tests/ModelText.h"
#include "MxEngine/tests/support/PythonReference.h"
#include "MxEngineEx/include/InfoVariables.h"
#include "MxEngineEx/tests/support/ChartResults.h"
#include "MxEngineEx/tests/support/SessionHub.h"
#include "workbook/MxWorkbookExports.h"

using sessiontest::Quoted;
using sessiontest::RunCommand;

namespace {

// The statistics rows the evaluator reads (rows 4-13 scaled by 100, rows 21 and 22 as they are) and their
// engine values.
const std::pair<int, float> kLevels[] = {{307, 0.31f}, {306, 0.22f}, {198, 0.13f}, {236, 0.44f},
                                         {233, 0.55f}, {234, 0.66f}, {308, 0.17f}, {235, 0.28f},
                                         {200, 0.19f}, {203, 0.35f}};
const std::pair<int, float> kRaw[] = {{186, 12.5f}, {187, 40.0f}};

// Twelve statistics-block items: the first six and the last six differ in E and I.
HistBlock BlockItems() {
    // The second argument cycles through 40, 47, 54 and the third through 0.0 to 0.3; from item 6
    // on they rise by 30 and 0.5. Item 7, for example, gets 40 + 7 + 30 = 77 and 0.3 + 0.5 = 0.8.
    // The step between the halves keeps the evaluator's comparison of them from being trivially
    // zero.
    HistBlock items;
    for (int i = 0; i < 12; ++i)
        items.push_back(charttest::BlockItem(i, 40 + 7 * (i % 3) + (i >= 6 ? 30 : 0),
                                             0.1f * static_cast<float>(i % 4) + (i >= 6 ? 0.5f : 0.0f), 0));
    return items;
}

// A session whose result document is written the way completion writes it.
class ResultReaders : public ::testing::Test {
protected:
    // Everything the document shows has to be in the hub before WriteResults runs, so engine
    // values, histogram, block items and one sample come first. The checks are EXPECT because
    // gtest's ASSERT macros return from the function, which a constructor does not allow.
    ResultReaders() {
        for (const auto& [id, value] : kLevels)
            s.hub.engine.PutF1(id, value);
        for (const auto& [id, value] : kRaw)
            s.hub.engine.PutF1(id, value);
        tagHIST_ITEM histogram;
        histogram.mFPS = 25;
        histogram.M = 3.5f;
        charttest::SetHistogramItems(s.hub.stat.adapters[0], {histogram});
        charttest::SetBlockItems(s.hub.stat.adapters[0], BlockItems());
        MeasureSample sample;
        // Sized so that the index 295 set next exists; the remaining entries stay at zero.
        sample.values.assign(488, 0.0f);
        sample.values[295] = 0.5f;
        sample.time = sample.sampleTime = 2.0;
        sample.videoTime = 1.0;
        s.hub.measure.PushSampleForTesting(sample);
        EXPECT_TRUE(s.Db().StartSession(nullptr, nullptr));
        EXPECT_TRUE(s.hub.measure.WriteResults());
        document = s.PathOf(L"M_XML");
    }

    // Declared before the chart windows, which are built on its hub; the reverse order of
    // destruction takes the windows down first.
    sessiontest::SessionHub s;
    charttest::ChartWindows charts{s.hub};
    std::filesystem::path document;
};

} // namespace

// The same forty inputs reach the model on two routes, parsed from the document and built here by
// hand, and the two results have to agree.
TEST_F(ResultReaders, TheModelTakesItsFortyInputsFromTheDocument) {
    std::vector<double> inputs;
    for (const auto& [id, value] : kLevels) {
        // The multiplication is done in float and the division in double, to follow the rounding
        // of a value written as a percentage. 0.31f is really about 0.3100000024; times 100 it
        // rounds to exactly 31, and 31 / 100 is 0.31. Using the float directly would leave an
        // error of 2.4e-9, more than the tolerance below even before the weights enlarge it.
        inputs.push_back(static_cast<double>(value * 100.0f) / 100.0);
        inputs.push_back(0.0); // S: nothing computed yet
        inputs.push_back(0.0); // S / M
    }
    for (const auto& [id, value] : kRaw) {
        inputs.push_back(static_cast<double>(value) / 255.0);
        inputs.push_back(0.0);
        inputs.push_back(0.0);
    }
    double sumE = 0, sumI = 0, firstE = 0, firstI = 0, secondE = 0, secondI = 0;
    // The expected sums come from the records the adapter returns, not from the numbers in
    // BlockItems, so any conversion on the way in is already included. Twelve are required because
    // the divisors 12 and 6 below depend on it.
    const std::vector<CMxStatHist::tagPE> records = s.hub.stat.adapters[0].GetPulsmark(true);
    ASSERT_EQ(records.size(), 12u);
    for (const CMxStatHist::tagPE& record : records) {
        sumE += record.E;
        sumI += record.I;
        (record.pos < 6 ? firstE : secondE) += record.E;
        (record.pos < 6 ? firstI : secondI) += record.I;
    }
    inputs.push_back(sumI / 12);
    inputs.push_back(sumE / 12);
    // Change of I's mean from the first half to the second, minus the same change of E, moved so
    // that equal changes give 0.5. A difference of 0.2 would give 0.6.
    inputs.push_back(((secondI - firstI) / 6 - (secondE - firstE) / 6 + 1) * 0.5);
    inputs.push_back(0.0); // one log row: no coupling
    // Ten levels and two raw rows with three inputs apiece make 36, and the four block figures
    // complete the 40.
    ASSERT_EQ(inputs.size(), 40u);

    // The forty numbers 1 to 40 differ, so inputs that land in each other's place change the
    // result unless their values are equal.
    std::string layer = "1 identity_x 0 1 41";
    for (int i = 1; i <= 40; ++i)
        layer += " " + std::to_string(i);
    sessiontest::WriteBytes(s.Program("forty.txt"), mxai::test::ModelText(layer + " 0"));
    CMxAI model(s.Program("forty.txt").wstring().c_str());
    ASSERT_EQ(model.getInSize(), 40u);
    const std::string text = sessiontest::ReadBytes(document);
    const double fromDocument = model.calculate_xml(text.c_str());
    // Checked separately, since two calls that both returned -1 would satisfy the comparison that
    // follows.
    EXPECT_NE(fromDocument, -1.0);
    EXPECT_NEAR(fromDocument, model.calculate_raw(inputs.data(), inputs.size(), false), 1e-9);
}

TEST_F(ResultReaders, TheWorkbookEngineReadsTheTablesIntoTheirSheets) {
    if (const std::string missing = pyref::MissingModule("openpyxl", "python3-openpyxl"); !missing.empty())
        GTEST_SKIP() << missing;
    const std::filesystem::path book = s.Program("readers.xlsx");
    // The formulas point at cells that the result tables are to fill, so their values show that
    // the tables were in place when the workbook was calculated: 31 in B5 gives 62 in AA1, and 25
    // in E2 gives 26 in BA1.
    const std::string script = "import openpyxl, sys\n"
                               "wb = openpyxl.Workbook()\n"
                               "m = wb.active\n"
                               "m.title = 'M'\n"
                               "m['AA1'] = '=B5*2'\n"
                               "m['AB1'] = '=I5'\n"
                               "info = wb.create_sheet('FH_info')\n"
                               "info['BA1'] = '=E2+1'\n"
                               "info['BB1'] = '=M2'\n"
                               "wb.save(sys.argv[1])\n";
    sessiontest::WriteBytes(s.Program("book.py"), script);
    ASSERT_EQ(
        RunCommand(std::string(pyref::kPython) + " " + Quoted(s.Program("book.py")) + " " + Quoted(book))
            .status,
        0);
    const std::filesystem::path output = s.Program("readers_result.xml");
    // printf adds no newline, which would otherwise become part of the encoded path, and -w0 keeps
    // the output on one line, so the space-separated arguments stay whole.
    const auto base64 = [](const std::filesystem::path& path) {
        return RunCommand("printf %s " + Quoted(path) + " | base64 -w0").output;
    };
    const std::string command = "\"" + std::string(MX_STF_FILE) + "\",processXLS2XML_fn " + base64(document) +
                                " " + base64(book) + " " + base64(output) + " STF";
    // RTLD_NOW resolves the library's symbols at once, so a missing one fails here with a message
    // from dlerror instead of in the middle of the conversion.
    void* library = dlopen(MX_STF_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto convert = reinterpret_cast<processXLS2XML_fn_t>(dlsym(library, "processXLS2XML_fn"));
    ASSERT_NE(convert, nullptr);
    convert(nullptr, nullptr, command.c_str(), 0);
    // The function pointer is not valid after this; the checks below need nothing but the output
    // file.
    dlclose(library);

    pugi::xml_document result;
    ASSERT_TRUE(result.load_file(output.c_str())) << sessiontest::ReadBytes(output);
    std::map<std::string, std::string> cells;
    for (pugi::xml_node sheet : result.document_element().children()) {
        for (pugi::xml_node cell : sheet.children("cell")) {
            // Keys have the form sheet!cell. An address that already names its sheet is kept, and
            // a bare B5 under the element M becomes M!B5.
            std::string address = cell.attribute("addr").value();
            if (address.find('!') == std::string::npos)
                address = std::string(sheet.name()) + "!" + address;
            cells[address] = cell.child_value();
        }
    }
    // A cell that is absent is inserted as an empty string and read as 0, so it fails the
    // comparisons below rather than stopping the test.
    const auto number = [&](const std::string& address) { return std::atof(cells[address].c_str()); };
    EXPECT_NEAR(number("M!B5"), 31.0, 1e-5) << "the P7 row's mean, scaled by 100";
    EXPECT_NEAR(number("M!AA1"), 62.0, 1e-4);
    EXPECT_EQ(cells["M!AB1"], "MX_VAR_STAT_RES_P7");
    EXPECT_EQ(cells["M!A1"], "title") << "the column names";
    // The workbook engine names sheets in upper case; the information row has more columns than A to Z.
    EXPECT_EQ(cells["FH_INFO!E2"], "25.0000000000000000") << "fpsMax";
    EXPECT_EQ(cells["FH_INFO!AE1"], "turbo");
    EXPECT_NEAR(number("FH_INFO!BA1"), 26.0, 1e-9);
    EXPECT_EQ(cells["FH_INFO!BB1"], "zq") << "lang";
    EXPECT_EQ(cells["FH_INFO!B2"], "_default") << "the item's name";
}
