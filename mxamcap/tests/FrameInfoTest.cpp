// The frame-information side-car: its exact bytes, reading it back and finding the record of a played frame.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "mxamcap/FrameInfo.h"
#include "platform/base/Text.h"
#include "platform/image/tests/support/ImageMagick.h"

namespace {

using mx::test::TempFolder;

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

FrameInfoMap TwoRecords(const std::wstring& thermalFolder) {
    FrameInfoMap records;
    records[0.0] = tagFRAME_INFO{0, 640, 480, 24, 1700000000123ULL, 0.0, L"", 0, 0};
    records[0.04] =
        tagFRAME_INFO{1, 640, 480, 24, 1700000000163ULL, 0.04, thermalFolder + L"/img0001.png", 36.6, 21.5};
    return records;
}

TEST(FrameInfo, SideCarHasTheExactBytesOfTheFormat) {
    TempFolder folder("frameinfo_bytes");
    const std::wstring video = mx::Utf8ToWide((folder.Path() / "take1.avi").string());
    ASSERT_TRUE(WriteFrameInfoFile(SideCarName(video), video, TwoRecords(L"/anywhere/take1")));
    const std::string expected = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<file_info src=\"" +
                                 mx::WideToUtf8(video) +
                                 "\">\n"
                                 "\t<frame_info>\n"
                                 "\t\t<item nFrame=\"1\" w=\"640\" h=\"480\" bpp=\"24\">\n"
                                 "\t\t\t<tFrame>0.0000000000000000</tFrame>\n"
                                 "\t\t\t<tSys>1700000000123</tSys>\n"
                                 "\t\t</item>\n"
                                 "\t\t<item nFrame=\"2\" w=\"640\" h=\"480\" bpp=\"24\">\n"
                                 "\t\t\t<tFrame>0.0400000000000000</tFrame>\n"
                                 "\t\t\t<tSys>1700000000163</tSys>\n"
                                 "\t\t\t<thermal tL=\"36.6\" tS=\"21.5\">img0001.png</thermal>\n"
                                 "\t\t</item>\n"
                                 "\t</frame_info>\n"
                                 "</file_info>\n";
    EXPECT_EQ(ReadBytes(folder.Path() / "take1.xml"), expected);
}

TEST(FrameInfo, RecordsRoundTripWithThermalImagesInTheVideosFolder) {
    TempFolder folder("frameinfo_roundtrip");
    const std::wstring video = mx::Utf8ToWide((folder.Path() / "take1.avi").string());
    const std::wstring thermalFolder = ThermalFolderOf(video);
    ASSERT_TRUE(WriteFrameInfoFile(SideCarName(video), video, TwoRecords(L"/elsewhere")));
    const std::shared_ptr<FrameInfoMap> read = ReadFrameInfoFile(SideCarName(video), thermalFolder);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    const tagFRAME_INFO& first = read->at(0.0);
    EXPECT_EQ(first.nFrame, 1); // the file's number, counted from 1
    EXPECT_EQ(first.w, 640);
    EXPECT_EQ(first.bpp, 24);
    EXPECT_EQ(first.tSys, 1700000000123ULL);
    EXPECT_TRUE(first.thermal.empty());
    const tagFRAME_INFO& second = read->at(0.04);
    EXPECT_EQ(second.thermal, thermalFolder + L"/img0001.png");
    EXPECT_DOUBLE_EQ(second.tL, 36.6);
    EXPECT_DOUBLE_EQ(second.tS, 21.5);
}

TEST(FrameInfo, ReadsADecimalCommaAndRefusesAnotherRoot) {
    TempFolder folder("frameinfo_read");
    const std::filesystem::path comma = folder.Path() / "comma.xml";
    WriteBytes(comma, "<file_info><frame_info><item nFrame=\"7\"><tFrame>0,0400000000000000</tFrame>"
                      "<tSys>12</tSys></item><other/></frame_info></file_info>");
    const auto records = ReadFrameInfoFile(mx::Utf8ToWide(comma.string()), L"");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 1u);
    EXPECT_EQ(records->begin()->first, 0.04);
    EXPECT_EQ(records->begin()->second.nFrame, 7);
    EXPECT_EQ(records->begin()->second.w, 0); // a missing attribute

    const std::filesystem::path other = folder.Path() / "other.xml";
    WriteBytes(other, "<capture><frame_info><item><tFrame>1</tFrame></item></frame_info></capture>");
    EXPECT_FALSE(ReadFrameInfoFile(mx::Utf8ToWide(other.string()), L""));
    const std::filesystem::path broken = folder.Path() / "broken.xml";
    WriteBytes(broken, "<file_info><frame_info>");
    EXPECT_FALSE(ReadFrameInfoFile(mx::Utf8ToWide(broken.string()), L""));
    EXPECT_FALSE(ReadFrameInfoFile(mx::Utf8ToWide((folder.Path() / "missing.xml").string()), L""));
}

TEST(FrameInfo, NothingIsWrittenForACaptureWithoutFramesOrIntoAMissingFolder) {
    TempFolder folder("frameinfo_empty");
    const std::wstring sideCar = mx::Utf8ToWide((folder.Path() / "none.xml").string());
    EXPECT_FALSE(WriteFrameInfoFile(sideCar, L"none.avi", {}));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "none.xml"));
    EXPECT_FALSE(WriteFrameInfoFile(mx::Utf8ToWide((folder.Path() / "no" / "x.xml").string()), L"x.avi",
                                    TwoRecords(L"")));
}

TEST(FrameInfo, OneNameRuleForEveryKindOfVideo) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/v/take1.avi", L"/v/take1.xml"},   {L"/v/take1.AVI", L"/v/take1.xml"},
        {L"/v/take1.wmv", L"/v/take1.xml"},   {L"C:\\v\\take1.wmv", L"C:\\v\\take1.xml"},
        {L"/v.d/take1", L"/v.d/take1.xml"},   {L"take1", L"take1.xml"},
        {L"/v/t.0002.avi", L"/v/t.0002.xml"},
    };
    for (const auto& [video, sideCar] : cases)
        EXPECT_EQ(SideCarName(video), sideCar) << mx::WideToUtf8(video);
    EXPECT_EQ(ThermalFolderOf(L"/v/take1.avi"), L"/v/take1");
}

TEST(FrameInfo, NearestRecordTakesTheLaterOfTwoEquallyNear) {
    FrameInfoMap records;
    for (double t : {0.00, 0.04, 0.08})
        records[t] = tagFRAME_INFO{static_cast<std::int64_t>(t * 100), 0, 0, 0, 0, t, L"", 0, 0};
    const std::pair<double, double> cases[] = {{0.05, 0.04}, {0.07, 0.08}, {0.02, 0.04},
                                               {1.0, 0.08},  {-1.0, 0.0},  {0.04, 0.04}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(FrameInfoNearest(records, x).tFrame, expected) << x;
    const tagFRAME_INFO none = FrameInfoNearest({}, 0.5);
    EXPECT_EQ(none.tFrame, 0.0);
    EXPECT_EQ(none.tSys, 0u);
    EXPECT_TRUE(none.thermal.empty());
}

} // namespace
