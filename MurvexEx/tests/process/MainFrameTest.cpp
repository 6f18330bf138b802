// The real program's main frame on the virtual display, with this test as its launcher: two cores and a
// clip to open, the window as the display's own tools see it, the launcher's heartbeat, and the launcher's
// request to close, which leaves the settings bundle and the frame's placement in the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "MurvexEx/tests/process/ProgramRun.h"

namespace {

using namespace murvex::test;
using namespace std::chrono_literals;

const std::wstring kAppKey = L"Software\\OBRIX\\Murvex10_ZAR_ZQ\\MurvexEx";
// The edition's language texts spell the program's name in capitals: the caption is matched without case.
constexpr const char* kCaption = "murvex [ver. 3.0/(01.08.2025)]";

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// xwininfo's tree of the display's windows with their names.
std::string WindowTree() {
    std::string tree;
    return mx::RunAndRead({"xwininfo", "-root", "-tree"}, tree, 20000) == 0 ? tree : std::string();
}

// The id of the window whose name holds the text (lower case), whatever the case of its letters.
std::optional<std::string> WindowNamed(const std::string& tree, const std::string& text) {
    std::istringstream lines(tree);
    for (std::string line; std::getline(lines, line);) {
        std::string lower = line;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.find(text) == std::string::npos)
            continue;
        std::smatch id;
        if (std::regex_search(line, id, std::regex("0x[0-9a-fA-F]+")))
            return id.str();
    }
    return std::nullopt;
}

std::optional<Geometry> WindowGeometry(const std::string& id) {
    std::string info;
    if (mx::RunAndRead({"xwininfo", "-id", id}, info, 20000) != 0)
        return std::nullopt;
    const auto field = [&](const char* name) {
        std::smatch value;
        return std::regex_search(info, value, std::regex(std::string(name) + ":\\s+(-?[0-9]+)"))
                   ? std::stoi(value[1].str())
                   : -1;
    };
    return Geometry{field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                    field("Height")};
}

std::optional<int> Dword(mx::SettingsStore& store, const wchar_t* section, const wchar_t* name) {
    const std::optional<mx::DWORD> value = store.GetDword(kAppKey + L"\\" + section, name);
    return value ? std::optional<int>(static_cast<int>(*value)) : std::nullopt;
}

TEST(MainFrame, TwoCoresOnTheDisplayWithTheHeartbeatAndAnOrderlyCloseThatStoresTheState) {
    if (!HaveDisplay())
        GTEST_SKIP() << (std::getenv("MX_NO_DISPLAY_REASON") != nullptr ? std::getenv("MX_NO_DISPLAY_REASON")
                                                                        : "no display");
    ProgramHome home;
    {
        std::filesystem::create_directories(home.StoreFile().parent_path());
        std::unique_ptr<mx::SettingsStore> store =
            mx::SettingsStore::Open(home.StoreFile(), mx::StoreAccess::ReadWrite);
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->SetDword(kSettingsKey, L"cores", 2));
    }
    const std::filesystem::path clip = home.Folder() / "clip ü.avi";
    std::string output;
    ASSERT_EQ(mx::RunAndRead({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mjpeg", clip.string()},
                             output, 60000),
              0)
        << output;

    ProgramRun run({"/open", clip.string()}, true);
    ASSERT_TRUE(run.AwaitReport(2, 60s));
    ASSERT_TRUE(run.AwaitReport(1, 60s)) << "the frame exists";

    // The heartbeat: code 1 every 100 ms.
    std::vector<Clock::time_point> beats;
    for (int beat = 0; beat < 12; ++beat) {
        ASSERT_TRUE(run.AwaitReport(1, 5s)) << "beat " << beat;
        beats.push_back(Clock::now());
    }
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < beats.size(); ++i)
        gaps.push_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(beats[i] - beats[i - 1]).count());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    const long long median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 50);
    EXPECT_LE(median, 250);

    const std::string tree = WindowTree();
    const std::optional<std::string> window = WindowNamed(tree, kCaption);
    ASSERT_TRUE(window) << "a window whose name holds the caption in\n" << tree;
    const std::optional<Geometry> shown = WindowGeometry(*window);
    ASSERT_TRUE(shown);
    EXPECT_GT(shown->width, 0);

    // The launcher's request to close: an orderly close, as the user's.
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.AwaitReport(3, 60s)) << "the close tells the launcher";
    run.AcknowledgeMeanwhile();
    EXPECT_EQ(run.AwaitExit(60s), 0);

    std::unique_ptr<mx::SettingsStore> store =
        mx::SettingsStore::Open(home.StoreFile(), mx::StoreAccess::ReadOnly);
    ASSERT_TRUE(store);
    const std::optional<std::vector<std::uint8_t>> state =
        store->GetBinary(kAppKey + L"\\Settings0", L"engineState");
    ASSERT_TRUE(state && !state->empty());
    const std::filesystem::path bundle = home.Folder() / "engineState.xml";
    // The stored value ends with the zero byte of its text.
    std::ofstream(bundle, std::ios::binary)
        .write(reinterpret_cast<const char*>(state->data()),
               static_cast<std::streamsize>(std::find(state->begin(), state->end(), 0) - state->begin()));
    EXPECT_EQ(mx::RunAndRead({"xmllint", "--noout", bundle.string()}, output, 20000), 0) << output;
    EXPECT_EQ(
        mx::RunAndRead({"xmllint", "--xpath", "string(/murvex/@cores)", bundle.string()}, output, 20000), 0);
    EXPECT_EQ(output.substr(0, output.find('\n')), "2");

    EXPECT_EQ(Dword(*store, L"Frame", L"frame_x"), shown->x);
    EXPECT_EQ(Dword(*store, L"Frame", L"frame_y"), shown->y);
    EXPECT_EQ(Dword(*store, L"Frame", L"frame_cx"), shown->width);
    EXPECT_EQ(Dword(*store, L"Frame", L"frame_cy"), shown->height);
}

} // namespace
