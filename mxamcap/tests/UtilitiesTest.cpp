// The capture library's utilities: splitting, path parts, the frame-rate meter on the injectable clock, the
// machine-wide settings readers and pictures from bytes.
#include "mxamcap/CaptureUtilities.h"

#include <gtest/gtest.h>

#include <fstream>

#include "mxamcap/tests/support/IsolatedSettings.h"
#include "platform/base/Text.h"
#include "platform/base/tests/ManualClockScope.h"
#include "platform/image/ImageBuffer.h"

namespace {

// An empty part is kept wherever two separators meet or one stands at an end, so "a|" gives two
// parts and "a||b" three. Only the empty text is different: it gives no parts at all, not one
// empty part.
TEST(Utilities, SplitByTextTable) {
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> parts;
    } cases[] = {
        {L"a|b", {L"a", L"b"}},
        {L"a|", {L"a", L""}},
        {L"|a", {L"", L"a"}},
        {L"a||b", {L"a", L"", L"b"}},
        {L"", {}},
        {L"a", {L"a"}},
        {L"\u00e9|\u00fc|", {L"\u00e9", L"\u00fc", L""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitByText(c.text, L"|"), c.parts) << c.text;
        std::vector<std::string> narrow;
        for (const std::wstring& part : c.parts)
            narrow.push_back(mx::WideToUtf8(part));
        EXPECT_EQ(SplitByText(mx::WideToUtf8(c.text), "|"), narrow) << c.text;
    }
    // With an empty separator there is nothing to cut at, and the whole text comes back as one
    // part.
    EXPECT_EQ(SplitByText(std::wstring(L"a|b"), L""), std::vector<std::wstring>{L"a|b"});
    // A longer separator is matched as a whole: cutting at each single ';' would give more empty
    // parts than the one at the end.
    EXPECT_EQ(SplitByText(std::string("a;;b;;"), ";;"), (std::vector<std::string>{"a", "b", ""}));
}

// A dot counts as the start of an extension only in the last path part, so "/dir.old/file" stays
// whole. The folder keeps its closing slash or backslash, so in each row folder plus name gives
// the path again.
TEST(Utilities, PathPartsTable) {
    const struct {
        const wchar_t* path;
        const wchar_t* withoutExtension;
        const wchar_t* folder;
        const wchar_t* name;
    } cases[] = {
        {L"/dir.old/file", L"/dir.old/file", L"/dir.old/", L"file"},
        {L"clip.avi", L"clip", L"", L"clip.avi"},
        {L"name.zip", L"name", L"", L"name.zip"},
        {L"/a/b.zip", L"/a/b", L"/a/", L"b.zip"},
        {L"C:\\rec\\s1.avi", L"C:\\rec\\s1", L"C:\\rec\\", L"s1.avi"},
        {L"/rec/s1", L"/rec/s1", L"/rec/", L"s1"},
        {L"/rec/", L"/rec/", L"/rec/", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemoveFileExtension(c.path), c.withoutExtension) << c.path;
        EXPECT_EQ(PathFolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(PathFileNamePart(c.path), c.name) << c.path;
    }
}

TEST(Utilities, AMeterAt30HzStaysAt30AcrossTheWrapAndFallsWhenTicksStop) {
    mx::test::ManualClockScope time;
    FrameRateMeter meter;
    EXPECT_EQ(meter.Rate(), 0.0f);
    EXPECT_EQ(meter.Tick(), 0.0f); // only starts it
    // 30 ticks a second: 33, 33, 34 ms apart; 400 ticks go round the 100 slots four times.
    float rate = 0.0f;
    for (int i = 1; i <= 400; ++i) {
        // Three steps make exactly 100 ms, so whole milliseconds add up to 30 ticks a second
        // without drift.
        time.clock.AdvanceMs(i % 3 == 0 ? 34 : 33);
        rate = meter.Tick();
        // The first 29 readings are not checked; at the 30th tick exactly 1000 ms have passed.
        if (i >= 30) {
            ASSERT_NEAR(rate, 30.0f, 0.35f) << i;
        }
    }
    EXPECT_NEAR(rate, 30.0f, 0.05f);
    // Without ticks every reading is lower than the one before.
    float before = meter.Rate();
    // No tick comes here, so the falling values show that Rate() measures up to the present time
    // and not just up to the last tick.
    for (int i = 0; i < 5; ++i) {
        time.clock.AdvanceMs(500);
        const float now = meter.Rate();
        EXPECT_LT(now, before) << i;
        before = now;
    }
    // A second of 10 ticks after 6 s of silence: only what lies within 5 s counts.
    time.clock.AdvanceMs(6000);
    for (int i = 0; i < 10; ++i) {
        time.clock.AdvanceMs(100);
        rate = meter.Tick();
    }
    // Ten ticks 100 ms apart read as 10 a second, not as the 2 that spreading them over the whole
    // 5 s would give.
    EXPECT_NEAR(rate, 10.0f, 0.01f);
    meter.Reset();
    EXPECT_EQ(meter.Rate(), 0.0f);
}

TEST(Utilities, MachineWideValuesAreReadAsNumbersTextsOrTheirDefault) {
    IsolatedSettings settings("amcap_utilities");
    {
        // The inner block ends the store's life before the roots are closed and the readers run.
        auto store = settings.OpenMachineStore();
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->SetString(L"SOFTWARE\\Cam", L"fps", L"12.5"));
        // Forty ones are a valid number, so only the length of the text can lead to the default
        // below.
        ASSERT_TRUE(store->SetString(L"SOFTWARE\\Cam", L"long", std::wstring(40, L'1')));
        ASSERT_TRUE(store->SetString(L"SOFTWARE\\Cam", L"url", L"http://h\u00e9/x"));
        ASSERT_TRUE(store->SetDword(L"SOFTWARE\\Cam", L"w", 640));
    }
    mx::CloseRegistryRootsForTesting();
    EXPECT_EQ(ReadRegistryFloat(L"SOFTWARE\\Cam", L"fps", 25.0f), 12.5f);
    EXPECT_EQ(ReadRegistryFloat(L"SOFTWARE\\Cam", L"missing", 25.0f), 25.0f);
    EXPECT_EQ(ReadRegistryFloat(L"SOFTWARE\\Cam", L"long", 25.0f), 25.0f); // beyond the 32 characters read
    EXPECT_EQ(ReadRegistryFloat(L"SOFTWARE\\None", L"fps", 2.0f), 2.0f);
    EXPECT_EQ(ReadRegistryDword(L"SOFTWARE\\Cam", L"w", 1), 640u);
    EXPECT_EQ(ReadRegistryDword(L"SOFTWARE\\Cam", L"fps", 1), 1u); // a text is no number value
    wchar_t buffer[16];
    // Sizes go in and come back in bytes. The text has 11 characters, and the twelfth counted is
    // the terminating zero.
    EXPECT_EQ(ReadRegistryString(L"SOFTWARE\\Cam", L"url", buffer, sizeof buffer),
              static_cast<int>(12 * sizeof(wchar_t)));
    EXPECT_EQ(std::wstring(buffer), L"http://h\u00e9/x");
    // Room for 5 characters cannot hold 12: the result is -1, as for a missing value, and the text
    // left by the call before is cleared, not cut short.
    EXPECT_EQ(ReadRegistryString(L"SOFTWARE\\Cam", L"url", buffer, 5 * sizeof(wchar_t)), -1);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(ReadRegistryString(L"SOFTWARE\\Cam", L"missing", buffer, sizeof buffer), -1);
}

TEST(Utilities, PicturesFromBytesAndTextFiles) {
    mx::Image picture;
    ASSERT_TRUE(picture.Create(7, 3, 24));
    picture.Row(0)[0] = 9;
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(mx::ImageSaveToMemory(picture, png, 2));
    mx::Image image;
    ASSERT_TRUE(ImageFromBytes(image, png.data(), png.size()));
    EXPECT_EQ(image.Width(), 7);
    EXPECT_EQ(image.Row(0)[0], 9);
    // A failed decode leaves the image empty, not holding the picture before.
    EXPECT_FALSE(ImageFromBytes(image, png.data(), png.size() / 2));
    EXPECT_TRUE(image.IsNull());
    EXPECT_FALSE(ImageFromBytes(image, "nonsense", 8));
    EXPECT_FALSE(ImageFromBytes(image, nullptr, 0));

    mx::test::TempFolder folder("amcap_utilities_text");
    const std::filesystem::path file = folder.Path() / "t\xc3\xa4xt.txt";
    // The literal is split because the 'e' would otherwise be read as a further hex digit of \x9f.
    std::ofstream(file, std::ios::binary) << "Gr\xc3\xbc\xc3\x9f"
                                             "e\nzwei";
    EXPECT_EQ(ReadTextFileUtf8(mx::Utf8ToWide(file.string())), L"Gr\u00fc\u00dfe\nzwei");
    EXPECT_TRUE(FileExists(mx::Utf8ToWide(file.string())));
    // The folder exists, but only files count.
    EXPECT_FALSE(FileExists(mx::Utf8ToWide(folder.Path().string())));
    // A missing file and a folder both read as empty text, so the result alone does not tell them
    // from an empty file.
    EXPECT_EQ(ReadTextFileUtf8(mx::Utf8ToWide((folder.Path() / "missing").string())), L"");
    EXPECT_EQ(ReadTextFileUtf8(mx::Utf8ToWide(folder.Path().string())), L"");
}

} // namespace
