// The sign-keeping power, the formula operators, the test source's parameter map and the report template
// copy.
#include "MxEngineEx/include/HelperRoutines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/base/tests/TempFolder.h"

namespace {

using mx::test::TempFolder;

// The power is taken of the base's size and the sign is put back: -8 with 0.5 gives -sqrt(8),
// about -2.83, where the standard function has no real result. For -8 the powers 1, 0 and -1 all
// give the base itself, and 0 with -1 stays 0 rather than dividing by zero.
TEST(HelperRoutines, PowersKeepTheSignOfTheirBase) {
    const struct {
        double base;
        double power;
        double result;
    } cases[] = {
        {2, -2, 4},
        {-2, -2, -0.25},
        {-8, 1, -8},
        {-8, -1, -8},
        {-8, 0, -8},
        {0, -1, 0},
        {-8, 0.5, -std::sqrt(8.0)},
        {9, 0.5, 3},
        {0, 2, -0.0},
    };
    // The comparison goes by difference, so the expected -0.0 accepts a zero of either sign.
    for (const auto& c : cases)
        EXPECT_NEAR(PowKeepSign(c.base, c.power), c.result, 1e-12) << c.base << " ^ " << c.power;
}

TEST(HelperRoutines, FormulaOperators) {
    EXPECT_EQ(OperatorOf(L"+")(2, 3), 5);
    EXPECT_EQ(OperatorOf(L"-")(2, 3), -1);
    EXPECT_EQ(OperatorOf(L"*")(2, 3), 6);
    EXPECT_EQ(OperatorOf(L"/")(3, 2), 1.5);
    // A division by zero gives 0, not infinity, so a formula goes on with a finite number.
    EXPECT_EQ(OperatorOf(L"/")(3, 0), 0);
    // An unknown sign gives null, so callers have to check before they call the result.
    EXPECT_EQ(OperatorOf(L"%"), nullptr);
}

TEST(HelperRoutines, TheParameterMapAddsWhatItIsAskedFor) {
    InfoValueStore store;
    // A number that was never stored is no error: it reads as an empty variant.
    EXPECT_EQ(store.GetValue(10187), mx::Variant());
    store.PutValue(10188, mx::Variant::Text(L"2.5"));
    // The value was stored as text and is converted when it is read.
    EXPECT_FLOAT_EQ(store.GetFloat(10188), 2.5f);
}

std::string Read(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are, so that copies can be compared exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HelperRoutines, AReportTemplateIsCopiedBesideItsSessionFile) {
    TempFolder folder;
    std::ofstream(folder / "take_M.xml") << "<stat/>";
    const std::string workbook(40000, 'w'); // more than one block
    std::ofstream(folder / "M.xlsm", std::ios::binary) << workbook;
    const std::wstring side = (folder / "take_M.xml").wstring();
    const std::wstring templateFile = (folder / "M.xlsm").wstring();

    // Another name: the session file joins the report under the report's name.
    ASSERT_TRUE(CopyReportTemplate(side, templateFile, (folder / "report.xlsm").wstring()));
    // The session file takes the report's name with its own extension: take_M.xml arrives as
    // report.xml.
    EXPECT_EQ(Read(folder / "report.xlsm"), workbook);
    EXPECT_EQ(Read(folder / "report.xml"), "<stat/>");
    // The same name in another case or with another extension: the template only.
    ASSERT_TRUE(CopyReportTemplate(side, templateFile, (folder / "TAKE_M.xlsm").wstring()));
    EXPECT_EQ(Read(folder / "TAKE_M.xlsm"), workbook);
    EXPECT_FALSE(std::filesystem::exists(folder / "TAKE_M.xml"));
    // A template copied onto itself stays whole.
    ASSERT_TRUE(CopyReportTemplate(side, templateFile, templateFile));
    // Opening the target for writing would have emptied the source, so the full content shows that
    // this case is handled apart.
    EXPECT_EQ(Read(folder / "M.xlsm"), workbook);

    // Three ways to fail: no session file, a folder as the template, and a target folder that does
    // not exist. None may leave a report behind.
    EXPECT_FALSE(
        CopyReportTemplate((folder / "missing.xml").wstring(), templateFile, (folder / "x.xlsm").wstring()));
    EXPECT_FALSE(CopyReportTemplate(side, folder.Path().wstring(), (folder / "x.xlsm").wstring()));
    EXPECT_FALSE(CopyReportTemplate(side, templateFile, (folder / "missing/x.xlsm").wstring()));
    EXPECT_FALSE(std::filesystem::exists(folder / "x.xlsm"));
}

} // namespace
