// The IP camera entries as both the camera source module and the capture library read them: defaults,
// the rate text, the validity rule and the names.
#include <gtest/gtest.h>

#include "IpCamSource/tests/support/CameraEntries.h"
#include "mxamcap/IpCamSourceEntry.h"

namespace {

class Entries : public ::testing::Test {
protected:
    CameraEntries entries_{"ipcam_entries"};
};

TEST_F(Entries, AMissingEntryHasEveryDefault) {
    const IpCamSourceEntry entry = LoadIpCamSourceEntry(0);
    EXPECT_EQ(entry.index, 0u);
    EXPECT_EQ(entry.enable, 0);
    EXPECT_FLOAT_EQ(entry.fps, 25.0f);
    EXPECT_EQ(entry.w, 640);
    EXPECT_EQ(entry.h, 480);
    EXPECT_EQ(entry.crop.left, 0);
    EXPECT_EQ(entry.crop.top, 0);
    EXPECT_EQ(entry.crop.right, 0);
    EXPECT_EQ(entry.crop.bottom, 0);
    EXPECT_EQ(entry.tShift, 0);
    EXPECT_EQ(entry.url, L"");
    EXPECT_EQ(entry.url_opt, L"");
    EXPECT_EQ(entry.name, L"IpCamSource 01");
    EXPECT_STREQ(entry.clsid, "{3456B19D-B478-4F4A-B869-3A3C9C10EB46}");
    EXPECT_FALSE(entry.IsValid());
}

TEST_F(Entries, NamesAndClassIdentifiersFollowTheIndex) {
    EXPECT_EQ(LoadIpCamSourceEntry(19).name, L"IpCamSource 20");
    EXPECT_STREQ(LoadIpCamSourceEntry(19).clsid, "{E1F076D0-102A-486D-8C91-C5EF22A71724}");
    EXPECT_STREQ(LoadIpCamSourceEntry(10).clsid, "{A673EF1D-189B-44C6-9BAA-AEE167B36366}");
    // The capture library reads entries past the camera source's templates too.
    EXPECT_EQ(LoadIpCamSourceEntry(42).clsid, nullptr);
    EXPECT_EQ(LoadIpCamSourceEntry(42).name, L"IpCamSource 43");

    entries_.Text(3, L"name", L"");
    EXPECT_EQ(LoadIpCamSourceEntry(3).name, L"IpCamSource 04");
    entries_.Text(3, L"name", L"Tür Ost");
    EXPECT_EQ(LoadIpCamSourceEntry(3).name, L"Tür Ost");
}

TEST_F(Entries, TheRateIsATextOfUpTo31Characters) {
    struct Case {
        std::wstring text;
        float fps;
    };
    const Case cases[] = {
        {L"12.5", 12.5f},
        {L"30", 30.0f},
        {std::wstring(27, L' ') + L"15.5", 15.5f}, // 31 characters fill the 64-byte buffer
        {std::wstring(28, L' ') + L"15.5", 25.0f}, // 32 do not: the default stands
        {L"fast", 0.0f},
    };
    for (const Case& c : cases) {
        entries_.Text(1, L"fps", c.text);
        EXPECT_FLOAT_EQ(LoadIpCamSourceEntry(1).fps, c.fps) << mx::WideToUtf8(c.text);
    }
    entries_.Number(1, L"fps", 12); // a number value is of the wrong type
    EXPECT_FLOAT_EQ(LoadIpCamSourceEntry(1).fps, 25.0f);
}

TEST_F(Entries, ValidityNeedsEveryPartOfTheRule) {
    entries_.Camera(2, L"rtsp:/", L"Gate");
    EXPECT_TRUE(IsIpCamSourceEntryValid(2)); // six characters
    entries_.Text(2, L"url", L"rtsp:");
    EXPECT_FALSE(IsIpCamSourceEntryValid(2));
    entries_.Text(2, L"url", L"rtsp://10.0.0.7/live");

    const std::pair<const wchar_t*, int> breakers[] = {{L"enable", 0}, {L"w", 0}, {L"h", 0}};
    for (const auto& [name, value] : breakers) {
        entries_.Number(2, name, value);
        EXPECT_FALSE(IsIpCamSourceEntryValid(2)) << mx::WideToUtf8(name);
        entries_.Camera(2, L"rtsp://10.0.0.7/live", L"Gate");
    }
    entries_.Text(2, L"fps", L"0");
    EXPECT_FALSE(IsIpCamSourceEntryValid(2));
}

TEST_F(Entries, CropEdgesAndTimeShiftAreRead) {
    entries_.Number(4, L"crop_l", 10);
    entries_.Number(4, L"crop_r", 330);
    entries_.Number(4, L"crop_t", 400);
    entries_.Number(4, L"crop_b", 100);
    entries_.Number(4, L"tShift", -200);
    const IpCamSourceEntry entry = LoadIpCamSourceEntry(4);
    EXPECT_EQ(entry.crop.left, 10);
    EXPECT_EQ(entry.crop.right, 330);
    EXPECT_EQ(entry.crop.top, 400);
    EXPECT_EQ(entry.crop.bottom, 100);
    EXPECT_EQ(entry.tShift, -200);
}

TEST_F(Entries, TextsBeyondTheirFieldsAreIgnored) {
    entries_.Text(5, L"url", std::wstring(2047, L'u'));
    EXPECT_EQ(LoadIpCamSourceEntry(5).url.size(), 2047u);
    entries_.Text(5, L"url", std::wstring(2048, L'u'));
    EXPECT_EQ(LoadIpCamSourceEntry(5).url, L"");
}

} // namespace
