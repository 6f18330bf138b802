// The files a statistics histogram window writes through its host: the "hist" XML line by line, in the C
// locale and with a comma as decimal separator, checked by xmllint; the PNG pictures read back by ImageMagick
// and by the image codecs; failing writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "charts/MxStatHist/tests/StatHistTestSupport.h"
#include "platform/base/Text.h"
#include "platform/base/tests/EnvScope.h"
#include "platform/base/tests/EventLogCapture.h"
#include "platform/base/tests/TempFolder.h"
#include "platform/image/Image.h"

namespace {

using namespace stathist_test;

// Splits at CR LF only, so a bare LF stays inside its line and changes the count. A closing CR LF
// adds no empty line, and empty text gives no lines. Text after the last CR LF gets a marker,
// which makes a comparison with the expected line fail.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Returns what a shell command wrote to standard output, joined from pieces of up to 255
// characters. A pipe that cannot be opened gives an empty string, and the exit status is dropped,
// so callers compare the text.
std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            output += buffer;
        pclose(pipe);
    }
    return output;
}

class HistFiles : public StatHistFixture {
protected:
    HistFiles() { host.Create(parent.Handle(), 100, false, "x"); }

    // A stop of the H window whose two items hold the given bins (bin 7 and bin 9).
    void SaveTwoItems(int index, bool clear = true) {
        host.Start(clear, false, 0.0, -1.0);
        std::lock_guard guard(H(host).dataLock);
        for (HistRow& row : H(host).rows) {
            // Both rows get the same snapshot. Bin 7 is the largest, which gives vMax 12.5 and
            // xMax 7 in the file, and the equal rates keep the aligned bins equal to the raw ones.
            HistSnapshot snapshot;
            snapshot.time = 3.0;
            snapshot.bins.assign(256, 0.0f);
            snapshot.bins[7] = 12.5f;
            snapshot.bins[9] = 0.25f;
            row.snapshots.push_back(snapshot);
            row.item.cFPS = 25.5f;
        }
        host.Stop(index, false);
    }

    // Binary mode keeps CR LF and picture bytes as they are. The stream is a temporary, so the
    // file is closed before its path goes to a tool.
    std::string WriteOut(const std::wstring& key, const char* name) {
        const std::filesystem::path file = folder / name;
        std::ofstream(file, std::ios::binary) << host.Text(key);
        return file.string();
    }

    mx::test::TempFolder folder;
};

TEST_F(HistFiles, TheHistFileOfATwoItemBlockLineByLine) {
    SaveTwoItems(0);
    const std::string text = host.Text(L"HIST_H");
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 1055u) << "6 + 2 x 10 + 2 x (1 + 512 + 1) + 1";
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n") + 1) << "CR LF throughout";
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(lines[1], "<hist>");
    EXPECT_EQ(lines[2], "<VER>7.0</VER>");
    EXPECT_EQ(lines[3], "<mFPS>25.500000</mFPS>");
    // Only the length is compared, so the test does not depend on the date written.
    EXPECT_EQ(lines[4].size(), std::string("<sDATE>20111001120000</sDATE>").size());
    EXPECT_EQ(lines[6], "<BLOCK id=\"1\" name=\"MX_VAR_HIST_N_A0\">");
    EXPECT_EQ(lines[7], "\t<cFPS>25.500000</cFPS>");
    EXPECT_EQ(lines[8], "\t<vMax>12.500000</vMax>");
    EXPECT_EQ(lines[10], "\t<xMax>7</xMax>");
    EXPECT_EQ(lines[15], "</BLOCK>");
    EXPECT_EQ(lines[16], "<BLOCK id=\"2\" name=\"MX_VAR_HIST_F_A0\">");
    EXPECT_EQ(lines[26], "<ALIGNED>");
    EXPECT_EQ(lines[27], "\t<V h=\"0\" n=\"0\">0.000000</V>");
    EXPECT_EQ(lines[28], "\t<V h=\"1\" n=\"0\">0.000000</V>");
    EXPECT_EQ(lines[27 + 2 * 7], "\t<V h=\"0\" n=\"7\">12.500000</V>");
    EXPECT_EQ(lines[27 + 2 * 9 + 1], "\t<V h=\"1\" n=\"9\">0.250000</V>");
    EXPECT_EQ(lines[539], "</ALIGNED>");
    EXPECT_EQ(lines[540], "<UNALIGNED>");
    EXPECT_EQ(lines[1054], "</hist>");
    EXPECT_EQ(host.files[L"HIST_H"].writes, 6 + 20 + 2 * (2 + 256) + 1) << "the lines of a bin in one write";
    EXPECT_EQ(std::system(("xmllint --noout " + WriteOut(L"HIST_H", "histH.xml")).c_str()), 0);

    EXPECT_FALSE(host.Wrote(L"HIST_T")) << "a T block without windows writes nothing";
    EXPECT_EQ(std::count(host.closed.begin(), host.closed.end(), L"HIST_T"), 0) << "and closes nothing";
}

TEST_F(HistFiles, WithACommaLocaleTheValuesCarryACommaAndTheRestStays) {
    // The variable has to be set before the file is written. The check after it tells whether the
    // locale took effect, so a system without it skips the test instead of failing.
    const mx::test::EnvScope user("LC_ALL", "de_DE.UTF-8");
    if (LocalizeDecimalPoint(L"0.5") != L"0,5")
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (tools/setup.sh makes it)";
    SaveTwoItems(0);
    const std::vector<std::string> lines = Lines(host.Text(L"HIST_H"));
    ASSERT_EQ(lines.size(), 1055u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    EXPECT_EQ(lines[2], "<VER>7,0</VER>");
    EXPECT_EQ(lines[6], "<BLOCK id=\"1\" name=\"MX_VAR_HIST_N_A0\">");
    EXPECT_EQ(lines[10], "\t<xMax>7</xMax>");
    EXPECT_EQ(lines[27 + 2 * 9 + 1], "\t<V h=\"1\" n=\"9\">0,250000</V>");
    EXPECT_EQ(lines[540 + 1 + 2 * 9 + 1], "\t<V h=\"1\" n=\"9\">0,250000</V>") << "in both sections";
}

TEST_F(HistFiles, TagsAreWrittenAsRealUtf8) {
    // U+1F600 lies above U+FFFF, so UTF-8 takes four bytes for it; a surrogate pair encoded half
    // by half would give six and fail the search.
    engine.tags[MX_VAR_HIST_N_A0] = L"h\u00e9\U0001F600";
    SaveTwoItems(0);
    EXPECT_NE(host.Text(L"HIST_H").find("name=\"h\xC3\xA9\xF0\x9F\x98\x80\""), std::string::npos);
}

TEST_F(HistFiles, FailedWritesLeaveLinesOutAndTheFileIsStillClosed) {
    mx::test::EventLogCapture log;
    // The host refuses the writes here. The file must still be closed once, and the log gets one
    // entry naming the key, not one for each line.
    host.acceptWrites = false;
    SaveTwoItems(1);
    EXPECT_EQ(host.Text(L"HIST_H1"), "");
    EXPECT_EQ(std::count(host.closed.begin(), host.closed.end(), L"HIST_H1"), 1);
    const std::vector<std::string> entries = log.Take();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find("HIST_H1"), std::string::npos);
}

TEST_F(HistFiles, PicturesAre24BitPngsWhiteWhereNothingIsDrawn) {
    SaveTwoItems(0);
    const struct {
        const wchar_t* key;
        const char* name;
        const char* shape;
    } frames[] = {{L"HIST_IMG_H", "histH.png", "1600 800 2"}};
    for (const auto& f : frames) {
        const std::string file = WriteOut(f.key, f.name);
        // Colour type 2 in a PNG header is RGB without palette or alpha.
        EXPECT_EQ(Output("identify -format '%w %h %[png:IHDR.color-type-orig]' " + file), f.shape);
        mx::Image picture;
        std::string error;
        ASSERT_TRUE(picture.Load(mx::Utf8ToWide(file), error)) << error;
        EXPECT_EQ(picture.BitsPerPixel(), 24);
        const mx::RGBQUAD corner = picture.PixelColor(2, 2);
        EXPECT_EQ(corner.rgbRed + corner.rgbGreen + corner.rgbBlue, 3 * 255);
    }

    // Not clearing on Start keeps the block of the first save, so there are now three, numbered 0
    // to 2: 5 is refused and 2 is the last. Emptying the files leaves only what SaveAsImage
    // writes.
    for (int i = 0; i < 2; ++i)
        SaveTwoItems(1, false);
    host.files.clear();
    EXPECT_FALSE(host.SaveAsImage(5)) << "three blocks";
    EXPECT_TRUE(host.files.empty());
    EXPECT_TRUE(host.SaveAsImage(2));
    EXPECT_EQ(Output("identify -format '%w %h %[png:IHDR.color-type-orig]' " +
                     WriteOut(L"HIST_IMG_H", "block.png")),
              "1280 800 2");
    EXPECT_EQ(host.files[L"HIST_IMG_H"].endedByWrite, 1);
    EXPECT_FALSE(host.Wrote(L"HIST_IMG_T")) << "T has no block";
}

} // namespace
