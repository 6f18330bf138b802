// Reading packages made by openpyxl and by hand, the package limits, the column tables and address texts,
// and (MxXLSM) saving packages that outside readers accept.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "workbook/CXCell.h"
#include "workbook/CXWorkbook.h"
#include "workbook/CXWorksheet.h"
#include "workbook/tests/support/TestBooks.h"

namespace {

using wbtest::Fixture;
using wbtest::TempFolder;

std::wstring FixtureW(const std::string& name) {
    return xl::FromUtf8(Fixture(name).string());
}

std::wstring Text(CXWorkbook& workbook, const std::wstring& address) {
    const auto cell = workbook.GetCell(address);
    return cell ? cell->GetText() : L"<no cell>";
}

TEST(PackageTest, ReadsEveryCellOfAnOpenpyxlWorkbook) {
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("basic.xlsx")));
    ASSERT_TRUE(workbook.HasSheet(L"data"));
    ASSERT_TRUE(workbook.HasSheet(L"OTHER"));
    // Every stored cell was bound when the package was read.
    EXPECT_EQ(workbook.GetWorksheet("Data")->CellCount(), 8u);
    const std::pair<const wchar_t*, const wchar_t*> cells[] = {
        {L"DATA!A1", L"name"}, {L"DATA!B1", L"value"}, {L"DATA!A2", L"alpha"},
        {L"DATA!B2", L"1.5"},  {L"DATA!A3", L"beta"},  {L"DATA!B3", L"-2"},
        {L"DATA!C2", L"3"},    {L"DATA!C3", L"-0.5"},  {L"OTHER!C3", L"hi"},
    };
    for (const auto& [address, text] : cells) {
        EXPECT_EQ(Text(workbook, address), text) << address;
    }
}

TEST(PackageTest, ReadsAHandWrittenPackage) {
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("hand.xlsx")));
    // Items are kept under their names in lower case; the mixed-case sheet part is found through its
    // relationship.
    EXPECT_TRUE(workbook.parts.contains("xl/worksheets/sheet1.xml"));
    EXPECT_EQ(workbook.parts["xl/worksheets/sheet1.xml"].name, "xl/Worksheets/Sheet1.xml");
    EXPECT_TRUE(workbook.parts.contains("[content_types].xml"));
    EXPECT_EQ(workbook.sharedStrings[0], L"x");
    EXPECT_EQ(workbook.sharedStrings[1], L"rich text"); // every run of a rich-text string
    EXPECT_EQ(workbook.sharedStrings[2], L"third");     // phonetic runs are no part of the text
    const std::pair<const wchar_t*, const wchar_t*> cells[] = {
        {L"SHEET1!A1", L"x"},      {L"SHEET1!A2", L"rich text"}, {L"SHEET1!A3", L"3"}, {L"SHEET1!A4", L"2.5"},
        {L"SHEET1!C1", L"inline"}, {L"SHEET1!C3", L"third"},     {L"SHEET1!B4", L""},  {L"SHEET1!D1", L"11"},
        {L"X!A1", L"10"},          {L"SHEET1!B1", L"6"},         {L"SHEET1!B2", L"5"}, {L"SHEET1!B3", L"0"},
        {L"SHEET1!C2", L"6"},      {L"SHEET1!D2", L"3"},
    };
    for (const auto& [address, text] : cells) {
        EXPECT_EQ(Text(workbook, address), text) << address;
    }
    // A shared-string cell becomes a text cell once read; MxSTF, which writes no sheet, keeps the values of
    // cells without formulas itself and lets their elements go.
    if (xl::kFullBuild) {
        EXPECT_STREQ(workbook.GetCell(L"SHEET1!A1")->Element().attribute("t").value(), "str");
    } else {
        EXPECT_FALSE(workbook.GetCell(L"SHEET1!A1")->Element());
        EXPECT_TRUE(workbook.GetCell(L"SHEET1!B1")->Element());
    }
}

TEST(PackageTest, PackagesThatDoNotOpen) {
    const char* fixtures[] = {"norels.xlsx", "notazip.xlsx", "truncated.xlsx",
                              "zeros.xlsx",  "liar.xlsx",    "no-such-file.xlsx"};
    for (const char* fixture : fixtures) {
        CXWorkbook workbook;
        EXPECT_FALSE(workbook.Open(FixtureW(fixture))) << fixture;
        EXPECT_TRUE(workbook.parts.empty()) << fixture;
        EXPECT_TRUE(workbook.sheets.empty()) << fixture;
    }
}

TEST(PackageTest, PackageLimitsRefuseWithoutReading) {
    xl::PackageParts parts;
    EXPECT_EQ(xl::ReadPackage(FixtureW("zeros.xlsx"), parts), xl::PackageRead::TooLarge);
    EXPECT_EQ(xl::ReadPackage(FixtureW("liar.xlsx"), parts), xl::PackageRead::TooLarge);
    EXPECT_TRUE(parts.empty());
    EXPECT_EQ(xl::ReadPackage(FixtureW("notazip.xlsx"), parts), xl::PackageRead::NotAnArchive);
    EXPECT_EQ(xl::ReadPackage(FixtureW("hand.xlsx"), parts), xl::PackageRead::Read);
    EXPECT_EQ(parts.size(), 7u);
}

// Items each just below the size from which one item's expansion is weighed: 1,100 of them, zeros, fill a
// package of about 1 MB that would expand to more than 1 GB. The package is refused from what its items
// declare, before one of them is inflated, so that a reader with 256 MiB of address space refuses it too.
TEST(PackageTest, ManySmallItemsThatExpandTooFarAreRefusedBeforeInflating) {
    TempFolder folder;
    const std::string path = (folder / "many.xlsx").string();
    const std::string zeros((1u << 20) - 1, '\0');
    std::string deflated(compressBound(static_cast<uLong>(zeros.size())), '\0');
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(zeros.size());
    stream.next_out = reinterpret_cast<Bytef*>(deflated.data());
    stream.avail_out = static_cast<uInt>(deflated.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    deflated.resize(stream.total_out);
    deflateEnd(&stream);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    const zip_fileinfo info{};
    for (int i = 0; i < 1100; ++i) {
        const std::string name = "xl/media/zeros" + std::to_string(i) + ".bin";
        ASSERT_EQ(zipOpenNewFileInZip2_64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_BEST_COMPRESSION, 1, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, deflated.data(), static_cast<unsigned>(deflated.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZipRaw64(zip, zeros.size(), crc), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
    ASSERT_LT(std::filesystem::file_size(path), 2u << 20);

    const int status = wbtest::RunWithMemoryLimit(256u << 20, [&] {
        xl::PackageParts parts;
        return xl::ReadPackage(xl::FromUtf8(path), parts) == xl::PackageRead::TooLarge && parts.empty() ? 0
                                                                                                        : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST(PackageTest, SheetsThatCannotBeReadAreLeftOut) {
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("brokensheet.xlsx")));
    EXPECT_TRUE(workbook.HasSheet(L"GOOD"));
    EXPECT_FALSE(workbook.HasSheet(L"BAD"));
    EXPECT_FALSE(workbook.HasSheet(L"MISSING"));
}

TEST(PackageTest, ALaterSheetOfTheSameNameReplacesTheEarlier) {
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("dupnames.xlsx")));
    ASSERT_EQ(workbook.sheets.size(), 1u);
    EXPECT_EQ(Text(workbook, L"DATA!A1"), L"2");
    // The earlier sheet's cells are gone from the tables too.
    EXPECT_EQ(workbook.FindCell(L"DATA!B1"), nullptr);
}

TEST(PackageTest, SheetsAreFoundWhateverTheCase) {
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("basic.xlsx")));
    for (const char* name : {"DATA", "data", "Data"}) {
        EXPECT_NE(workbook.GetWorksheet(name), nullptr) << name;
    }
    EXPECT_EQ(workbook.GetWorksheet("nothing"), nullptr);
    EXPECT_EQ(workbook.sheets.size(), 2u);
}

TEST(PackageTest, ColumnTableAndAddressTexts) {
    CXWorkbook workbook;
    const std::pair<const wchar_t*, int> columns[] = {
        {L"A", 1},     {L"Z", 26},      {L"AA", 27},           {L"ZZ", 702},
        {L"AAA", 703}, {L"ZZZ", 18278}, {L"X_SRTPV!AB12", 28}, {L"ab", 0},
        {L"B7", 2},    {L"", 0},
    };
    for (const auto& [text, number] : columns) {
        EXPECT_EQ(workbook.ColumnNumber(text), number) << text;
    }
    EXPECT_EQ(workbook.ColumnName(18278), L"ZZZ");
    EXPECT_EQ(workbook.ColumnName(18279), L"");
    EXPECT_EQ(workbook.FullAddress(L"x", 5, 28), L"X!AB5");
    EXPECT_EQ(workbook.CellAddress(5, 28), L"AB5");
    EXPECT_EQ(workbook.RangeAddress(L"X_SRTPV", 2, 1, 2, 10), L"X_SRTPV!A2:J2");
}

#if MX_WORKBOOK_FULL

TEST(PackageTest, SavingAnUnchangedWorkbookWritesEveryPartBack) {
    TempFolder folder;
    const auto saved = folder / "saved.xlsx";
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("hand.xlsx")));
    ASSERT_TRUE(workbook.Save(xl::FromUtf8(saved.string())));
    const auto test = wbtest::RunCommand("unzip -tq '" + saved.string() + "' 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    // Stored names as they were, in the order of their lower-case names, all deflated.
    const auto listing = wbtest::RunCommand("zipinfo -1 '" + saved.string() + "'");
    EXPECT_EQ(listing.output,
              "[Content_Types].xml\n_rels/.rels\nxl/_rels/workbook.xml.rels\nxl/sharedStrings.xml\n"
              "xl/workbook.xml\nxl/Worksheets/Sheet1.xml\nxl/worksheets/sheet2.xml\n");
    const auto methods = wbtest::RunCommand("zipinfo '" + saved.string() + "' | grep -c ' defN '");
    EXPECT_EQ(methods.output, "7\n");
    const auto same = wbtest::RunCommand(
        std::string(wbtest::kPython) +
        " -c \"import zipfile,sys\na,b=zipfile.ZipFile(sys.argv[1]),zipfile.ZipFile(sys.argv[2])\n"
        "print(sorted(a.namelist())==sorted(b.namelist()) and all(a.read(n)==b.read(n) for n in "
        "a.namelist()))\" '" +
        Fixture("hand.xlsx").string() + "' '" + saved.string() + "'");
    EXPECT_EQ(same.output, "True\n");
}

TEST(PackageTest, AChangedSheetIsPrintedBack) {
    TempFolder folder;
    const auto saved = folder / "saved.xlsx";
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("hand.xlsx")));
    workbook.GetCell(L"X!B1")->SetValue(L"new");
    ASSERT_TRUE(workbook.Save(xl::FromUtf8(saved.string())));
    const std::string part =
        wbtest::RunCommand("unzip -p '" + saved.string() + "' xl/worksheets/sheet2.xml").output;
    EXPECT_TRUE(part.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<worksheet")) << part;
    EXPECT_NE(part.find("\n\t<sheetData>\n\t\t<row r=\"1\">\n\t\t\t<c r=\"A1\">\n\t\t\t\t<v>10</v>"),
              std::string::npos)
        << part;
    EXPECT_NE(part.find("<c r=\"B1\" t=\"str\">"), std::string::npos) << part;
}

// openpyxl reads a saved workbook back with its values and styles.
TEST(PackageTest, OpenpyxlReadsASavedWorkbookBack) {
    if (!wbtest::HasProgram(wbtest::kPython)) {
        GTEST_SKIP() << wbtest::kPython << " is not installed";
    }
    TempFolder folder;
    const auto saved = folder / "saved.xlsx";
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(FixtureW("basic.xlsx")));
    ASSERT_TRUE(workbook.Calculate(false));
    workbook.GetCell(L"DATA!B3")->SetValue(L"7,25");
    workbook.GetCell(L"DATA!A1")->SetValue(L"say \"hi\"");
    ASSERT_TRUE(workbook.Save(xl::FromUtf8(saved.string())));
    const auto read =
        wbtest::RunCommand(std::string(wbtest::kPython) +
                           " -c \"import openpyxl,sys\n"
                           "wb=openpyxl.load_workbook(sys.argv[1])\n"
                           "d=wb['Data']\n"
                           "print(d['A1'].value, d['A1'].font.b)\n"
                           "print(d['B2'].value, d['B2'].number_format)\n"
                           "print(d['B3'].value, d['C2'].value, d['C3'].value)\n"
                           "print(wb['Other']['C3'].value, wb['Other']['C3'].fill.fgColor.rgb)\" '" +
                           saved.string() + "' 2>&1");
    ASSERT_EQ(read.status, 0) << read.output;
    EXPECT_EQ(read.output, "=\"say \"\"hi\"\"\" True\n1.5 0.00\n7.25 3 -0.5\nhi 00FFFF00\n");
}

// Saving replaces the file as a whole, yet the workbook keeps its mode and owner, and a link to it stays a
// link whose target (relative or not) holds the saved workbook.
TEST(PackageTest, SavingKeepsModeOwnerAndLinks) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    const auto target = folder.Copy("basic.xlsx", "real/b\u00fccher.xlsx");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    // Only the superuser may give a file away; anyone else checks that the owner stays their own.
    const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
    ASSERT_EQ(::chown(target.c_str(), owner, static_cast<gid_t>(-1)), 0);
    const auto relative = folder / "relative.xlsx";
    const auto absolute = folder / "absolute.xlsx";
    std::filesystem::create_symlink("real/b\u00fccher.xlsx", relative);
    std::filesystem::create_symlink(target, absolute);
    int value = 5;
    for (const auto& path : {target, relative, absolute}) {
        CXWorkbook workbook;
        ASSERT_TRUE(workbook.Open(xl::FromUtf8(path.string()))) << path;
        workbook.GetCell(L"DATA!A1")->SetValue(std::to_wstring(value));
        ASSERT_TRUE(workbook.Save(xl::FromUtf8(path.string()))) << path;
        struct stat saved {};
        ASSERT_EQ(::stat(target.c_str(), &saved), 0);
        EXPECT_EQ(saved.st_mode & 07777, 0600u) << path;
        EXPECT_EQ(saved.st_uid, owner) << path;
        EXPECT_TRUE(std::filesystem::is_symlink(relative));
        EXPECT_TRUE(std::filesystem::is_symlink(absolute));
        CXWorkbook reopened;
        ASSERT_TRUE(reopened.Open(xl::FromUtf8(target.string())));
        EXPECT_EQ(Text(reopened, L"DATA!A1"), std::to_wstring(value)) << path;
        ++value;
    }
    // Nothing is left beside the target or the links.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"), {}), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 3);
}

TEST(PackageTest, AFailedSaveLeavesTheFileAsItWas) {
    TempFolder folder;
    const auto target = folder.Copy("basic.xlsx");
    const std::string before = wbtest::ReadBytes(target);
    CXWorkbook workbook;
    ASSERT_TRUE(workbook.Open(xl::FromUtf8(target.string())));
    workbook.GetCell(L"DATA!A1")->SetValue(L"5");
    // Files of this process may not grow beyond 1000 bytes while it saves: the new archive cannot be written.
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = workbook.Save(xl::FromUtf8(target.string()));
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, handler);
    EXPECT_FALSE(saved);
    EXPECT_EQ(wbtest::ReadBytes(target), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

#endif

} // namespace
